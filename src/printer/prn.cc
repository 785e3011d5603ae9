/*
 * Carries bytes from the print path to the run's port and counts the polls that found it not
 * ready. prn_attach binds port and run, prn_reset opens the printer, and prn_close or
 * prn_close_stopped ends the work; both do nothing unless opened was set. Waiting, in
 * wait_until_ready and in the closing loops, goes through prn_report_not_ready and
 * prn_report_ready, which share polls_waited.
 */
#include "printer/prn.h"

#include <cstdio>

#include "common/console.h"

namespace {

// Polls in a row that found the printer not ready; at about three seconds' worth the
// wait is said once on standard error, where it does not disturb the progress text.
constexpr int kPollsBeforeNotice = 15;

}  // namespace

void prn_report_not_ready(PrintRun& run) {
    say(run.console, "\r");
    PrinterPort& port = *run.printer.port;
    // Equality, not at-least, is what says it once: the 15th poll in a row speaks, the 16th and
    // later only write the carriage return.
    if (++run.printer.polls_waited == kPollsBeforeNotice && !port.said_why_waiting()) {
        say_aside(run.console, "printer %s: it has taken nothing for 3 seconds; waiting\n", port.printer_name().c_str());
    }
}

void prn_report_ready(PrintRun& run) {
    PrinterPort& port = *run.printer.port;
    if (run.printer.polls_waited >= kPollsBeforeNotice && !port.said_why_waiting()) {
        say_aside(run.console, "printer %s: taking data again\n", port.printer_name().c_str());
    }
    run.printer.polls_waited = 0;
}

namespace prn_detail {
void wait_until_ready(PrintRun& run) {
    do {
        prn_report_not_ready(run);
    } while (prn_ready(run) == 0);
    prn_report_ready(run);
}
}  // namespace prn_detail

void prn_attach(PrintRun& run, PrinterPort* port) {
    run.printer = PrinterLink{port, false, 0};
    if (port != nullptr) port->attach_to(run);
}

void prn_reset(PrintRun& run) {
    run.printer.port->open_printer();
    run.printer.opened = !run.failed();  // an error after this point still sends what was printed
}

void prn_write(PrintRun& run, const std::uint8_t* bytes, std::int16_t n) {
    for (std::int16_t i = 0; i < n; ++i) {
        prn_putc(run, bytes[i]);
    }
}

void prn_send(PrintRun& run, const PrnSeq& seq) { prn_write(run, seq.bytes, seq.count); }

void prn_open(PrintRun& run) {
    prn_reset(run);
    prn_send(run, seq_reset);
    prn_send(run, seq_spacing);
}

void PrinterPort::close_after_failure() {
    if (!taking()) return;
    // The run may already have failed, so failed() could not end this loop; a failure count that
    // changes while draining does.
    const int failures = run().failures();
    while (!drain_and_close() && run().failures() == failures) {
        prn_report_not_ready(run());
    }
    prn_report_ready(run());
}

void PrinterPort::stop_taking() {
    taking_ = false;
    use_buffer(dropped_, sizeof dropped_);
}

bool PrinterPort::hand_on() {
    if (taking_) return hand_on_pending();
    // Everything pending goes, so the 64-byte array is empty again and a writer after stop_taking
    // finds room.
    drop_sent(pending());
    return true;
}

void prn_close_stopped(PrintRun& run) {
    if (!run.printer.opened) return;
    // Cleared first, so a later prn_close returns at once.
    run.printer.opened = false;
    run.printer.port->close_after_stop();
}

void prn_close(PrintRun& run) {
    if (!run.printer.opened) {
        return;
    }
    while (!run.printer.port->drain_and_close() && !run.failed()) {
        prn_report_not_ready(run);
    }
    if (!run.failed()) prn_report_ready(run);
}
