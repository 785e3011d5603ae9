/*
 * Turns a page list into ranges that decide which pages are kept, and hands a page's rows to
 * whoever writes it. An empty set of ranges selects every page, so a selection never parsed keeps
 * them all. Row doubling is settled once, at construction, so that height, resolution and the rows
 * handed out agree.
 */
#include "convert/document_writer.h"

#include <cctype>
#include <limits>

#include "common/page_geometry.h"

namespace {

// A page number of the list: digits, from 1.
bool read_number(const std::string& text, std::size_t& at, int& value) {
    std::size_t start = at;
    long long n = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - start < 9) n = n * 10 + (text[at++] - '0');
    value = static_cast<int>(n);
    // Nine digits at most keep the value within an int; a tenth stays unread and fails the number
    // here, as 0 does.
    return at > start && n >= 1 && (at == text.size() || !std::isdigit(static_cast<unsigned char>(text[at])));
}

}  // namespace

bool PageSelection::parse(const std::string& list) {
    ranges_.clear();
    std::size_t at = 0;
    while (true) {
        Range range{0, 0};
        if (!read_number(list, at, range.first)) return false;
        range.last = range.first;
        if (at < list.size() && list[at] == '-') {
            ++at;
            range.last = 0;
            // "9-" leaves last at 0, while "5-3" is refused because 3 is below 5.
            if (at < list.size() && list[at] != ',' && (!read_number(list, at, range.last) || range.last < range.first)) {
                return false;
            }
        }
        ranges_.push_back(range);
        if (at == list.size()) return true;
        // A comma must have a range after it, so "1," fails.
        if (list[at++] != ',' || at == list.size()) return false;
    }
}

bool PageSelection::contains(int page) const {
    if (ranges_.empty()) return true;
    for (const Range& r : ranges_) {
        if (page >= r.first && (r.last == 0 || page <= r.last)) return true;
    }
    return false;
}

std::string PageSelection::missing_from(int pages) const {
    std::string missing;
    for (const Range& r : ranges_) {
        // Only a range's start counts: with 5 pages, "3-9,7-" gives "7-".
        if (r.first <= pages) continue;
        if (!missing.empty()) missing += ",";
        missing += std::to_string(r.first);
        if (r.last != r.first) missing += "-" + (r.last == 0 ? std::string() : std::to_string(r.last));
    }
    return missing;
}

PageRows::PageRows(const PageFacts& facts, PageRaster& raster, bool stretch)
    : rows_(raster), twice_(stretch && facts.ydpi == kNormalLinesPerInch) {
    height_ = facts.lines * (twice_ ? 2 : 1);
    const int ydpi = twice_ ? kFineLinesPerInch : facts.ydpi;
    // The size holds an int, so the height is capped there; height_ keeps the full count.
    const long long rows = height_ < std::numeric_limits<int>::max() ? height_ : std::numeric_limits<int>::max();
    size_ = {facts.width, static_cast<int>(rows), facts.xdpi, ydpi};
}

const std::uint8_t* PageRows::next_row() {
    if (twice_ && second_) {
        // The repeat leaves rows_ where it is.
        second_ = false;
        return last_;
    }
    last_ = rows_.next_row();
    second_ = twice_;
    return last_;
}
