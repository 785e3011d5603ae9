// The program itself: command line, job set-up, the read-and-decode loop and the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "printer/print_run.h"
#include "printer/printer_port.h"

// The printer-side of a run: how the printer is made once the data file has passed its
// checks, and the printer forms that --help lists.
struct PrinterChoice {
    std::function<std::unique_ptr<PrinterPort>(const JobFacts& facts)> make_port;
    std::string forms_help;
};

// The signed decimal at the start of text (blanks and tabs skipped, one sign, digits
// up to the first non-digit, 0 without digits), accumulated in 16 bits so that large
// values wrap.
std::int16_t read_leading_number(const char* text);

// The printer width that maxprt asks for: the signed decimal at its start (blanks and
// tabs skipped, one sign, digits up to the first non-digit), accumulated in 16 bits so
// that large values wrap; 2432 when that lies outside 500 to 2432.
std::int16_t parse_maxprt(const char* text);

// Runs one job: pixout faxdatafile [maxprt] [-nc], on run, whose console is standard
// output. Makes the printer after the summary, and returns the exit status (or ends the
// process through fatal, as run's OnFailure says).
int run_pixout(PrintRun& run, int argc, char** argv, const PrinterChoice& printer);

// The same run from the header on, for the fax data file open as file (named name in
// messages) and the printer width already in the job: checks the header, prints the
// summary, makes the printer and prints every page. Closes file; returns the exit
// status: 0, 1 when the run failed (its message in run.failure()) or was stopped (the
// page then fed out, through page_fed as any page, and the printer closed), 255 when
// closing the file failed.
int print_fax_file(PrintRun& run, std::FILE* file, const char* name, const PrinterChoice& printer);
