#include "pagefiles/row_files.h"

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "pagefiles/png_library.h"

namespace {

struct PngError {
    char message[200] = "";
};

void on_png_error(png_structp png, png_const_charp message) {
    const PngLibrary& lib = png_library();
    auto* error = static_cast<PngError*>(lib.get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    lib.longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

png_uint_32 per_metre(int dpi) { return static_cast<png_uint_32>(std::lround(dpi / 0.0254)); }

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool write_png(std::FILE* file, const PageSize& size, RowSource& rows, PngError& error) {
    const PngLibrary& lib = png_library();
    if (!lib.library.failure().empty()) {
        std::snprintf(error.message, sizeof error.message, "%s (Debian's libpng16-16)", lib.library.failure().c_str());
        return false;
    }
    png_structp png = lib.create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
    png_infop info = png != nullptr ? lib.create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        lib.destroy_write_struct(&png, nullptr);
        std::snprintf(error.message, sizeof error.message, "out of memory");
        return false;
    }
    // What png_jmpbuf() does, through the loaded library.
    if (setjmp(*lib.set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        lib.destroy_write_struct(&png, &info);
        return false;
    }
    lib.init_io(png, file);
    lib.set_IHDR(png, info, static_cast<png_uint_32>(size.width), static_cast<png_uint_32>(size.height), 1,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    lib.set_pHYs(png, info, per_metre(size.xdpi), per_metre(size.ydpi), PNG_RESOLUTION_METER);
    lib.write_info(png, info);
    lib.set_invert_mono(png);  // in PNG grey 0 is black; the rows have 1 for a dot
    for (int y = 0; y < size.height; ++y) {
        lib.write_row(png, rows.next_row());
    }
    lib.write_end(png, info);
    lib.destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

PngLibrary& png_library() {
    static PngLibrary loaded;
    return loaded;
}

std::string write_png_rows(std::FILE* file, const PageSize& size, RowSource& rows) {
    PngError error;
    return write_png(file, size, rows, error) ? "" : error.message;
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
