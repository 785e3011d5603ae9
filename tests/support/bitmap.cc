/*
 * Compares bitmaps and carries them to and from raw PBM files. The writer and the reader share one
 * row layout: eight dots to a byte, leftmost dot in the high bit, each row padded to a whole byte.
 */
#include "support/bitmap.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

bool same_dots(const Bitmap& a, const Bitmap& b, std::string* where) {
    // Scans the larger of the two sizes: at() gives white outside a bitmap, so a missing margin
    // equals a white one, while a black dot there counts as a difference.
    int w = std::max(a.width, b.width);
    int h = std::max(a.height, b.height);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (a.at(x, y) != b.at(x, y)) {
                if (where != nullptr) {
                    std::ostringstream s;
                    s << "first difference at x=" << x << " y=" << y << " (left "
                      << a.at(x, y) << ", right " << b.at(x, y) << ")";
                    *where = s.str();
                }
                return false;
            }
        }
    }
    return true;
}

void write_pbm(const Bitmap& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P4\n" << image.width << ' ' << image.height << '\n';
    // Rounds up to whole bytes: 10 dots take (10 + 7) / 8 = 2 bytes, and dot 9 is bit 0x40 of byte
    // 1.
    int stride = (image.width + 7) / 8;
    std::vector<char> row(static_cast<std::size_t>(stride));
    for (int y = 0; y < image.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y)) row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        out.write(row.data(), stride);
    }
}

Bitmap read_pbm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0;
    in >> magic >> w >> h;
    // Takes the one whitespace byte after the height. Skipping more could swallow dots, since a
    // row may begin with a byte such as 0x20.
    in.get();
    if (magic != "P4" || !in) throw std::runtime_error("not a raw PBM: " + path);
    Bitmap image(w, h);
    int stride = (w + 7) / 8;
    std::vector<unsigned char> row(static_cast<std::size_t>(stride));
    for (int y = 0; y < h; ++y) {
        in.read(reinterpret_cast<char*>(row.data()), stride);
        for (int x = 0; x < w; ++x)
            if (row[static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8))) image.set(x, y);
    }
    return image;
}
