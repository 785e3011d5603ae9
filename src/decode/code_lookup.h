// Finding the code that begins the pending bits: one load from a direct-indexed table per
// colour, as libtiff's mkg3states builds them. The table is indexed by the next 12 bits
// (white, whose longest code has 12) or 13 bits (black), the first bit lowest; every index
// whose low bits are a code holds that code, and the others hold no code. The codes of a
// colour are prefix-free, so each index holds at most one, and the table answers as a walk
// of the colour's codes from the first would: the tables are built at compile time from
// the rows of mh_codes.h, and building them fails where two codes would share an index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/mh_codes.h"

namespace code_lookup {

// A code found: its length in bits and its run; length 0 when no code begins there.
// Kept together, so that one load gives both.
struct Code {
    std::int16_t length;
    std::int16_t run;
};

template <int kIndexBits>
struct CodeTable {
    static constexpr std::uint32_t kIndexMask = (1U << kIndexBits) - 1;
    Code entry[1U << kIndexBits];
};

// Thrown while a table is built at compile time, which then fails to compile.
struct CodesShareAnIndex {};
struct CodeTooLongForTable {};

template <int kIndexBits, std::size_t Entries>
constexpr CodeTable<kIndexBits> table_of(const CodeEntry (&codes)[Entries]) {
    CodeTable<kIndexBits> table{};
    for (const CodeEntry& code : codes) {
        if (code.length == 0) break;
        if (code.length > kIndexBits) throw CodeTooLongForTable{};
        std::uint32_t bits = 0;
        for (int k = 0; k < code.length; ++k) bits |= code.code[k] == '1' ? 1U << k : 0U;
        // Every index that begins with the code: the code's bits low, any bits above.
        for (std::uint32_t high = 0; high < 1U << (kIndexBits - code.length); ++high) {
            Code& entry = table.entry[bits | high << code.length];
            if (entry.length != 0) throw CodesShareAnIndex{};
            entry = {code.length, code.run};
        }
    }
    return table;
}

inline constexpr auto white_table = table_of<12>(white_codes);
inline constexpr auto black_table = table_of<kLongestCode>(black_codes);

// The code that begins bits (the next bits, the first lowest), with 13 or more bits
// pending: every bit the table looks at is a pending one.
template <class Table>
[[gnu::always_inline]] inline Code find_code_in_full_bits(const Table& table, std::uint32_t bits) {
    return table.entry[bits & Table::kIndexMask];
}

// The same with fewer than 13 bits pending: a code longer than what is pending is no code
// yet (the bits past the pending ones are then unknown).
template <class Table>
inline Code find_code_in_short_bits(const Table& table, std::uint32_t bits, int pending) {
    const Code code = table.entry[bits & Table::kIndexMask];
    return code.length <= pending ? code : Code{0, 0};
}

}  // namespace code_lookup
