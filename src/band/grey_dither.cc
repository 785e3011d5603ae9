/*
 * Builds the threshold matrix once, then turns grey lines into packed dots by comparing each value
 * with the cell at its row and column modulo 16, keeping no state between calls.
 */
#include "band/grey_dither.h"

#include <cstddef>

namespace {

constexpr GreyDither make_bayer() {
    GreyDither d{};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The bits of x ^ y and y interleaved, lowest first into the highest place.
            int v = 0;
            for (int bit = 0; bit < 4; ++bit) {
                int xb = ((x ^ y) >> bit) & 1, yb = (y >> bit) & 1;
                // At x = 1, y = 0 only the top bit is set: v = 128, stored as 127.
                v |= (xb << (7 - 2 * bit)) | (yb << (6 - 2 * bit));
            }
            d[y][x] = static_cast<unsigned char>(v * 255 / 256);
        }
    return d;
}

}  // namespace

const GreyDither kGreyDither = make_bayer();

void dither_grey_line(const unsigned char* grey, int first_dot, int count, int y, bool ink, bool threshold,
                      unsigned char* row) {
    const auto& cells = kGreyDither[static_cast<std::size_t>(y & 15)];
    for (int x = 0; x < count; ++x) {
        // The cell follows the output column, not first_dot, so the pattern starts afresh at the
        // row's left edge.
        const int limit = threshold ? 127 : cells[static_cast<std::size_t>(x & 15)];
        const int lightness = ink ? 255 - grey[first_dot + x] : grey[first_dot + x];
        const bool dot = lightness <= limit;
        unsigned char& byte = row[x >> 3];
        const unsigned char bit = static_cast<unsigned char>(0x80 >> (x & 7));
        // White clears its bit, so row needs no clearing first; bits past count keep their old
        // values.
        byte = static_cast<unsigned char>(dot ? byte | bit : byte & ~bit);
    }
}
