#include "common/fatal.h"

#include "common/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
void (*fatal_hook)() = nullptr;
void (*fatal_stop)(int) = std::exit;
const char* fatal_hint = "";

[[noreturn]] void stop_run() {
    if (*fatal_hint != '\0') say_aside("%s\n", fatal_hint);
    end_console();
    fatal_stop(1);
    std::abort();  // a stop that returned
}
}  // namespace

void set_fatal_hook(void (*hook)()) { fatal_hook = hook; }

void set_fatal_hint(const char* hint) { fatal_hint = hint != nullptr ? hint : ""; }

void set_fatal_stop(void (*stop)(int status)) { fatal_stop = stop != nullptr ? stop : std::exit; }

void fatal(const char* format, ...) {
    std::fflush(stdout);  // what the program wrote there comes before the message
    std::va_list args;
    va_start(args, format);
    say_list(format, args);
    va_end(args);
    // Taken before it runs: the hook flushes at most once, whatever it meets.
    if (auto hook = fatal_hook) {
        fatal_hook = nullptr;
        hook();
    }
    stop_run();
}

void fatal_unflushed(const char* format, ...) {
    fatal_hook = nullptr;
    std::fflush(stdout);
    std::va_list args;
    va_start(args, format);
    say_list(format, args);
    va_end(args);
    stop_run();
}
