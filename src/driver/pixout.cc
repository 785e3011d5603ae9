#include "driver/pixout.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "band/band.h"
#include "common/console.h"
#include "common/file_identity.h"
#include "common/page_geometry.h"
#include "common/print_job.h"
#include "common/version.h"
#include "decode/bit_text.h"
#include "decode/fax_header.h"
#include "decode/run_decoder.h"
#include "printer/prn.h"

namespace {

constexpr const char* kBanner = "PIXOUT Ver 1.2 97/02/25\n";
constexpr const char* kUsage = "usage : PIXOUT faxdatafile [maxprt] [-nc]\n";
constexpr const char* kHelp =
    "  faxdatafile  the fax data file to print (\"VL\" header, T.4 MH code)\n"
    "  maxprt       the printer's usable width in dots, 500 to 2432 (2432 if not);\n"
    "               a wider fax line is reduced to it\n"
    "  -nc          accepted, changes nothing\n"
    "\n"
    "The printer is named by PIXOUT_PRINTER:\n";
constexpr const char* kHelpEnd = "\npixout --version shows the version; man pixout tells the rest.\n";

constexpr std::int16_t kMinPrinterWidth = 500;
constexpr std::int16_t kMaxPrinterWidth = kWideCarriageDots;
constexpr std::size_t kDataFileBuffer = 65536;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
void warn_of_maxprt(Console& console, const char* text, std::int16_t width);
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads and checks the header of the data file open as file, and takes the job's
// settings from it. A file that is not a fax data file is closed and ends the run: false.
bool take_fax_header(PrintRun& run, std::FILE* file, const char* name) {
    FaxHeader header{};
    const std::string fault = read_fax_header(file, name, header);
    if (!fault.empty()) {
        std::fclose(file);
        fatal(run, "%s\n", fault.c_str());
        return false;
    }
    PrintJob& job = run.job;
    job.fax_width = width_of(header);
    job.fine = fine_of(header);
    job.band_lines = job.fine != 0 ? kFineBandLines : kNormalBandLines;
    return true;
}

void print_summary(PrintRun& run) {
    const PrintJob& job = run.job;
    say(run.console, "mode=%d\n", job.fine);
    say(run.console, "Quality   : %s\n", job.fine != 0 ? "Fine" : "Normal");
    say(run.console, "FAX width : %d\n", job.fax_width);
    if (job.prt_width < job.fax_width) {
        say(run.console, "PRT width : %d\n", job.prt_width);
        say(run.console, "Reduction : %d%%\n", std::int32_t{job.prt_width} * 100 / job.fax_width);
    }
}

void start_counters(PrintRun& run) {
    PrintJob& job = run.job;
    job.page_no = 0;
    job.block_no = 0;
    job.bit_count = 0;
    run.bit_text[0] = '\0';
    job.line_no = -1;
}

// Reads and decodes block after block until the data ends or the run does.
void decode_file(PrintRun& run) {
    std::int16_t exhausted = 0;
    do {
        exhausted = read_block(run);
        if (run.failed()) return;
        decode_bits(run);
    } while (exhausted == 0 && !run.ended());
}

// What maxprt is read as is said when it may not be what was meant: text that is not a
// plain number, a width outside 500 to 2432, or the name of a file (pixout prints one
// file per run). The width used stays as the rule gives it; "-nc", as the usage line
// shows it, is taken for what it is.
void warn_of_maxprt(Console& console, const char* text, std::int16_t width) {
    if (std::strcmp(text, "-nc") == 0) {
        return;
    }
    const std::int16_t read = read_leading_number(text);
    const bool outside = width == kMaxPrinterWidth && read != kMaxPrinterWidth;
    const char* used = outside ? ", outside 500 to 2432, so the full width, 2432 dots, is used" : "";
    struct stat st {};
    if (::stat(text, &st) == 0) {
        say_aside(console, "pixout: %s is taken as maxprt, not as a second file to print (pixout prints one file per run); "
                  "it is read as %d%s\n", text, read, used);
        return;
    }
    const char* p = text;
    while (is_blank(*p)) ++p;
    const char* digits = p;
    while (is_digit(*p)) ++p;
    if (p == digits || *p != '\0') {
        say_aside(console, "pixout: maxprt \"%s\" is not a plain number of dots: it is read as %d%s\n", text, read, used);
    } else if (outside) {
        say_aside(console, "pixout: maxprt %s is outside 500 to 2432: the full width, 2432 dots, is used\n", text);
    }
}

}  // namespace

