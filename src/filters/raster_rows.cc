#include "filters/raster_rows.h"

#include <cstring>

#include "band/grey_dither.h"
#include "common/page_geometry.h"

namespace {

// The header's colour space as the stream gave it. A hostile raster may hold any value
// there, and loading one that is no cups_cspace_t as the enum is undefined: its bytes are
// read as a number, and only a value found among the spaces taken is used as one.
std::uint32_t colour_space_of(const cups_page_header2_t& header) {
    std::uint32_t space = 0;
    static_assert(sizeof space == sizeof header.cupsColorSpace);
    std::memcpy(&space, &header.cupsColorSpace, sizeof space);
    return space;
}

bool is_grey_space(std::uint32_t space) {
    return space == CUPS_CSPACE_K || space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW;
}

}  // namespace

std::string raster_page_fault(const cups_page_header2_t& header) {
    if (header.HWResolution[0] != kPrinterDotsPerInch || header.HWResolution[1] != kPrinterDotsPerInch) {
        return std::to_string(header.HWResolution[0]) + "x" + std::to_string(header.HWResolution[1]) +
               " dpi raster; the 24-pin printer prints 180x180 dpi";
    }
    const std::uint32_t space = colour_space_of(header);
    if (!is_grey_space(space) || header.cupsBitsPerPixel != header.cupsBitsPerColor ||
        (header.cupsBitsPerColor != 1 && header.cupsBitsPerColor != 8)) {
        return "colour space " + std::to_string(space) + " at " + std::to_string(header.cupsBitsPerPixel) +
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
    const bool ink = colour_space_of(header) == CUPS_CSPACE_K;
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
