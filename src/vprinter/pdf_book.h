// The virtual printer's pages as one PDF file, one PDF page per printed page, through
// the shared PDF document: each PDF page exactly the page's image at 180 dpi (dots x 72
// / 180 points each way), however small or large the page.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/file_identity.h"
#include "pagefiles/pdf_document.h"
#include "vprinter/page_image.h"

class PdfBook {
public:
    // title names what the pages were printed from, creator the program printing them.
    PdfBook(std::string title, std::string creator) : title_(std::move(title)), creator_(std::move(creator)) {}

    // Adds the page; returns "" or the reason it could not be added.
    [[nodiscard]] std::string add_page(PageImage& page);
    // Writes the whole document to path, never over the file keep; "" or the reason.
    [[nodiscard]] std::string save(const std::string& path, const FileIdentity& keep = {});
    int pages() const { return pages_; }

private:
    // Starts the document the first time; "" or why it could not be.
    [[nodiscard]] std::string start();

    std::string title_;
    std::string creator_;
    bool started_ = false;
    PdfDocument document_;
    std::vector<std::uint8_t> row_;  // the row being drawn, for every page
    int pages_ = 0;
};
