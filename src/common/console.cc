/*
 * Formats printf-style text and hands it to a stream or to a ConsoleTaker, as the constructor used
 * decides. Main text and notes beside it share after_status_line_, which is set when the last text
 * ended in a carriage return and tells later calls whether a line must be cleared or closed first.
 */
#include "common/console.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kClearLine = "\033[K";  // erase from the cursor to the end of the line

// Looks at the format, not the finished text: a return that arrives through a %s argument does not
// count. The length test keeps an empty format from reading before its start.
bool ends_with_return(const char* format) {
    std::size_t n = std::strlen(format);
    return n > 0 && format[n - 1] == '\r';
}

}  // namespace

void ConsoleTaker::take_aside(const char* text, std::size_t size) {
    std::fwrite(text, 1, size, stderr);
    std::fflush(stderr);
}

Console::Console(std::FILE* stream)
    : stream_(stream), terminal_(stream == stdout && ::isatty(STDOUT_FILENO) == 1),
      aside_terminal_(::isatty(STDERR_FILENO) == 1) {}

// terminal_ stays false here, which keeps end() and the notes away from the null stream_.
Console::Console(ConsoleTaker& taker) : taker_(&taker) {}

void Console::say_list(const char* format, std::va_list args) {
    // A lone carriage return (a poll that found the printer busy) keeps the status line.
    const bool lone_return = std::strcmp(format, "\r") == 0;
    if (taker_ != nullptr) {
        // vsnprintf returns the length the whole text would have had: for 9000 characters, text_
        // holds 8447 and a NUL, so 8447 is passed on.
        const int n = std::vsnprintf(text_.data(), text_.size(), format, args);
        if (n > 0) taker_->take(text_.data(), std::min(static_cast<std::size_t>(n), text_.size() - 1));
    } else {
        if (after_status_line_ && !lone_return && terminal_) std::fputs(kClearLine, stream_);
        std::vfprintf(stream_, format, args);
        std::fflush(stream_);
    }
    if (!lone_return) after_status_line_ = ends_with_return(format);
}

void Console::say_aside_list(const char* format, std::va_list args) {
    if (taker_ != nullptr) {
        const int n = std::vsnprintf(text_.data(), text_.size(), format, args);
        if (n > 0) taker_->take_aside(text_.data(), std::min(static_cast<std::size_t>(n), text_.size() - 1));
        return;
    }
    if (after_status_line_ && terminal_ && aside_terminal_) {
        std::fputc('\n', stream_);
        std::fflush(stream_);
        // The line is closed now, so neither a second note nor end() adds another newline.
        after_status_line_ = false;
    }
    std::vfprintf(stderr, format, args);
    std::fflush(stderr);
}

void Console::end() {
    if (after_status_line_ && terminal_) {
        std::fputc('\n', stream_);
        std::fflush(stream_);
    }
    after_status_line_ = false;
}

void say_list(Console& console, const char* format, std::va_list args) { console.say_list(format, args); }

void say(Console& console, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    console.say_list(format, args);
    va_end(args);
}

void say_aside(Console& console, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    console.say_aside_list(format, args);
    va_end(args);
}
