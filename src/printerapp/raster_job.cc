#include "printerapp/raster_job.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "band/grey_dither.h"
#include "band/raster_bands.h"
#include "printer/prn.h"
#include "printerapp/carriages.h"
#include "printerapp/job_device.h"
#include "printerapp/job_queue.h"
#include "printerapp/pappl_device_port.h"
#include "printerapp/print_path.h"

namespace {

constexpr int kDpi = 180;
constexpr int kMarginDots = 45;  // the quarter-inch margins the drivers advertise

// The longest paper the carriage takes, in dots: no page is longer.
long long longest_paper_dots(const Carriage* carriage) {
    long long longest = 0;
    if (carriage == nullptr) return longest;
    for (const Medium& medium : carriage->media)
        if (const pwg_media_t* m = pwgMediaForPWG(medium.pwg); m != nullptr)
            longest = std::max<long long>(longest, (static_cast<long long>(m->length) * kDpi + 2539) / 2540);
    return longest;
}

// One job's state, from its start to its end: its print run, the device port, and the
// one row buffer, sized for the carriage when the job starts.
struct RasterJob {
    RasterJob(pappl_job_t* job, pappl_device_t* pappl_device, const Carriage* carriage)
        : device(job, pappl_device), path(job), port(device.device(), job), carriage_dots(carriage != nullptr ? carriage->dots : 0),
          longest_rows(longest_paper_dots(carriage)), row(static_cast<std::size_t>(carriage_dots + 7) / 8),
          grey(static_cast<std::size_t>(carriage_dots)) {}
    std::optional<PrintTurn> turn;  // a stream's, held to the job's end, after its device closed
    JobDevice device;
    JobPrintRun path;
    PapplDevicePort port;
    int carriage_dots;
    long long longest_rows;  // a page's most rows
    std::vector<unsigned char> row;
    std::vector<unsigned char> grey;  // an RGB line's dots as grey
    bool rgb = false;
    int first_dot = 0;     // of each line, the first one printed
    int width_dots = 0;    // and how many
    unsigned rows = 0;     // of the page, the rows that came
    bool ink = false;
    bool threshold = false;
    bool refused = false;  // a page the job could not print
};

RasterJob* raster_job_of(pappl_job_t* job) { return static_cast<RasterJob*>(papplJobGetData(job)); }

// Ends the job with message, and marks its raster job refused.
bool refuse(pappl_job_t* job, RasterJob* rj, const std::string& message, bool format_error) {
    if (rj != nullptr) rj->refused = true;
    return end_job_with_message(job, message, format_error);
}

bool failed_on_path(pappl_job_t* job, RasterJob* rj) {
    return refuse(job, rj, rj->path.failure(), false);
}

std::string inches(int dots) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", dots / static_cast<double>(kDpi));
    return text;
}

// Why the page cannot be printed on this carriage, or "" when it can.
std::string page_refusal(const cups_page_header2_t& h, int carriage, long long longest) {
    if (h.HWResolution[0] != kDpi || h.HWResolution[1] != kDpi) {
        return "the page is rastered at " + std::to_string(h.HWResolution[0]) + "x" +
               std::to_string(h.HWResolution[1]) + " dpi; this printer prints 180x180 dpi";
    }
    // PAPPL gives a colour picture's lines as RGB; a client's raster is refused before
    // it gets here unless it is grey.
    if (h.cupsBitsPerColor != 8 || (h.cupsBitsPerPixel != 8 && h.cupsBitsPerPixel != 24)) {
        return "the raster has " + std::to_string(h.cupsBitsPerPixel) +
               " bits per pixel; this printer takes 8-bit grey (sgray_8)";
    }
    const int width = static_cast<int>(h.cupsWidth);
    if (h.cupsWidth > 1u << 20 || width - 2 * kMarginDots > carriage) {
        return "the page is " + inches(static_cast<int>(std::min(h.cupsWidth, 1u << 20))) + " inches (" +
               std::to_string(h.cupsWidth) + " dots) wide; the carriage prints " + inches(carriage) + " inches (" +
               std::to_string(carriage) + " dots) between quarter-inch margins";
    }
    if (h.cupsHeight > longest) {
        return "the page is " + std::to_string(h.cupsHeight) + " rows (" +
               inches(static_cast<int>(std::min<long long>(h.cupsHeight, 1 << 30))) +
               " inches) long; the longest paper this printer takes is " + inches(static_cast<int>(longest)) + " inches";
    }
    return "";
}

// Why the page that ended is not whole (PAPPL 1.3 ends a cut page as if it were), or "".
std::string cut_page(const RasterJob& rj, const cups_page_header2_t& h, unsigned page) {
    if (rj.rows >= h.cupsHeight) return "";
    return "the raster data ends at row " + std::to_string(rj.rows + 1) + " of " + std::to_string(h.cupsHeight) +
           " of page " + std::to_string(page);
}

}  // namespace

