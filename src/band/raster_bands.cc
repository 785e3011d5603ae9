#include "band/raster_bands.h"

#include <algorithm>

#include "band/band.h"
#include "band/placement.h"
#include "common/page_geometry.h"
#include "common/print_job.h"
#include "printer/prn.h"

namespace {

// The largest ESC J step; a longer stretch of blank paper takes several.
constexpr int kLongestFeed = 255;

void feed_blank_paper(PrintRun& run) {
    int& blank_feed = run.raster.blank_feed;
    for (; blank_feed > 0; blank_feed -= std::min(blank_feed, kLongestFeed)) {
        prn_send(run, seq_feed);
        prn_putc(run, static_cast<std::uint8_t>(std::min(blank_feed, kLongestFeed)));
    }
}

// A band with dots goes out after the blank paper before it; then a stop may be asked.
void send_band(PrintRun& run) {
    feed_blank_paper(run);
    send_band_image(run);
    run.check_stop();
}

// The band's rows are in: sent when it has dots, otherwise counted as paper to feed. The
// CR LF after a sent band moves the paper by the band's height (ESC 3 24).
void finish_band(PrintRun& run) {
    if (run.job.band_dots > 0) {
        send_band(run);
    } else {
        run.raster.blank_feed += kPinRows;
    }
    run.raster.band_row = 0;
    run.job.dot_mask = row_pattern(run.job, 0);
}

// ORs the current pin into the columns of each stretch of black dots in the row.
void paint_row(PrintRun& run, const std::uint8_t* row) {
    const int row_dots = run.raster.row_dots;
    const int bytes = (row_dots + 7) / 8;
    int run_start = -1;
    for (int b = 0; b < bytes; ++b) {
        std::uint8_t bits = row[b];
        if (run_start < 0 && bits == 0) continue;
        if (run_start >= 0 && bits == 0xFF) continue;
        for (int i = 0; i < 8; ++i) {
            bool black = (bits & (0x80 >> i)) != 0;
            int column = 8 * b + i;
            if (black && run_start < 0) {
                run_start = column;
            } else if (!black && run_start >= 0) {
                paint(run, run_start, column);
                run_start = -1;
            }
        }
    }
    if (run_start >= 0) paint(run, run_start, 8 * bytes);
    // The last byte's padding bits may be set: nothing right of the row's end is kept.
    for (int c = row_dots; c < std::min(8 * bytes, int{kBandColumns}); ++c) {
        run.band[static_cast<std::size_t>(c)] &= ~run.job.dot_mask;
    }
}

// The right-most column the band holds a dot in, plus one.
std::int16_t painted_width(const PrintRun& run) {
    int c = run.raster.row_dots;
    while (c > 0 && run.band[static_cast<std::size_t>(c - 1)] == 0) --c;
    return static_cast<std::int16_t>(c);
}

}  // namespace

void begin_raster_page(PrintRun& run, int width_dots, int carriage_dots) {
    const int carriage = std::clamp(carriage_dots, 1, int{kBandColumns});
    run.job.fine = 64;  // one row to a pin
    run.job.fax_width = run.job.prt_width = static_cast<std::int16_t>(carriage);
    run.raster.row_dots = std::clamp(width_dots, 0, carriage);
    run.job.band_dots = kBandColumns;  // the whole band, whatever the last page left
    clear_band(run);
    run.raster.band_row = 0;
    run.raster.blank_feed = 0;
}

void put_raster_row(PrintRun& run, const std::uint8_t* row) {
    if (run.ended()) return;
    run.job.dot_mask = row_pattern(run.job, run.raster.band_row);
    paint_row(run, row);
    if (++run.raster.band_row == kPinRows) {
        run.job.band_dots = painted_width(run);
        finish_band(run);
    }
}

void end_raster_page(PrintRun& run) {
    if (run.ended()) return;
    if (run.raster.band_row > 0) {
        run.job.band_dots = painted_width(run);
        if (run.job.band_dots > 0) {
            send_band(run);
            if (run.ended()) return;
        }
    }
    prn_putc(run, FF);
    run.job.band_dots = kBandColumns;
    clear_band(run);
    run.raster.band_row = 0;
    run.raster.blank_feed = 0;
}
