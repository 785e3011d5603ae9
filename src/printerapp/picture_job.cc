#include "printerapp/picture_job.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "printerapp/carriages.h"
#include "printerapp/job_queue.h"
#include "printerapp/picture_rows.h"
#include "printerapp/print_path.h"
#include "printerapp/raster_job.h"
#include "printerapp/test_page.h"

namespace {

constexpr int kDpi = 180;
constexpr int kUnknownPpi = 200;  // a picture that does not say, printed unscaled: as PAPPL takes it

using PrintOptions = std::unique_ptr<pappl_pr_options_t, decltype(&papplJobDeletePrintOptions)>;
// The rows of the job's picture, read from its file.
using MakeRows = std::unique_ptr<PictureRows> (*)(std::FILE*, pappl_job_t*, const pappl_pr_options_t&);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

int dots_of(int hundredths_of_mm) { return hundredths_of_mm * kDpi / 2540; }

// "margins 0.25 in each side", or each side's when they differ.
std::string margins_text(const pappl_media_col_t& media) {
    auto in = [](int hundredths_of_mm) {
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", hundredths_of_mm / 2540.0);
        return std::string(text);
    };
    if (media.left_margin == media.right_margin && media.left_margin == media.top_margin &&
        media.left_margin == media.bottom_margin)
        return "margins " + in(media.left_margin) + " in each side";
    return "margins " + in(media.left_margin) + " left, " + in(media.right_margin) + " right, " +
           in(media.top_margin) + " top, " + in(media.bottom_margin) + " bottom (in)";
}

// How the paper is labelled among the carriages' media, or its PWG name.
std::string paper_named(const char* pwg) {
    for (const Medium& m : kMedia)
        if (std::strcmp(m.pwg, pwg) == 0) return m.label;
    return pwg;
}

// For each dot of the page line, the picture's column there, or -1 (white).
void map_columns(const PicturePlace& place, int picture_width, std::vector<int>& columns) {
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const long long offset = static_cast<long long>(x) - place.left;
        columns[x] = offset >= 0 && offset < place.width ? static_cast<int>(offset * picture_width / place.width) : -1;
    }
}

// One picture's rows on one page: the rows it covers, the rest white. Ends the page in
// every case, so that the paper is fed out; false with the job's message set when the
// data failed, or the print path did.
class PicturePage {
public:
    PicturePage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device)
        : job_(job), options_(options), device_(device), line_(options->header.cupsWidth),
          columns_(options->header.cupsWidth) {}

    bool print(PictureRows& rows) {
        const auto& media = options_->media;
        const PicturePlace place =
            place_picture(rows.width(), rows.height(), rows.ppi(), static_cast<int>(options_->header.cupsWidth),
                          static_cast<int>(options_->header.cupsHeight), dots_of(media.left_margin),
                          dots_of(media.top_margin), dots_of(media.right_margin), dots_of(media.bottom_margin),
                          options_->print_scaling);
        papplLogJob(job_, PAPPL_LOGLEVEL_DEBUG, "Picture of %dx%d pixels (%d ppi) at %lld,%lld, %lldx%lld dots",
                    rows.width(), rows.height(), rows.ppi(), place.left, place.top, place.width, place.height);
        map_columns(place, rows.width(), columns_);
        source_.resize(static_cast<std::size_t>(rows.width()));
        if (!start_raster_page(job_, options_, device_, 1)) return false;
        bool data_ok = print_rows(rows, place) && (print_failed_ || read_rest(rows));
        bool page_ok = end_raster_page_of_job(job_, options_, device_, 1);
        if (!data_ok && !papplJobIsCanceled(job_)) return end_job_with_message(job_, rows.failure(), true);
        return page_ok;
    }

private:
    bool print_rows(PictureRows& rows, const PicturePlace& place) {
        const long long page_rows = options_->header.cupsHeight;
        for (long long y = 0; y < page_rows && !papplJobIsCanceled(job_); ++y) {
            const long long offset = y - place.top;
            if (offset >= 0 && offset < place.height) {
                const long long wanted = offset * rows.height() / place.height;
                while (rows.rows_read() <= wanted)
                    if (!rows.read_row(source_.data())) return false;
                for (std::size_t x = 0; x < line_.size(); ++x)
                    line_[x] = columns_[x] < 0 ? 255 : source_[static_cast<std::size_t>(columns_[x])];
            } else {
                std::fill(line_.begin(), line_.end(), 255);
            }
            if (!write_raster_line(job_, options_, device_, static_cast<unsigned>(y), line_.data())) {
                print_failed_ = true;  // the job's message says why; the rest is not read
                return true;
            }
        }
        return true;
    }

    // The rows below the page (or cropped) are read too, so that a cut is told.
    bool read_rest(PictureRows& rows) {
        while (rows.rows_read() < rows.height() && !papplJobIsCanceled(job_))
            if (!rows.read_row(source_.data())) return false;
        return true;
    }

    pappl_job_t* job_;
    pappl_pr_options_t* options_;
    bool print_failed_ = false;
    pappl_device_t* device_;
    std::vector<unsigned char> line_;    // the page's grey line
    std::vector<int> columns_;
    std::vector<unsigned char> source_;  // the picture's row
};

