// The status byte that the kernel's printer drivers (usblp, lp) return for LPGETSTATUS:
//
//   bit 7  0x80  busy (parallel port only, inverted; USB printers leave it 0)
//   bit 5  0x20  paper empty          (1 = out of paper)
//   bit 4  0x10  select               (0 = off line)
//   bit 3  0x08  not error            (0 = error)
//
// The busy bit is not used: USB printers never set it, and poll() already says when a
// printer cannot take more.
#pragma once

// Why a printer that reports its status cannot print, by kind, for those that report
// it in their own terms (the printer application's printer-state-reasons).
enum class PrinterStop { none, paper_out, off_line, in_error };

// The kind of stop the status shows; paper first, as stop_reason says it.
PrinterStop stop_of(int status);

// The reason the status gives for the printer to stop, or nullptr when it may print.
const char* stop_reason(int status);
