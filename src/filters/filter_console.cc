#include "filters/filter_console.h"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "common/fatal.h"

namespace {

// The spooler takes at most CUPS_MAX_MESSAGE bytes a line; longer text is cut.
constexpr std::size_t kLongestLine = 1023;

struct Line {
    std::array<char, kLongestLine + 1> text{};
    std::size_t length = 0;
};

Line building;  // the text since the last line end
Line held;      // the last complete line: a failure's message, if the run fails now
bool holding = false;

void give(const char* prefix, const Line& line) {
    std::fprintf(stderr, "%s: %.*s\n", prefix, static_cast<int>(line.length), line.text.data());
    std::fflush(stderr);
}

void take_char(char c) {
    if (c == '\r') {  // a status line, shown in place on a terminal
        building.length = 0;
    } else if (c == '\n') {
        held = building;
        holding = true;
        building.length = 0;
    } else if (building.length < kLongestLine) {
        building.text[building.length++] = c;
    }
}

ssize_t write_console(void*, const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) take_char(bytes[i]);
    return static_cast<ssize_t>(size);
}

// A run that fails ends with its message: the line held is it.
[[noreturn]] void stop_with_error(int status) {
    if (holding) give("ERROR", held);
    holding = false;
    std::exit(status);
}

}  // namespace

bool use_filter_console() {
    static std::FILE* console = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, write_console, nullptr, nullptr});
    if (console == nullptr) return false;
    set_console(console);
    set_fatal_stop(stop_with_error);
    return true;
}

void filter_error(const char* format, ...) {
    Line message;
    std::va_list args;
    va_start(args, format);
    int length = std::vsnprintf(message.text.data(), message.text.size(), format, args);
    va_end(args);
    message.length = std::min<std::size_t>(length > 0 ? static_cast<std::size_t>(length) : 0, kLongestLine);
    give("ERROR", message);
    std::exit(1);
}
