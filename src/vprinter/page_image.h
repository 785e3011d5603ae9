// One printed page of the virtual printer, kept as the bit-image strips printed on it
// rather than as a bitmap: memory follows the data received, not the paper's size,
// and a page is drawn one dot row at a time when it is written out.
#pragma once

#include <cstdint>
#include <vector>

// Pages never grow past this many dots either way (about 9 m at 180 dpi); dots beyond
// are dropped and the page says so.
constexpr std::int64_t kMaxPageDots = 65536;

class PageImage {
public:
    // Starts an empty page, keeping the storage of the one before.
    void clear();
    // A 24-pin image of columns at (x, y): three bytes a column, the top pin the high
    // bit of the first byte. Columns are added one at a time as their bytes arrive.
    void begin_strip(std::int64_t x, std::int64_t y);
    void add_column(const std::uint8_t bytes[3]);
    // The paper has been moved down to row y (the page is at least that tall).
    void advance_to(std::int64_t y);
    void set_min_width(std::int64_t width) { min_width_ = width; }

    int width() const;
    int height() const;
    bool clipped() const { return right_ > kMaxPageDots || bottom_ > kMaxPageDots; }

    // Draws the page top to bottom, one dot row per call. Strips arrive in print order
    // and the paper only moves down, so their rows ascend and one pass draws them all.
    // The page must not change while its rows are drawn.
    class Rows {
    public:
        explicit Rows(PageImage& page);
        // Draws the next dot row into out, (width + 7) / 8 bytes, most significant bit
        // leftmost, 1 = black. Called at most height() times.
        void draw_next(std::uint8_t* out);

    private:
        PageImage& page_;
        int y_ = 0;
    };
    Rows rows() { return Rows(*this); }

private:
    struct Strip {
        std::int64_t x;
        std::int64_t y;
        std::size_t first;    // index of its first column in columns_
        std::size_t columns;  // how many
    };
    std::vector<Strip> strips_;
    std::vector<std::uint8_t> columns_;  // three bytes a column, strips in print order
    std::vector<std::size_t> active_;    // strips that cover the row being drawn
    std::size_t next_strip_ = 0;         // the first strip not yet reached by the rows
    std::int64_t right_ = 0;   // one past the right-most column printed
    std::int64_t bottom_ = 0;  // one past the lowest row reached
    std::int64_t min_width_ = 0;
};
