#include "printer/prn.h"

#include <cstdio>

#include "common/console.h"
#include "common/fatal.h"

namespace {
bool opened = false;

// Polls in a row that found the printer not ready; at about three seconds' worth the
// wait is said once on standard error, where it does not disturb the progress text.
constexpr int kPollsBeforeNotice = 15;
int polls_waited = 0;

// The console's word that the printer is not ready: the status line stays as it is.
void report_not_ready() {
    say("\r");
    if (++polls_waited == kPollsBeforeNotice && !prn_detail::port->said_why_waiting()) {
        say_aside("printer %s: it has taken nothing for 3 seconds; waiting\n", prn_detail::port->printer_name().c_str());
    }
}

void report_ready() {
    if (polls_waited >= kPollsBeforeNotice && !prn_detail::port->said_why_waiting()) {
        say_aside("printer %s: taking data again\n", prn_detail::port->printer_name().c_str());
    }
    polls_waited = 0;
}
}  // namespace

namespace prn_detail {
PrinterPort* port = nullptr;

void wait_until_ready() {
    do {
        report_not_ready();
    } while (prn_ready() == 0);
    report_ready();
}
}  // namespace prn_detail

using prn_detail::port;

void prn_attach(PrinterPort* p) {
    port = p;
    opened = false;
    polls_waited = 0;
}

void prn_reset() {
    port->open_printer();
    opened = true;
    set_fatal_hook(prn_close_after_failure);  // an error after this point still sends what was printed
}

void prn_write(const std::uint8_t* bytes, std::int16_t n) {
    for (std::int16_t i = 0; i < n; ++i) {
        prn_putc(bytes[i]);
    }
}

void prn_send(const PrnSeq& seq) { prn_write(seq.bytes, seq.count); }

void prn_open() {
    prn_reset();
    prn_send(seq_reset);
    prn_send(seq_spacing);
}

void prn_report_not_ready() { report_not_ready(); }

void prn_report_ready() { report_ready(); }

void prn_close_after_failure() {
    if (opened) {
        port->close_after_failure();
    }
}

void PrinterPort::close_after_failure() {
    while (!drain_and_close()) {
        report_not_ready();
    }
    report_ready();
}

void prn_close() {
    if (!opened) {
        return;
    }
    while (!port->drain_and_close()) {
        report_not_ready();
    }
    report_ready();
}
