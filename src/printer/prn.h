// The printer port as the rest of the print path sees it: one byte at a time, each one
// waiting until the printer can take it. The port is the run's (PrintRun::printer).
#pragma once

#include <cstdint>

#include "printer/print_run.h"
#include "printer/printer_commands.h"
#include "printer/printer_port.h"

// Chooses the port that the prn_ functions drive for run; the caller keeps it alive.
void prn_attach(PrintRun& run, PrinterPort* port);

void prn_reset(PrintRun& run);  // initialises (opens) the printer

namespace prn_detail {
// Polls until the printer can take a byte, one carriage return per poll that says no.
void wait_until_ready(PrintRun& run);
}  // namespace prn_detail

// Non-zero when the printer can take a byte now; when the port's buffer is full this
// hands bytes on, waiting at most one poll interval.
inline std::int16_t prn_ready(PrintRun& run) { return run.printer.port->ensure_room() ? 1 : 0; }

// Waits until the printer is ready, writing one carriage return to the console for
// every poll that finds it not ready, then hands it the byte. Inline: every printer
// byte passes here, and a ready port with room costs a compare and a store.
inline void prn_putc(PrintRun& run, std::uint8_t byte) {
    PrinterPort* port = run.printer.port;
    if (!port->ensure_room()) {
        prn_detail::wait_until_ready(run);
    }
    port->store(byte);
}
// A writer of whole bit-image columns stores them straight into the port's buffer while
// it has room, and byte by byte through prn_putc for what does not fit: the printer is
// then asked for room at exactly the bytes where prn_putc alone would ask.
inline std::uint8_t* prn_free_space(PrintRun& run) { return run.printer.port->free_space(); }
inline std::size_t prn_free_room(PrintRun& run) { return run.printer.port->free_room(); }
inline void prn_advance(PrintRun& run, std::size_t n) { run.printer.port->advance(n); }

void prn_write(PrintRun& run, const std::uint8_t* bytes, std::int16_t n);  // prn_putc of the first n bytes
void prn_send(PrintRun& run, const PrnSeq& seq);                           // prn_write of a sequence
// Initialises the printer and sends reset and line spacing.
void prn_open(PrintRun& run);
// Waits until everything handed to the printer has gone out (carriage return per
// not-ready poll) and closes it. Safe to call when nothing was opened, or after the run
// failed (the printer was dealt with then).
void prn_close(PrintRun& run);
// Closes the printer of a run that was stopped: the printer that prints as it goes gets
// everything stored (the page fed out), and one that holds a job until its end drops it,
// as after a failure (PrinterPort::close_after_stop).
void prn_close_stopped(PrintRun& run);
// Reports one poll interval that found the printer not ready: a carriage return on the
// console, and after a few seconds of them a word on standard error. For a back end that
// waits inside a library.
void prn_report_not_ready(PrintRun& run);
// After such waits: the printer took data again.
void prn_report_ready(PrintRun& run);
