// One multi-page TIFF Class F file, the form fax software reads, through libtiff: per
// page one image, 1-bit min-is-white, CCITT Group 3 one-dimensional with fill bits (each
// row an EOL and its MH code), the fax width, 204 dots per inch across and 196 or 98
// lines per inch down, PageNumber n of N (counted from 0, as TIFF does) and, for pages
// with repaired lines, BadFaxLines, ConsecutiveBadFaxLines and CleanFaxData.
#pragma once

#include "convert/document_writer.h"
#include "pagefiles/mh_encoder.h"
#include "pagefiles/output_file.h"

struct tiff;

class TiffWriter : public DocumentWriter {
public:
    explicit TiffWriter(const WriterSettings& settings) : DocumentWriter(settings) {}
    ~TiffWriter() override;

    [[nodiscard]] std::string take_page(const PageFacts& facts, PageRaster& raster) override;
    [[nodiscard]] std::string finish() override;
    std::string written() const override { return settings_.output; }

private:
    [[nodiscard]] std::string open();
    [[nodiscard]] std::string number_the_pages();
    std::string failure_of(const std::string& what);

    PendingFile file_;
    tiff* tif_ = nullptr;
    MhEncoder encoder_{true};
};
