#include "common/console.h"

#include <unistd.h>

#include <cstring>

namespace {

constexpr const char* kClearLine = "\033[K";  // erase from the cursor to the end of the line

bool after_status_line = false;

bool on_terminal() {
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    return terminal;
}

bool ends_with_return(const char* format) {
    std::size_t n = std::strlen(format);
    return n > 0 && format[n - 1] == '\r';
}

}  // namespace

void say_list(const char* format, std::va_list args) {
    // A lone carriage return (a poll that found the printer busy) keeps the status line.
    if (after_status_line && std::strcmp(format, "\r") != 0 && on_terminal()) {
        std::fputs(kClearLine, stdout);
    }
    std::vfprintf(stdout, format, args);
    std::fflush(stdout);
    if (std::strcmp(format, "\r") != 0) {
        after_status_line = ends_with_return(format);
    }
}

void say(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    say_list(format, args);
    va_end(args);
}

void end_console() {
    if (after_status_line && on_terminal()) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    after_status_line = false;
}
