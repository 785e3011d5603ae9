// velmoratoescp: the print system's filter for a 24-pin ESC/P queue. It prints a fax data
// file as pixout does, to its standard output, which the spooler sends to the printer:
// the printer gets exactly the bytes that `pixout FILE MAXPRT` sends, MAXPRT being the
// carriage the queue or the job chooses (PixoutCarriage: Narrow, 8 inches, 1440 dots, the
// default; Wide, 13.6 inches, 2432 dots). Each copy is the whole stream again.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "band/placement.h"
#include "common/page_geometry.h"
#include "common/print_job.h"
#include "common/temporary_file.h"
#include "driver/pixout.h"
#include "filters/filter_console.h"
#include "filters/filter_job.h"
#include "driver/printer_choice.h"

namespace {

struct Carriage {
    const char* choice;  // as the PPD names it
    std::int16_t dots;   // maxprt
    const char* width;
};

// The PPD's choices, the default first.
constexpr Carriage kCarriages[] = {{"Narrow", kNarrowCarriageDots, "8-inch"}, {"Wide", kWideCarriageDots, "13.6-inch"}};

// The carriage chosen, or nullptr when the choice names none.
const Carriage* chosen_carriage(const std::string& choice) {
    if (choice.empty()) return &kCarriages[0];
    for (const Carriage& c : kCarriages)
        if (choice == c.choice) return &c;
    return nullptr;
}

// Sheets fed out so far, for the page log; and the page count when the last was fed,
// to tell whether a page was begun after it.
int sheets = 0;
std::int16_t pages_begun_at_last_feed = 0;

void count_sheet() {
    release_console_line();
    std::fprintf(stderr, "PAGE: %d 1\n", ++sheets);
    std::fflush(stderr);
    pages_begun_at_last_feed = job.page_no;
}

// The document once more from its start: the named file, or the copy of standard input.
std::FILE* open_document(const FilterJob& filter_job, int kept_fd) {
    if (filter_job.file != nullptr) return std::fopen(filter_job.file, "rbe");
    if (kept_fd < 0) return stdin;
    int fd = ::dup(kept_fd);
    if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return nullptr;
    return ::fdopen(fd, "rb");
}

// Standard input can be read once; for more than one copy it is kept first.
int keep_standard_input(const FilterJob& filter_job) {
    if (filter_job.file != nullptr || filter_job.copies == 1) return -1;
    std::string failure;
    int fd = make_temporary_file(failure);
    if (fd < 0) filter_error("%s", failure.c_str());
    std::uint8_t buffer[65536];
    long long size = 0;
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0; size += static_cast<long long>(n)) {
        if (!write_all_at(fd, buffer, n, size)) {
            filter_error("cannot keep the document in a temporary file: %s", std::strerror(errno));
        }
    }
    if (std::ferror(stdin) != 0) filter_error("cannot read the document: %s", std::strerror(errno));
    return fd;
}

int print_copy(const FilterJob& filter_job, std::int16_t dots, int kept_fd) {
    const char* name = filter_job.file != nullptr ? filter_job.file : "(standard input)";
    std::FILE* file = open_document(filter_job, kept_fd);
    if (file == nullptr) filter_error("cannot open %s: %s", name, std::strerror(errno));
    reset_job();
    job.prt_width = dots;
    pages_begun_at_last_feed = 0;
    PrinterChoice printer{[](const JobFacts& facts) { return make_standard_output_port(facts); }, ""};
    int status = print_fax_file(file, name, printer);
    // Data that ends inside a page leaves that sheet printed but not fed.
    if (status == 0 && job.page_no != pages_begun_at_last_feed) count_sheet();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a back end that went away is a failed write, said as such
    FilterJob filter_job;
    if (!read_filter_job(argc, argv, filter_job)) return 1;
    const std::string choice = job_choice(filter_job, "PixoutCarriage");
    const Carriage* carriage = chosen_carriage(choice);
    if (carriage == nullptr) {
        filter_error("PixoutCarriage=%s: the carriage is Narrow (8 inches, 1440 dots) "
                     "or Wide (13.6 inches, 2432 dots)", choice.c_str());
    }
    if (!use_filter_console()) filter_error("cannot set up the console: %s", std::strerror(errno));
    std::fprintf(stderr, "INFO: printing %s on the %s carriage (%d dots), %d %s\n", filter_job.title.c_str(),
                 carriage->width, carriage->dots, filter_job.copies, filter_job.copies == 1 ? "copy" : "copies");
    set_page_fed_hook(count_sheet);
    const int kept_fd = keep_standard_input(filter_job);
    for (int copy = 0; copy < filter_job.copies; ++copy) {
        int status = print_copy(filter_job, carriage->dots, kept_fd);
        if (status != 0) return status;
    }
    release_console_line();
    return 0;
}
