// The one way a command-line program stops on an error: pixout, whose console is
// standard output, and pixconv and escp2png, which set it to standard error. (The print
// system's filters end through filter_error, or through this once their console is set.)
//
// The rule for ending a run, which every part of the program follows:
//   - fatal() prints its message, then flushes the printer once, through the hook that
//     opening the printer registers (so what was printed before the error still reaches
//     the paper), then stops with status 1.
//   - A printer back end that can take no more bytes (a failed write or close, a refused
//     target, a page file that cannot be written) ends the run with fatal_unflushed():
//     its message, no flush, status 1.
//   - So a back end that fails while the hook flushes after another error reports its own
//     failure once, and the run ends there: one message per failure, never a loop, and
//     the hook never runs twice.
#pragma once

// Prints the formatted message to the console (after what standard output holds), runs
// the exit hook once, and ends the process with status 1.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints the formatted message and ends the process with status 1 without running the
// hook: for a printer that has failed, which nothing more can reach.
[[noreturn]] void fatal_unflushed(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A hint for the user that the next fatal message is to be followed by, on standard
// error (how to mend what failed); "" removes it.
void set_fatal_hint(const char* hint);

// Registers the function that fatal runs before it exits; nullptr removes it.
void set_fatal_hook(void (*hook)());

// Replaces how the run ends (std::exit with the status, unless replaced). The fuzzer
// ends one input this way, by throwing, and goes on with the next; stop must not return.
void set_fatal_stop(void (*stop)(int status));
