// pixout's console text as a print-system filter takes it: its standard output carries
// the document, and its progress lines ("mode=64", "Page 2", the status line) mean
// nothing to someone watching a queue, so they are kept back; only the message of a run
// that fails reaches the spooler, as its ERROR: line. The filter says what it does in
// INFO: lines of its own.
//
// A filter ends on an error one way: filter_error (or filter_run_failed for a print run
// that failed), giving the spooler one ERROR: line and status 1.
#pragma once

#include "common/console.h"
#include "printer/print_run.h"

// The console of a filter's print run: progress text is dropped, and what is said beside
// it goes to standard error as it always does.
class FilterConsole : public ConsoleTaker {
public:
    void take(const char*, std::size_t) override {}
};

// Ends the filter on an error: "ERROR: " and the formatted message (cut to the length
// the spooler takes) on standard error; status 1.
[[noreturn]] void filter_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the filter for run, which failed: its message as the ERROR: line, status 1.
[[noreturn]] void filter_run_failed(const PrintRun& run);

// Has SIGTERM, the print system's cancel, call handler (which sets its program's stop
// flag) unless it is ignored; interrupted calls are restarted, so the run stops at its
// next band.
void stop_on_sigterm(void (*handler)(int));

// The job was cancelled: an INFO: line says where it stopped.
void say_cancelled(const char* title);
