// pixout's console text as a print-system filter gives it: its standard output carries
// the document, so the text goes to standard error as the log lines the spooler reads.
// Each line becomes an INFO: line (the job's state message); status lines that end in a
// carriage return are dropped; the message of a run that fails becomes an ERROR: line.
//
// A filter ends on an error one way: filter_error, or fatal() once the console is the
// filter's, both giving the spooler one ERROR: line and status 1.
#pragma once

// Sends the console there from now on; false when it cannot (and nothing may then be
// said on standard output).
bool use_filter_console();

// The last line, held back in case it is a failure's message, given as INFO: now that
// the run goes on (before another log line, so that the log keeps its order) or has
// succeeded.
void release_console_line();

// Ends the filter on an error: "ERROR: " and the formatted message (cut to the length
// the spooler takes) on standard error; status 1.
[[noreturn]] void filter_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
