/*
 * Turns a printer name into a port by matching its prefix against one table, whose rows also
 * supply the help list and the refusal text. The chosen row's maker gets the full name, the text
 * after the prefix and the job's facts. A name that cannot be used still yields a port, a
 * RefusedPrinter, so the error comes up when the printer is opened and not when it is chosen.
 */
#include "driver/printer_choice.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "printer/print_run.h"
#include "printer/port_descriptor.h"
#include "printer/port_device.h"
#include "printer/port_socket.h"
#include "printer/port_spooler.h"
#include "vprinter/virtual_printer_port.h"

namespace {

// Makes the port for a value; rest is what follows the form's prefix.
using Maker = std::unique_ptr<PrinterPort> (*)(const std::string& name, const std::string& rest, const JobFacts& facts);

// Declared ahead because make_socket needs it, while its body needs RefusedPrinter, whose message
// reads kForms, which holds make_socket.
std::unique_ptr<PrinterPort> refuse(const std::string& name, const std::string& why);

std::unique_ptr<PrinterPort> make_device(const std::string& name, const std::string&, const JobFacts& facts) {
    // The flag compares text, so it is also true when PIXOUT_PRINTER spells out the default path.
    return std::make_unique<DevicePort>(name, facts.data_file, name == kDefaultPrinter);
}

std::unique_ptr<PrinterPort> make_socket(const std::string& name, const std::string&, const JobFacts&) {
    SocketTarget target;
    if (!parse_socket_target(name, target)) {
        return refuse(name, "a network printer is socket://HOST[:PORT], with PORT from 1 to 65535");
    }
    return std::make_unique<SocketPort>(name, target);
}

std::unique_ptr<PrinterPort> make_spooler(const std::string& name, const std::string& queue, const JobFacts& facts) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name becomes
    // the title; "/tmp/a.fax" gives "a.fax".
    std::string title = facts.data_file_name.substr(facts.data_file_name.find_last_of('/') + 1);
    return std::make_unique<SpoolerPort>(name, queue, title);
}

// The format is a template argument so that each instance has the plain Maker signature and fits
// the table.
template <ImageFormat kFormat>
std::unique_ptr<PrinterPort> make_virtual(const std::string& name, const std::string& pattern, const JobFacts& facts) {
    return std::make_unique<VirtualPrinterPort>(name, pattern, kFormat, facts);
}

struct PrinterForm {
    const char* prefix;   // what the value begins with; "" for a path, the form for anything else
    const char* syntax;   // how --help writes the form
    const char* reaches;  // what --help says it reaches
    const char* named;    // how the refusal names it among the others
    Maker make;
};

// Every form, in the order they are tried (a path last) and listed.
constexpr PrinterForm kForms[] = {
    {"", "/dev/usb/lp0", "the default; any device, FIFO or file path",
     "a path (a device such as /dev/usb/lp0, a FIFO or a file)", make_device},
    {"socket://", "socket://HOST[:PORT]", "a network printer's raw port (9100 unless given)", "socket://HOST[:PORT]",
     make_socket},
    {"lp:", "lp:QUEUE, lp:", "the print spooler, as a raw job (lp: the default destination)",
     "lp:QUEUE, lp: (the default destination)", make_spooler},
    {"png:", "png:PATTERN", "page images, %d the page number (page-%d.png)", "png:PATTERN", make_virtual<ImageFormat::Png>},
    {"pbm:", "pbm:PATTERN", "the same as PBM files", "pbm:PATTERN", make_virtual<ImageFormat::Pbm>},
    {"pdf:", "pdf:FILE.pdf", "one PDF, a page per printed page", "pdf:FILE.pdf", make_virtual<ImageFormat::Pdf>},
};

// "PIXOUT_PRINTER takes A, B, ... or Z", from the table.
std::string forms_taken() {
    std::string text = "PIXOUT_PRINTER takes ";
    for (std::size_t i = 0; i < std::size(kForms); ++i) {
        // With six forms, rows 1 to 4 follow a comma and row 5 follows " or ".
        if (i > 0) text += i + 1 < std::size(kForms) ? ", " : " or ";
        text += kForms[i].named;
    }
    return text;
}

// A PIXOUT_PRINTER value that names no printer: refused when the printer would be
// opened, before anything is opened or created.
class RefusedPrinter : public PrinterPort {
public:
    // Keeps its own copies, since the message is built only in open_printer, when the strings
    // passed to refuse may be gone.
    RefusedPrinter(std::string name, std::string why) : name_(std::move(name)), why_(std::move(why)) {}
    void open_printer() override {
        stop_taking();
        fatal_unflushed(run(), "printer %s: %s; %s\n", name_.c_str(), why_.c_str(), forms_taken().c_str());
    }
    bool drain_and_close() override { return true; }

protected:
    bool hand_on_pending() override { return false; }

private:
    std::string name_;
    std::string why_;
};

std::unique_ptr<PrinterPort> refuse(const std::string& name, const std::string& why) {
    return std::make_unique<RefusedPrinter>(name, why);
}

// Searching backwards from position 0 can match only at the start of name.
bool starts_with(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

// scheme://... with a scheme as URIs spell it: a letter, then letters, digits, + - .
bool looks_like_uri(const std::string& name) {
    auto end = name.find("://");
    // The cast is needed because isalpha is undefined for a negative char other than EOF.
    if (end == std::string::npos || end == 0 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (std::size_t i = 1; i < end; ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

std::string printer_from_environment() {
    const char* name = std::getenv("PIXOUT_PRINTER");
    return name != nullptr && *name != '\0' ? name : kDefaultPrinter;
}

std::unique_ptr<PrinterPort> make_printer_port(const std::string& name, const JobFacts& facts) {
    for (const PrinterForm& form : kForms) {
        // An empty prefix would match every name, so the path row is passed over here and left as
        // the fallback.
        if (*form.prefix != '\0' && starts_with(name, form.prefix)) {
            // "lp:office" hands on "office", and "lp:" an empty queue.
            return form.make(name, name.substr(std::strlen(form.prefix)), facts);
        }
    }
    if (looks_like_uri(name)) {
        return refuse(name, "not a kind of printer this program can reach");
    }
    // Relies on the path form staying first in kForms.
    return kForms[0].make(name, name, facts);
}

std::unique_ptr<PrinterPort> make_standard_output_port(const JobFacts& facts) {
    return std::make_unique<DescriptorPort>("standard output", STDOUT_FILENO, facts.data_file);
}

std::string printer_forms_help() {
    std::string text;
    for (const PrinterForm& form : kForms) {
        std::string syntax = form.syntax;
        // Pads the syntax to 22 columns: the 12 characters of "/dev/usb/lp0" get 10 spaces, and a
        // syntax of 22 or more gets one.
        text += "  " + syntax + std::string(syntax.size() < 22 ? 22 - syntax.size() : 1, ' ') + form.reaches + "\n";
    }
    return text;
}
