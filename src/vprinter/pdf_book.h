// The virtual printer's pages as one PDF file, one PDF page per printed page. Each PDF
// page is exactly the page's image at 180 dpi (dots x 72 / 180 points each way), stored
// losslessly as a 1-bit grey image with Flate compression. Written with libharu, a PDF
// library kept in Debian, rather than by hand.
#pragma once

#include <string>
#include <vector>

#include "common/file_identity.h"
#include "vprinter/page_image.h"

class PdfBook {
public:
    PdfBook();
    ~PdfBook();
    PdfBook(const PdfBook&) = delete;
    PdfBook& operator=(const PdfBook&) = delete;

    // Adds the page; returns "" or the reason it could not be added.
    [[nodiscard]] std::string add_page(PageImage& page);
    // Writes the whole document to path, never over the file keep; "" or the reason.
    [[nodiscard]] std::string save(const std::string& path, const FileIdentity& keep = {});
    int pages() const { return pages_; }

private:
    void* doc_ = nullptr;  // HPDF_Doc
    std::string error_;
    std::vector<unsigned char> pixels_;  // one page's rows, white = 1 as PDF grey has it
    int pages_ = 0;
};
