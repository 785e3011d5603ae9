// The one way the program stops on an error.
#pragma once

// Prints the formatted message to standard output, runs the exit hook (which sends out
// what the printer has been given), and ends the process with status 1.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Registers the function that fatal runs before it exits; nullptr removes it.
void set_fatal_hook(void (*hook)());

// Replaces how fatal ends the run (std::exit with the status, unless replaced). The
// fuzzer ends one input this way, by throwing, and goes on with the next; stop must not
// return.
void set_fatal_stop(void (*stop)(int status));
