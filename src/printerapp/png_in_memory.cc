/*
 * Encodes a grey picture into a byte vector through libpng, asking the caller for one row at a
 * time. libpng hands its output to append_bytes piece by piece, so the file grows in memory. An
 * error inside libpng jumps back to the setjmp test, which frees both structs and returns an empty
 * vector.
 */
#include "printerapp/png_in_memory.h"

#include <png.h>

namespace {

// The io pointer is the one given to png_set_write_fn, so it has to be a vector of bytes.
void append_bytes(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

}  // namespace

std::vector<unsigned char> png_in_memory(int width, int height, bool alpha,
                                         const std::function<void(int y, unsigned char* row)>& fill_row, PngText text) {
    std::vector<unsigned char> bytes;
    // A width of 48 takes 96 bytes with alpha and 48 without. The buffer is reused, so fill_row
    // must write all of it or values from the row above remain.
    std::vector<png_byte> row(static_cast<std::size_t>(width) * (alpha ? 2 : 1));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &bytes, append_bytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text chunk{};
    if (text.key != nullptr) {
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = const_cast<char*>(text.key);
        chunk.text = const_cast<char*>(text.text);
        png_set_text(png, info, &chunk, 1);
    }
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        fill_row(y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}
