// A small grey PNG made in memory by libpng: the printer application's icons and the
// test page's request.
#pragma once

#include <functional>
#include <vector>

struct PngText {
    const char* key = nullptr;  // none when null
    const char* text = nullptr;
};

// 8-bit grey, with an alpha byte after each grey one when alpha is true: fill_row(y,
// row) writes row y. Empty when libpng fails.
std::vector<unsigned char> png_in_memory(int width, int height, bool alpha,
                                         const std::function<void(int y, unsigned char* row)>& fill_row,
                                         PngText text = {});
