// What the program needs of whatever carries bytes to the printer. Each back end (a file
// or device, a network printer, the spooler, the virtual printer) lives in its own file
// and knows nothing of fax decoding.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "common/file_identity.h"

class PrinterPort {
public:
    virtual ~PrinterPort() = default;

    // Opens the printer; on failure ends the run with a message naming it. A target that
    // turns out to be the file named by keep_intact is refused before anything is written.
    virtual void initialise() = 0;
    // True when take() may be called now: the port's buffer has room, or the back end
    // made room by handing bytes on, which may wait a short interval before saying false.
    // The check and the byte's store are inline: a printer byte costs a few instructions
    // and a call only when a buffer is full.
    bool can_take() { return next_ != end_ || make_room(); }
    // Accepts one byte; only called after can_take() said true.
    void take(std::uint8_t byte) { *next_++ = byte; }
    // Sends on what has been taken and closes the printer once all of it is out: true
    // then, false when the printer was not ready within the short interval (call again).
    virtual bool drain_and_close() = 0;

    // The file the job is read from: no back end may truncate or write it.
    void keep_intact(const FileIdentity& file) { data_file_ = file; }
    // The widest line the job can print, in dots: the virtual printer's sheet width.
    void expect_line_width(int dots) { line_width_ = dots; }

protected:
    // The buffer that take() fills: bytes from begin up to the next free place are
    // pending. A port without one (size 0) is asked to make room before every byte.
    void use_buffer(std::uint8_t* begin, std::size_t size) {
        begin_ = next_ = begin;
        end_ = begin + size;
    }
    // Hands pending bytes on when the buffer is full; true when there is room again,
    // false when the printer was not ready within the short interval.
    virtual bool make_room() = 0;
    const std::uint8_t* pending_bytes() const { return begin_; }
    std::size_t pending() const { return static_cast<std::size_t>(next_ - begin_); }
    // The first n pending bytes are gone: the rest move to the front.
    void drop_sent(std::size_t n) {
        std::memmove(begin_, begin_ + n, pending() - n);
        next_ -= n;
    }

    bool is_data_file(const FileIdentity& file) const { return same_file(file, data_file_); }
    const FileIdentity& kept_file() const { return data_file_; }
    int line_width() const { return line_width_; }

private:
    std::uint8_t* begin_ = nullptr;
    std::uint8_t* next_ = nullptr;
    std::uint8_t* end_ = nullptr;
    FileIdentity data_file_;
    int line_width_ = 0;
};

// The port named by a PIXOUT_PRINTER value: "png:PATTERN" or "pbm:PATTERN" for page
// images, "socket://HOST[:PORT]" for a network printer, "lp:QUEUE" or "lp:" for the
// print spooler; any other URI is refused; anything else is a path (a device, FIFO or
// regular file). Opens nothing yet.
std::unique_ptr<PrinterPort> make_printer_port(const std::string& name);

// The printer's name when PIXOUT_PRINTER is unset or empty.
constexpr const char* kDefaultPrinter = "/dev/usb/lp0";
