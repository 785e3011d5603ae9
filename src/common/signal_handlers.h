// Signal handlers as every program here installs them.
#pragma once

#include <span>

// Installs handler for each of signals that the process does not ignore: a run under
// nohup, or in the background of a script, keeps ignoring what it was started ignoring.
// While the handler runs, all of signals are held. restart_calls restarts system calls
// that a signal interrupts (the handler only sets a flag); otherwise they fail with
// EINTR.
void handle_signals_not_ignored(std::span<const int> signals, void (*handler)(int), bool restart_calls);
