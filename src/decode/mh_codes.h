// The Modified Huffman run-length codes of ITU-T T.4, one table per colour.
#pragma once

#include <cstdint>

constexpr int kLongestCode = 13;

struct CodeEntry {
    std::int16_t length;  // bits in the code, 2 to 13; 0 ends the table
    char code[16];        // the code's bits as '0' and '1', first transmitted bit first
    std::int16_t run;     // the run length the code stands for
};

// 104 codes each (terminating 0-63, make-up 64-1728, extended make-up 1792-2560), in
// ascending order of length, then the end entry. The decoder stops its walk at the
// first entry longer than the pending text, so the order matters.
extern const CodeEntry white_codes[105];
extern const CodeEntry black_codes[105];
