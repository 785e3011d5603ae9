// pixout's console text as a print-system filter takes it: its standard output carries
// the document, and its progress lines ("mode=64", "Page 2", the status line) mean
// nothing to someone watching a queue, so they are kept back; only the message of a run
// that fails reaches the spooler, as its ERROR: line. The filter says what it does in
// INFO: lines of its own.
//
// A filter ends on an error one way: filter_error, or fatal() once the console is the
// filter's, both giving the spooler one ERROR: line and status 1.
#pragma once

// Sends the console there from now on; false when it cannot (and nothing may then be
// said on standard output).
bool use_filter_console();

// Ends the filter on an error: "ERROR: " and the formatted message (cut to the length
// the spooler takes) on standard error; status 1.
[[noreturn]] void filter_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
