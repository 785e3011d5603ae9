/*
 * Walks a printer stream once from front to back, taking a form feed, an empty line or a whole
 * image line at each step, and returns at the first mismatch with fault set and the counts
 * gathered so far.
 */
#include "support/stream_shape.h"

#include <cstring>

namespace {

// The length is compared first, so memcmp never reads past the end of s.
bool starts_with(const Bytes& s, std::size_t at, const std::vector<std::uint8_t>& what) {
    return at + what.size() <= s.size() && std::memcmp(&s[at], what.data(), what.size()) == 0;
}

}  // namespace

StreamShape shape_of(const Bytes& s) {
    const std::vector<std::uint8_t> init = {0x1B, 0x40, 0x1B, 0x33, 0x18};
    const std::vector<std::uint8_t> image = {0x1B, 0x24, 0x00, 0x00, 0x1B, 0x2A, 0x27};
    const std::vector<std::uint8_t> line_end = {0x0D, 0x0A};
    StreamShape shape;
    if (!starts_with(s, 0, init)) {
        shape.fault = "no ESC @ ESC 3 24 at the start";
        return shape;
    }
    std::size_t at = init.size();
    while (at < s.size()) {
        if (s[at] == 0x0C) {
            ++shape.form_feeds;
            ++at;
        } else if (starts_with(s, at, line_end)) {
            ++shape.empty_lines;
            at += 2;
        } else if (starts_with(s, at, image) && at + image.size() + 2 <= s.size()) {
            at += image.size();
            // The count comes low byte first: 80 09 gives 0x80 + 0x900 = 2432 columns, so 7296
            // data bytes.
            int n = s[at] | s[at + 1] << 8;
            at += 2;
            std::size_t data = 3 * static_cast<std::size_t>(n);
            if (at + data + 2 > s.size() || !starts_with(s, at + data, line_end)) {
                shape.fault = "bit-image line of " + std::to_string(n) + " columns without its data and CR LF";
                return shape;
            }
            // One nonzero byte in any line clears the flag for good.
            for (std::size_t k = 0; k < data; ++k) shape.all_columns_blank &= s[at + k] == 0;
            shape.image_columns.push_back(n);
            at += data + 2;
        } else {
            shape.fault = "stray byte at " + std::to_string(at);
            return shape;
        }
    }
    return shape;
}
