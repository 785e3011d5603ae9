/*
 * Chooses the back end for a printer name by its prefix, and falls back to a device path when
 * nothing else matches. A name that cannot be used still yields a port object, whose initialise()
 * reports the reason, so callers get a port in every case and need no separate error path.
 */
#include "printer/printer_port.h"

#include <cctype>
#include <cstring>

#include "common/fatal.h"
#include "printer/port_device.h"
#include "printer/port_socket.h"
#include "printer/port_spooler.h"
#include "printer/port_virtual.h"

namespace {

constexpr const char* kForms =
    "PIXOUT_PRINTER takes a path (a device such as /dev/usb/lp0, a FIFO or a file), "
    "socket://HOST[:PORT], lp:QUEUE, lp: (the default destination), png:PATTERN, pbm:PATTERN or pdf:FILE.pdf";

// A PIXOUT_PRINTER value that names no printer: refused when the printer would be
// opened, before anything is opened or created.
class UnknownPrinter : public PrinterPort {
public:
    UnknownPrinter(std::string name, std::string why) : name_(std::move(name)), why_(std::move(why)) {}
    void initialise() override { fatal("printer %s: %s; %s\n", name_.c_str(), why_.c_str(), kForms); }
    bool drain_and_close() override { return true; }

protected:
    // No buffer is ever provided, so no byte can be stored for a printer that does not exist.
    bool make_room() override { return false; }

private:
    std::string name_;
    std::string why_;
};

// rfind from position 0 can match only at the start, so the rest of the name is not searched.
bool starts_with(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

// scheme://... with a scheme as URIs spell it: a letter, then letters, digits, + - .
bool looks_like_uri(const std::string& name) {
    auto end = name.find("://");
    if (end == std::string::npos || end == 0 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (std::size_t i = 1; i < end; ++i) {
        // The cast matters because isalnum is undefined for negative char values, which bytes
        // above 127 can be.
        auto c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<PrinterPort> make_printer_port(const std::string& name) {
    for (auto [prefix, format] : {std::pair{"png:", ImageFormat::Png}, std::pair{"pbm:", ImageFormat::Pbm},
                                  std::pair{"pdf:", ImageFormat::Pdf}}) {
        if (starts_with(name, prefix)) {
            return std::make_unique<VirtualPrinterPort>(name, name.substr(std::strlen(prefix)), format);
        }
    }
    if (starts_with(name, "lp:")) {
        return std::make_unique<SpoolerPort>(name, name.substr(3));
    }
    if (starts_with(name, "socket://")) {
        SocketTarget target;
        if (!parse_socket_target(name, target)) {
            return std::make_unique<UnknownPrinter>(name, "a network printer is socket://HOST[:PORT], with PORT from 1 to 65535");
        }
        return std::make_unique<SocketPort>(name, target);
    }
    if (looks_like_uri(name)) {
        return std::make_unique<UnknownPrinter>(name, "not a kind of printer this program can reach");
    }
    return std::make_unique<DevicePort>(name);
}
