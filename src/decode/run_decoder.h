// Turns the pending bit text into runs, line ends and page ends.
//
// One decoder serves every program; what differs is where its events go, the sink:
//
//   void put_run(std::int16_t color, std::int16_t run);  a run on the current line
//   void end_of_line();                                  an EOL
//   std::int16_t eols_since_run() const;                 EOLs since the last run
//   void end_of_page();                                  called when that count is exactly 2
//   void code_error(const char* pending);                13 or more pending characters match
//                                                        no code of the current colour
//   static constexpr bool kRescues;
//
// A sink that does not rescue ends the run in code_error. One that rescues returns, and
// the decoder drops characters until the next EOL, where decoding resumes in white; a
// sink that rescues keeps `bool skipping_to_eol`, the decoder's note that it is dropping,
// across calls. The printer's sink is known at compile time, so the printer path pays
// nothing for the other.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/print_job.h"
#include "decode/code_lookup.h"

// Consumes every whole code and EOL from the bit text into the band (put_run, end_of_line
// and end_of_page). Leaves at most 12 characters pending (at most 11 when they are all
// zeros), moved to the start of the bit text. With 13 or more characters pending that
// match no code of the current colour, prints the code-error message and ends the run.
void decode_bits();

namespace run_decoder {

constexpr int kEolZeros = 11;  // eleven or more zeros and a one make an EOL anywhere
constexpr int kLongestZeroRun = kEolZeros;  // zeros kept pending: enough to see an EOL's start

// How many of the n pending characters at p come before the first '1' (n when none
// does), eight at a time: '0' and '1' differ in their low bit, and a '1' found past the
// pending text (in what a word read picks up beyond it) does not count.
inline int zeros_before_one(const char* p, int n) {
    for (int i = 0; i < n; i += 8) {
        std::uint64_t ones = code_lookup::eight_chars_at(p + i) & 0x0101010101010101U;
        if (ones != 0) {
            int at = i + std::countr_zero(ones) / 8;
            return at < n ? at : n;
        }
    }
    return n;
}

inline void keep_pending(const char* p) {
    std::memmove(bit_text.data(), p, static_cast<std::size_t>(job.bit_count) + 1);
}

inline void consume(const char*& p, int n) {
    p += n;
    job.bit_count = wrap16(job.bit_count - n);
}

// Nothing but zeros pending: all but the last eleven go, which are enough to recognise
// an EOL whose one arrives with the next block.
inline void drop_surplus_zeros(const char*& p) {
    if (job.bit_count > kLongestZeroRun) {
        consume(p, job.bit_count - kLongestZeroRun);
    }
}

template <class Sink>
void take_eol(Sink& sink, const char*& p, int zeros) {
    consume(p, zeros + 1);
    job.color = 0;  // every line begins white
    sink.end_of_line();
    if (sink.eols_since_run() == 2) {
        sink.end_of_page();
    }
}

// Drops characters up to the next EOL, leaving p at its zeros; false when the pending
// text ends first (its trailing zeros, at most eleven, stay pending).
inline bool skip_to_eol(const char*& p) {
    for (;;) {
        int zeros = zeros_before_one(p, job.bit_count);
        if (zeros == job.bit_count) {
            drop_surplus_zeros(p);
            return false;
        }
        if (zeros >= kEolZeros) {
            return true;
        }
        consume(p, zeros + 1);
    }
}

template <class Sink>
void decode_pending(Sink& sink) {
    constexpr std::uint32_t kFirstEleven = (1U << kEolZeros) - 1;
    const char* p = bit_text.data();
    for (;;) {
        if constexpr (Sink::kRescues) {
            if (sink.skipping_to_eol) {
                if (!skip_to_eol(p)) {
                    keep_pending(p);
                    return;
                }
                sink.skipping_to_eol = false;
            }
        }
        std::uint32_t text = code_lookup::low_bits_at(p);
        // A '1' among the next eleven pending characters: no EOL can start here, and the
        // count of zeros before it is not needed.
        bool one_soon = job.bit_count >= kEolZeros && (text & kFirstEleven) != 0;
        int zeros = one_soon ? 0 : zeros_before_one(p, job.bit_count);
        if (zeros == job.bit_count) {
            drop_surplus_zeros(p);
            keep_pending(p);
            return;
        }
        if (zeros >= kEolZeros) {
            take_eol(sink, p, zeros);
            continue;
        }
        code_lookup::Code code = job.color == 1 ? code_lookup::find_code(code_lookup::black_words, text, job.bit_count)
                                                : code_lookup::find_code(code_lookup::white_words, text, job.bit_count);
        if (code.length == 0) {
            if (job.bit_count >= kLongestCode) {
                sink.code_error(p);
                if constexpr (Sink::kRescues) {
                    sink.skipping_to_eol = true;
                    continue;
                }
            }
            keep_pending(p);
            return;
        }
        sink.put_run(job.color, code.run);
        if (code.run < 64) {
            job.color ^= 1;  // a terminating code: the other colour next
        }
        consume(p, code.length);
    }
}

}  // namespace run_decoder
