#include "printer/printer_status.h"

#include <linux/lp.h>

const char* stop_reason(int status) {
    // Paper first: a parallel printer out of paper also drops select and signals error.
    if ((status & LP_POUTPA) != 0) return "out of paper";
    if ((status & LP_PSELECD) == 0) return "off line";
    if ((status & LP_PERRORP) == 0) return "in error";
    return nullptr;
}
