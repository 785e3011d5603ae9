/*
 * Sends a filter's messages to standard error as flushed ERROR: and INFO: lines, and ends the
 * process with status 1 on an error.
 */
#include "filters/filter_console.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/signal_handlers.h"

namespace {
// The spooler takes at most CUPS_MAX_MESSAGE bytes a line; longer text is cut.
constexpr int kLongestLine = 1023;
}  // namespace

void filter_error(const char* format, ...) {
    char message[kLongestLine + 1];
    std::va_list args;
    va_start(args, format);
    // Cuts the text to 1023 characters and still terminates it.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fprintf(stderr, "ERROR: %s\n", message);
    std::fflush(stderr);
    std::exit(1);
}

void stop_on_sigterm(void (*handler)(int)) {
    constexpr int kCancel[] = {SIGTERM};
    handle_signals_not_ignored(kCancel, handler, true);
}

void say_cancelled(const char* title) {
    std::fprintf(stderr, "INFO: %s cancelled: the page being printed was fed out\n", title);
    std::fflush(stderr);
}

// Passed through "%s" so that a percent sign in the message is not read as a format.
void filter_run_failed(const PrintRun& run) { filter_error("%s", run.failure().c_str()); }
