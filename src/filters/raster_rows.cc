#include "filters/raster_rows.h"

#include <cstring>

#include "band/grey_dither.h"
#include "common/page_geometry.h"

namespace {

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
    // K counts ink, the grey spaces light.
    const bool ink = header.cupsColorSpace == CUPS_CSPACE_K;
    if (header.cupsBitsPerColor == 8) {
        dither_grey_line(in, skip, dots, y, ink, false, out);
        return;
    }
    std::memset(out, 0, static_cast<std::size_t>(dots + 7) / 8);
    for (int x = 0; x < dots; ++x) {
        const int from = skip + x;
        if (((in[from / 8] >> (7 - from % 8)) & 1) == (ink ? 1 : 0)) out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
}
