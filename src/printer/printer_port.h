// What the program needs of whatever carries bytes to the printer: open it, store a
// byte when there is room, and drain and close it at the end. Each back end (a file or
// device, a network printer, the spooler, the virtual printer) derives from this in a
// file of its own and knows nothing of fax decoding; the choice among them is made in
// driver/printer_choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/file_identity.h"

class PrintRun;

// What a back end may need to know of the job when it is made.
struct JobFacts {
    FileIdentity data_file;      // the file the job is read from, which no back end may write
    std::string data_file_name;  // and its name, as given
    int line_width = 0;          // the widest bit-image line the job can print, in dots
};

class PrinterPort {
public:
    virtual ~PrinterPort() = default;

    // The run whose bytes the port carries, whose console it speaks on and whose failure
    // it reports; set by prn_attach, before the printer is opened.
    void attach_to(PrintRun& run) { run_ = &run; }

    // Opens the printer; on failure ends the run with a message naming it.
    virtual void open_printer() = 0;
    // True when store() may be called now. When the port's buffer is full, the back end
    // first hands bytes on, which may write and wait up to one poll interval, and says
    // false when the printer took nothing in that time. The check and the store are
    // inline: a printer byte costs a few instructions and a call only per full buffer.
    bool ensure_room() { return next_ != end_ || hand_on(); }
    // Stores one byte; only after ensure_room() said true.
    void store(std::uint8_t byte) { *next_++ = byte; }
    // For a writer that stores many bytes at once: the buffer's free room and where it
    // begins; advance(n) then counts n bytes stored there. Only a full buffer is ever
    // handed on, so bytes stored this way reach the printer exactly as store()'s do.
    std::uint8_t* free_space() const { return next_; }
    std::size_t free_room() const { return static_cast<std::size_t>(end_ - next_); }
    void advance(std::size_t n) { next_ += n; }
    // Offers what has been stored once more and, once all of it is out, closes the
    // printer: true then, false when the printer was not ready within one poll interval
    // (call again).
    virtual bool drain_and_close() = 0;

    // After an error: what has been stored reaches a printer that prints as it goes (the
    // paper cannot be taken back, and what was printed should be whole); a back end that
    // holds a job until its end drops it instead.
    virtual void close_after_failure();
    // After a stop asked from outside (a signal, a cancelled job), the page being printed
    // fed out: as after a failure, unless the back end would keep only part of a page.
    virtual void close_after_stop() { close_after_failure(); }

    // The printer as messages name it.
    virtual std::string printer_name() const { return "the printer"; }
    // Whether the back end has already said why the printer is not taking bytes (out of
    // paper, say), so that a general word on the wait would only repeat it.
    virtual bool said_why_waiting() const { return false; }

    // After the run has failed: every byte stored from now on is dropped, and nothing
    // reaches the printer again.
    void stop_taking();

protected:
    // The run the port works for (attach_to).
    PrintRun& run() const { return *run_; }
    // False once stop_taking was called: the printer is not to be reached again.
    bool taking() const { return taking_; }

    // The buffer that store() fills: bytes from begin up to the next free place are
    // pending. A port without one (size 0) is asked to hand on before every byte.
    void use_buffer(std::uint8_t* begin, std::size_t size) {
        begin_ = next_ = begin;
        end_ = begin + size;
    }
    // Hands pending bytes on when the buffer is full; true when there is room again,
    // false when the printer was not ready within one poll interval.
    virtual bool hand_on_pending() = 0;
    const std::uint8_t* pending_bytes() const { return begin_; }
    std::size_t pending() const { return static_cast<std::size_t>(next_ - begin_); }
    // The first n pending bytes are gone: the rest move to the front.
    void drop_sent(std::size_t n) {
        if (n < pending()) std::memmove(begin_, begin_ + n, pending() - n);
        next_ -= n;
    }

private:
    bool hand_on();

    PrintRun* run_ = nullptr;
    bool taking_ = true;
    std::uint8_t dropped_[64]{};  // where bytes stored after stop_taking go
    std::uint8_t* begin_ = nullptr;
    std::uint8_t* next_ = nullptr;
    std::uint8_t* end_ = nullptr;
};
