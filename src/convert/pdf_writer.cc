#include "convert/pdf_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/version.h"
#include "convert/cairo_library.h"

namespace {

// cairo's output: every byte to the descriptor; the first failure is kept.
struct Output {
    int fd;
    int* error;
};

cairo_status_t write_out(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<Output*>(closure);
    while (length > 0) {
        ssize_t n = ::write(out->fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *out->error = n < 0 ? errno : EIO;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += n;
        length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

void free_output(void* closure) { delete static_cast<Output*>(closure); }

const cairo_user_data_key_t kOutputKey{};

}  // namespace

CairoLibrary& cairo_library() {
    static CairoLibrary loaded;
    return loaded;
}

PdfWriter::~PdfWriter() {
    if (pdf_ != nullptr) cairo_library().surface_destroy(pdf_);
}

std::string PdfWriter::failure_of(const std::string& what) const {
    std::string name = own_file_ ? settings_.output : "the PDF";
    if (write_error_ != 0) return "cannot write " + name + ": " + std::strerror(write_error_);
    return "cannot write " + name + ": " + what;
}

std::string PdfWriter::open() {
    const CairoLibrary& c = cairo_library();
    if (!c.library.failure().empty()) return failure_of(c.library.failure() + " (Debian's libcairo2)");
    if (fd_ < 0) {
        std::string failure = file_.create(settings_.output);
        if (!failure.empty()) return "cannot write " + settings_.output + ": " + failure;
        fd_ = file_.fd();
    } else {
        own_file_ = false;
    }
    auto* output = new Output{fd_, &write_error_};
    pdf_ = c.pdf_surface_create_for_stream(write_out, output, 612, 792);
    c.surface_set_user_data(pdf_, &kOutputKey, output, free_output);
    c.pdf_surface_set_metadata(pdf_, CAIRO_PDF_METADATA_CREATOR, "pixconv " PIXOUT_VERSION);
    if (c.surface_status(pdf_) != CAIRO_STATUS_SUCCESS) return failure_of(c.status_to_string(c.surface_status(pdf_)));
    return "";
}

std::string PdfWriter::add_pdf_page(PageRows& rows, int width, int rows_here, const PageSize& size) {
    const CairoLibrary& c = cairo_library();
    encoder_.clear();
    for (int y = 0; y < rows_here; ++y) encoder_.encode_row(rows.next_row(), width);
    const std::vector<std::uint8_t>& code = encoder_.finish();
    if (!rows.failure().empty()) return failure_of(rows.failure());

    // The image cairo embeds is the code given as its CCITT data; the pixels of the
    // surface that carries it are never looked at.
    const int stride = c.format_stride_for_width(CAIRO_FORMAT_A1, width);
    blank_.resize(std::max(blank_.size(), static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows_here)));
    cairo_surface_t* image = c.image_surface_create_for_data(blank_.data(), CAIRO_FORMAT_A1, width, rows_here, stride);
    auto* data = static_cast<unsigned char*>(std::malloc(code.size()));
    std::string params = "Columns=" + std::to_string(width) + " Rows=" + std::to_string(rows_here);
    char* copy_of_params = ::strdup(params.c_str());
    if (data == nullptr || copy_of_params == nullptr) {
        std::free(data);
        std::free(copy_of_params);
        c.surface_destroy(image);
        return failure_of("out of memory");
    }
    std::memcpy(data, code.data(), code.size());
    c.surface_set_mime_data(image, CAIRO_MIME_TYPE_CCITT_FAX, data, code.size(), std::free, data);
    c.surface_set_mime_data(image, CAIRO_MIME_TYPE_CCITT_FAX_PARAMS, reinterpret_cast<unsigned char*>(copy_of_params),
                                params.size(), std::free, copy_of_params);

    const double points_across = 72.0 / size.xdpi, points_down = 72.0 / size.ydpi;
    c.pdf_surface_set_size(pdf_, width * points_across, rows_here * points_down);
    cairo_t* cr = c.create(pdf_);
    c.scale(cr, points_across, points_down);
    c.set_source_surface(cr, image, 0, 0);
    c.pattern_set_filter(c.get_source(cr), CAIRO_FILTER_NEAREST);
    c.paint(cr);
    c.destroy(cr);
    c.surface_destroy(image);
    c.surface_show_page(pdf_);
    cairo_status_t status = c.surface_status(pdf_);
    return status == CAIRO_STATUS_SUCCESS ? "" : failure_of(c.status_to_string(status));
}

std::string PdfWriter::take_page(const PageFacts& facts, PageRaster& raster) {
    if (!wants(facts.number)) return "";
    if (pdf_ == nullptr) {
        std::string failure = open();
        if (!failure.empty()) return failure;
    }
    PageRows rows(facts, raster, settings_.stretch);
    const PageSize size = rows.size();
    const long long per_pdf_page = static_cast<long long>(kLongestPageInches) * size.ydpi;
    const long long parts = (rows.height() + per_pdf_page - 1) / per_pdf_page;
    if (parts > 1 && settings_.report) {
        settings_.report("page " + std::to_string(facts.number) + ": " + std::to_string(rows.height()) +
                   " lines, longer than a PDF page may be (" + std::to_string(kLongestPageInches) +
                   " inches); it goes on over " + std::to_string(parts) + " PDF pages");
    }
    for (long long done = 0; done < rows.height();) {
        const int here = static_cast<int>(std::min(per_pdf_page, rows.height() - done));
        std::string failure = add_pdf_page(rows, facts.width, here, size);
        if (!failure.empty()) return failure;
        done += here;
    }
    ++pages_written_;
    return "";
}

std::string PdfWriter::finish() {
    if (pdf_ == nullptr) return "";
    const CairoLibrary& c = cairo_library();
    c.surface_finish(pdf_);
    cairo_status_t status = c.surface_status(pdf_);
    c.surface_destroy(pdf_);
    pdf_ = nullptr;
    if (status != CAIRO_STATUS_SUCCESS || write_error_ != 0) return failure_of(c.status_to_string(status));
    if (!own_file_) return "";
    if (same_file(identity_of_path(settings_.output.c_str()), settings_.input)) {
        return "cannot write " + settings_.output + ": it is the file being converted; refusing to write over it";
    }
    std::string failure = file_.commit();
    return failure.empty() ? "" : "cannot write " + settings_.output + ": " + failure;
}
