// One print run as a value: the job record, the band, the bit buffers, the data file
// being read, the printer port, the console its text goes to, and how a failure ends it.
// Every function of the print path (read_block, decode_bits, put_run, print_band, the
// prn_ byte I/O) takes the run it works on, so that runs side by side (the printer
// application's jobs on several printers) share nothing. A run is made once, before its
// first block, and nothing of it is allocated again while it prints.
//
// How a run ends on an error, which every part of the print path follows:
//   - fatal() says its message on the console, then flushes the printer once (so what
//     was printed before the error still reaches the paper).
//   - A printer back end that can take no more bytes (a failed write or close, a refused
//     target, a page file that cannot be written) ends the run with fatal_unflushed():
//     its message, no flush.
//   - A back end that fails while the printer is flushed after another error reports its
//     own failure once, and the run ends there: one message per failure, never a loop.
//   - OnFailure::end_process (pixout): the hint, if any, on standard error, and the
//     process ends with status 1, exactly there.
//     OnFailure::return_failure (everyone else): the run keeps the message (failure()),
//     its printer takes no more bytes, and each step of the path returns: the decoder at
//     the end of its block, the readers at their next block or row, where the caller
//     looks at failed().
//   - A stop asked from outside (a cancelled job, SIGTERM) is looked at after each band:
//     the band is finished, the run is stopped() and prints nothing more; the caller
//     feeds the page out and closes the printer, so the stream ends between commands.
#pragma once

#include <array>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/console.h"
#include "common/print_job.h"

class PrinterPort;

enum class OnFailure {
    end_process,     // the message, the printer flushed, the hint, std::exit(1)
    return_failure,  // the run records it and unwinds to its caller
};

// The raster path's place on its page (band/raster_bands.h).
struct RasterPlace {
    int row_dots = 0;    // dots of a row that reach the paper
    int band_row = 0;    // pin row the next row goes to
    int blank_feed = 0;  // 1/180 inch of blank bands not yet fed
};

// The printer as the prn_ functions drive it.
struct PrinterLink {
    PrinterPort* port = nullptr;
    bool opened = false;  // since prn_reset, until closed: a failure then flushes it
    int polls_waited = 0;  // not-ready polls in a row
};

// The open fax data file that read_block reads, positioned after its header, and the
// name it was opened by; block holds one read, with room for the last eight bytes' word.
struct DataFile {
    std::FILE* file = nullptr;
    const char* name = "";
    std::array<std::uint8_t, kBlockBytes + 8> block{};
};

class PrintRun {
public:
    PrintRun(std::FILE* console_stream, OnFailure on_failure) : console(console_stream), on_failure_(on_failure) {}
    PrintRun(ConsoleTaker& taker, OnFailure on_failure) : console(taker), on_failure_(on_failure) {}
    PrintRun(const PrintRun&) = delete;
    PrintRun& operator=(const PrintRun&) = delete;

    PrintJob job;
    Band band{};
    BitText bit_text{};
    BitBytes bit_bytes{};
    DataFile data;
    RasterPlace raster;
    PrinterLink printer;
    Console console;

    // Times each band image is struck, from the same place: 2 darkens the print of a
    // worn ribbon. pixout strikes once.
    int strikes = 1;

    // Called each time a page has been fed out (its form feed stored for the printer),
    // for counting sheets; nothing when null.
    void (*page_fed)(void* context) = nullptr;
    void* page_fed_context = nullptr;

    // Where a stop is asked: a flag a signal handler sets, or a question (is the job
    // cancelled?); both are looked at after each band.
    const volatile std::sig_atomic_t* stop_flag = nullptr;
    bool (*stop_asked)(void* context) = nullptr;
    void* stop_context = nullptr;

    OnFailure on_failure() const { return on_failure_; }
    bool failed() const { return failures_ > 0; }
    // How many failures were reported: one, or two when the printer failed while it was
    // flushed after the first.
    int failures() const { return failures_; }
    bool stopped() const { return stopped_; }
    // Failed or stopped: the path does nothing more.
    bool ended() const { return failures_ > 0 || stopped_; }
    // The failure's message, without its line end; "" while the run has not failed.
    const std::string& failure() const { return failure_; }
    // A hint for the user that the next failure's message is followed by, on standard
    // error (how to mend what failed); "" removes it.
    void set_hint(const char* hint) { hint_ = hint != nullptr ? hint : ""; }

    // After a band: stops the run when a stop has been asked. True when it is stopped.
    bool check_stop();

    friend void fatal(PrintRun& run, const char* format, ...);
    friend void fatal_unflushed(PrintRun& run, const char* format, ...);

private:
    void fail(bool flush, const char* format, std::va_list args);
    [[noreturn]] void end_process();

    OnFailure on_failure_;
    int failures_ = 0;
    bool stopped_ = false;
    std::string failure_;
    const char* hint_ = "";
};

// Puts the job record and the buffers back to their starting values.
void reset_job(PrintRun& run);

// The run fails with the formatted message, flushing the printer (see above).
void fatal(PrintRun& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The run fails with the formatted message; its printer, which nothing more can reach,
// is not flushed.
void fatal_unflushed(PrintRun& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void set_fatal_hint(PrintRun& run, const char* hint) { run.set_hint(hint); }
