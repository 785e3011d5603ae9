// PNG or PBM pages, one file per page: the output is a page file pattern (%d the page
// number). Each page is written unnamed; all of them take their names only when the
// whole document has been read. A page taller than an image may be (2^31 - 1 rows, as
// PNG allows) goes on over further files, NAME-part2.png and on.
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
    // One image file of size.height rows of rows; "" or why not.
    [[nodiscard]] std::string write_part(const std::string& path, PageRows& rows, PageSize size);

    std::vector<PendingFile> files_;
    std::string first_, last_;
};
