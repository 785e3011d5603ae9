// What the program needs of whatever carries bytes to the printer. Each back end (a file
// or device, the virtual printer) lives in its own file and knows nothing of fax decoding.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class PrinterPort {
public:
    virtual ~PrinterPort() = default;

    // Opens the printer; on failure ends the run with a message naming it.
    virtual void initialise() = 0;
    // True when take() may be called now; may wait a short interval before saying false.
    virtual bool can_take() = 0;
    // Accepts one byte; only called after can_take() said true.
    virtual void take(std::uint8_t byte) = 0;
    // Sends on what has been taken; true once all of it is out (the printer is then
    // closed), false when it was not ready within the short interval (poll again).
    virtual bool send_pending() = 0;
};

// The port named by a PIXOUT_PRINTER value: "png:PATTERN" or "pbm:PATTERN" for page
// images, anything else a path (a device, FIFO or regular file). Opens nothing yet.
std::unique_ptr<PrinterPort> make_printer_port(const std::string& name);

// The printer's name when PIXOUT_PRINTER is unset or empty.
constexpr const char* kDefaultPrinter = "/dev/usb/lp0";
