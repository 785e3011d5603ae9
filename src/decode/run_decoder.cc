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
constexpr int kTableEntries = static_cast<int>(std::size(white_codes));  // the end entry included

std::uint64_t eight_chars_at(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The codes as the lookup compares them. Every character of the text is '0' or '1',
// which differ in their low bit alone, so sixteen pending characters gathered into a
// 16-bit word compare with a code at once: the code's characters as bits (first
// character lowest) and a mask of the code's own characters. The table is kept as
// columns of such words, so that a vector register compares the text with eight
// successive codes at a time and the first that matches is taken, as a walk one code
// at a time would take it. The end entry, and the padding after it, match anything.
constexpr int kWalkStep = 8;
constexpr int kWordEntries = (kTableEntries + kWalkStep - 1) / kWalkStep * kWalkStep;

using Lanes = std::uint16_t __attribute__((vector_size(2 * kWalkStep)));

struct CodeWords {
    alignas(16) std::uint16_t chars[kWordEntries];
    alignas(16) std::uint16_t mask[kWordEntries];
    std::int16_t length[kWordEntries];  // the end entry's is the largest value
    std::int16_t run[kWordEntries];     // the code's run, beside it for the decoder
};

CodeWords words_of(const CodeEntry* table) {
    CodeWords words{};
    for (int i = 0; i < kWordEntries; ++i) {
        const CodeEntry* entry = i < kTableEntries ? &table[i] : nullptr;
        int length = entry != nullptr ? entry->length : 0;
        words.length[i] = length != 0 ? static_cast<std::int16_t>(length) : INT16_MAX;
        words.run[i] = entry != nullptr ? entry->run : 0;
        for (int k = 0; k < length; ++k) {
            words.chars[i] = static_cast<std::uint16_t>(words.chars[i] | (entry->code[k] == '1' ? 1U << k : 0U));
            words.mask[i] = static_cast<std::uint16_t>(words.mask[i] | 1U << k);
        }
    }
    return words;
}

const CodeWords kWhiteWords = words_of(white_codes);
const CodeWords kBlackWords = words_of(black_codes);

// The low bits of the sixteen characters at p, the first character's lowest: which of
// them are '1'. On x86-64 one vector compare and one byte-mask instruction tell; else
// each eight move to their places in a top byte by one multiplication, without carries.
std::uint32_t low_bits_at(const char* p) {
#if defined(__SSE2__)
    using Bytes = char __attribute__((vector_size(16)));
    Bytes chars;
    std::memcpy(&chars, p, sizeof chars);
    return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb128(chars == '1' - Bytes{}));
#else
    auto eight = [](std::uint64_t c) {
        return static_cast<std::uint32_t>(((c & 0x0101010101010101U) * 0x0102040810204080U) >> 56);
    };
    return eight(eight_chars_at(p)) | eight(eight_chars_at(p + 8)) << 8;
#endif
}

// The index of the first of the eight codes from i on that the text matches, or -1.
inline int first_match(const CodeWords& words, int i, Lanes text) {
    Lanes mask, chars;
    std::memcpy(&mask, &words.mask[i], sizeof mask);
    std::memcpy(&chars, &words.chars[i], sizeof chars);
    Lanes equal = (text & mask) == chars;
#if defined(__SSE2__)
    // Two mask bits per lane that matched.
    auto lanes = static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<char __attribute__((vector_size(16)))>(equal)));
    return lanes != 0 ? i + std::countr_zero(lanes) / 2 : -1;
#else
    std::uint64_t halves[2];
    std::memcpy(halves, &equal, sizeof halves);
    if (halves[0] != 0) return i + std::countr_zero(halves[0]) / 16;
    if (halves[1] != 0) return i + kWalkStep / 2 + std::countr_zero(halves[1]) / 16;
    return -1;
#endif
}

// The index of the entry whose code begins the pending text, or -1; text holds the
// low bits of the 16 characters at the read position. Walks in ascending length and
// gives up at the first code longer than what is pending, or at the end entry. Bits
// past the pending text are never compared, since no code compared is longer than it.
// With 13 or more pending, no code is longer, so that walk need not look at the
// lengths and goes eight at a time.
[[gnu::always_inline]] inline int find_code(const CodeWords& words, std::uint32_t text) {
    int found = 0;
    if (job.bit_count >= kLongestCode) {
        Lanes lanes = static_cast<std::uint16_t>(text) - Lanes{};
        for (int i = 0; (found = first_match(words, i, lanes)) < 0; i += kWalkStep) {
        }
    } else {
        while (words.length[found] <= job.bit_count && (text & words.mask[found]) != words.chars[found]) ++found;
        if (words.length[found] > job.bit_count) return -1;
    }
    // The end entry matches anything, and no code after it is reached.
    return found < kTableEntries - 1 ? found : -1;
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
    constexpr std::uint32_t kFirstEleven = (1U << kEolZeros) - 1;
    const char* p = bit_text.data();
    for (;;) {
        std::uint32_t text = low_bits_at(p);
        // A '1' among the next eleven pending characters: no EOL can start here, and the
        // count of zeros before it is not needed.
        bool one_soon = job.bit_count >= kEolZeros && (text & kFirstEleven) != 0;
        int zeros = one_soon ? 0 : zeros_before_one(p, job.bit_count);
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
        const CodeWords& words = job.color == 1 ? kBlackWords : kWhiteWords;
        int entry = find_code(words, text);
        if (entry < 0) {
            if (job.bit_count >= kLongestCode) {
                fatal("MH Code error!!:%d-%d[%s]\n", job.block_no, job.bit_count, p);
            }
            keep_pending(p);
            return;
        }
        std::int16_t run = words.run[entry];
        put_run(job.color, run);
        if (run < 64) {
            job.color ^= 1;  // a terminating code: the other colour next
        }
        consume(p, words.length[entry]);
    }
}
