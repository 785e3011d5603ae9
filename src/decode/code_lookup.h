// Finding the code that begins the pending bit text: the walk of a colour's table from
// its first entry in ascending length, taking the first code whose characters equal the
// text's, done a machine word at a time.
//
// Every character of the text is '0' or '1', which differ in their low bit alone, so
// sixteen pending characters gathered into a 16-bit word compare with a code at once:
// the code's characters as bits (first character lowest) under a mask of the code's own
// characters. Each table is kept as columns of such words, built at compile time, so
// that a vector register compares the text with eight successive codes at a time and
// the first that matches is taken, as a walk one code at a time would take it. The end
// entry, and the padding after it, match anything.
//
// On x86-64 the gathering and the eight-wide compare use SSE2; elsewhere, or with
// PIXOUT_PORTABLE_LOOKUP defined, plain integer code does the same.
#pragma once

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/mh_codes.h"

#if defined(__SSE2__) && !defined(PIXOUT_PORTABLE_LOOKUP)
#define PIXOUT_LOOKUP_SSE2 1
#endif

namespace code_lookup {

constexpr int kWalkStep = 8;

// A code found: its length in characters and its run; length 0 when none was found.
// Kept together, so that one load gives both.
struct Code {
    std::int16_t length;
    std::int16_t run;
};

template <std::size_t Entries>  // the table's entries, the end entry included
struct CodeWords {
    static constexpr int kEntries = static_cast<int>(Entries);
    static constexpr int kPadded = (kEntries + kWalkStep - 1) / kWalkStep * kWalkStep;
    alignas(16) std::uint16_t chars[kPadded];
    alignas(16) std::uint16_t mask[kPadded];
    Code code[kPadded];                 // the end entry's and the padding's are no code
    std::int16_t walk_length[kPadded];  // the end entry's and the padding's are the largest value
};

template <std::size_t Entries>
constexpr CodeWords<Entries> words_of(const CodeEntry (&table)[Entries]) {
    CodeWords<Entries> words{};
    for (int i = 0; i < words.kPadded; ++i) {
        const bool in_table = i < words.kEntries;
        const int length = in_table ? table[i].length : 0;
        words.code[i] = {static_cast<std::int16_t>(length), static_cast<std::int16_t>(length != 0 ? table[i].run : 0)};
        words.walk_length[i] = length != 0 ? static_cast<std::int16_t>(length) : INT16_MAX;
        for (int k = 0; k < length; ++k) {
            words.chars[i] = static_cast<std::uint16_t>(words.chars[i] | (table[i].code[k] == '1' ? 1U << k : 0U));
            words.mask[i] = static_cast<std::uint16_t>(words.mask[i] | 1U << k);
        }
    }
    return words;
}

inline constexpr auto white_words = words_of(white_codes);
inline constexpr auto black_words = words_of(black_codes);

inline std::uint64_t eight_chars_at(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The low bits of the sixteen characters at p, the first character's lowest: which of
// them are '1'. With SSE2, one vector compare and one byte-mask instruction tell; else
// each eight move to their places in a top byte by one multiplication, without carries.
inline std::uint32_t low_bits_at(const char* p) {
#if PIXOUT_LOOKUP_SSE2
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

// The low bits of the 64 characters at p, the first character's lowest.
inline std::uint64_t low_bits_of_64_at(const char* p) {
    return std::uint64_t{low_bits_at(p)} | std::uint64_t{low_bits_at(p + 16)} << 16 |
           std::uint64_t{low_bits_at(p + 32)} << 32 | std::uint64_t{low_bits_at(p + 48)} << 48;
}

using Lanes = std::uint16_t __attribute__((vector_size(2 * kWalkStep)));

// The index of the first of the eight codes from i on that the text matches, or -1.
template <class Words>
inline int first_match(const Words& words, int i, Lanes text) {
    Lanes mask, chars;
    std::memcpy(&mask, &words.mask[i], sizeof mask);
    std::memcpy(&chars, &words.chars[i], sizeof chars);
    Lanes equal = (text & mask) == chars;
#if PIXOUT_LOOKUP_SSE2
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

// The code that begins the text, from the table words, with 13 or more characters
// pending: no code is longer, so the walk need not look at the lengths and goes eight
// at a time. text holds the low bits of the 16 characters at the read position; those
// past the pending text are never compared, since no code reaches them.
template <class Words>
[[gnu::always_inline]] inline Code find_code_in_full_text(const Words& words, std::uint32_t text) {
    Lanes lanes = static_cast<std::uint16_t>(text) - Lanes{};
    int found = first_match(words, 0, lanes);  // most codes are among the first eight
    for (int i = kWalkStep; found < 0; i += kWalkStep) {
        found = first_match(words, i, lanes);
    }
    return words.code[found];  // the end entry, which matches anything, is no code
}

// The same with fewer than 13 characters pending: the walk gives up at the first code
// longer than what is pending, or at the end entry.
template <class Words>
inline Code find_code_in_short_text(const Words& words, std::uint32_t text, int pending) {
    int found = 0;
    while (words.walk_length[found] <= pending && (text & words.mask[found]) != words.chars[found]) ++found;
    return words.walk_length[found] <= pending ? words.code[found] : Code{0, 0};
}

}  // namespace code_lookup
