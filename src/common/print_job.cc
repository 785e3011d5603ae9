#include "common/print_job.h"

PrintJob job;
Band band{};
BitText bit_text{};

void reset_job() {
    job = PrintJob{};
    band.fill(0);
    bit_text.fill('\0');
}
