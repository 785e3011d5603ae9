/*
 * Puts the wanted fax pages into one PDF, opened when the first of them arrives. take_page()
 * streams a page's rows into document_, and finish() completes the document and commits the file
 * when it is the writer's own. Reasons for failure travel up as text, "" meaning success.
 */
#include "convert/pdf_writer.h"

#include "common/version.h"

std::string PdfWriter::failure_of(const std::string& what) const {
    return "cannot write " + (own_file_ ? settings_.output : std::string("the PDF")) + ": " + what;
}

std::string PdfWriter::open() {
    // A descriptor given through write_to() is used as it is; file_ then stays unused and finish()
    // commits nothing.
    if (fd_ < 0) {
        std::string failure = file_.create(settings_.output);
        if (!failure.empty()) return failure_of(failure);
        fd_ = file_.fd();
    } else {
        own_file_ = false;
    }
    started_ = true;
    std::string failure = document_.start(settings_.title, settings_.creator, fd_);
    return failure.empty() ? "" : failure_of(failure);
}

std::string PdfWriter::take_page(const PageFacts& facts, PageRaster& raster) {
    // An unwanted page is a success and opens nothing, so without a wanted page no file is created
    // and finish() has nothing to do.
    if (!wants(facts.number)) return "";
    if (!started_) {
        std::string failure = open();
        if (!failure.empty()) return failure;
    }
    PageRows rows(facts, raster, settings_.stretch);
    const PageSize size = rows.size();
    const long long parts = PdfDocument::pdf_pages_for(facts.width, rows.height(), size.xdpi, size.ydpi);
    if (parts > 1 && settings_.report) {
        settings_.report("page " + std::to_string(facts.number) + ": " + std::to_string(rows.height()) +
                         " lines, longer than a PDF page may be (" + std::to_string(PdfDocument::kLongestInches) +
                         " inches); it goes on over " + std::to_string(parts) + " PDF pages");
    }
    std::string failure = document_.add_page(rows, facts.width, rows.height(), size.xdpi, size.ydpi);
    // Rows that could not be read back from the raster are known only after add_page() has drawn
    // them, so this check must follow it.
    if (failure.empty()) failure = rows.failure();
    if (!failure.empty()) return failure_of(failure);
    ++pages_written_;
    return "";
}

std::string PdfWriter::finish() {
    if (!started_) return "";
    std::string failure = document_.write_to(fd_);
    if (!failure.empty()) return failure_of(failure);
    if (!own_file_) return "";
    // Compared by identity and before commit(), so that another name for the input is caught too.
    if (same_file(identity_of_path(settings_.output.c_str()), settings_.input)) {
        return "cannot write " + settings_.output + ": it is the file being converted; refusing to write over it";
    }
    failure = file_.commit();
    return failure.empty() ? "" : "cannot write " + settings_.output + ": " + failure;
}
