// The printer port as the rest of the program sees it: one byte at a time, each one
// waiting until the printer can take it.
#pragma once

#include <cstdint>

#include "printer/printer_commands.h"
#include "printer/printer_port.h"

// Chooses the port that the prn_ functions drive; the caller keeps it alive.
void prn_attach(PrinterPort* port);

void prn_reset();                 // initialises (opens) the printer
std::int16_t prn_ready();         // non-zero when the printer can take a byte now
namespace prn_detail {
extern PrinterPort* port;
// Polls until the printer can take a byte, one carriage return per poll that says no.
void wait_until_ready();
}  // namespace prn_detail

// Waits until the printer is ready, writing one carriage return to the console for
// every poll that finds it not ready, then hands it the byte. Inline: every printer
// byte passes here, and a ready port with room costs a compare and a store.
inline void prn_putc(std::uint8_t byte) {
    PrinterPort& port = *prn_detail::port;
    if (!port.can_take()) {
        prn_detail::wait_until_ready();
    }
    port.take(byte);
}
void prn_write(const std::uint8_t* bytes, std::int16_t n);  // prn_putc of the first n bytes
void prn_send(const PrnSeq& seq);                           // prn_write of a sequence
// Initialises the printer and sends reset and line spacing.
void prn_open();
// Waits until everything handed to the printer has gone out (carriage return per
// not-ready poll). Safe to call when nothing was opened.
void prn_close();
