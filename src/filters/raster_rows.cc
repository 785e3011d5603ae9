#include "filters/raster_rows.h"

#include <algorithm>
#include <cstring>

#include "common/page_geometry.h"

namespace {

// The 8 x 8 Bayer matrix: a dot is black when its darkness (0 white to 255 black) is
// above its place's threshold, so that darkness d blackens about d / 256 of the dots.
constexpr std::uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// The threshold at (x, y), 2 to 254: darkness 0 is never black, 255 always.
int threshold(int x, int y) { return kBayer[y & 7][x & 7] * 4 + 2; }

bool is_grey_space(cups_cspace_t space) {
    return space == CUPS_CSPACE_K || space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW;
}

}  // namespace

std::string raster_page_fault(const cups_page_header2_t& header) {
    if (header.HWResolution[0] != kPrinterDotsPerInch || header.HWResolution[1] != kPrinterDotsPerInch) {
        return std::to_string(header.HWResolution[0]) + "x" + std::to_string(header.HWResolution[1]) +
               " dpi raster; the 24-pin printer prints 180x180 dpi";
    }
    if (!is_grey_space(header.cupsColorSpace) || header.cupsBitsPerPixel != header.cupsBitsPerColor ||
        (header.cupsBitsPerColor != 1 && header.cupsBitsPerColor != 8)) {
        return "colour space " + std::to_string(header.cupsColorSpace) + " at " + std::to_string(header.cupsBitsPerPixel) +
               " bits a dot; the 24-pin printer takes black (1 bit) or grey (8 bits) rasters";
    }
    if (header.cupsWidth == 0 || header.cupsWidth > kMostRasterDots) {
        return "pages " + std::to_string(header.cupsWidth) + " dots wide; at most " + std::to_string(kMostRasterDots) +
               " (22 inches)";
    }
    if (header.cupsBytesPerLine != (header.cupsWidth * header.cupsBitsPerPixel + 7) / 8) {
        return "rows of " + std::to_string(header.cupsBytesPerLine) + " bytes for " + std::to_string(header.cupsWidth) +
               " dots";
    }
    return "";
}

void make_printer_row(const cups_page_header2_t& header, const std::uint8_t* in, int skip, int dots, int y,
                      std::uint8_t* out) {
    const int bytes = (dots + 7) / 8;
    std::memset(out, 0, static_cast<std::size_t>(bytes));
    // K counts ink, the grey spaces light.
    const bool ink = header.cupsColorSpace == CUPS_CSPACE_K;
    for (int x = 0; x < dots; ++x) {
        const int from = skip + x;
        bool black;
        if (header.cupsBitsPerColor == 1) {
            black = ((in[from / 8] >> (7 - from % 8)) & 1) == (ink ? 1 : 0);
        } else {
            const int darkness = ink ? in[from] : 255 - in[from];
            black = darkness > threshold(x, y);
        }
        if (black) out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
}
