#include "band/band.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "common/console.h"
#include "common/page_geometry.h"
#include "common/print_job.h"
#include "printer/prn.h"

namespace {

constexpr std::uint32_t kFineRow0 = 0x800000;    // top pin
constexpr std::uint32_t kNormalRow0 = 0xC00000;  // top two pins: a normal line is two dot rows

// The columns a bit-image line covers. Runs past the band's end raise band_dots without
// painting anything, so counting from the band's width instead only drops blank
// columns, and a damaged line cannot make every band megabytes long.
std::int16_t columns_covered(const PrintJob& job) { return std::min(job.band_dots, std::int16_t{kBandColumns}); }

void send_column(PrintRun& run, BandColumn column) {
    prn_putc(run, static_cast<std::uint8_t>(column >> 16));
    prn_putc(run, static_cast<std::uint8_t>(column >> 8));
    prn_putc(run, static_cast<std::uint8_t>(column));
}

// The column's three bytes, top pin first, as the first three of a 32-bit big-endian
// store; the fourth byte is scratch that the next column or byte overwrites.
void store_column(std::uint8_t* out, BandColumn column) {
    std::uint32_t bytes = column << 8;
    if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap32(bytes);
    std::memcpy(out, &bytes, sizeof bytes);
}

// Two columns' six bytes, as the first six of a 64-bit big-endian store; the last two
// bytes are scratch that the next columns or bytes overwrite.
void store_two_columns(std::uint8_t* out, BandColumn first, BandColumn second) {
    std::uint64_t bytes = std::uint64_t{first} << 40 | std::uint64_t{second & 0xFFFFFFU} << 16;
    if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap64(bytes);
    std::memcpy(out, &bytes, sizeof bytes);
}

// Columns beyond the band hold nothing; sending them as blank keeps the count honest.
BandColumn column_at(const Band& band, std::int32_t s) {
    return s >= 0 && s < kBandColumns ? band[static_cast<std::size_t>(s)] : 0;
}

void send_count(PrintRun& run, std::int16_t n) {
    auto bits = static_cast<std::uint16_t>(n);
    prn_putc(run, static_cast<std::uint8_t>(bits & 0xFF));  // low byte first
    prn_putc(run, static_cast<std::uint8_t>(bits >> 8));
}

// Sends n columns, column c taken by next(c) in order: as many as fit go straight into
// the printer's buffer, two at a time (room for three bytes each and the two scratch
// bytes of the last store), one that does not fit byte by byte, which hands a full
// buffer on.
template <class NextColumn>
void send_columns(PrintRun& run, int n, NextColumn next) {
    for (int c = 0; c < n;) {
        std::size_t room = prn_free_room(run);
        if (room < 5) {
            send_column(run, next(c++));
            continue;
        }
        int fit = std::min(static_cast<int>((room - 2) / 3), n - c);
        std::uint8_t* out = prn_free_space(run);
        int i = 0;
        for (; i + 2 <= fit; i += 2, out += 6) {
            const BandColumn first = next(c++);
            store_two_columns(out, first, next(c++));
        }
        if (i < fit) store_column(out, next(c++));
        prn_advance(run, 3 * static_cast<std::size_t>(fit));
    }
}

// Keeps output column c from source column fax_width * c / prt_width; the rest are
// dropped. The source column steps by the quotient and carries the remainder, which
// gives the truncated product without a division per column.
void send_reduced_columns(PrintRun& run) {
    const PrintJob& job = run.job;
    const Band& band = run.band;
    auto n = wrap16(std::int32_t{job.prt_width} * columns_covered(job) / job.fax_width + 1);
    send_count(run, n);
    const std::int32_t step = job.fax_width / job.prt_width;
    const std::int32_t carry = job.fax_width % job.prt_width;
    std::int32_t source = 0, remainder = 0;
    send_columns(run, n, [&](int) {
        BandColumn column = column_at(band, source);
        source += step;
        remainder += carry;
        if (remainder >= job.prt_width) {
            remainder -= job.prt_width;
            ++source;
        }
        return column;
    });
}

// Every column is cleared as it is read, so the band is empty once it is sent, unless
// it is kept for another strike.
void send_full_columns(PrintRun& run, bool keep_band) {
    std::int16_t n = columns_covered(run.job);
    send_count(run, n);
    Band& band = run.band;
    if (keep_band) {
        send_columns(run, n, [&band](int c) { return band[static_cast<std::size_t>(c)]; });
        return;
    }
    send_columns(run, n, [&band](int c) { return std::exchange(band[static_cast<std::size_t>(c)], 0U); });
    run.job.band_dots = 0;
}

}  // namespace

std::uint32_t row_pattern(const PrintJob& job, int r) {
    if (job.fine != 0) {
        return r >= 0 && r < kFineBandLines ? kFineRow0 >> r : 0;
    }
    return r >= 0 && r < kNormalBandLines ? kNormalRow0 >> (2 * r) : 0;
}

void clear_band(PrintRun& run) {
    PrintJob& job = run.job;
    // Only columns below band_dots can hold dots (a run that paints raises band_dots to
    // its end), so only those are cleared.
    std::fill_n(run.band.begin(), std::clamp(job.band_dots, std::int16_t{0}, std::int16_t{kBandColumns}), 0U);
    job.band_dots = 0;
    job.dot_mask = row_pattern(job, 0);
}

void print_band(PrintRun& run) {
    if (run.ended()) return;
    say(run.console, "Line %4d %4ddot\r", run.job.line_no, run.job.band_dots);
    if (run.job.band_dots == 0) {
        prn_send(run, seq_line_end);
    } else {
        send_band_image(run);
    }
    run.check_stop();
}

// Each strike but the last goes back to the line's start (ESC $) for the next.
void send_band_image(PrintRun& run) {
    prn_send(run, seq_home);
    for (int strike = 1; strike <= run.strikes; ++strike) {
        const bool last = strike == run.strikes;
        prn_send(run, seq_image);
        if (reducing(run.job)) {
            send_reduced_columns(run);
        } else {
            send_full_columns(run, !last);
        }
        if (!last) prn_send(run, seq_home);
    }
    prn_send(run, seq_line_end);
    clear_band(run);
}
