#include "vprinter/pdf_book.h"

#include "vprinter/page_files.h"

#include <hpdf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kPointsPerDot = 72.0F / 180.0F;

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

PdfBook::PdfBook() {
    HPDF_Doc doc = HPDF_New(on_hpdf_error, &error_);
    if (doc != nullptr) {
        HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    }
    doc_ = doc;
}

PdfBook::~PdfBook() {
    if (doc_ != nullptr) HPDF_Free(doc_of(doc_));
}

std::string PdfBook::add_page(PageImage& page) {
    if (doc_ == nullptr) return "out of memory";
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
    HPDF_Page pdf_page = HPDF_AddPage(doc_of(doc_));
    HPDF_Image image = HPDF_LoadRawImageFromMem(doc_of(doc_), pixels_.data(), static_cast<HPDF_UINT>(width),
                                                static_cast<HPDF_UINT>(height), HPDF_CS_DEVICE_GRAY, 1);
    if (pdf_page == nullptr || image == nullptr) return error_.empty() ? "PDF library error" : error_;
    HPDF_REAL w = static_cast<HPDF_REAL>(width) * kPointsPerDot;
    HPDF_REAL h = static_cast<HPDF_REAL>(height) * kPointsPerDot;
    HPDF_Page_SetWidth(pdf_page, w);
    HPDF_Page_SetHeight(pdf_page, h);
    HPDF_Page_DrawImage(pdf_page, image, 0, 0, w, h);
    ++pages_;
    return error_;
}

std::string PdfBook::save(const std::string& path, const FileIdentity& keep) {
    if (doc_ == nullptr) return "out of memory";
    if (HPDF_SaveToStream(doc_of(doc_)) != HPDF_OK) return error_;
    std::string failure;
    int fd = open_output_file(path, keep, failure);
    if (fd < 0) return failure;
    HPDF_BYTE chunk[65536];
    while (failure.empty()) {
        HPDF_UINT32 size = sizeof chunk;
        HPDF_STATUS status = HPDF_ReadFromStream(doc_of(doc_), chunk, &size);
        if (size > 0) failure = write_all(fd, chunk, size);
        if (status == HPDF_STREAM_EOF) break;
        if (status != HPDF_OK) failure = error_.empty() ? "PDF library error" : error_;
    }
    if (::close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
    return failure;
}
