// PNG or PBM pages, one file per page: the output is a page file pattern (%d the page
// number). Each page is written once, into an unnamed file of its own in the output
// folder, which is held open (one descriptor) and takes its name only when the whole
// document has been read. Past the descriptors the process may hold, the further pages
// are written one after another into one unnamed spool file instead, and copied out of
// it at the end: a document of any number of pages converts, with two files open at
// least. A page taller than an image may be (2^31 - 1 rows, as PNG allows) goes on over
// further files, NAME-part2.png and on.
#pragma once

#include <cstddef>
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
        PendingFile file;        // the page's own file, unless it lies in the spool
        bool spooled;
        long long offset, size;  // where it lies in the spool
    };
    // Whether another page may have a file of its own: descriptors are left for the rest.
    static bool may_hold_another(std::size_t held);
    // One image file of size.height rows into a file of its own; "" or why not.
    [[nodiscard]] std::string write_own_file(const std::string& path, PageRows& rows, PageSize size);
    [[nodiscard]] std::string write_image(std::FILE* stream, PageRows& rows, PageSize size);
    // Starts the spool in the folder of path; "" or why not.
    [[nodiscard]] std::string open_spool(const std::string& path);
    // One image file of size.height rows of rows onto the spool; "" or why not.
    [[nodiscard]] std::string write_part(const std::string& path, PageRows& rows, PageSize size);
    // The file of one page, copied out of the spool and put in place; "" or why not.
    [[nodiscard]] std::string put_in_place(const PageFile& page);

    PendingFile spool_;  // never committed: dropped at the end
    std::FILE* stream_ = nullptr;
    std::vector<PageFile> files_;
    std::size_t held_ = 0;  // pages in files of their own
};
