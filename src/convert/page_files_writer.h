// PNG or PBM pages, one file per page: the output is a page file pattern (%d the page
// number). The pages of a document are written one after another into one unnamed file
// in the output folder, and each is copied out into its own file, which takes its name,
// only when the whole document has been read: however many pages, two files are open.
// A page taller than an image may be (2^31 - 1 rows, as PNG allows) goes on over
// further files, NAME-part2.png and on.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "convert/document_writer.h"
#include "pagefiles/output_file.h"

class PageFilesWriter : public DocumentWriter {
public:
    explicit PageFilesWriter(const WriterSettings& settings) : DocumentWriter(settings) {}
    ~PageFilesWriter() override;

    [[nodiscard]] std::string take_page(const PageFacts& facts, PageRaster& raster) override;
    [[nodiscard]] std::string finish() override;
    std::string written() const override;

private:
    struct PageFile {
        std::string path;
        long long offset, size;  // where it lies in the spool
    };
    // Starts the spool in the folder of path; "" or why not.
    [[nodiscard]] std::string open_spool(const std::string& path);
    // One image file of size.height rows of rows onto the spool; "" or why not.
    [[nodiscard]] std::string write_part(const std::string& path, PageRows& rows, PageSize size);
    // The file of one page, copied out of the spool and put in place; "" or why not.
    [[nodiscard]] std::string put_in_place(const PageFile& page);

    PendingFile spool_;  // never committed: dropped at the end
    std::FILE* stream_ = nullptr;
    std::vector<PageFile> files_;
};
