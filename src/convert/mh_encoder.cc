#include "convert/mh_encoder.h"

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

// The eight bytes of the row from byte `at` on, as one number with the first dot highest;
// bytes at and past `end` count as white.
std::uint64_t word_at(const std::uint8_t* row, int at, int end) {
    std::uint8_t bytes[8] = {};
    int n = end - at < 8 ? end - at : 8;
    std::memcpy(bytes, row + at, static_cast<std::size_t>(n));
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return __builtin_bswap64(word);
}

// The first dot at or after x (below width) whose colour is not color; width if none.
int end_of_run(const std::uint8_t* row, int x, int width, int color) {
    const int bytes = (width + 7) / 8;
    while (x < width) {
        int at = x / 8;
        std::uint64_t word = word_at(row, at, bytes);
        if (color == 1) word = ~word;
        const int offset = x % 8;
        word <<= offset;  // dot x at the top; the window holds 64 - offset dots from it
        const int same = word == 0 ? 64 : std::countl_zero(word);
        if (same < 64 - offset) {
            return x + same < width ? x + same : width;
        }
        x += 64 - offset;
    }
    return width;
}

}  // namespace

void MhEncoder::clear() {
    out_.clear();
    pending_ = 0;
    pending_bits_ = 0;
}

void MhEncoder::put(std::uint32_t bits, int length) {
    pending_ = pending_ << length | bits;
    pending_bits_ += length;
    while (pending_bits_ >= 8) {
        pending_bits_ -= 8;
        out_.push_back(static_cast<std::uint8_t>(pending_ >> pending_bits_));
    }
}

void MhEncoder::put_run(int color, int run) {
    const ColourCodes& codes = kCodes[color];
    // Runs past the longest make-up code take it as often as needed, as T.4 allows.
    while (run >= kLongestMakeUp + 64) {
        put(codes.make_up[kLongestMakeUp / 64].bits, codes.make_up[kLongestMakeUp / 64].length);
        run -= kLongestMakeUp;
    }
    if (run >= 64) {
        put(codes.make_up[run / 64].bits, codes.make_up[run / 64].length);
        run %= 64;
    }
    put(codes.terminating[run].bits, codes.terminating[run].length);
}

void MhEncoder::encode_row(const std::uint8_t* row, int width) {
    if (fill_bits_) {
        int fill = (8 - (pending_bits_ + kEol.length) % 8) % 8;
        if (fill > 0) put(0, fill);
    }
    put(kEol.bits, kEol.length);
    int color = 0;
    for (int x = 0; x < width; color ^= 1) {
        int end = end_of_run(row, x, width, color);
        put_run(color, end - x);
        x = end;
    }
}

const std::vector<std::uint8_t>& MhEncoder::finish() {
    if (pending_bits_ > 0) {
        out_.push_back(static_cast<std::uint8_t>(pending_ << (8 - pending_bits_)));
        pending_bits_ = 0;
    }
    return out_;
}
