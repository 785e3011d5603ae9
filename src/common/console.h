// Console text: everything the program says goes to standard output.
#pragma once

#include <cstdio>

// printf to standard output, flushed at once so progress shows live on a terminal.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
