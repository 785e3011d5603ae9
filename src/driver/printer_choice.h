// The choice of printer: the one place that knows every form PIXOUT_PRINTER takes, from
// a single table that also gives the --help list and the message for a value that names
// no printer.
#pragma once

#include <memory>
#include <string>

#include "printer/printer_port.h"

// The printer's name when PIXOUT_PRINTER is unset or empty.
constexpr const char* kDefaultPrinter = "/dev/usb/lp0";

// The printer named by PIXOUT_PRINTER, or the default.
std::string printer_from_environment();

// The port that name reaches, made for the job; opens nothing yet. A name that reaches
// no printer gives a port that refuses it, with the forms, when it would be opened.
std::unique_ptr<PrinterPort> make_printer_port(const std::string& name, const JobFacts& facts);

// The port for a printer stream on standard output, as the print system's filter
// writes it; opens nothing yet.
std::unique_ptr<PrinterPort> make_standard_output_port(const JobFacts& facts);

// The forms, one per line, for --help.
std::string printer_forms_help();
