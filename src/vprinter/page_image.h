// One sheet of paper of the virtual printer, kept as the bit-image strips printed on it
// rather than as a bitmap, and drawn one dot row at a time when it is written out.
//
// A sheet has a width, as paper does: columns right of it are dropped as a printer drops
// them and are never stored, so memory follows the data that lands on the paper. It is
// as wide as what was printed on it (dropped columns included), but at least its least
// width and at most its width limit; a sheet with nothing printed on it is as wide as
// its least width, or its width limit when it has none. A sheet is at most kSheetLength rows long; the paper runs on past that onto the
// next sheet, as fanfold paper does, so no coordinate a stream names can make a sheet
// larger.
#pragma once

#include <cstdint>
#include <vector>

// The widest carriage of 24-pin printers: 13.6 inches at 180 dpi.
constexpr std::int64_t kWidestCarriage = 2448;
// 100 inches, far longer than any cut sheet or fanfold form.
constexpr std::int64_t kSheetLength = 18000;
// The largest --paper-width escp2png takes.
constexpr std::int64_t kMaxPaperWidth = 65536;

class PageImage {
public:
    // Starts an empty sheet, keeping the storage and the width settings of the one before.
    void clear();
    // The sheet's least width and its width limit, in dots (1 <= least <= limit).
    void set_widths(std::int64_t least, std::int64_t limit);
    // A 24-pin image of columns at (x, y): three bytes a column, the top pin the high
    // bit of the first byte. Columns are added one at a time as their bytes arrive;
    // those at or right of the width limit are counted and dropped.
    void begin_strip(std::int64_t x, std::int64_t y);
    void add_column(const std::uint8_t bytes[3]);
    // The paper has been moved down to row y (the sheet is at least that tall).
    void advance_to(std::int64_t y);
    // One past the lowest row the paper or a strip has reached, which may lie past the
    // sheet's length until the paper moves on.
    std::int64_t bottom() const { return bottom_; }
    // The paper moves on by length rows onto a new sheet: strips that reach past the
    // cut go on the new sheet, shifted up.
    void continue_on_next_sheet(std::int64_t length);

    int width() const;
    int height() const;
    // Whether columns were dropped because they lay right of the width limit.
    bool clipped() const { return clipped_; }

    // Draws the sheet top to bottom, one dot row per call. Strips arrive in print order
    // and the paper only moves down, so their rows ascend and one pass draws them all.
    // The sheet must not change while its rows are drawn.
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
        std::int64_t y;       // negative for the lower part of a strip cut by a sheet's end
        std::size_t first;    // index of its first column in columns_
        std::size_t columns;  // how many are stored (those left of the width limit)
        std::int64_t offered; // how many arrived
    };
    std::vector<Strip> strips_;
    std::vector<std::uint8_t> columns_;  // three bytes a column, strips in print order
    std::vector<std::size_t> active_;    // strips that cover the row being drawn
    std::size_t next_strip_ = 0;         // the first strip not yet reached by the rows
    std::int64_t right_ = 0;             // one past the right-most column printed, dropped ones too
    std::int64_t bottom_ = 0;            // one past the lowest row reached
    std::int64_t least_width_ = 1;
    std::int64_t width_limit_ = kWidestCarriage;
    bool clipped_ = false;
};