void grey_of_rgb(const unsigned char* rgb, int first_dot, int count, unsigned char* grey) {
    for (int x = 0; x < count; ++x) {
        const unsigned char* p = rgb + 3 * (first_dot + x);
        grey[x] = luma(p[0], p[1], p[2]);
    }
}

bool start_raster_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    const Carriage* carriage = carriage_named(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    auto rj = std::make_unique<RasterJob>(job, device, carriage);
    if (rj->device.device() == nullptr) return refuse(job, nullptr, rj->device.failure(), false);
    PrintRun& run = rj->path.run();
    if (options != nullptr) run.strikes = strikes_for_darkness(*options);
    prn_attach(run, &rj->port);
    prn_open(run);
    if (run.failed()) return failed_on_path(job, rj.get());
    papplJobSetData(job, rj.release());
    return true;
}

bool start_streamed_raster_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    PrintTurn turn(job, PrintTurn::Thread::the_clients);
    if (!start_raster_job(job, options, device)) return false;
    raster_job_of(job)->turn.emplace(std::move(turn));
    return true;
}

bool start_raster_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
    RasterJob* rj = raster_job_of(job);
    if (rj == nullptr || rj->refused) return false;
    const cups_page_header2_t& h = options->header;
    if (std::string why = page_refusal(h, rj->carriage_dots, rj->longest_rows); !why.empty()) return refuse(job, rj, why, true);
    const int width = static_cast<int>(h.cupsWidth);
    rj->first_dot = std::min(kMarginDots, width - 1);  // a page narrower than the margin still has a dot
    rj->width_dots = std::min(width - rj->first_dot, rj->carriage_dots);
    rj->ink = h.cupsColorSpace == CUPS_CSPACE_K;
    rj->rgb = h.cupsBitsPerPixel == 24;
    rj->threshold = options->print_color_mode == PAPPL_COLOR_MODE_BI_LEVEL;
    rj->rows = 0;
    std::fill(rj->row.begin(), rj->row.end(), 0);  // the bits right of the page stay clear
    if (rj->path.cancelled()) return false;
    begin_raster_page(rj->path.run(), rj->width_dots, rj->carriage_dots);
    return true;
}

bool write_raster_line(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y, const unsigned char* line) {
    RasterJob* rj = raster_job_of(job);
    if (rj == nullptr || rj->refused || rj->path.failed() || rj->path.cancelled()) return false;
    if (rj->rgb) {
        grey_of_rgb(line, rj->first_dot, rj->width_dots, rj->grey.data());
        dither_grey_line(rj->grey.data(), 0, rj->width_dots, static_cast<int>(y), false, rj->threshold, rj->row.data());
    } else {
        dither_grey_line(line, rj->first_dot, rj->width_dots, static_cast<int>(y), rj->ink, rj->threshold,
                         rj->row.data());
    }
    put_raster_row(rj->path.run(), rj->row.data());
    if (rj->path.failed()) return failed_on_path(job, rj);
    ++rj->rows;
    return !rj->path.cancelled();
}

bool end_raster_page_of_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
    RasterJob* rj = raster_job_of(job);
    if (rj == nullptr || rj->refused) return false;
    // What came of a cut page is printed all the same, and the paper fed out.
    end_raster_page(rj->path.run());
    if (rj->path.failed()) return failed_on_path(job, rj);
    if (rj->path.cancelled()) return false;
    if (std::string why = cut_page(*rj, options->header, page); !why.empty()) return refuse(job, rj, why, true);
    return true;
}

bool end_raster_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    std::unique_ptr<RasterJob> rj(raster_job_of(job));
    papplJobSetData(job, nullptr);
    if (rj == nullptr) return false;
    // A refused job still sends what it printed, so that the paper ends where it should;
    // a cancelled one has its page fed out after the band it stopped at.
    PrintRun& run = rj->path.run();
    if (run.stopped() && !run.failed()) {
        prn_putc(run, FF);
        prn_close_stopped(run);
    }
    prn_close(run);
    prn_attach(run, nullptr);
    const bool ok = !run.failed() && !rj->refused;
    if (rj->turn) rj->turn->printed(ok);
    if (run.failed() && !rj->refused) return failed_on_path(job, rj.get());
    return ok;
}

bool end_spooled_start_of_raster(pappl_job_t* job, pappl_device_t* device, void*) {
    if (std::optional<bool> stream_printed = end_second_start_of_stream(job)) return *stream_printed;
    return refuse_unstreamed_raster(job, nullptr, device);
}

bool refuse_unstreamed_raster(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    return refuse(job, nullptr, "raster is printed as it arrives; send it again with the print request", false);
}
