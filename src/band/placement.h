// Places the decoder's runs, line ends and page ends on the band, merging fax lines
// into pin rows when reducing, and prints bands as they fill.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/print_job.h"
#include "printer/print_run.h"

// Announces the next page and clears the band.
void start_page(PrintRun& run);
// One EOL: next line, band printed when the (scaled) line enters a new band.
void end_of_line(PrintRun& run);
// The second EOL in a row: prints the rest of the band, feeds the page out, and calls
// the run's page_fed. A run that has ended feeds nothing.
void end_of_page(PrintRun& run);

// ORs the current line's pins into columns from .. to-1, those of them that exist: four
// columns to a vector OR while four are left, then one at a time.
inline void paint(PrintRun& run, std::int32_t from, std::int32_t to) {
    using FourColumns = BandColumn __attribute__((vector_size(16)));
    auto first = std::max(from, std::int32_t{0});
    auto last = std::min(to, std::int32_t{kBandColumns});
    const BandColumn pins = run.job.dot_mask;
    Band& band = run.band;
    auto c = first;
    for (; c + 4 <= last; c += 4) {
        FourColumns four;
        std::memcpy(&four, &band[static_cast<std::size_t>(c)], sizeof four);
        four |= pins;
        std::memcpy(&band[static_cast<std::size_t>(c)], &four, sizeof four);
    }
    for (; c < last; ++c) {
        band[static_cast<std::size_t>(c)] |= pins;
    }
}

// One run of length dots (0 to 2560) in color (0 white, 1 black) on the current line.
// Black paints dot_mask into the columns it covers that lie inside the band. Inline:
// the decoder calls it for every code.
inline void put_run(PrintRun& print_run, std::int16_t color, std::int16_t length) {
    PrintJob& job = print_run.job;
    job.eol_count = 0;
    // Only a run at the start of a line can start a page: line_no is below 0 only
    // before a page's first run, and x_pos is 0 there.
    if (job.x_pos == 0) {
        if (job.line_no < 0) {
            job.line_no = 0;
        }
        if (job.line_no == 0) {
            start_page(print_run);
        }
    }
    if (color == 1) {
        paint(print_run, job.x_pos, std::int32_t{job.x_pos} + length);
        job.band_dots = std::max(job.band_dots, wrap16(job.x_pos + length));
    }
    job.x_pos = wrap16(job.x_pos + length);
}
