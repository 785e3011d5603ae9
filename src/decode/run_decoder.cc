#include "decode/run_decoder.h"

#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "band/placement.h"
#include "common/fatal.h"
#include "common/print_job.h"
#include "decode/mh_codes.h"

namespace {

constexpr int kEolZeros = 11;  // eleven or more zeros and a one make an EOL anywhere
constexpr int kTableEntries = 105;

std::uint64_t eight_chars_at(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// A code as the lookup compares it. Every character of the text is '0' or '1', which
// differ in their low bit alone, so sixteen pending characters gathered into a 16-bit
// word compare with a code at once: the code's characters as bits (first character
// lowest), and a mask covering the code's own characters only.
struct CodeWord {
    std::uint16_t chars;
    std::uint16_t mask;
    std::int16_t length;  // the end entry's is the largest value, so one test ends the walk
};

using CodeWordTable = std::array<CodeWord, kTableEntries>;

CodeWordTable words_of(const CodeEntry* table) {
    CodeWordTable words{};
    for (int i = 0; i < kTableEntries; ++i) {
        const CodeEntry& entry = table[i];
        CodeWord& w = words[static_cast<std::size_t>(i)];
        w.length = entry.length != 0 ? entry.length : INT16_MAX;
        for (int k = 0; k < entry.length; ++k) {
            w.chars = static_cast<std::uint16_t>(w.chars | (entry.code[k] == '1' ? 1U << k : 0U));
            w.mask = static_cast<std::uint16_t>(w.mask | 1U << k);
        }
        // The end entry matches anything, so a walk that need not watch the lengths
        // stops there too.
    }
    return words;
}

const CodeWordTable& white_words() {
    static const CodeWordTable words = words_of(white_codes);
    return words;
}

const CodeWordTable& black_words() {
    static const CodeWordTable words = words_of(black_codes);
    return words;
}

// The low bits of eight characters as one byte, the first character lowest: each bit
// is moved to its place in the top byte by one multiplication, without carries.
std::uint32_t low_bits_of(std::uint64_t chars) {
    return static_cast<std::uint32_t>(((chars & 0x0101010101010101U) * 0x0102040810204080U) >> 56);
}

// The entry of table whose code begins the pending text at p, or nullptr. Walks in
// ascending length and gives up at the first code longer than what is pending, or at
// the end entry. The 16 characters at p are read once; those past the pending text are
// never compared, since no code compared is longer than it. With 13 or more pending, no
// code is longer, so that walk need not look at the lengths at all.
const CodeEntry* find_code(const CodeEntry* table, const CodeWordTable& words, const char* p) {
    const std::uint32_t text = low_bits_of(eight_chars_at(p)) | low_bits_of(eight_chars_at(p + 8)) << 8;
    const CodeWord* w = words.data();
    if (job.bit_count >= kLongestCode) {
        while (((text ^ w->chars) & w->mask) != 0) ++w;
    } else {
        while (w->length <= job.bit_count && ((text ^ w->chars) & w->mask) != 0) ++w;
        if (w->length > job.bit_count) return nullptr;
    }
    std::size_t i = static_cast<std::size_t>(w - words.data());
    return table[i].length != 0 ? &table[i] : nullptr;
}

// How many of the n pending characters at p come before the first '1' (n when none
// does), eight at a time: '0' and '1' differ in their low bit, and a '1' found past the
// pending text (in what a word read picks up beyond it) does not count.
int zeros_before_one(const char* p, int n) {
    for (int i = 0; i < n; i += 8) {
        std::uint64_t ones = eight_chars_at(p + i) & 0x0101010101010101U;
        if (ones != 0) {
            int at = i + std::countr_zero(ones) / 8;
            return at < n ? at : n;
        }
    }
    return n;
}

void keep_pending(const char* p) {
    std::memmove(bit_text.data(), p, static_cast<std::size_t>(job.bit_count) + 1);
}

void consume(const char*& p, int n) {
    p += n;
    job.bit_count = wrap16(job.bit_count - n);
}

void take_eol(const char*& p, int zeros) {
    consume(p, zeros + 1);
    job.color = 0;
    end_of_line();
    if (job.eol_count == 2) {
        end_of_page();
    }
}

}  // namespace

void decode_bits() {
    const char* p = bit_text.data();
    for (;;) {
        int zeros = zeros_before_one(p, job.bit_count);
        if (zeros == job.bit_count) {
            if (job.bit_count > kEolZeros) {
                consume(p, job.bit_count - kEolZeros);
            }
            keep_pending(p);
            return;
        }
        if (zeros >= kEolZeros) {
            take_eol(p, zeros);
            continue;
        }
        const CodeEntry* entry = job.color == 1 ? find_code(black_codes, black_words(), p)
                                                : find_code(white_codes, white_words(), p);
        if (entry == nullptr) {
            if (job.bit_count >= kLongestCode) {
                fatal("MH Code error!!:%d-%d[%s]\n", job.block_no, job.bit_count, p);
            }
            keep_pending(p);
            return;
        }
        put_run(job.color, entry->run);
        if (entry->run < 64) {
            job.color = job.color == 0 ? 1 : 0;
        }
        consume(p, entry->length);
    }
}
