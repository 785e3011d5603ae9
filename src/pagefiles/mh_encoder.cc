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

// A run's whole code, its make-up code (if any) and its terminating code one after the
// other: at most 12 + 13 bits.
struct RunCode {
    std::uint32_t bits = 0;  // first bit the highest of length
    std::uint8_t length = 0;
};

// The whole code of every run below kLongestMakeUp + 64, white runs first, then black: one
// store of bits per run.
struct RunCodes {
    static constexpr int kRuns = kLongestMakeUp + 64;
    RunCode code[2 * kRuns];
    constexpr RunCodes() {
        for (int colour = 0; colour < 2; ++colour) {
            for (int run = 0; run < kRuns; ++run) {
                const Codeword terminating = kCodes[colour].terminating[run % 64];
                RunCode& whole = code[colour * kRuns + run];
                if (run >= 64) {
                    const Codeword make_up = kCodes[colour].make_up[run / 64];
                    whole = {make_up.bits, make_up.length};
                }
                whole.bits = whole.bits << terminating.length | terminating.bits;
                whole.length = static_cast<std::uint8_t>(whole.length + terminating.length);
            }
        }
    }
};
constexpr RunCodes kRunCodes;

// Eight bytes of a row as they lie in memory, turned into one number with the first dot
// highest.
inline std::uint64_t first_dot_highest(std::uint64_t raw) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(raw);
    return raw;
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
    // A run of the colour whose codes begin at kRunCodes.code[colour_at].
    [[gnu::always_inline]] void put_run(int colour_at, int run) {
        // Runs past the longest make-up code take it as often as needed, as T.4 allows.
        while (run >= RunCodes::kRuns) [[unlikely]] {
            const Codeword longest = kCodes[colour_at / RunCodes::kRuns].make_up[kLongestMakeUp / 64];
            put(longest.bits, longest.length);
            run -= kLongestMakeUp;
        }
        const RunCode whole = kRunCodes.code[colour_at + run];
        put(whole.bits, whole.length);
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
    // White and black runs in turn, white first, to the end of the row: a run ends where
    // a dot differs from the one before it, and the dots of a word that do are its bits
    // set in the word XOR the word shifted by one dot (the dot before the row is white).
    const int words = (width + 63) / 64;
    const int last_dots = width - 64 * (words - 1);  // 1 to 64
    int colour_at = 0;  // where the current colour's codes begin: 0 white, kRuns black
    int run_start = 0;
    std::uint64_t dot_before = 0;  // the last dot of the previous word, as the top bit
    for (int k = 0; k < words; ++k) {
        std::uint64_t raw = 0;
        std::memcpy(&raw, row + 8 * k, sizeof raw);
        if ((raw | dot_before) == 0) continue;  // white on white: no change
        const std::uint64_t word = first_dot_highest(raw);
        std::uint64_t changes = word ^ (word >> 1 | dot_before);
        dot_before = word << 63;
        if (k == words - 1) changes &= ~std::uint64_t{0} << (64 - last_dots);  // none past the row
        const int word_start = 64 * k;
        while (changes != 0) {
            const int first = std::countl_zero(changes);
            changes ^= (std::uint64_t{1} << 63) >> first;
            bits.put_run(colour_at, word_start + first - run_start);
            colour_at ^= RunCodes::kRuns;
            run_start = word_start + first;
        }
    }
    if (width > 0) bits.put_run(colour_at, width - run_start);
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
