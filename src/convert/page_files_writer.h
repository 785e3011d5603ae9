// PNG or PBM pages, one file per page: the output is a page file pattern (%d the page
// number). Each page is written under a temporary name; all of them take their names
// only when the whole document has been read.
#pragma once

#include <vector>

#include "convert/document_writer.h"
#include "pagefiles/output_file.h"

class PageFilesWriter : public DocumentWriter {
public:
    explicit PageFilesWriter(const WriterSettings& settings) : DocumentWriter(settings) {}

    [[nodiscard]] std::string take_page(const PageFacts& facts, PageRaster& raster) override;
    [[nodiscard]] std::string finish() override;
    std::string written() const override;

private:
    std::vector<PendingFile> files_;
    std::string first_, last_;
};
