// rastertoescp24: the print system's filter from CUPS raster to a 24-pin ESC/P queue, for
// every document that is not a fax data file: CUPS's own chain (pdftopdf, gstoraster,
// bannertopdf, texttopdf, the image filters) renders PDF, text, images and banner pages
// as 180 x 180 dpi raster, black (1 bit) or grey (8 bits, dithered here; see
// raster_rows.h), and each page goes to the printer through the same bit-image bands
// the fax path sends, on the carriage the queue or the job chooses (PixoutCarriage).
// The printer's first column is the page's left edge; dots right of the carriage are
// dropped. Copies, page ranges, n-up and banners are made before this filter (the PPD
// asks for manual copies, which pdftopdf makes), so each page read is one sheet, logged
// as such. Memory: one input row and one printer row, allocated once.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "band/raster_bands.h"
#include "common/page_geometry.h"
#include "driver/printer_choice.h"
#include "filters/filter_console.h"
#include "filters/filter_job.h"
#include "filters/raster_rows.h"
#include "printer/print_run.h"
#include "printer/prn.h"

namespace {

// Set by SIGTERM, the print system's cancel; the run looks at it after each band.
volatile std::sig_atomic_t cancelled = 0;

extern "C" void cancel(int) { cancelled = 1; }

[[noreturn]] void stop(const std::string& message) { filter_error("%s", message.c_str()); }

// The run of the job, and its two rows, allocated once.
struct RasterRun {
    FilterConsole console;
    PrintRun print{console, OnFailure::return_failure};
    std::array<std::uint8_t, kMostRasterDots> raster_row{};           // one row as the raster holds it
    std::array<std::uint8_t, kMostRasterDots / 8 + 8> printer_row{};  // and as the printer takes it
};

// Prints one page whose header has been read; false when its rows end early. Stops at
// the row where the run ends.
bool print_page(RasterRun& r, cups_raster_t* raster, const cups_page_header2_t& header, const Carriage& carriage) {
    const int dots = std::min(static_cast<int>(header.cupsWidth), int{carriage.dots});
    begin_raster_page(r.print, dots, carriage.dots);
    for (unsigned y = 0; y < header.cupsHeight && !r.print.ended(); ++y) {
        if (cupsRasterReadPixels(raster, r.raster_row.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) {
            end_raster_page(r.print);
            return false;
        }
        make_printer_row(header, r.raster_row.data(), 0, dots, static_cast<int>(y), r.printer_row.data());
        put_raster_row(r.print, r.printer_row.data());
    }
    end_raster_page(r.print);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a back end that went away is a failed write, said as such
    stop_on_sigterm(cancel);
    FilterJob filter_job;
    if (!read_filter_job(argc, argv, filter_job)) return 1;
    const std::string& title = filter_job.title;
    const Carriage& carriage = chosen_carriage(filter_job);
    int fd = filter_job.file != nullptr ? ::open(filter_job.file, O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
    if (fd < 0) stop("cannot open " + title + ": " + std::strerror(errno));
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    if (raster == nullptr) stop(title + ": not a CUPS raster");

    // The printer's failures become the job's ERROR: line.
    auto r = std::make_unique<RasterRun>();
    PrintRun& run = r->print;
    run.stop_flag = &cancelled;
    std::unique_ptr<PrinterPort> port = make_standard_output_port(JobFacts{identity_of_fd(fd), title, carriage.dots});
    prn_attach(run, port.get());
    int pages = 0;
    bool inside_page = false;  // a page begun and not yet fed out
    for (cups_page_header2_t header; !run.ended() && cupsRasterReadHeader2(raster, &header) != 0;) {
        const std::string fault = raster_page_fault(header);
        if (!fault.empty()) {
            prn_close(run);  // the pages before it reach the printer whole
            cupsRasterClose(raster);
            stop(title + ", page " + std::to_string(pages + 1) + ": " + fault);
        }
        if (pages == 0) prn_open(run);
        if (run.failed() || run.check_stop()) break;
        ++pages;
        std::fprintf(stderr, "INFO: printing page %d on the %s carriage\n", pages, carriage.width);
        inside_page = true;
        if (!print_page(*r, raster, header, carriage)) {
            prn_close(run);
            cupsRasterClose(raster);
            if (run.failed()) filter_run_failed(run);
            stop(title + ", page " + std::to_string(pages) + ": the raster ends inside the page");
        }
        if (run.ended()) break;
        inside_page = false;
        std::fprintf(stderr, "PAGE: %d 1\n", pages);
        std::fflush(stderr);
    }
    cupsRasterClose(raster);
    if (run.failed()) filter_run_failed(run);
    if (run.stopped()) {
        if (inside_page) {
            prn_putc(run, FF);  // the page stopped inside is fed out
            std::fprintf(stderr, "PAGE: %d 1\n", pages);
        }
        prn_close_stopped(run);
        if (run.failed()) filter_run_failed(run);
        say_cancelled(title.c_str());
        return 0;
    }
    if (pages == 0) stop(title + ": it holds no page");
    prn_close(run);
    if (run.failed()) filter_run_failed(run);
    std::fprintf(stderr, "INFO: %s printed: %d %s\n", title.c_str(), pages, pages == 1 ? "sheet" : "sheets");
    return 0;
}
