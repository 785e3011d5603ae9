// velmoratoescp: the print system's filter for a 24-pin ESC/P queue. It prints a fax data
// file as pixout does, to its standard output, which the spooler sends to the printer:
// the printer gets exactly the bytes that `pixout FILE MAXPRT` sends, MAXPRT being the
// carriage the queue or the job chooses (PixoutCarriage: Narrow, 8 inches, 1440 dots, the
// default; Wide, 13.6 inches, 2432 dots). Each copy is the whole stream again. Where the
// data ends inside a page, pixout leaves that sheet in the printer; the filter feeds it out
// after pixout's bytes, so that the next job or copy starts on a sheet of its own.
//
// A damaged file is first repaired as pixconv repairs it (each repair a WARNING:), and the
// printer gets the bytes pixout sends for the repaired file. A page range (page-ranges,
// page-set) leaves the printer initialisation and the chosen pages' slices of the stream.
// Layouts that only the print system's PDF chain makes (number-up) do not apply to a fax
// page, which prints at its own size on a sheet of its own: the job says so.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/page_geometry.h"
#include "common/print_job.h"
#include "printer/print_run.h"
#include "common/temporary_file.h"
#include "convert/document_writer.h"
#include "convert/repaired_fax.h"
#include "driver/pixout.h"
#include "driver/printer_choice.h"
#include "filters/filter_console.h"
#include "filters/filter_job.h"
#include "filters/selected_pages_port.h"
#include "printer/printer_commands.h"

namespace {

// Set by SIGTERM, the print system's cancel; the run looks at it after each band.
volatile std::sig_atomic_t cancelled = 0;

extern "C" void cancel(int) { cancelled = 1; }

// The pages the job asks for: page-ranges, then page-set (odd or even) among them.
struct ChosenPages {
    PageSelection ranges;
    int parity = -1;  // 1 odd pages only, 0 even only, -1 both
    bool has(int page) const { return ranges.contains(page) && (parity < 0 || page % 2 == parity); }
};

// What the run is printing, for the log lines.
struct Run {
    std::string title;
    const Carriage* carriage = nullptr;
    ChosenPages chosen;
    int pages = 0;  // in the document
    int copies = 1;
    int copy = 0;   // from 0
    SelectedPagesPort* port = nullptr;
    int sheets = 0;  // fed out so far, for the page log
    PrintRun* print = nullptr;  // the copy being printed
};

[[noreturn]] void stop(const std::string& message) { filter_error("%s", message.c_str()); }

void say_printing(const Run& run, int page) {
    if (page > run.pages || !run.chosen.has(page)) return;
    std::string copy = run.copies == 1 ? "" : " (copy " + std::to_string(run.copy + 1) + " of " + std::to_string(run.copies) + ")";
    std::fprintf(stderr, "INFO: printing page %d of %d%s on the %s carriage\n", page, run.pages, copy.c_str(),
                 run.carriage->width);
    std::fflush(stderr);
}

void log_sheet(Run& run) {
    std::fprintf(stderr, "PAGE: %d 1\n", ++run.sheets);
    std::fflush(stderr);
}

// A page's form feed is stored: the sheet is logged if it is printed, and the next page announced.
void count_sheet(void* context) {
    Run& run = *static_cast<Run*>(context);
    const int page = run.port->page();
    run.port->page_fed();
    if (run.chosen.has(page)) log_sheet(run);
    if (!run.print->stopped()) say_printing(run, page + 1);
}

// The document from its start, as a stream of its own.
std::FILE* reopen(const Run& run, int fd) {
    int copy = ::dup(fd);
    if (copy < 0 || ::lseek(copy, 0, SEEK_SET) != 0) stop("cannot read " + run.title + " again: " + std::strerror(errno));
    std::FILE* file = ::fdopen(copy, "rb");
    if (file == nullptr) stop("cannot read " + run.title + " again: " + std::strerror(errno));
    return file;
}

// The document as a descriptor that can be read more than once: the named file, or
// standard input kept in a temporary file.
int open_document(const Run& run, const FilterJob& filter_job) {
    if (filter_job.file != nullptr) {
        int fd = ::open(filter_job.file, O_RDONLY | O_CLOEXEC);
        if (fd < 0) stop("cannot open " + run.title + ": " + std::strerror(errno));
        return fd;
    }
    std::string failure;
    int fd = make_temporary_file(failure);
    if (fd < 0) stop(failure);
    std::uint8_t buffer[65536];
    long long size = 0;
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0; size += static_cast<long long>(n)) {
        if (!write_all_at(fd, buffer, n, size)) stop(std::string("cannot keep the document in a temporary file: ") + std::strerror(errno));
    }
    if (std::ferror(stdin) != 0) stop("cannot read " + run.title + ": " + std::strerror(errno));
    return fd;
}

