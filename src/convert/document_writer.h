// Where converted pages go: one file for the document (PDF, TIFF) or one per page (PNG,
// PBM). Each writer is one file of this folder and knows nothing of decoding; it gets
// complete pages and, at the end, says whether the document is complete. Nothing it
// writes takes the output's name before that: a document that fails leaves no output.
#pragma once

#include <string>
#include <vector>

#include "common/file_identity.h"
#include "convert/fax_pages.h"

enum class OutputFormat { Pdf, Tiff, Png, Pbm };

// Which pages to keep: all, or those a --pages list names.
class PageSelection {
public:
    // "1,3-5,9-": pages and ranges from 1, a range without an end running to the last
    // page. false when the list is not of that form.
    bool parse(const std::string& list);
    bool all() const { return ranges_.empty(); }
    bool contains(int page) const;
    // The pages named that the document does not have, as the list writes them.
    std::string missing_from(int pages) const;

private:
    struct Range {
        int first, last;  // last 0: to the end
    };
    std::vector<Range> ranges_;
};

struct WriterSettings {
    OutputFormat format = OutputFormat::Pdf;
    std::string output;      // the file, or for PNG and PBM the page file pattern
    bool stretch = false;    // normal-resolution lines twice, as 196 lines per inch
    PageSelection pages;
    FileIdentity input;      // never written over
    Reporter report;         // for what the user should know of the output (a page split)
    std::string title;       // what the document shows, for its metadata (the input's name)
    std::string creator;     // the program that wrote it, with its version
};

class DocumentWriter : public PageConsumer {
public:
    explicit DocumentWriter(const WriterSettings& settings) : settings_(settings) {}
    bool wants(int page_number) const override { return settings_.pages.contains(page_number); }
    // After the last page: completes the document and puts it in place; "" or why not.
    [[nodiscard]] virtual std::string finish() = 0;
    // The names written, for telling the user.
    virtual std::string written() const = 0;
    int pages_written() const { return pages_written_; }

protected:
    const WriterSettings& settings_;
    int pages_written_ = 0;
};

// The rows a page is written with: each of the page's rows, or with --stretch each row of
// a normal-resolution page twice. Tells the height and resolution that go with them.
class PageRows : public RowSource {
public:
    PageRows(const PageFacts& facts, PageRaster& raster, bool stretch);
    const std::uint8_t* next_row() override;
    PageSize size() const { return size_; }
    long long height() const { return height_; }
    const std::string& failure() const { return rows_.failure(); }

private:
    PageRaster::Rows rows_;
    PageSize size_;
    long long height_;
    bool twice_;
    bool second_ = false;
    const std::uint8_t* last_ = nullptr;
};
