// Turns the pending bits into runs, line ends and page ends.
//
// One decoder serves every program, on the bits of a run (PrintRun); what differs is
// where its events go, the sink:
//
//   void put_run(std::int16_t color, std::int16_t run);  a run on the current line
//   void end_of_line();                                  an EOL
//   std::int16_t eols_since_run() const;                 EOLs since the last run
//   void end_of_page();                                  called when that count is exactly 2
//   void code_error(int pending_at);                     13 or more pending bits match no code
//                                                        of the current colour; they begin at
//                                                        bit pending_at (see bit_text_of)
//   static constexpr bool kRescues;
//
// A sink that does not rescue ends the run in code_error. One that rescues returns, and
// decoding resumes in white at the next EOL: the first among the bits the damaged line
// has taken (damage can make its last codes eat the zeros of the EOL after it, and the
// EOL is then found behind the point where the damage shows), else the next one ahead,
// the bits up to it dropped. A sink that rescues keeps `bool skipping_to_eol`, the
// decoder's note that it is dropping, across calls, and answers
//   bool line_is_suspect() const;  at an EOL: the line looks like more than one
// upon which the line's bits are searched for an EOL that codes took, and the line is
// damaged from there. The printer's sink is known at compile time, so the printer path pays
// nothing for the other.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/print_job.h"
#include "decode/bit_text.h"
#include "decode/code_lookup.h"

// Consumes every whole code and EOL of the pending bits into the band (put_run,
// end_of_line and end_of_page). Leaves at most 12 bits pending (at most 11 when they are
// all zeros), moved to the start of bit_bytes. With 13 or more bits pending that
// match no code of the current colour, prints the code-error message and ends the run
// (fatal).
void decode_bits(PrintRun& run);

namespace run_decoder {

constexpr int kEolZeros = 11;  // eleven or more zeros and a one make an EOL anywhere
constexpr int kLongestZeroRun = kEolZeros;  // zeros kept pending: enough to see an EOL's start

// How many of the n pending bits from bit at on come before the first one (n when none
// does), 56 at a time; a one past the pending bits (what a word read picks up beyond
// them) does not count.
inline int zeros_before_one(const BitBytes& bits, int at, int n) {
    constexpr std::uint64_t kFiftySix = (std::uint64_t{1} << 56) - 1;
    for (int i = 0; i < n; i += 56) {
        const std::uint64_t ones = bits_at(bits, at + i) & kFiftySix;
        if (ones != 0) {
            const int found = i + std::countr_zero(ones);
            return found < n ? found : n;
        }
    }
    return n;
}

// The decoder's read position in the pending bits and the colour of the next run, kept in
// registers while a block is decoded. The job's bit_count and color are written back
// before anything outside the decoder may look at them: a code error, and the return.
struct Reader {
    explicit Reader(PrintRun& run) : job(run.job), bits(run.bit_bytes), pending(run.job.bit_count), color(run.job.color) {}

    PrintJob& job;
    BitBytes& bits;
    int at = 0;    // the next pending bit
    int pending;   // at most a block's bits and a rest: never near 16 bits
    int color;
    int line_start = 0;  // where the line began, or where this block's bits begin (for rescues)

