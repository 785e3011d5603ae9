#include "band/placement.h"

#include "band/band.h"
#include "common/console.h"
#include "common/print_job.h"
#include "printer/prn.h"

namespace {

// The band row of a (scaled) line. A line number wrapped to negative gives a negative
// row, which has no pins: the remainder keeps the sign of the line.
std::int16_t row_of(const PrintJob& job, std::int32_t line) { return wrap16(line % job.band_lines); }

// The scaled line of fax line L when reducing: L * prt_width / fax_width, truncated.
std::int32_t scaled(const PrintJob& job, std::int16_t line) {
    return std::int32_t{job.prt_width} * line / job.fax_width;
}

// The band row of the current line: its own line number, or its scaled line's.
std::int16_t current_row(const PrintJob& job) {
    return row_of(job, reducing(job) ? scaled(job, job.line_no) : job.line_no);
}

// Whether the line just begun opens a new band: its row is 0 and the line before it
// (or, when reducing, the scaled line before it) was not on row 0.
bool line_opens_band(const PrintJob& job) {
    if (job.line_no == 0 || current_row(job) != 0) {
        return false;
    }
    // line_no - 1 is a 16-bit value like line_no itself, so it wraps with it.
    return !reducing(job) || row_of(job, scaled(job, wrap16(job.line_no - 1))) != 0;
}

}  // namespace

void end_of_line(PrintRun& run) {
    PrintJob& job = run.job;
    job.line_no = wrap16(job.line_no + 1);
    job.eol_count = wrap16(job.eol_count + 1);
    if (line_opens_band(job)) {
        print_band(run);
    }
    job.dot_mask = row_pattern(job, current_row(job));
    job.x_pos = 0;
}

void start_page(PrintRun& run) {
    run.job.page_no = wrap16(run.job.page_no + 1);
    if (!run.ended()) say(run.console, "Page %d\n", run.job.page_no);
    clear_band(run);
}

void end_of_page(PrintRun& run) {
    if (run.ended()) return;
    if (run.job.band_dots > 0) {
        print_band(run);
        if (run.ended()) return;  // stopped after that band: the caller feeds the page out
    }
    prn_putc(run, FF);
    run.job.line_no = -1;
    if (run.page_fed != nullptr) {
        run.page_fed(run.page_fed_context);
    }
}
