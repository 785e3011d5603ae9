#include "band/band.h"

#include <algorithm>

#include "common/console.h"
#include "common/print_job.h"
#include "printer/prn.h"

namespace {

constexpr std::uint32_t kFineRow0 = 0x800000;    // top pin
constexpr std::uint32_t kNormalRow0 = 0xC00000;  // top two pins: a normal line is two dot rows

// The columns a bit-image line covers. Runs past the band's end raise band_dots without
// painting anything, so counting from the band's width instead only drops blank
// columns, and a damaged line cannot make every band megabytes long.
std::int16_t columns_covered() { return std::min(job.band_dots, std::int16_t{kBandColumns}); }

void send_column(BandColumn column) {
    prn_putc(static_cast<std::uint8_t>(column >> 16));
    prn_putc(static_cast<std::uint8_t>(column >> 8));
    prn_putc(static_cast<std::uint8_t>(column));
}

// Columns beyond the band hold nothing; sending them as blank keeps the count honest.
BandColumn column_at(std::int32_t s) { return s >= 0 && s < kBandColumns ? band[static_cast<std::size_t>(s)] : 0; }

void send_count(std::int16_t n) {
    auto bits = static_cast<std::uint16_t>(n);
    prn_putc(static_cast<std::uint8_t>(bits & 0xFF));  // low byte first
    prn_putc(static_cast<std::uint8_t>(bits >> 8));
}

// Keeps output column c from source column fax_width * c / prt_width; the rest are dropped.
void send_reduced_columns() {
    auto n = wrap16(std::int32_t{job.prt_width} * columns_covered() / job.fax_width + 1);
    send_count(n);
    for (std::int16_t c = 0; c < n; ++c) {
        send_column(column_at(std::int32_t{job.fax_width} * c / job.prt_width));
    }
}

void send_full_columns() {
    std::int16_t n = columns_covered();
    send_count(n);
    for (std::int16_t c = 0; c < n; ++c) {  // n is at most the band's width
        send_column(band[static_cast<std::size_t>(c)]);
    }
}

}  // namespace

std::uint32_t row_pattern(int r) {
    if (job.fine != 0) {
        return r >= 0 && r < 24 ? kFineRow0 >> r : 0;
    }
    return r >= 0 && r < 12 ? kNormalRow0 >> (2 * r) : 0;
}

void clear_band() {
    // Only columns below band_dots can hold dots (a run that paints raises band_dots to
    // its end), so only those are cleared.
    std::fill_n(band.begin(), std::clamp(job.band_dots, std::int16_t{0}, std::int16_t{kBandColumns}), 0U);
    job.band_dots = 0;
    job.dot_mask = row_pattern(0);
}

void print_band() {
    say("Line %4d %4ddot\r", job.line_no, job.band_dots);
    if (job.band_dots == 0) {
        prn_send(seq_line_end);
        return;
    }
    prn_send(seq_home);
    prn_send(seq_image);
    if (reducing()) {
        send_reduced_columns();
    } else {
        send_full_columns();
    }
    prn_send(seq_line_end);
    clear_band();
}
