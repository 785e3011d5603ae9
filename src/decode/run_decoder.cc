/*
 * Connects the shared decoder to the printer: a sink made for each call forwards runs, line ends
 * and page ends to the band functions.
 */
#include "decode/run_decoder.h"

#include "band/placement.h"
#include "decode/bit_text.h"
#include "printer/print_run.h"

namespace {

// The printer's destination: runs go onto the band, and invalid data ends the run.
struct PrintSink {
    static constexpr bool kRescues = false;
    PrintRun& run;
    void put_run(std::int16_t color, std::int16_t length) { ::put_run(run, color, length); }
    void end_of_line() { ::end_of_line(run); }
    std::int16_t eols_since_run() const { return run.job.eol_count; }
    void end_of_page() { ::end_of_page(run); }
    void code_error(int pending_at) {
        // The decoder writes bit_count back before reporting, so it is the number of bits from
        // pending_at on.
        fatal(run, "MH Code error!!:%d-%d[%s]\n", run.job.block_no, run.job.bit_count,
              bit_text_of(run, pending_at, run.job.bit_count));
    }
};

}  // namespace

void decode_bits(PrintRun& run) {
    PrintSink sink{run};
    run_decoder::decode_pending(sink, run);
}
