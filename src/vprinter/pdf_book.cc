#include "vprinter/pdf_book.h"

#include "vprinter/page_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/page_geometry.h"
#include "vprinter/hpdf_library.h"

namespace {

constexpr float kPointsPerDot = 72.0F / kPrinterDotsPerInch;

void on_hpdf_error(HPDF_STATUS error, HPDF_STATUS detail, void* user) {
    char text[80];
    std::snprintf(text, sizeof text, "PDF library error %04X (%u)", static_cast<unsigned>(error),
                  static_cast<unsigned>(detail));
    *static_cast<std::string*>(user) = text;
}

HPDF_Doc doc_of(void* doc) { return static_cast<HPDF_Doc>(doc); }

// Writes all of data to fd; "" or the reason.
std::string write_all(int fd, const HPDF_BYTE* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return "";
}

}  // namespace

HpdfLibrary& hpdf_library() {
    static HpdfLibrary loaded;
    return loaded;
}

PdfBook::PdfBook() {
    const HpdfLibrary& lib = hpdf_library();
    if (!lib.library.failure().empty()) {
        error_ = lib.library.failure() + " (Debian's libhpdf-2.3.0)";
        return;
    }
    HPDF_Doc doc = lib.new_doc(on_hpdf_error, &error_);
    if (doc != nullptr) {
        lib.set_compression_mode(doc, HPDF_COMP_ALL);
    }
    doc_ = doc;
}

PdfBook::~PdfBook() {
    if (doc_ != nullptr) hpdf_library().free(doc_of(doc_));
}

std::string PdfBook::add_page(PageImage& page) {
    if (doc_ == nullptr) return error_.empty() ? "out of memory" : error_;
    const HpdfLibrary& lib = hpdf_library();
    const int width = page.width();
    const int height = page.height();
    const auto stride = static_cast<std::size_t>(width + 7) / 8;
    pixels_.assign(stride * static_cast<std::size_t>(height), 0);
    PageImage::Rows rows = page.rows();
    for (int y = 0; y < height; ++y) {
        unsigned char* row = &pixels_[stride * static_cast<std::size_t>(y)];
        rows.draw_next(row);
        for (std::size_t i = 0; i < stride; ++i) row[i] = static_cast<unsigned char>(~row[i]);  // grey 0 is black
    }
    HPDF_Page pdf_page = lib.add_page(doc_of(doc_));
    HPDF_Image image = lib.load_raw_image_from_mem(doc_of(doc_), pixels_.data(), static_cast<HPDF_UINT>(width),
                                                static_cast<HPDF_UINT>(height), HPDF_CS_DEVICE_GRAY, 1);
    if (pdf_page == nullptr || image == nullptr) return error_.empty() ? "PDF library error" : error_;
    HPDF_REAL w = static_cast<HPDF_REAL>(width) * kPointsPerDot;
    HPDF_REAL h = static_cast<HPDF_REAL>(height) * kPointsPerDot;
    lib.page_set_width(pdf_page, w);
    lib.page_set_height(pdf_page, h);
    lib.page_draw_image(pdf_page, image, 0, 0, w, h);
    ++pages_;
    return error_;
}

std::string PdfBook::save(const std::string& path, const FileIdentity& keep) {
    if (doc_ == nullptr) return error_.empty() ? "out of memory" : error_;
    const HpdfLibrary& lib = hpdf_library();
    if (lib.save_to_stream(doc_of(doc_)) != HPDF_OK) return error_;
    std::string failure;
    int fd = open_output_file(path, keep, failure);
    if (fd < 0) return failure;
    HPDF_BYTE chunk[65536];
    while (failure.empty()) {
        HPDF_UINT32 size = sizeof chunk;
        HPDF_STATUS status = lib.read_from_stream(doc_of(doc_), chunk, &size);
        if (size > 0) failure = write_all(fd, chunk, size);
        if (status == HPDF_STREAM_EOF) break;
        if (status != HPDF_OK) failure = error_.empty() ? "PDF library error" : error_;
    }
    if (::close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
    return failure;
}
