// The 24-pin band and its output as one ESC/P bit-image line.
//
// A band column is one dot column of the 24 pins, 32 bits wide:
//
//   bit 31..24  unused, always 0
//   bit 23      top pin      -> first byte, most significant bit
//   bit 16                   -> first byte, least significant bit
//   bit 15..8                -> second byte
//   bit 7..0    bottom pin   -> third byte
//
// so the column goes out as bits 23-16, 15-8, 7-0, as ESC * 39 expects.
#pragma once

#include <cstdint>

#include "printer/print_run.h"

// The pin bits of band row r: one pin per fax line in fine mode, two in normal mode.
// Rows outside the band have no pins.
std::uint32_t row_pattern(const PrintJob& job, int r);

// Empties the band: no dots, band_dots 0, dot_mask on row 0. Clears the columns below
// band_dots, where every painted column lies.
void clear_band(PrintRun& run);

// Writes the status line, sends the band as ESC $ 0 0, ESC * 39 n, the columns and CR LF
// (narrowed to the printer width when reducing, and never wider than the band's 2432
// columns, whatever band_dots says), then clears it. A band without dots
// gets the status line and CR LF only and is left as it is. Then looks whether a stop
// was asked (PrintRun::check_stop). A run that has ended prints nothing.
void print_band(PrintRun& run);

// Sends the band as print_band does, without the status line, and clears it: for a band
// that has dots. With run.strikes above 1 the image is sent that many times, each after
// an ESC $ back to the line's start, before the line ends.
void send_band_image(PrintRun& run);
