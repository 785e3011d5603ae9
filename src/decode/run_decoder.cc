#include "decode/run_decoder.h"

#include "band/placement.h"
#include "common/fatal.h"
#include "decode/bit_text.h"

namespace {

// The printer's destination: runs go onto the band, and invalid data ends the run.
struct PrintSink {
    static constexpr bool kRescues = false;
    void put_run(std::int16_t color, std::int16_t run) { ::put_run(color, run); }
    void end_of_line() { ::end_of_line(); }
    std::int16_t eols_since_run() const { return job.eol_count; }
    void end_of_page() { ::end_of_page(); }
    [[noreturn]] void code_error(int pending_at) {
        fatal("MH Code error!!:%d-%d[%s]\n", job.block_no, job.bit_count, bit_text_of(pending_at, job.bit_count));
    }
};

}  // namespace

void decode_bits() {
    PrintSink sink;
    run_decoder::decode_pending(sink);
}
