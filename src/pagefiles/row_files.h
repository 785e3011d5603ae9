// Page images written row by row: PNG through libpng, and netpbm's raw PBM. The rows
// come from a source, one at a time, each (width + 7) / 8 bytes with the leftmost dot
// in the first byte's high bit and 1 for black, as PBM has them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The most rows a PNG image may have (2^31 - 1); a taller page is written in parts.
constexpr int kMostPngRows = 0x7fffffff;

class RowSource {
public:
    virtual ~RowSource() = default;
    // The next row, valid until the next call; called at most height times.
    virtual const std::uint8_t* next_row() = 0;
};

struct PageSize {
    int width = 0;   // dots
    int height = 0;  // rows
    // Dots per inch across and down, recorded where the format keeps them.
    int xdpi = 0;
    int ydpi = 0;
};

// A 1-bit grey PNG (0 black) with the resolution in its pHYs chunk; "" or the reason.
[[nodiscard]] std::string write_png_rows(std::FILE* file, const PageSize& size, RowSource& rows);
// A raw PBM (P4); "" or the reason.
[[nodiscard]] std::string write_pbm_rows(std::FILE* file, const PageSize& size, RowSource& rows);
