#include "printer/printer_status.h"

#include <linux/lp.h>

PrinterStop stop_of(int status) {
    // Paper first: a parallel printer out of paper also drops select and signals error.
    if ((status & LP_POUTPA) != 0) return PrinterStop::paper_out;
    if ((status & LP_PSELECD) == 0) return PrinterStop::off_line;
    if ((status & LP_PERRORP) == 0) return PrinterStop::in_error;
    return PrinterStop::none;
}

const char* stop_reason(int status) {
    switch (stop_of(status)) {
        case PrinterStop::paper_out: return "out of paper";
        case PrinterStop::off_line: return "off line";
        case PrinterStop::in_error: return "in error";
        case PrinterStop::none: break;
    }
    return nullptr;
}
