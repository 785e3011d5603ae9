#include "pagefiles/mh_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "decode/mh_codes.h"

namespace {

struct Codeword {
    std::uint16_t bits = 0;  // the code, its first bit the highest of length
    std::uint8_t length = 0;
};

// The codes of one colour by run: terminating[r] for runs 0 to 63, make_up[k] for runs
// 64k, k from 1 to 40, read from the same tables the decoder walks.
struct ColourCodes {
    Codeword terminating[64];
    Codeword make_up[41];
};

template <std::size_t N>
constexpr ColourCodes codes_of(const CodeEntry (&table)[N]) {
    ColourCodes codes{};
    for (const CodeEntry& e : table) {
        if (e.length == 0) break;
        Codeword word{0, static_cast<std::uint8_t>(e.length)};
        for (int i = 0; i < e.length; ++i) word.bits = static_cast<std::uint16_t>(word.bits << 1 | (e.code[i] == '1'));
        if (e.run < 64) {
            codes.terminating[e.run] = word;
        } else {
            codes.make_up[e.run / 64] = word;
        }
    }
    return codes;
}

constexpr ColourCodes kCodes[2] = {codes_of(white_codes), codes_of(black_codes)};
constexpr Codeword kEol = {0x001, 12};
constexpr int kLongestMakeUp = 2560;

// The eight bytes of the row from byte `at` on, as one number with the first dot highest.
inline std::uint64_t word_at(const std::uint8_t* row, int at) {
    std::uint64_t word = 0;
    std::memcpy(&word, row + at, sizeof word);
    return __builtin_bswap64(word);
}

// The first dot at or after x (below width) that is not of colour kColor; width if none.
template <int kColor>
inline unsigned end_of_run(const std::uint8_t* row, unsigned x, unsigned width) {
    while (x < width) {
        const unsigned offset = x & 7;
        // Dot x at the top; the word holds 64 - offset dots from it.
        std::uint64_t word = word_at(row, static_cast<int>(x >> 3));
        if constexpr (kColor == 1) word = ~word;
        word <<= offset;
        if (word != 0) {
            const unsigned end = x + static_cast<unsigned>(std::countl_zero(word));
            return end < width ? end : width;  // past 64 - offset only when the shift brought in zeros, at width
        }
        x += 64 - offset;
    }
    return width;
}

// The most bytes one row's code takes: a code of at most 13 bits per dot, an EOL and its fill.
std::size_t longest_row_code(int width) { return static_cast<std::size_t>(width) * 13 / 8 + 16; }

// Bits appended to a byte buffer whose room is made beforehand: whole 32-bit words go
// out, most significant first; fewer than 32 wait.
struct BitSink {
    std::uint64_t pending;
    int count;
    std::uint8_t* out;

    [[gnu::always_inline]] void put(std::uint32_t bits, int length) {
        pending = pending << length | bits;
        count += length;
        if (count >= 32) {
            count -= 32;
            const std::uint32_t word = __builtin_bswap32(static_cast<std::uint32_t>(pending >> count));
            std::memcpy(out, &word, sizeof word);
            out += 4;
        }
    }
    template <int kColor>
    [[gnu::always_inline]] void put_run(int run) {
        const ColourCodes& codes = kCodes[kColor];
        // Runs past the longest make-up code take it as often as needed, as T.4 allows.
        while (run >= kLongestMakeUp + 64) [[unlikely]] {
            put(codes.make_up[kLongestMakeUp / 64].bits, codes.make_up[kLongestMakeUp / 64].length);
            run -= kLongestMakeUp;
        }
        if (run >= 64) {
            put(codes.make_up[run / 64].bits, codes.make_up[run / 64].length);
            run %= 64;
        }
        put(codes.terminating[run].bits, codes.terminating[run].length);
    }
};

}  // namespace

void MhEncoder::clear() {
    used_ = 0;
    pending_ = 0;
    pending_bits_ = 0;
}

void MhEncoder::encode_row(const std::uint8_t* row, int width) {
    if (out_.size() < used_ + longest_row_code(width)) out_.resize(2 * (used_ + longest_row_code(width)));
    BitSink bits{pending_, pending_bits_, out_.data() + used_};
    if (fill_bits_) {
        int fill = (8 - (bits.count + kEol.length) % 8) % 8;
        if (fill > 0) bits.put(0, fill);
    }
    bits.put(kEol.bits, kEol.length);
    // White and black runs in turn, white first, to the end of the row.
    const auto dots = static_cast<unsigned>(width);
    for (unsigned x = 0; x < dots;) {
        unsigned end = end_of_run<0>(row, x, dots);
        bits.put_run<0>(static_cast<int>(end - x));
        x = end;
        if (x >= dots) break;
        end = end_of_run<1>(row, x, dots);
        bits.put_run<1>(static_cast<int>(end - x));
        x = end;
    }
    pending_ = bits.pending;
    pending_bits_ = bits.count;
    used_ = static_cast<std::size_t>(bits.out - out_.data());
}

const std::vector<std::uint8_t>& MhEncoder::finish() {
    out_.resize(std::max(out_.size(), used_ + 8));
    while (pending_bits_ >= 8) {
        pending_bits_ -= 8;
        out_[used_++] = static_cast<std::uint8_t>(pending_ >> pending_bits_);
    }
    if (pending_bits_ > 0) {
        out_[used_++] = static_cast<std::uint8_t>(pending_ << (8 - pending_bits_));
        pending_bits_ = 0;
    }
    out_.resize(used_);
    return out_;
}