std::int16_t read_leading_number(const char* text) {
    while (is_blank(*text)) {
        ++text;
    }
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    std::int16_t value = 0;
    for (; is_digit(*text); ++text) {
        value = wrap16(value * 10 + (*text - '0'));
    }
    return negative ? wrap16(-value) : value;
}

std::int16_t parse_maxprt(const char* text) {
    std::int16_t value = read_leading_number(text);
    return value > kMaxPrinterWidth || value < kMinPrinterWidth ? kMaxPrinterWidth : value;
}

int run_pixout(PrintRun& run, int argc, char** argv, const PrinterChoice& printer) {
    say(run.console, "%s", kBanner);
    if (argc < 2) {
        fatal(run, "%s", kUsage);
        return 1;
    }
    // Only the whole first argument asks for these; a file of that name is ./--help.
    if (std::strcmp(argv[1], "--version") == 0) {
        say(run.console, "pixout %s\n", PIXOUT_VERSION);
        return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        say(run.console, "%s%s%s%s", kUsage, kHelp, printer.forms_help.c_str(), kHelpEnd);
        return 0;
    }
    const char* name = argv[1];
    run.job.prt_width = argc >= 3 ? parse_maxprt(argv[2]) : kMaxPrinterWidth;
    if (argc >= 3) {
        warn_of_maxprt(run.console, argv[2], run.job.prt_width);
    }
    std::FILE* file = std::fopen(name, "rbe");  // e: not inherited by a spooler client
    if (file == nullptr) {
        fatal(run, "%s is not exist.\n", name);
        return 1;
    }
    // A page is tens of kilobytes of code: read in a few calls rather than one per 4 KiB.
    // The buffer outlives the file, which print_fax_file closes.
    auto buffer = std::make_unique<char[]>(kDataFileBuffer);
    std::setvbuf(file, buffer.get(), _IOFBF, kDataFileBuffer);
    return print_fax_file(run, file, name, printer);
}

int print_fax_file(PrintRun& run, std::FILE* file, const char* name, const PrinterChoice& printer) {
    if (!take_fax_header(run, file, name)) return 1;
    // Closed here whichever way the run ends; in the program fatal exits instead.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> open_file(file, std::fclose);
    print_summary(run);
    // The widest bit-image line of the job: the fax line, or its reduced width.
    JobFacts facts{identity_of_fd(::fileno(file)), name, reducing(run.job) ? run.job.prt_width + 1 : run.job.fax_width};
    std::unique_ptr<PrinterPort> port = printer.make_port(facts);
    prn_attach(run, port.get());
    prn_open(run);
    start_counters(run);
    attach_data_file(run, file, name);

    const bool stopped_at_start = run.check_stop();
    if (!stopped_at_start) decode_file(run);
    if (run.job.eol_count < 2) {  // the data did not end with a page end
        print_band(run);
    }
    if (run.stopped() && !run.failed()) {
        if (!stopped_at_start) {  // the page stopped inside is fed out
            prn_putc(run, FF);
            if (run.page_fed != nullptr) run.page_fed(run.page_fed_context);
        }
        prn_close_stopped(run);
    }
    prn_close(run);
    prn_attach(run, nullptr);
    end_console(run.console);
    if (run.ended()) return 1;
    return std::fclose(open_file.release()) == 0 ? 0 : 255;
}
