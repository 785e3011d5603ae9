// Grey to the 24-pin printer's 1-bit rows, for every raster that reaches the band path:
// an ordered (Bayer) dither rather than error diffusion, so each dot depends only on its
// own grey and place, a row needs no memory of the rows before, flat greys come out as
// even patterns that a dot-matrix head prints cleanly, and the same page always gives
// the same dots.
#pragma once

#include <array>

// The dither every grey line goes through (and the printer application's PAPPL dither
// arrays): a 16 x 16 ordered (Bayer) matrix of thresholds 0 to 254; a grey value at or
// below its cell's threshold is a dot, so black always prints and white never does.
using GreyDither = std::array<std::array<unsigned char, 16>, 16>;
extern const GreyDither kGreyDither;

// The lightness of a colour dot, as every colour raster and picture becomes grey:
// Rec. 601 luma, its weights in 256ths.
constexpr unsigned char luma(unsigned red, unsigned green, unsigned blue) {
    return static_cast<unsigned char>((77 * red + 150 * green + 29 * blue) >> 8);
}

// The grey line's dots from the first_dot'th on, count of them, packed MSB first (1 is a
// dot) into row; ink: the values are ink (0 white, 255 black), not lightness; threshold:
// bi-level, no dither.
void dither_grey_line(const unsigned char* grey, int first_dot, int count, int y, bool ink, bool threshold,
                      unsigned char* row);

