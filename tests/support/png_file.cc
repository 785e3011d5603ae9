/*
 * Reads a PNG row by row through libpng into a Bitmap, and on request reports the format and
 * resolution the file was stored with.
 */
#include "support/png_file.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

Bitmap read_png(const std::string& path, PngFacts* facts) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        throw std::runtime_error("libpng cannot read " + path);
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // The facts are taken before the conversions below, since png_read_update_info makes info
    // describe the converted rows: a 1 bit file would then report 8.
    if (facts != nullptr) {
        facts->bit_depth = png_get_bit_depth(png, info);
        facts->color_type = png_get_color_type(png, info);
        png_uint_32 x = 0, y = 0;
        int unit = 0;
        // A file without a resolution in metres leaves both fields as the caller had them.
        if (png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
            facts->x_per_metre = x;
            facts->y_per_metre = y;
        }
    }
    // Expanding scales the values: in a 1 bit grey file 0 stays 0 and 1 becomes 255, so black is
    // still 0.
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_alpha(png);
    png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    // Must follow the conversions and precede png_get_rowbytes, which then gives the converted
    // row's size.
    png_read_update_info(png, info);
    auto width = static_cast<int>(png_get_image_width(png, info));
    auto height = static_cast<int>(png_get_image_height(png, info));
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    Bitmap image(width, height);
    for (int y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < width; ++x)
            if (row[static_cast<std::size_t>(x)] == 0) image.set(x, y);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return image;
}
