/*
 * Decodes an MH code stream in two independent ways and writes both results as lists of
 * DecodeEvent that can be compared item by item. plain_decode cuts the stream into blocks for
 * PlainDecoder, which keeps undecoded bits as text from one block to the next. program_decode
 * sends the same bytes through append_next_block and run_decoder::decode_pending, with
 * RecordingSink noting each call it receives. Either list ends with a code error or with the bits
 * still pending, and first_difference tells where two lists part.
 */
#include "support/plain_decoder.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "common/print_job.h"
#include "decode/bit_text.h"
#include "decode/mh_codes.h"
#include "decode/run_decoder.h"
#include "printer/print_run.h"

namespace {

// Both decoding loops take a block shorter than this as the last one, and code errors carry a
// block number, so the two sides must cut the stream at the same places.
constexpr std::size_t kBlock = 1024;

// The decoder of the T.4 rules as they read: find the first one; eleven or more zeros
// before it are an EOL; otherwise the first table entry, in table order, whose bits are
// the pending text's next bits, giving up at the end entry or at the first entry longer
// than what is pending; no code with 13 or more pending is invalid data.
class PlainDecoder {
public:
    std::vector<DecodeEvent> events;
    bool stopped = false;

    // Appends each byte lowest bit first: 0x05 becomes 10100000.
    void add_block(const std::uint8_t* bytes, std::size_t n) {
        ++blocks_;
        for (std::size_t i = 0; i < n; ++i)
            for (int bit = 0; bit < 8; ++bit) pending_ += (bytes[i] >> bit & 1) != 0 ? '1' : '0';
        decode();
    }
    void finish() {
        if (!stopped) events.push_back(DecodeEvent::rest(pending_));
    }

private:
    // Here p is the first bit not yet used. Bits before it are erased only at the end, so a code
    // cut by a block boundary stays pending and is tried again with the next block.
    void decode() {
        std::size_t p = 0;
        for (;;) {
            std::size_t one = pending_.find('1', p);
            if (one == std::string::npos) {
                // Of a tail of zeros only 11 are kept, which is enough for a later one to complete
                // an EOL: with 20 pending, 9 are dropped.
                std::size_t left = pending_.size() - p;
                if (left > 11) p += left - 11;
                break;
            }
            if (one - p >= 11) {
                p = one + 1;
                color_ = 0;
                ++eols_;
                events.push_back(DecodeEvent::eol());
                // Testing for exactly two gives one page end however many EOLs follow in a row; a
                // run sets the count back to 0.
                if (eols_ == 2) events.push_back(DecodeEvent::page_end());
                continue;
            }
            const CodeEntry* entry = lookup(p);
            if (entry == nullptr) {
                // No T.4 run code is longer than 13 bits, so with 13 pending a miss is final. With
                // fewer, the code may just be incomplete, and decoding waits for more.
                if (pending_.size() - p >= 13) {
                    events.push_back(DecodeEvent::code_error(blocks_, pending_.substr(p)));
                    stopped = true;
                    return;
                }
                break;
            }
            events.push_back(DecodeEvent::run_of(color_, entry->run));
            eols_ = 0;
            // Runs of 64 and more are make-up codes, followed by another code of the same colour:
            // a white run of 70 arrives as white 64, then white 6, and only then does black
            // follow.
            if (entry->run < 64) color_ = 1 - color_;
            p += static_cast<std::size_t>(entry->length);
        }
        pending_.erase(0, p);
    }

    const CodeEntry* lookup(std::size_t p) const {
        const CodeEntry* table = color_ == 1 ? black_codes : white_codes;
        std::size_t left = pending_.size() - p;
        for (const CodeEntry* e = table; e->length != 0; ++e) {
            auto length = static_cast<std::size_t>(e->length);
            if (length > left) return nullptr;
            if (std::strncmp(pending_.c_str() + p, e->code, length) == 0) return e;
        }
        return nullptr;
    }

    std::string pending_;
    int color_ = 0;
    int eols_ = 0;
    int blocks_ = 0;
};

// The program's decoder with a sink that writes down what it is given.
struct StopAtError {};

// Receives the decoder's calls. The run pointer must be the PrintRun being decoded, because
// code_error takes its block number and pending bits from there.
struct RecordingSink {
    static constexpr bool kRescues = false;
    std::vector<DecodeEvent>* events;
    PrintRun* run;
    int eols = 0;

    void put_run(std::int16_t color, std::int16_t run) {
        events->push_back(DecodeEvent::run_of(color, run));
        eols = 0;
    }
    void end_of_line() {
        events->push_back(DecodeEvent::eol());
        ++eols;
    }
    std::int16_t eols_since_run() const { return static_cast<std::int16_t>(eols); }
    void end_of_page() { events->push_back(DecodeEvent::page_end()); }
    // The exception leaves decode_pending at once and skips the rest event in program_decode, just
    // as finish() adds none after an error.
    [[noreturn]] void code_error(int pending_at) {
        events->push_back(DecodeEvent::code_error(run->job.block_no, bit_text_of(*run, pending_at, run->job.bit_count)));
        throw StopAtError{};
    }
};

}  // namespace

std::string describe(const DecodeEvent& e) {
    switch (e.kind) {
        case DecodeEvent::Run: return std::string(e.color == 1 ? "black " : "white ") + std::to_string(e.run);
        case DecodeEvent::Eol: return "EOL";
        case DecodeEvent::PageEnd: return "page end";
        case DecodeEvent::CodeError: return "code error in block " + std::to_string(e.block) + " at [" + e.text + "]";
        case DecodeEvent::Rest: return "rest [" + e.text + "]";
    }
    return "?";
}

std::vector<DecodeEvent> plain_decode(const Bytes& code) {
    PlainDecoder decoder;
    std::size_t at = 0;
    for (;;) {
        // A stream of exactly 2048 bytes gives a third block of 0 bytes, which is counted too; an
        // empty stream gives one such block.
        std::size_t n = std::min(kBlock, code.size() - at);
        decoder.add_block(code.data() + at, n);
        at += n;
        if (decoder.stopped || n < kBlock) break;
    }
    decoder.finish();
    return decoder.events;
}

std::vector<DecodeEvent> program_decode(const Bytes& code) {
    auto run = std::make_unique<PrintRun>(stdout, OnFailure::return_failure);
    std::vector<DecodeEvent> events;
    RecordingSink sink{&events, run.get()};
    // fmemopen refuses a buffer of no bytes.
    std::FILE* file = code.empty() ? std::fopen("/dev/null", "rb")
                                   : ::fmemopen(const_cast<std::uint8_t*>(code.data()), code.size(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open the code stream");
    try {
        int error = 0;
        std::size_t got = 0;
        do {
            got = append_next_block(*run, file, error);
            run_decoder::decode_pending(sink, *run);
        } while (got == kBlock);
        events.push_back(DecodeEvent::rest(pending_bit_text(*run)));
    } catch (const StopAtError&) {
    }
    std::fclose(file);
    return events;
}

std::string first_difference(const std::vector<DecodeEvent>& a, const std::vector<DecodeEvent>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    if (i == a.size() && i == b.size()) return "";
    auto at = [&](const std::vector<DecodeEvent>& v) { return i < v.size() ? describe(v[i]) : "(nothing)"; };
    std::string text = "event " + std::to_string(i) + ": " + at(a) + " against " + at(b);
    if (i > 0) text += ", after " + describe(a[i - 1]);
    return text;
}
