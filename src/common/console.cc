#include "common/console.h"

void say_list(const char* format, std::va_list args) {
    std::vfprintf(stdout, format, args);
    std::fflush(stdout);
}

void say(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    say_list(format, args);
    va_end(args);
}
