// Black-and-white images for tests: the fax pages that go in and the pages that the
// printer bytes print, compared dot for dot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> dots;  // one byte per dot, 1 = black

    Bitmap() = default;
    Bitmap(int w, int h) : width(w), height(h), dots(static_cast<std::size_t>(w) * h, 0) {}
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && dots[index(x, y)] != 0;
    }
    void set(int x, int y, bool black = true) { dots[index(x, y)] = black ? 1 : 0; }
    void fill(int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) set(x, y);
    }

private:
    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width + x; }
};

// The black dots of a and b are the same, whatever the white margins right and below.
bool same_dots(const Bitmap& a, const Bitmap& b, std::string* where = nullptr);

// Writes a raw PBM (P4) file.
void write_pbm(const Bitmap& image, const std::string& path);
// Reads a raw PBM (P4) file as written by netpbm.
Bitmap read_pbm(const std::string& path);
