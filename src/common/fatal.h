// How a command-line program that is not running a print (pixconv, escp2png) stops on an
// error: its message on standard error, after what standard output holds, and status 1.
// A print run ends through its own fatal (printer/print_run.h).
#pragma once

[[noreturn]] void fatal_to_stderr(const char* format, ...) __attribute__((format(printf, 1, 2)));