// Each copy reads the picture again from the file's start.
bool print_copy(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, MakeRows make_rows) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(papplJobGetFilename(job), "rb"));
    if (file == nullptr) return end_job_with_message(job, "cannot read the picture's spool file", true);
    std::unique_ptr<PictureRows> rows = make_rows(file.get(), job, *options);
    if (!rows->open()) return end_job_with_message(job, rows->failure(), true);
    return PicturePage(job, options, device).print(*rows);
}

bool print_picture_in_turn(pappl_job_t* job, pappl_device_t* device, MakeRows make_rows) {
    if (job_was_canceled_before_it_started(job)) return false;
    PrintOptions options(papplJobCreatePrintOptions(job, 1, false), papplJobDeletePrintOptions);
    if (options == nullptr) return end_job_with_message(job, "cannot make the job's print options", true);
    const int copies = std::max(1, options->copies);
    papplJobSetImpressions(job, copies);
    if (!start_raster_job(job, options.get(), device)) return false;
    bool printed = true;
    for (int copy = 0; copy < copies && printed && !papplJobIsCanceled(job); ++copy) {
        printed = print_copy(job, options.get(), device, make_rows);
        if (printed) papplJobSetImpressionsCompleted(job, 1);
    }
    const bool ended = end_raster_job(job, options.get(), device);
    return printed && ended;
}

bool print_picture(pappl_job_t* job, pappl_device_t* device, MakeRows make_rows) {
    return print_in_turn(job, [=] { return print_picture_in_turn(job, device, make_rows); });
}

std::unique_ptr<PictureRows> jpeg_rows_of(std::FILE* file, pappl_job_t*, const pappl_pr_options_t&) { return jpeg_rows(file); }

// A PNG, or the test page when the PNG is its request: drawn for the job's carriage and
// paper, as large as the paper's printable area.
std::unique_ptr<PictureRows> png_or_test_page_rows(std::FILE* file, pappl_job_t* job, const pappl_pr_options_t& options) {
    const Carriage* carriage = carriage_named(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    if (carriage == nullptr || !is_test_page_request(file)) return png_rows(file);
    const auto& media = options.media;
    const int width = static_cast<int>(options.header.cupsWidth) - dots_of(media.left_margin) - dots_of(media.right_margin);
    const int height = static_cast<int>(options.header.cupsHeight) - dots_of(media.top_margin) - dots_of(media.bottom_margin);
    return test_page_rows(*carriage, width, height, paper_named(media.size_name) + ", " + margins_text(media));
}

bool print_jpeg(pappl_job_t* job, pappl_device_t* device, void*) { return print_picture(job, device, jpeg_rows_of); }
bool print_png(pappl_job_t* job, pappl_device_t* device, void*) { return print_picture(job, device, png_or_test_page_rows); }

// The size of a picture of width x height fitted into (fill: covering) an area.
void fit(long long width, long long height, long long area_width, long long area_height, bool cover,
         PicturePlace& place) {
    const bool by_width = cover ? area_width * height >= area_height * width : area_width * height <= area_height * width;
    place.width = by_width ? area_width : std::max(1LL, width * area_height / height);
    place.height = by_width ? std::max(1LL, height * area_width / width) : area_height;
}

}  // namespace

bool job_was_canceled_before_it_started(pappl_job_t* job) {
    return papplJobGetFilename(job) == nullptr || papplJobIsCanceled(job);
}

PicturePlace place_picture(int width, int height, int ppi, int page_width, int page_height, int left_margin,
                           int top_margin, int right_margin, int bottom_margin, pappl_scaling_t scaling) {
    const long long area_width = std::max(1, page_width - left_margin - right_margin);
    const long long area_height = std::max(1, page_height - top_margin - bottom_margin);
    const long long at_ppi = ppi > 0 ? ppi : kUnknownPpi;
    PicturePlace place{0, 0, std::max(1LL, width * kDpi / at_ppi), std::max(1LL, height * kDpi / at_ppi)};
    const bool fits_unscaled = ppi > 0 && place.width <= area_width && place.height <= area_height;
    if (scaling == PAPPL_SCALING_FILL) {
        fit(width, height, area_width, area_height, true, place);
    } else if (scaling == PAPPL_SCALING_FIT || (scaling != PAPPL_SCALING_NONE && !fits_unscaled)) {
        fit(width, height, area_width, area_height, false, place);
    }
    place.left = left_margin + (area_width - place.width) / 2;
    place.top = top_margin + (area_height - place.height) / 2;
    return place;
}

void add_picture_filters(pappl_system_t* system) {
    // PAPPL keeps one filter per pair of types, its own for these to image/pwg-raster, and
    // looks for a filter to the driver's format first.
    papplSystemAddMIMEFilter(system, "image/jpeg", kDriverFormat, print_jpeg, nullptr);
    papplSystemAddMIMEFilter(system, "image/png", kDriverFormat, print_png, nullptr);
}
