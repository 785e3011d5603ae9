// pixout's console text as a print-system filter takes it: its standard output carries
// the document, and its progress lines ("mode=64", "Page 2", the status line) mean
// nothing to someone watching a queue, so they are kept back; only the message of a run
// that fails reaches the spooler, as its ERROR: line. The filter says what it does in
// INFO: lines of its own.
#pragma once

// Sends the console there from now on; false when it cannot (and nothing may then be
// said on standard output).
bool use_filter_console();
