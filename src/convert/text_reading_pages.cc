/*
 * Reads the text of pages in the background while they pass from the decoder to the writer in
 * order. take_page() queues a copy of each page with the future of its reading, and write_first()
 * takes the front one, rebuilding its rows in replay_ because the decoder has moved on by then.
 * The words in layer_ and the entry in texts_ are in place before the writer takes the page, since
 * it may look at them during that call. Without finish_pages() the pages still queued would not be
 * written.
 */
#include "convert/text_reading_pages.h"

#include <cstring>

TextReadingPages::TextReadingPages(DocumentWriter& writer, PageReaders& readers, PdfTextLayer* layer, Reporter report)
    : writer_(writer), readers_(readers), layer_(layer), report_(std::move(report)) {}

// Rows are packed one bit to a dot, so 1728 dots take 216 bytes and 1729 take 217. Whether the
// decoder failed is asked once the rows are drawn, so the image is good only when failure is
// empty.
std::shared_ptr<PageImage> TextReadingPages::copy_of(const PageFacts& facts, PageRaster& raster, std::string& failure) {
    auto image = std::make_shared<PageImage>();
    image->number = facts.number;
    image->width = facts.width;
    image->height = static_cast<int>(facts.lines);
    image->xdpi = facts.xdpi;
    image->ydpi = facts.ydpi;
    const std::size_t stride = (static_cast<std::size_t>(facts.width) + 7) / 8;
    image->bits.resize(stride * static_cast<std::size_t>(image->height));
    PageRaster::Rows rows = raster.rows();
    for (int y = 0; y < image->height; ++y) {
        std::memcpy(image->bits.data() + static_cast<std::size_t>(y) * stride, rows.next_row(), stride);
    }
    failure = rows.failure();
    return image;
}

std::string TextReadingPages::take_page(const PageFacts& facts, PageRaster& raster) {
    if (!writer_.wants(facts.number)) return writer_.take_page(facts, raster);
    // At 200 dpi the limit is 20000 dots: a page that wide is still read, one of 20001 is not. A
    // page without rows or columns goes this way too, but unreported.
    const bool too_large = facts.lines > static_cast<long long>(kLargestReadInches) * facts.ydpi ||
                           facts.width > kLargestReadInches * facts.xdpi || facts.lines < 1 || facts.width < 1;
    if (too_large) {
        // Earlier pages may still be queued; they go first, or this one would overtake them.
        std::string failed = write_all();
        if (!failed.empty()) return failed;
        if (facts.lines >= 1 && facts.width >= 1 && report_) {
            report_("page " + std::to_string(facts.number) + ": larger than " + std::to_string(kLargestReadInches) +
                    " inches, kept without its text read");
        }
        if (layer_ != nullptr) layer_->set_words({});
        texts_.push_back(PageText{facts.number, ""});
        return writer_.take_page(facts, raster);
    }
    std::string failure;
    std::shared_ptr<const PageImage> image = copy_of(facts, raster, failure);
    if (!failure.empty()) return failure;
    waiting_.push_back(Waiting{facts, image, readers_.read(image)});
    // With 4 threads, a fifth page makes the loop wait for the first; after that it goes on only
    // while the front page is already read. A later page that is ready stays behind an unread
    // front one.
    while (!waiting_.empty() &&
           (static_cast<int>(waiting_.size()) > readers_.threads() ||
            waiting_.front().reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
        std::string failed = write_first();
        if (!failed.empty()) return failed;
    }
    return "";
}

std::string TextReadingPages::finish_pages() { return write_all(); }

std::string TextReadingPages::write_all() {
    while (!waiting_.empty()) {
        std::string failed = write_first();
        if (!failed.empty()) return failed;
    }
    return "";
}

// The first waiting page, once read, to the writer with its words.
std::string TextReadingPages::write_first() {
    Waiting page = std::move(waiting_.front());
    waiting_.pop_front();
    PageReading reading = page.reading.get();
    const std::string number = "page " + std::to_string(page.facts.number);
    if (!reading.failure.empty()) {
        if (report_) report_(number + ": text not read: " + reading.failure + "; kept as it is");
    } else if (reading.words.empty()) {
        if (report_) report_(number + ": no text found on it");
    }
    const PageImage& image = *page.image;
    const std::size_t stride = (static_cast<std::size_t>(image.width) + 7) / 8;
    replay_.start_page(image.width);
    for (int y = 0; y < image.height; ++y) {
        std::string failed = replay_.add_row(image.bits.data() + static_cast<std::size_t>(y) * stride, image.width);
        if (!failed.empty()) return failed;
    }
    replay_.set_width(image.width);
    if (layer_ != nullptr) layer_->set_words(std::move(reading.words));
    texts_.push_back(PageText{page.facts.number, std::move(reading.text)});
    std::string failed = writer_.take_page(page.facts, replay_);
    // Cleared even when the writer failed, so that no other page gets these words.
    if (layer_ != nullptr) layer_->set_words({});
    return failed;
}
