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

int row_dots = 0;      // dots of a row that reach the paper
int band_row = 0;      // pin row the next row goes to
int blank_feed = 0;    // 1/180 inch of blank bands not yet fed

void feed_blank_paper() {
    for (; blank_feed > 0; blank_feed -= std::min(blank_feed, kLongestFeed)) {
        prn_send(seq_feed);
        prn_putc(static_cast<std::uint8_t>(std::min(blank_feed, kLongestFeed)));
    }
}

// The band's rows are in: sent when it has dots, otherwise counted as paper to feed. The
// CR LF after a sent band moves the paper by the band's height (ESC 3 24).
void finish_band() {
    if (job.band_dots > 0) {
        feed_blank_paper();
        send_band_image();
    } else {
        blank_feed += kPinRows;
    }
    band_row = 0;
    job.dot_mask = row_pattern(0);
}

// ORs the current pin into the columns of each stretch of black dots in the row.
void paint_row(const std::uint8_t* row) {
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
                paint(run_start, column);
                run_start = -1;
            }
        }
    }
    if (run_start >= 0) paint(run_start, 8 * bytes);
    // The last byte's padding bits may be set: nothing right of the row's end is kept.
    for (int c = row_dots; c < std::min(8 * bytes, int{kBandColumns}); ++c) band[static_cast<std::size_t>(c)] &= ~job.dot_mask;
}

// The right-most column the band holds a dot in, plus one.
std::int16_t painted_width() {
    int c = row_dots;
    while (c > 0 && band[static_cast<std::size_t>(c - 1)] == 0) --c;
    return static_cast<std::int16_t>(c);
}

}  // namespace

void begin_raster_page(int width_dots, int carriage_dots) {
    const int carriage = std::clamp(carriage_dots, 1, int{kBandColumns});
    job.fine = 64;  // one row to a pin
    job.fax_width = job.prt_width = static_cast<std::int16_t>(carriage);
    row_dots = std::clamp(width_dots, 0, carriage);
    job.band_dots = kBandColumns;  // the whole band, whatever the last page left
    clear_band();
    band_row = 0;
    blank_feed = 0;
}

void put_raster_row(const std::uint8_t* row) {
    job.dot_mask = row_pattern(band_row);
    paint_row(row);
    if (++band_row == kPinRows) {
        job.band_dots = painted_width();
        finish_band();
    }
}

void end_raster_page() {
    if (band_row > 0) {
        job.band_dots = painted_width();
        if (job.band_dots > 0) {
            feed_blank_paper();
            send_band_image();
        }
    }
    prn_putc(FF);
    job.band_dots = kBandColumns;
    clear_band();
    band_row = 0;
    blank_feed = 0;
}
