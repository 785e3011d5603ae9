#include "band/placement.h"

#include "band/band.h"
#include "common/console.h"
#include "common/print_job.h"
#include "printer/prn.h"

namespace {

void (*page_fed_hook)() = nullptr;

// The band row of a (scaled) line. A line number wrapped to negative gives a negative
// row, which has no pins: the remainder keeps the sign of the line.
std::int16_t row_of(std::int32_t line) { return wrap16(line % job.band_lines); }

// The scaled line of fax line L when reducing: L * prt_width / fax_width, truncated.
std::int32_t scaled(std::int16_t line) {
    return std::int32_t{job.prt_width} * line / job.fax_width;
}

// The band row of the current line: its own line number, or its scaled line's.
std::int16_t current_row() { return row_of(reducing() ? scaled(job.line_no) : job.line_no); }

// Whether the line just begun opens a new band: its row is 0 and the line before it
// (or, when reducing, the scaled line before it) was not on row 0.
bool line_opens_band() {
    if (job.line_no == 0 || current_row() != 0) {
        return false;
    }
    // line_no - 1 is a 16-bit value like line_no itself, so it wraps with it.
    return !reducing() || row_of(scaled(wrap16(job.line_no - 1))) != 0;
}

}  // namespace

void end_of_line() {
    job.line_no = wrap16(job.line_no + 1);
    job.eol_count = wrap16(job.eol_count + 1);
    if (line_opens_band()) {
        print_band();
    }
    job.dot_mask = row_pattern(current_row());
    job.x_pos = 0;
}

void start_page() {
    job.page_no = wrap16(job.page_no + 1);
    say("Page %d\n", job.page_no);
    clear_band();
}

void end_of_page() {
    if (job.band_dots > 0) {
        print_band();
    }
    prn_putc(FF);
    job.line_no = -1;
    if (page_fed_hook != nullptr) {
        page_fed_hook();
    }
}

void set_page_fed_hook(void (*hook)()) { page_fed_hook = hook; }
