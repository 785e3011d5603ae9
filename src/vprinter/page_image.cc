/*
 * Stores a sheet as strips that index into one shared byte vector, and turns them into dot rows on
 * demand. begin_strip opens a strip and add_column appends to the last one, so a strip must be
 * open before columns arrive. Rows then walks the strips once from the top, keeping its place in
 * the page's own active_ and next_strip_, so only one Rows can be in use on a page at a time.
 */
#include "vprinter/page_image.h"

#include <algorithm>
#include <cstring>

#include "common/page_geometry.h"
void PageImage::clear() {
    strips_.clear();
    columns_.clear();
    active_.clear();
    next_strip_ = 0;
    right_ = 0;
    bottom_ = 0;
    clipped_ = false;
}

void PageImage::set_widths(std::int64_t least, std::int64_t limit) {
    width_limit_ = std::clamp(limit, std::int64_t{1}, kMaxPaperWidth);
    // Must follow the limit, which is its upper bound: a least width of 3000 with a limit of 2448
    // becomes 2448.
    least_width_ = std::clamp(least, std::int64_t{1}, width_limit_);
}

void PageImage::begin_strip(std::int64_t x, std::int64_t y) {
    strips_.push_back({x, y, columns_.size(), 0, 0});
    advance_to(y + kPinRows);
}

void PageImage::add_column(const std::uint8_t bytes[3]) {
    Strip& strip = strips_.back();
    std::int64_t x = strip.x + strip.offered++;
    // Widened before the drop below, so a clipped sheet comes out at its full width limit.
    right_ = std::max(right_, x + 1);
    if (x >= width_limit_) {
        clipped_ = true;
        return;
    }
    columns_.insert(columns_.end(), bytes, bytes + 3);
    ++strip.columns;
}

void PageImage::advance_to(std::int64_t y) { bottom_ = std::max(bottom_, y); }

void PageImage::continue_on_next_sheet(std::int64_t length) {
    // Strips are in print order, so those that reach past the cut are the last ones.
    auto kept = std::find_if(strips_.begin(), strips_.end(), [&](const Strip& s) { return s.y + kPinRows > length; });
    // A byte offset into columns_, not a column count. Strips own consecutive bytes, so everything
    // before it belongs to strips that are dropped.
    std::size_t first_column = kept != strips_.end() ? kept->first : columns_.size();
    strips_.erase(strips_.begin(), kept);
    columns_.erase(columns_.begin(), columns_.begin() + static_cast<std::ptrdiff_t>(first_column));
    right_ = 0;
    for (Strip& strip : strips_) {
        // A strip at 17990 moves to -10, so its pins 10 to 23 print on rows 0 to 13 of the new
        // sheet.
        strip.y -= length;
        strip.first -= first_column;
        right_ = std::max(right_, strip.x + strip.offered);
    }
    bottom_ = std::max(bottom_ - length, std::int64_t{0});
    clipped_ = false;
    active_.clear();
    next_strip_ = 0;
}

int PageImage::width() const {
    if (right_ == 0) {
        // Nothing printed: a blank sheet of the paper (the least width if one is set).
        return static_cast<int>(least_width_ > 1 ? least_width_ : width_limit_);
    }
    return static_cast<int>(std::clamp(right_, least_width_, width_limit_));
}

int PageImage::height() const { return static_cast<int>(std::clamp(bottom_, std::int64_t{1}, kSheetLength)); }

PageImage::Rows::Rows(PageImage& page) : page_(page) {
    page_.active_.clear();
    page_.next_strip_ = 0;
}

void PageImage::Rows::draw_next(std::uint8_t* out) {
    PageImage& p = page_;
    const int y = y_++;
    std::memset(out, 0, static_cast<std::size_t>(p.width() + 7) / 8);
    while (p.next_strip_ < p.strips_.size() && p.strips_[p.next_strip_].y <= y) {
        p.active_.push_back(p.next_strip_++);
    }
    // Done before drawing, so that each strip left covers row y and its pin number below lies
    // between 0 and 23.
    std::erase_if(p.active_, [&](std::size_t i) { return p.strips_[i].y + kPinRows <= y; });
    for (std::size_t i : p.active_) {
        const Strip& strip = p.strips_[i];
        if (strip.columns == 0) {
            continue;  // an image whose data ended before its first column, or right of the paper
        }
        auto pin = static_cast<int>(y - strip.y);
        std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (pin % 8));
        // Pin 10 is bit 0x20 of the column's second byte; stepping by 3 reads the same pin in the
        // next column.
        const std::uint8_t* column = &p.columns_[strip.first + static_cast<std::size_t>(pin / 8)];
        for (std::size_t c = 0; c < strip.columns; ++c, column += 3) {
            std::int64_t x = strip.x + static_cast<std::int64_t>(c);
            if ((*column & bit) != 0) {
                // Or-ed in, so strips printed over each other add up. right_ lies past every
                // stored column, so x stays inside the row.
                out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
    }
}
