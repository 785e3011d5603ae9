#include "common/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void fatal_to_stderr(const char* format, ...) {
    std::fflush(stdout);  // what the program wrote there comes before the message
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
    std::exit(1);
}
