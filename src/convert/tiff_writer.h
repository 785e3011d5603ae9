// One multi-page TIFF Class F file, the form fax software reads, through libtiff: per
// page one image, 1-bit min-is-white, CCITT Group 3 one-dimensional with fill bits (each
// row an EOL and its MH code), the fax width, 204 dots per inch across and 196 or 98
// lines per inch down, PageNumber n of N (counted from 0, as TIFF does) and, for pages
// with repaired lines, BadFaxLines, ConsecutiveBadFaxLines and CleanFaxData.
//
// Each page is cut into strips of a bounded number of dots, each encoded as it is read.
// Every directory holds the count of pages, known only at the document's end, and is
// written once, complete: so the pages' codes are kept in a spool as they come and
// written to the file, with their directories, when the document ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/document_writer.h"
#include "pagefiles/mh_encoder.h"
#include "pagefiles/output_file.h"

struct tiff;

// Bytes kept in the order they come, in memory up to a budget and the rest in an unnamed
// temporary file, so memory stays flat whatever the document; then read back once, in
// the same pieces, from the start.
class CodeSpool {
public:
    static constexpr std::size_t kMemoryBudget = 8u << 20;

    CodeSpool() = default;
    ~CodeSpool();
    CodeSpool(const CodeSpool&) = delete;
    CodeSpool& operator=(const CodeSpool&) = delete;

    // Keeps size bytes after those kept before; "" or why the temporary file took none.
    [[nodiscard]] std::string append(const void* data, std::size_t size);
    // The next size bytes kept, a piece as append() took it, valid until the next call;
    // nullptr, with errno saying why, when the temporary file cannot be read.
    const std::uint8_t* next(std::size_t size);

private:
    [[nodiscard]] std::string move_memory_to_file();

    std::unique_ptr<std::uint8_t[]> memory_;  // kMemoryBudget bytes, allocated once
    std::size_t in_memory_ = 0;               // the latest bytes kept, after those in the file
    long long in_file_ = 0;                   // the first bytes kept
    int fd_ = -1;
    long long read_ = 0;                      // bytes handed back by next()
    std::vector<std::uint8_t> read_back_;     // a piece read from the file
};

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
    // What a page's directory says, kept in the spool before its strips.
    struct SpooledPage {
        int number;
        int width;
        long long height;
        std::uint32_t strip_rows;
        int xdpi, ydpi;
        long long damaged_lines;
        long long longest_damage;
    };
    [[nodiscard]] std::string spool_strips(PageRows& rows, int width, std::uint32_t strip_rows);
    [[nodiscard]] std::string write_spooled_pages();
    [[nodiscard]] std::string write_spooled_page(int index);
    void set_page_fields(const SpooledPage& page, int index);
    std::string failure_of(const std::string& what);

    PendingFile file_;
    tiff* tif_ = nullptr;
    MhEncoder encoder_{true};
    CodeSpool spool_;
};
