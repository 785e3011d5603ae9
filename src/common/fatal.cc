#include "common/fatal.h"

#include "common/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
void (*fatal_hook)() = nullptr;
}

void set_fatal_hook(void (*hook)()) { fatal_hook = hook; }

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
    std::fflush(stdout);
    std::exit(1);
}
