// Console text: the program's own progress and messages go to standard output; what
// it adds for the user beside them (warnings, hints, waiting notices, the virtual
// printer's page files) goes to standard error through say_aside.
#pragma once

#include <cstdarg>
#include <cstdio>

// printf to standard output, flushed at once so progress shows live on a terminal. On a
// terminal only, text that follows a status line (which ends in a carriage return) first
// clears that line, so nothing stale stays on the screen; elsewhere the bytes are exactly
// the text given.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say_list(const char* format, std::va_list args) __attribute__((format(printf, 1, 0)));

// printf to standard error, flushed. On a terminal, a status line showing on standard
// output is first closed with a newline, so that the note never overwrites it.
void say_aside(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where the console text goes: standard output unless set (the fuzzer reads it back).
void set_console(std::FILE* stream);

// The end of the program's console text: on a terminal, a last status line is closed
// with a newline so that the shell's prompt starts on a line of its own.
void end_console();
