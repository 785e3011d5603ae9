#include "common/fatal.h"

#include "common/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
void (*fatal_hook)() = nullptr;
void (*fatal_stop)(int) = std::exit;
}  // namespace

void set_fatal_hook(void (*hook)()) { fatal_hook = hook; }

void set_fatal_stop(void (*stop)(int status)) { fatal_stop = stop != nullptr ? stop : std::exit; }

void fatal(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    say_list(format, args);
    va_end(args);
    if (auto hook = fatal_hook) {
        fatal_hook = nullptr;  // a hook that fails itself must not loop back here
        hook();
    }
    end_console();
    fatal_stop(1);
    std::abort();  // a stop that returned
}
