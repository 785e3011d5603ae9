#include "common/console.h"

#include <unistd.h>

#include <cstring>

namespace {

constexpr const char* kClearLine = "\033[K";  // erase from the cursor to the end of the line

bool after_status_line = false;
std::FILE* console = nullptr;  // standard output

std::FILE* stream() { return console != nullptr ? console : stdout; }

bool on_terminal() {
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    return console == nullptr && terminal;
}

bool ends_with_return(const char* format) {
    std::size_t n = std::strlen(format);
    return n > 0 && format[n - 1] == '\r';
}

}  // namespace

void say_list(const char* format, std::va_list args) {
    // A lone carriage return (a poll that found the printer busy) keeps the status line.
    if (after_status_line && std::strcmp(format, "\r") != 0 && on_terminal()) {
        std::fputs(kClearLine, stream());
    }
    std::vfprintf(stream(), format, args);
    std::fflush(stream());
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

void say_aside(const char* format, ...) {
    static const bool same_terminal = ::isatty(STDERR_FILENO) == 1;
    if (after_status_line && on_terminal() && same_terminal) {
        std::fputc('\n', stream());
        std::fflush(stream());
        after_status_line = false;
    }
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

void end_console() {
    if (after_status_line && on_terminal()) {
        std::fputc('\n', stream());
        std::fflush(stream());
    }
    after_status_line = false;
}

void set_console(std::FILE* to) {
    console = to;
    after_status_line = false;
}