// The file to print: the document itself, or its repair when lines are damaged.
int repaired_document(Run& run, int document) {
    std::string failure;
    int repaired = make_temporary_file(failure);
    if (repaired < 0) stop(failure);
    std::FILE* in = reopen(run, document);
    auto warn = [&run](const std::string& message) {
        std::fprintf(stderr, "WARNING: %s: %s\n", run.title.c_str(), message.c_str());
        std::fflush(stderr);
    };
    RepairResult result = repair_fax_file(in, run.title, repaired, warn);
    std::fclose(in);
    if (!result.failure.empty()) stop(result.failure);  // names the document
    if (result.pages == 0) stop(run.title + ": it holds no page");
    run.pages = result.pages;
    if (result.damaged_lines == 0) {
        ::close(repaired);
        return document;
    }
    std::fprintf(stderr, "WARNING: %s: %lld damaged %s repaired; the printer gets the repaired pages\n", run.title.c_str(),
                 result.damaged_lines, result.damaged_lines == 1 ? "line" : "lines");
    ::close(document);
    return repaired;
}

void read_chosen_pages(Run& run, const FilterJob& filter_job) {
    const std::string ranges = job_option(filter_job, "page-ranges");
    if (!ranges.empty() && !run.chosen.ranges.parse(ranges)) {
        stop("page-ranges=" + ranges + ": pages are numbers from 1 and ranges such as 2-4, separated by commas");
    }
    const std::string set = job_option(filter_job, "page-set");
    if (set == "odd") run.chosen.parity = 1;
    if (set == "even") run.chosen.parity = 0;
}

void warn_of_layouts(const FilterJob& filter_job) {
    const std::string number_up = job_option(filter_job, "number-up");
    if (!number_up.empty() && number_up != "1") {
        std::fprintf(stderr, "WARNING: number-up=%s does not apply to a fax data file: each fax page prints at its own "
                     "size on a sheet of its own\n", number_up.c_str());
    }
}

int chosen_page_count(const Run& run) {
    int n = 0;
    for (int page = 1; page <= run.pages; ++page) n += run.chosen.has(page) ? 1 : 0;
    return n;
}

// Prints one copy through a run of its own; a run that fails ends the filter.
int print_copy(Run& run, PrintRun& print, int document) {
    reset_job(print);
    print.job.prt_width = run.carriage->dots;
    print.page_fed = count_sheet;
    print.page_fed_context = &run;
    print.stop_flag = &cancelled;
    run.print = &print;
    PrinterChoice printer{[&run](const JobFacts& facts) -> std::unique_ptr<PrinterPort> {
                              auto port = std::make_unique<SelectedPagesPort>(
                                  make_standard_output_port(facts), [&run](int page) { return run.chosen.has(page); },
                                  static_cast<std::size_t>(seq_reset.count + seq_spacing.count), [&run] { log_sheet(run); });
                              run.port = port.get();
                              return port;
                          },
                          ""};
    say_printing(run, 1);
    int status = print_fax_file(print, reopen(run, document), run.title.c_str(), printer);
    run.port = nullptr;
    if (print.failed()) filter_run_failed(print);
    if (print.stopped()) return 0;  // its last sheet fed out and logged
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a back end that went away is a failed write, said as such
    stop_on_sigterm(cancel);
    FilterJob filter_job;
    if (!read_filter_job(argc, argv, filter_job)) return 1;
    Run run;
    run.title = filter_job.title;
    run.copies = filter_job.copies;
    run.carriage = &chosen_carriage(filter_job);
    read_chosen_pages(run, filter_job);
    warn_of_layouts(filter_job);
    const int document = repaired_document(run, open_document(run, filter_job));
    if (chosen_page_count(run) == 0) {
        stop(run.title + ": the pages asked for are not in it (it has " + std::to_string(run.pages) +
             (run.pages == 1 ? " page)" : " pages)"));
    }
    FilterConsole console;
    auto print = std::make_unique<PrintRun>(console, OnFailure::return_failure);
    for (run.copy = 0; run.copy < run.copies; ++run.copy) {
        int status = print_copy(run, *print, document);
        if (status != 0) return status;
        if (print->stopped()) {
            say_cancelled(run.title.c_str());
            return 0;
        }
    }
    std::fprintf(stderr, "INFO: %s printed: %d %s\n", run.title.c_str(), run.sheets, run.sheets == 1 ? "sheet" : "sheets");
    return 0;
}
