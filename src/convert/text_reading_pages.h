// Pages on their way to a document writer, their text read first: each page wanted is
// copied and read on the readers' threads while the next pages are decoded, and goes to
// the writer, in order, once its text is known, with the words laid over it in a PDF.
// At most as many pages wait as there are threads, plus one, so memory stays bounded.
//
// Reading never fails a document: a page that cannot be read, or that shows no text,
// goes to the writer as it is and is reported. A page larger than kLargestReadInches
// either way is not read (it is reported) and goes to the writer straight from the
// decoder, as every page does without reading.
#pragma once

#include <deque>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "convert/document_writer.h"
#include "convert/page_readers.h"
#include "convert/page_raster.h"
#include "pagefiles/pdf_text_layer.h"

// A page's text, as read.
struct PageText {
    int page = 0;
    std::string text;
};

class TextReadingPages : public PageConsumer {
public:
    static constexpr int kLargestReadInches = 100;

    // layer: where the PDF writer takes each page's words from (nullptr for others).
    TextReadingPages(DocumentWriter& writer, PageReaders& readers, PdfTextLayer* layer, Reporter report);

    bool wants(int page_number) const override { return writer_.wants(page_number); }
    [[nodiscard]] std::string take_page(const PageFacts& facts, PageRaster& raster) override;
    // After the last page: hands the pages still being read to the writer; "" or why the
    // writer could not take one.
    [[nodiscard]] std::string finish_pages();
    // Every page given to the writer, in order, with its text ("" for one not read); the
    // page the writer is taking is the last.
    const std::vector<PageText>& texts() const { return texts_; }

private:
    struct Waiting {
        PageFacts facts;
        std::shared_ptr<const PageImage> image;
        std::future<PageReading> reading;
    };
    [[nodiscard]] std::string write_first();
    [[nodiscard]] std::string write_all();
    std::shared_ptr<PageImage> copy_of(const PageFacts& facts, PageRaster& raster, std::string& failure);

    DocumentWriter& writer_;
    PageReaders& readers_;
    PdfTextLayer* layer_;
    Reporter report_;
    std::deque<Waiting> waiting_;
    PageRaster replay_;  // a read page's rows again, for the writer
    std::vector<PageText> texts_;
};
