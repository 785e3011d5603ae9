// Death tests read standard error, while this program writes its errors to standard
// output. Inside a death test, send_stdout_to_stderr() makes the message visible to the
// matcher, and literally() turns the expected text into a regular expression.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

inline void send_stdout_to_stderr() {
    std::fflush(stdout);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

inline std::string literally(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}
