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
// Waits until the printer is ready, writing one carriage return to the console for
// every poll that finds it not ready, then hands it the byte.
void prn_putc(std::uint8_t byte);
void prn_write(const std::uint8_t* bytes, std::int16_t n);  // prn_putc of the first n bytes
void prn_send(const PrnSeq& seq);                           // prn_write of a sequence
// Initialises the printer and sends reset and line spacing.
void prn_open();
// Waits until everything handed to the printer has gone out (carriage return per
// not-ready poll). Safe to call when nothing was opened.
void prn_close();
