/*
 * Keeps the job and its buffers as globals, reset together.
 */
#include "common/print_job.h"

PrintJob job;
Band band{};
BitText bit_text{};
BitBytes bit_bytes{};

void reset_job() {
    job = PrintJob{};
    band.fill(0);
    bit_text.fill('\0');
    bit_bytes.fill(0);
}
