/*
 * Draws a repeatable test page and converts between bytes and strings of '0' and '1', in which
 * page_bits can cut and extend an encoded page at any bit.
 */
#include "support/test_pages.h"

#include <random>
#include <stdexcept>

#include "decode/bit_text.h"

Bitmap test_chart(int width, int height, unsigned seed) {
    Bitmap page(width, height);
    page.fill(0, 3, width, 2);                             // full-width black line
    page.fill(width - 1, 0, 1, height);                    // right edge column
    page.fill(1, 0, 1, height);                            // almost the left edge
    for (int y = 0; y < height; ++y) page.set((y * 7) % width, y);  // a steep diagonal
    for (int y = 10; y < 40 && y < height; ++y)
        for (int x = 100; x < 400 && x < width; ++x)
            if (((x / 4) + (y / 2)) % 2 == 0) page.set(x, y);  // checkerboard
    if (height > 30) page.fill(500, 20, 300, 10);          // a block across a band boundary
    if (height > 60) page.fill(width / 2, 45, width / 2 - 1, 3);
    std::mt19937 random(seed);
    for (int y = 50; y < height; ++y)
        for (int x = 900; x < 1300 && x < width - 1; ++x)
            if (random() % 5 == 0) page.set(x, y);         // noise: many short runs
    // The diagonal set this dot at y = 0, so it is cleared last.
    page.set(0, 0, false);
    return page;
}

std::string to_bits(const Bytes& bytes) {
    std::string bits;
    char byte_bits[9];
    for (auto byte : bytes) {
        bits_of_byte(byte, byte_bits);
        bits += byte_bits;
    }
    return bits;
}

Bytes from_bits(const std::string& bits) {
    // The size rounds up: the 12 bits of an EOL make two bytes, 00 08, with the last four bits
    // left zero.
    Bytes bytes((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') bytes[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    return bytes;
}

std::string code_bits(const CodeEntry& entry) { return std::string(entry.code, static_cast<std::size_t>(entry.length)); }

std::string page_bits(const Bitmap& page, int keep_eols) {
    const std::string eol = "000000000001";
    std::string bits = to_bits(encode_mh(page));
    // An EOL ends in 1, so cutting after the last 1 drops the zero fill and leaves the final EOL
    // at the very end, where the comparisons below look for it.
    bits.erase(bits.find_last_of('1') + 1);
    if (bits.size() < 6 * eol.size() || bits.compare(bits.size() - eol.size(), eol.size(), eol) != 0)
        throw std::runtime_error("pbmtog3 did not end with return-to-control");
    // Takes off every EOL at the end, however many there are, so that just the keep_eols added
    // below remain.
    while (bits.size() >= eol.size() && bits.compare(bits.size() - eol.size(), eol.size(), eol) == 0)
        bits.erase(bits.size() - eol.size());
    for (int i = 0; i < keep_eols; ++i) bits += eol;
    return bits;
}
