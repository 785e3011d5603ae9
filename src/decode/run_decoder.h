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
// damaged from there. Failing that, at such an EOL, a code error or a block's end, its codes
// are read again for a place where they make a whole line and are followed by what looks
// like a damaged EOL: the line ends there, and decoding goes on with the line after the
// damage, so that the EOL's loss costs no line. Where the damage took the line's end too,
// the line after it is found by its codes making a whole line up to its EOL. For that the
// sink also answers
//   int line_dots() const;                  the dots of the open line so far
//   bool line_is_undamaged() const;         no damage yet on the open line
//   int line_width() const;                 the width of a whole line on the page
//   void end_line_at(int dots);             ends the open line as whole, cut to dots, its
//                                           EOL damaged
// The printer's sink is known at compile time, so the printer path pays nothing for the
// other.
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
    explicit Reader(PrintRun& run)
        : job(run.job), bits(run.bit_bytes), pending(run.job.bit_count), color(run.job.color), line_start_color(color) {}

    PrintJob& job;
    BitBytes& bits;
    int at = 0;    // the next pending bit
    int pending;   // at most a block's bits and a rest: never near 16 bits
    int color;
    int line_start = 0;  // where the line began, or where this block's bits begin (for rescues)
    int line_start_dots = 0;  // the line's dots and colour at line_start
    int line_start_color;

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
    void take_position_of(const Reader& other) {
        at = other.at;
        pending = other.pending;
        color = other.color;
        line_start = other.line_start;
        line_start_dots = other.line_start_dots;
        line_start_color = other.line_start_color;
    }
    // Goes on from bit to (at most what is pending) as at a line's start.
    void start_line_at(int to) {
        pending += at - to;
        at = to;
        color = 0;
        line_start = to;
        line_start_dots = 0;
        line_start_color = 0;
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

// Rescues for an EOL that damage has made into other bits. Decoding then reads a line's
// codes on into the next line's; these read the bits again, only when that shows (a line
// of an odd width, a bad code), and find where the next line begins.

// The code of the given colour that begins at bit from, reading no pending bit past end.
inline code_lookup::Code code_at(const Reader& reader, int from, int end, int color) {
    const std::uint32_t next = static_cast<std::uint32_t>(bits_at(reader.bits, from)) & 0xFFFF;
    if (end - from >= kLongestCode) {
        return color == 1 ? code_lookup::find_code_in_full_bits(code_lookup::black_table, next)
                          : code_lookup::find_code_in_full_bits(code_lookup::white_table, next);
    }
    return color == 1 ? code_lookup::find_code_in_short_bits(code_lookup::black_table, next, end - from)
                      : code_lookup::find_code_in_short_bits(code_lookup::white_table, next, end - from);
}

// The codes of the open line from line_start up to bit to, read again as decoding read
// them: the bit after the last code (zero runs may follow) that makes them a whole line
// of dots, after a terminating code (or before them all, when earlier bits made it);
// -1 when none does.
inline int whole_line_end(const Reader& reader, int to, int dots) {
    int x = reader.line_start_dots, color = reader.line_start_color;
    int end = x == dots ? reader.line_start : -1;
    for (int q = reader.line_start; q < to && x <= dots;) {
        const code_lookup::Code code = code_at(reader, q, to, color);
        if (code.length == 0) break;
        q += code.length;
        x += code.run;
        if (code.run >= 64) continue;
        color ^= 1;
        if (x == dots) end = q;
    }
    return end;
}

// The dots of the line whose codes begin at bit from, up to the EOL that ends them; -1
// when a code is bad or the pending bits end first.
inline int dots_up_to_eol(const Reader& reader, int from) {
    const int end = reader.at + reader.pending;
    int dots = 0, color = 0;
    for (int q = from;;) {
        const int zeros = zeros_before_one(reader.bits, q, end - q);
        if (zeros == end - q) return -1;
        if (zeros >= kEolZeros) return dots;
        const code_lookup::Code code = code_at(reader, q, end, color);
        if (code.length == 0) return -1;
        q += code.length;
        dots += code.run;
        if (code.run < 64) color ^= 1;
    }
}

// Where the zeros of the first EOL from bit from begin; the end of the pending bits when
// none does.
inline int next_eol_at(const Reader& reader, int from) {
    const int end = reader.at + reader.pending;
    for (int q = from; q < end;) {
        const int zeros = zeros_before_one(reader.bits, q, end - q);
        if (zeros >= kEolZeros) return q;
        q += zeros + 1;
    }
    return end;
}

constexpr int kEolBitCount = kEolZeros + 1;
constexpr int kMostEolFlips = 3;  // bits of a damaged EOL that may be wrong

// How many of the twelve bits before bit next differ from an EOL's, when they end in its
// one (a line begins after that); more than kMostEolFlips otherwise.
inline int eol_flips_before(const Reader& reader, int next) {
    const auto eol = static_cast<std::uint32_t>(bits_at(reader.bits, next - kEolBitCount)) & 0xFFF;
    return (eol & 0x800U) != 0 ? std::popcount(eol ^ 0x800U) : kMostEolFlips + 1;
}

// How far past where damage shows its damaged EOL may end: decoding reads on a little
// past where damage begins, and the EOL's bits may have been read for codes.
constexpr int kBitsBeforeDamagedEol = 36;

// Where a line begins, soon after bit from and before the next whole EOL, after twelve
// bits that differ from an EOL's in at most kMostEolFlips, its codes a line of dots up
// to an EOL; -1 when none does.
inline int whole_line_after_damaged_eol(const Reader& reader, int from, int dots) {
    const int last = std::min(next_eol_at(reader, from), from + kEolBitCount + kBitsBeforeDamagedEol);
    for (int next = from + kEolBitCount; next <= last; ++next) {
        if (eol_flips_before(reader, next) <= kMostEolFlips && dots_up_to_eol(reader, next) == dots) return next;
    }
    return -1;
}

// A line ends at bit end, and what follows looks like a damaged EOL: where the next line
// begins. Best a start whose codes make a line of dots; else, when only fill zeros come
// before the damaged EOL, the start after the EOL with the fewest wrong bits (the line
// after it may be damaged too, or end in a later block); -1 when nothing there looks like
// an EOL.
inline int line_after_damaged_eol(const Reader& reader, int end, int dots) {
    if (const int whole = whole_line_after_damaged_eol(reader, end, dots); whole >= 0) return whole;
    const int zeros = zeros_before_one(reader.bits, end, reader.at + reader.pending - end);
    const int last = std::min(end + zeros + kEolBitCount, next_eol_at(reader, end));
    int best = -1, best_flips = kMostEolFlips + 1;
    for (int next = end + kEolBitCount; next <= last; ++next) {
        const int flips = eol_flips_before(reader, next);
        if (flips < best_flips) {
            best = next;
            best_flips = flips;
        }
    }
    return best;
}

// The open line's codes make a whole line followed by what looks like its damaged EOL:
// the line ends there, whole, and decoding goes on after the damage. False, nothing
// changed, when its codes show no such place.
template <class Sink>
bool end_line_at_damaged_eol(Sink& sink, Reader& reader) {
    const int dots = sink.line_width();
    if (!sink.line_is_undamaged() || sink.line_dots() < dots) return false;
    const int end = whole_line_end(reader, reader.at, dots);
    if (end < 0) return false;
    const int next = line_after_damaged_eol(reader, end, dots);
    if (next < 0) return false;
    sink.end_line_at(dots);
    reader.start_line_at(next);
    return true;
}

constexpr int kMostLinesTried = 32;  // starts tried in one line's bits: the cost stays linear

// At an EOL that ends a line as wide as no whole line: where, among the line's bits, a
// line begins after twelve bits that differ from an EOL's in at most kMostEolFlips, its
// codes a whole line of dots up to this EOL (a damaged EOL that codes took, with the end
// of the line before it); -1 when none does.
inline int whole_line_inside(const Reader& reader, int dots) {
    int tried = 0;
    for (int next = reader.line_start + kEolBitCount; next < reader.at && tried < kMostLinesTried; ++next) {
        if (eol_flips_before(reader, next) > kMostEolFlips) continue;
        ++tried;
        if (dots_up_to_eol(reader, next) == dots) return next;
    }
    return -1;
}

// The line just repaired ends at bit next, and decoding goes on there.
template <class Sink>
void end_damaged_line_at(Sink& sink, Reader& reader, int next) {
    sink.end_of_line();
    reader.start_line_at(next);
}

// At an EOL that ends a line that looks like more than one: true when decoding is to go
// on from where a line was found among its bits.
template <class Sink>
bool rescue_suspect_line(Sink& sink, Reader& reader) {
    if (reader.back_to_missed_eol(reader.at)) {
        reader.write_back();
        sink.code_error(reader.at);
        return true;
    }
    if (end_line_at_damaged_eol(sink, reader)) return true;
    const int next = whole_line_inside(reader, sink.line_width());
    if (next < 0) return false;
    reader.write_back();
    sink.code_error(reader.at);
    end_damaged_line_at(sink, reader, next);
    return true;
}

// After a bad code, the line damaged: moves to where decoding resumes; false when the
// pending bits end first (the sink is then skipping_to_eol).
template <class Sink>
bool resume_after_bad_code(Sink& sink, Reader& reader) {
    if (reader.back_to_missed_eol(reader.at + reader.pending)) return true;
    // Damage that took a line's end may have taken its EOL too.
    if (const int next = whole_line_after_damaged_eol(reader, reader.at, sink.line_width()); next >= 0) {
        end_damaged_line_at(sink, reader, next);
        return true;
    }
    if (reader.skip_to_eol()) return true;
    sink.skipping_to_eol = true;
    return false;
}

// Runs a rescue on a copy of the reader, whose position the reader then takes: the
// reader's own address never leaves decode_pending, so it stays in registers while codes
// are decoded.
template <class Rescue>
bool on_copy(Reader& reader, Rescue rescue) {
    Reader copy = reader;
    const bool rescued = rescue(copy);
    reader.take_position_of(copy);
    return rescued;
}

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
        reader.line_start_dots = sink.line_dots();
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
                if constexpr (Sink::kRescues) {
                    if (on_copy(reader, [&](Reader& r) { return end_line_at_damaged_eol(sink, r); })) continue;
                }
                reader.drop_surplus_zeros();
                reader.keep_pending();
                return;
            }
            if (zeros >= kEolZeros) {
                if constexpr (Sink::kRescues) {
                    // Not the zeros that run into this EOL: those are its own.
                    if (sink.line_is_suspect() && on_copy(reader, [&](Reader& r) { return rescue_suspect_line(sink, r); })) continue;
                }
                take_eol(sink, reader, zeros);
                if constexpr (Sink::kRescues) reader.start_line_at(reader.at);
                continue;
            }
            code = reader.color == 1
                       ? code_lookup::find_code_in_short_bits(code_lookup::black_table, bits, reader.pending)
                       : code_lookup::find_code_in_short_bits(code_lookup::white_table, bits, reader.pending);
        }
        if (code.length == 0) {
            if (reader.pending >= kLongestCode) {
                if constexpr (Sink::kRescues) {
                    if (on_copy(reader, [&](Reader& r) { return end_line_at_damaged_eol(sink, r); })) continue;
                }
                reader.write_back();
                sink.code_error(reader.at);
                if constexpr (Sink::kRescues) {
                    if (on_copy(reader, [&](Reader& r) { return resume_after_bad_code(sink, r); })) continue;
                    reader.keep_pending();
                    return;
                }
            }
            if constexpr (Sink::kRescues) {
                // The line's codes can be read again only while its bits are at hand.
                if (on_copy(reader, [&](Reader& r) { return end_line_at_damaged_eol(sink, r); })) continue;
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
