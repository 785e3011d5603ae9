// Rows of a CUPS raster page as the 24-pin printer's rows: 1-bit, most significant bit
// first, 1 for a black dot. Black-and-white pages (DeviceK, 1 bit, 1 for black; or
// DeviceGray 1 bit, 1 for white) are taken as they are; grey pages (DeviceK, DeviceGray
// or sGray, 8 bits) go through the band path's grey dither (band/grey_dither.h).
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <string>

// The widest raster row taken, in dots: 22 inches at 180 dpi.
constexpr int kMostRasterDots = 3960;

// "" when rows of the page header can be made 1-bit here, otherwise what is wrong, in words.
std::string raster_page_fault(const cups_page_header2_t& header);

// Makes row y (from 0) of the page into out: dots from skip to skip + dots - 1 of the
// raster row in, packed, (dots + 7) / 8 bytes. The header passed raster_page_fault.
void make_printer_row(const cups_page_header2_t& header, const std::uint8_t* in, int skip, int dots, int y,
                      std::uint8_t* out);
