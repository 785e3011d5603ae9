// One PDF file, a PDF page per fax page, through cairo: each page exactly the fax page,
// its image at the fax's own resolution, 1-bit, stored as the MH code of its rows
// (CCITTFaxDecode, K 0), the page dots / 204 inches wide and lines / dpi inches long. A
// page longer than the 200 inches a PDF page may be goes on over further PDF pages, and
// that is said. cairo writes each page out as it is finished, so memory stays one page.
#pragma once

#include <vector>

#include "convert/document_writer.h"
#include "convert/mh_encoder.h"
#include "pagefiles/output_file.h"

struct _cairo_surface;

class PdfWriter : public DocumentWriter {
public:
    // The tallest PDF page, in inches.
    static constexpr int kLongestPageInches = 200;

    explicit PdfWriter(const WriterSettings& settings) : DocumentWriter(settings) {}
    ~PdfWriter() override;

    [[nodiscard]] std::string take_page(const PageFacts& facts, PageRaster& raster) override;
    [[nodiscard]] std::string finish() override;
    std::string written() const override { return settings_.output; }

    // Writes to fd instead of a file of the output's name (the print system's filter
    // writes to its standard output); the caller keeps fd.
    void write_to(int fd) { fd_ = fd; }

private:
    [[nodiscard]] std::string open();
    // One PDF page of rows rows of the page, read from rows.
    [[nodiscard]] std::string add_pdf_page(PageRows& rows, int width, int rows_here, const PageSize& size);
    std::string failure_of(const std::string& what) const;

    PendingFile file_;
    int fd_ = -1;
    bool own_file_ = true;
    _cairo_surface* pdf_ = nullptr;
    MhEncoder encoder_{false};
    std::vector<std::uint8_t> blank_;  // the pixels cairo is given: never read, the code is
    int write_error_ = 0;
};