    // The next 16 bits, the first lowest; those past the pending ones are whatever the
    // buffer holds there.
    std::uint32_t next_sixteen() const { return static_cast<std::uint32_t>(bits_at(bits, at)) & 0xFFFF; }
    void consume(int n) {
        at += n;
        pending -= n;
    }
    void write_back() const {
        job.bit_count = wrap16(pending);
        job.color = wrap16(color);
    }
    // Moves what is pending to the start of bit_bytes for the next block.
    void keep_pending() const {
        write_back();
        keep_pending_bits(bits, at);
    }
    // Nothing but zeros pending: all but the last eleven go, which are enough to
    // recognise an EOL whose one arrives with the next block.
    void drop_surplus_zeros() {
        if (pending > kLongestZeroRun) {
            consume(pending - kLongestZeroRun);
        }
    }
    // Goes back to the first EOL whose zeros begin among the bits from line_start to at,
    // which decoding took for codes, and whose one lies before one_before; false, with
    // nothing changed, when there is none.
    bool back_to_missed_eol(int one_before) {
        const int end = at + pending;
        for (int q = line_start; q < at;) {
            const int zeros = zeros_before_one(bits, q, end - q);
            if (q + zeros >= std::min(end, one_before)) return false;
            if (zeros >= kEolZeros) {
                pending += at - q;
                at = q;
                return true;
            }
            q += zeros + 1;
        }
        return false;
    }
    // Drops bits up to the next EOL, stopping at its zeros; false when the pending bits
    // end first (their trailing zeros, at most eleven, stay pending).
    bool skip_to_eol() {
        for (;;) {
            int zeros = zeros_before_one(bits, at, pending);
            if (zeros == pending) {
                drop_surplus_zeros();
                return false;
            }
            if (zeros >= kEolZeros) {
                return true;
            }
            consume(zeros + 1);
        }
    }
};

template <class Sink>
void take_eol(Sink& sink, Reader& reader, int zeros) {
    reader.consume(zeros + 1);
    reader.color = 0;  // every line begins white
    sink.end_of_line();
    if (sink.eols_since_run() == 2) {
        sink.end_of_page();
    }
}

constexpr std::uint32_t kFirstEleven = (1U << kEolZeros) - 1;

// No code begins with eleven zeros (none has more than seven), so a table finds no code
// where an EOL begins: the usual case below need not look for one.
template <class Table>
constexpr bool finds_no_code_at_eleven_zeros(const Table& table) {
    for (std::uint32_t high = 0; high <= Table::kIndexMask >> kEolZeros; ++high) {
        if (table.entry[high << kEolZeros].length != 0) return false;
    }
    return true;
}
static_assert(finds_no_code_at_eleven_zeros(code_lookup::white_table));
static_assert(finds_no_code_at_eleven_zeros(code_lookup::black_table));

// One code of colour kColor in the usual case: 13 or more bits pending, enough for any
// code, and a code there. False, with nothing consumed, when that is not the case (no
// code, the start of an EOL among them).
template <int kColor, class Sink>
[[gnu::always_inline]] inline bool take_code(Sink& sink, Reader& reader, std::int16_t& run) {
    if (reader.pending < kLongestCode) return false;
    const std::uint32_t bits = reader.next_sixteen();
    const code_lookup::Code code = kColor == 1 ? code_lookup::find_code_in_full_bits(code_lookup::black_table, bits)
                                               : code_lookup::find_code_in_full_bits(code_lookup::white_table, bits);
    if (code.length == 0) return false;
    sink.put_run(kColor, code.run);
    reader.consume(code.length);
    run = code.run;
    return true;
}

// Decodes codes for as long as the usual case holds, white and black in turn, each
// colour's codes known at compile time: a line's runs alternate, and a make-up code
// keeps the colour. Leaves reader.color the colour of the next code.
template <class Sink>
inline void take_usual_codes(Sink& sink, Reader& reader) {
    std::int16_t run = 0;
    if (reader.color == 1) goto black;
    for (;;) {
        do {
            if (!take_code<0>(sink, reader, run)) {
                reader.color = 0;
                return;
            }
        } while (run >= 64);
    black:
        do {
            if (!take_code<1>(sink, reader, run)) {
                reader.color = 1;
                return;
            }
        } while (run >= 64);
    }
}

template <class Sink>
void decode_pending(Sink& sink, PrintRun& run) {
    Reader reader(run);
    if constexpr (Sink::kRescues) {
        // Still dropping to the next EOL after damage in an earlier block.
        if (sink.skipping_to_eol) {
            if (!reader.skip_to_eol()) {
                reader.keep_pending();
                return;
            }
            sink.skipping_to_eol = false;
        }
    }
    for (;;) {
        take_usual_codes(sink, reader);
        // The rest, one step at a time: an EOL, the last bits of the block, the end
        // of what is pending, or data that is no code.
        std::uint32_t bits = reader.next_sixteen();
        code_lookup::Code code{0, 0};
        if (reader.pending >= kLongestCode && (bits & kFirstEleven) != 0) {
            code = reader.color == 1 ? code_lookup::find_code_in_full_bits(code_lookup::black_table, bits)
                                     : code_lookup::find_code_in_full_bits(code_lookup::white_table, bits);
        } else {
            int zeros = zeros_before_one(reader.bits, reader.at, reader.pending);
            if (zeros == reader.pending) {
                reader.drop_surplus_zeros();
                reader.keep_pending();
                return;
            }
            if (zeros >= kEolZeros) {
                if constexpr (Sink::kRescues) {
                    // Not the zeros that run into this EOL: those are its own.
                    if (sink.line_is_suspect() && reader.back_to_missed_eol(reader.at)) {
                        reader.write_back();
                        sink.code_error(reader.at);
                        continue;
                    }
                }
                take_eol(sink, reader, zeros);
                if constexpr (Sink::kRescues) reader.line_start = reader.at;
                continue;
            }
            code = reader.color == 1
                       ? code_lookup::find_code_in_short_bits(code_lookup::black_table, bits, reader.pending)
                       : code_lookup::find_code_in_short_bits(code_lookup::white_table, bits, reader.pending);
        }
        if (code.length == 0) {
            if (reader.pending >= kLongestCode) {
                reader.write_back();
                sink.code_error(reader.at);
                if constexpr (Sink::kRescues) {
                    if (reader.back_to_missed_eol(reader.at + reader.pending)) continue;
                    if (!reader.skip_to_eol()) {
                        sink.skipping_to_eol = true;
                        reader.keep_pending();
                        return;
                    }
                    continue;
                }
            }
            reader.keep_pending();
            return;
        }
        sink.put_run(static_cast<std::int16_t>(reader.color), code.run);
        if (code.run < 64) {
            reader.color ^= 1;  // a terminating code: the other colour next
        }
        reader.consume(code.length);
    }
}

}  // namespace run_decoder
