/*
 * Carries out how a run ends: fatal() and fatal_unflushed() both go through PrintRun::fail, which
 * stores and prints the message, flushes the printer if allowed, and then exits or returns to the
 * caller as on_failure_ says. A requested stop is kept apart from failures, in stopped_.
 */
#include "printer/print_run.h"

#include <cstdarg>
#include <cstdlib>

#include "printer/printer_port.h"

// The data file, printer link, console and any recorded failure or stop stay as they are.
void reset_job(PrintRun& run) {
    run.job = PrintJob{};
    run.band.fill(0);
    run.bit_text.fill('\0');
    run.bit_bytes.fill(0);
    run.raster = RasterPlace{};
}

// Once true it stays true, even if the flag is cleared later.
bool PrintRun::check_stop() {
    if (stopped_) return true;
    if ((stop_flag != nullptr && *stop_flag != 0) || (stop_asked != nullptr && stop_asked(stop_context))) {
        stopped_ = true;
    }
    return stopped_;
}

void PrintRun::end_process() {
    if (*hint_ != '\0') say_aside(console, "%s\n", hint_);
    end_console(console);
    std::exit(1);
}

void PrintRun::fail(bool flush, const char* format, std::va_list args) {
    std::fflush(stdout);  // what the program wrote there comes before the message
    std::va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n > 0) {
        // One extra byte holds the terminator vsnprintf writes: a message of 3 characters needs 4,
        // then is cut back to 3.
        failure_.resize(static_cast<std::size_t>(n) + 1);
        va_copy(copy, args);
        std::vsnprintf(failure_.data(), failure_.size(), format, copy);
        va_end(copy);
        failure_.resize(static_cast<std::size_t>(n));
        while (!failure_.empty() && (failure_.back() == '\n' || failure_.back() == '\r')) failure_.pop_back();
    }
    say_list(console, format, args);
    // Taken before the flush: the printer is flushed at most once, whatever it meets.
    const bool opened = printer.opened;
    // close_after_failure may itself fail and re-enter this function, which then finds the printer
    // not opened and skips the flush.
    printer.opened = false;
    ++failures_;
    if (printer.port != nullptr) {
        if (flush && opened) printer.port->close_after_failure();
        printer.port->stop_taking();
    }
    if (on_failure_ == OnFailure::end_process) end_process();
}

void fatal(PrintRun& run, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    run.fail(true, format, args);
    va_end(args);
}

void fatal_unflushed(PrintRun& run, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    run.fail(false, format, args);
    va_end(args);
}
