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

// The decoder's read position in the bit text and the colour of the next run, kept in
// registers while a block is decoded. The job's bit_count and color are written back
// before anything outside the decoder may look at them: a code error, and the return.
//
// The characters ahead are also held gathered as bits, 64 at a time, so that finding a
// code does not wait for its characters to be read: the next code's are a shift away.
struct Reader {
    const char* p = bit_text.data();
    int pending = job.bit_count;  // at most a block's text and a rest: never near 16 bits
    int color = job.color;
    std::uint64_t ahead = 0;  // bit i: whether the character at p + i is '1', for i below held
    int held = 0;

    // The low bits of the next 16 characters.
    std::uint32_t next_sixteen() {
        if (held < 16) {
            ahead = code_lookup::low_bits_of_64_at(p);
            held = 64;
        }
        return static_cast<std::uint32_t>(ahead) & 0xFFFF;
    }
    // Consumes a code, which is never longer than the 16 characters just looked at.
    void consume_code(int n) {
        p += n;
        pending -= n;
        ahead >>= n;
        held -= n;
    }
    void consume(int n) {
        p += n;
        pending -= n;
        held = 0;
    }
    void write_back() const {
        job.bit_count = wrap16(pending);
        job.color = wrap16(color);
    }
    // Moves what is pending, and its NUL, to the start of the bit text for the next block.
    void keep_pending() const {
        write_back();
        std::memmove(bit_text.data(), p, static_cast<std::size_t>(pending) + 1);
    }
    // Nothing but zeros pending: all but the last eleven go, which are enough to
    // recognise an EOL whose one arrives with the next block.
    void drop_surplus_zeros() {
        if (pending > kLongestZeroRun) {
            consume(pending - kLongestZeroRun);
        }
    }
    // Drops characters up to the next EOL, stopping at its zeros; false when the pending
    // text ends first (its trailing zeros, at most eleven, stay pending).
    bool skip_to_eol() {
        for (;;) {
            int zeros = zeros_before_one(p, pending);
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

// One code of colour kColor in the usual case: a '1' among the next eleven characters,
// so no EOL starts here, and 13 or more pending, enough for any code. False, with
// nothing consumed, when that is not the case or no code matches.
template <int kColor, class Sink>
[[gnu::always_inline]] inline bool take_code(Sink& sink, Reader& reader, std::int16_t& run) {
    const std::uint32_t text = reader.next_sixteen();
    if (reader.pending < kLongestCode || (text & kFirstEleven) == 0) return false;
    const code_lookup::Code code =
        code_lookup::find_code_in_full_text(kColor == 1 ? code_lookup::black_words : code_lookup::white_words, text);
    if (code.length == 0) return false;
    sink.put_run(kColor, code.run);
    reader.consume_code(code.length);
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
void decode_pending(Sink& sink) {
    Reader reader;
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
        // The rest, one step at a time: an EOL, the last characters of the text, the end
        // of what is pending, or data that is no code.
        std::uint32_t text = reader.next_sixteen();
        code_lookup::Code code{0, 0};
        if (reader.pending >= kLongestCode && (text & kFirstEleven) != 0) {
            code = reader.color == 1 ? code_lookup::find_code_in_full_text(code_lookup::black_words, text)
                                     : code_lookup::find_code_in_full_text(code_lookup::white_words, text);
        } else {
            int zeros = zeros_before_one(reader.p, reader.pending);
            if (zeros == reader.pending) {
                reader.drop_surplus_zeros();
                reader.keep_pending();
                return;
            }
            if (zeros >= kEolZeros) {
                take_eol(sink, reader, zeros);
                continue;
            }
            code = reader.color == 1
                       ? code_lookup::find_code_in_short_text(code_lookup::black_words, text, reader.pending)
                       : code_lookup::find_code_in_short_text(code_lookup::white_words, text, reader.pending);
        }
        if (code.length == 0) {
            if (reader.pending >= kLongestCode) {
                reader.write_back();
                sink.code_error(reader.p);
                if constexpr (Sink::kRescues) {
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
        reader.consume_code(code.length);
    }
}

}  // namespace run_decoder
