// One PDF file, a page (or, past 200 inches, several PDF pages) per fax page, through
// the shared PDF document: each page exactly the fax page at the fax's own resolution,
// the page dots / 204 inches wide and lines / dpi inches long. A page that goes on over
// further PDF pages is said.
#pragma once

#include "convert/document_writer.h"
#include "pagefiles/output_file.h"
#include "pagefiles/pdf_document.h"

class PdfWriter : public DocumentWriter {
public:
    explicit PdfWriter(const WriterSettings& settings) : DocumentWriter(settings) {}

    [[nodiscard]] std::string take_page(const PageFacts& facts, PageRaster& raster) override;
    [[nodiscard]] std::string finish() override;
    std::string written() const override { return settings_.output; }

    // Writes to fd instead of a file of the output's name (the print system's filter
    // writes to its standard output); the caller keeps fd.
    void write_to(int fd) { fd_ = fd; }
    // Lays the layer's words over each page (see PdfDocument::set_text_layer).
    void set_text_layer(PdfTextLayer* layer) { document_.set_text_layer(layer); }

private:
    [[nodiscard]] std::string open();
    std::string failure_of(const std::string& what) const;

    PendingFile file_;
    int fd_ = -1;
    bool own_file_ = true;
    bool started_ = false;
    PdfDocument document_;
};
