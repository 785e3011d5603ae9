// Rows of a page as T.4 one-dimensional Modified Huffman code, the code fax machines
// and TIFF Class F use: each row is an EOL and then its runs, white first, each run the
// make-up codes of its 64s and a terminating code, as the code tables give them. Bits go
// most significant first into each byte (TIFF's FillOrder 1, PDF's CCITTFaxDecode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class MhEncoder {
public:
    // fill_bits: zero bits before every EOL so that it ends on a byte boundary (TIFF's
    // Group 3 option "fill bits", which TIFF Class F asks for).
    explicit MhEncoder(bool fill_bits) : fill_bits_(fill_bits) {}

    // Starts a new code stream, keeping the buffer.
    void clear();
    // Appends the code of one row: width dots, the leftmost in the first byte's high bit,
    // 1 for black. The row must be readable 8 bytes past its (width + 7) / 8; its bits
    // past width are ignored.
    void encode_row(const std::uint8_t* row, int width);
    // The code so far, its last byte filled up with zero bits.
    const std::vector<std::uint8_t>& finish();

private:
    bool fill_bits_;
    std::vector<std::uint8_t> out_;
    std::size_t used_ = 0;       // bytes of out_ written
    std::uint64_t pending_ = 0;  // bits not yet in out_, the last put lowest
    int pending_bits_ = 0;       // fewer than 32
};
