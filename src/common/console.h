// Console text: everything the program says goes to standard output.
#pragma once

#include <cstdarg>
#include <cstdio>

// printf to standard output, flushed at once so progress shows live on a terminal.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say_list(const char* format, std::va_list args) __attribute__((format(printf, 1, 0)));
