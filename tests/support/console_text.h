// Reading pixout's console text in tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

// The band status lines ("Line %4d %4ddot\r").
inline std::size_t status_lines(const std::string& console) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = console.find("dot\r", at)) != std::string::npos; ++at) ++n;
    return n;
}

// The carriage returns written for polls that found the printer not ready: all but
// those that end a status line.
inline std::size_t not_ready_polls(const std::string& console) {
    return static_cast<std::size_t>(std::count(console.begin(), console.end(), '\r')) - status_lines(console);
}
