// One multi-page TIFF Class F file, the form fax software reads, through libtiff: per
// page one image, 1-bit min-is-white, CCITT Group 3 one-dimensional with fill bits (each
// row an EOL and its MH code), the fax width, 204 dots per inch across and 196 or 98
// lines per inch down, PageNumber n of N (counted from 0, as TIFF does) and, for pages
// with repaired lines, BadFaxLines, ConsecutiveBadFaxLines and CleanFaxData.
//
// Each page is cut into strips of a bounded number of dots, each encoded and written as
// it is read, so memory stays a strip whatever the page's length, and each directory is
// written once, complete: the count of pages comes with the settings.
#pragma once

#include "convert/document_writer.h"
#include "pagefiles/mh_encoder.h"
#include "pagefiles/output_file.h"

struct tiff;

class TiffWriter : public DocumentWriter {
public:
    // A strip holds at most this many dots (at least one row).
    static constexpr long long kStripDots = 1 << 21;

    explicit TiffWriter(const WriterSettings& settings) : DocumentWriter(settings) {}
    ~TiffWriter() override;

    [[nodiscard]] std::string take_page(const PageFacts& facts, PageRaster& raster) override;
    [[nodiscard]] std::string finish() override;
    std::string written() const override { return settings_.output; }

    // The rows of a strip on a page of this width.
    static std::uint32_t rows_per_strip(int width);

private:
    [[nodiscard]] std::string open();
    void set_page_fields(const PageFacts& facts, const PageRows& rows, std::uint32_t strip_rows);
    [[nodiscard]] std::string write_strips(PageRows& rows, int width, std::uint32_t strip_rows);
    std::string failure_of(const std::string& what);

    PendingFile file_;
    tiff* tif_ = nullptr;
    MhEncoder encoder_{true};
};
