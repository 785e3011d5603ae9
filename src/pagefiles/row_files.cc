#include "pagefiles/row_files.h"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>

namespace {

struct PngError {
    char message[200] = "";
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

png_uint_32 per_metre(int dpi) { return static_cast<png_uint_32>(std::lround(dpi / 0.0254)); }

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool write_png(std::FILE* file, const PageSize& size, RowSource& rows, PngError& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(error.message, sizeof error.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // libpng's own limit is 1,000,000 rows; a fax page may be as long as PNG allows.
    png_set_user_limits(png, kMostPngRows, kMostPngRows);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size.width), static_cast<png_uint_32>(size.height), 1,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, per_metre(size.xdpi), per_metre(size.ydpi), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    png_set_invert_mono(png);  // in PNG grey 0 is black; the rows have 1 for a dot
    for (int y = 0; y < size.height; ++y) {
        png_write_row(png, rows.next_row());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string write_png_rows(std::FILE* file, const PageSize& size, RowSource& rows) {
    PngError error;
    errno = 0;
    if (write_png(file, size, rows, error)) return "";
    // libpng says only "Write Error"; the system says why (a full disk, say).
    const int why = errno;
    return std::ferror(file) != 0 && why != 0 ? std::string(error.message) + ": " + std::strerror(why) : error.message;
}

std::string write_pbm_rows(std::FILE* file, const PageSize& size, RowSource& rows) {
    if (std::fprintf(file, "P4\n%d %d\n", size.width, size.height) < 0) {
        return std::strerror(errno);
    }
    auto stride = static_cast<std::size_t>(size.width + 7) / 8;
    for (int y = 0; y < size.height; ++y) {
        if (std::fwrite(rows.next_row(), 1, stride, file) != stride) {
            return std::strerror(errno);
        }
    }
    return "";
}
