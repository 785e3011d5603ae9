// Reads a PNG back with libpng, for checking what the virtual printer wrote.
#pragma once

#include <string>

#include "support/bitmap.h"

struct PngFacts {
    int bit_depth = 0;
    int color_type = -1;
    unsigned long x_per_metre = 0, y_per_metre = 0;
};

// Black where the grey value is 0. Throws on a file libpng cannot read.
Bitmap read_png(const std::string& path, PngFacts* facts = nullptr);
