// One page at the fax's own resolution, kept as rows of bits (the leftmost dot in the
// first byte's high bit, 1 for black), as wide as its widest row and at least the width
// its header gives, until set_width() gives it its own. Rows are kept in memory up to a budget; the rest of a page longer
// than that (a file without page ends is one page, whatever its length) goes to an
// unnamed temporary file, so memory stays flat whatever the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pagefiles/row_files.h"

class PageRaster {
public:
    // Rows in memory at most this many bytes; a wider page holds fewer rows.
    static constexpr std::size_t kMemoryBudget = 8u << 20;
    // Rows read back from the temporary file at most this many bytes at a time.
    static constexpr std::size_t kReadBudget = 1u << 20;

    PageRaster() = default;
    ~PageRaster();
    PageRaster(const PageRaster&) = delete;
    PageRaster& operator=(const PageRaster&) = delete;

    // Starts an empty page at least least_width dots wide; the storage stays.
    void start_page(int least_width);
    // Appends a row of row_width dots (its bits past that are 0). A wider row than any
    // before widens the page. "" or why it could not be kept (the temporary file).
    [[nodiscard]] std::string add_row(const std::uint8_t* row, int row_width);
    // The same for a row held as whole 64-bit words whose bytes are the row's bytes; false
    // with the reason in failure when it cannot be kept. Said without a string for every
    // row: the decoder adds one per line.
    bool add_row_of_words(const std::uint64_t* row, int row_width, std::string& failure);

    // Fixes the page's width once its rows are in: rows wider are cut to it when read
    // (narrower ones are white past their end already).
    void set_width(int width);

    int width() const { return width_; }
    long long height() const { return height_; }

    // The page's rows from the top, each (width + 7) / 8 bytes and readable 8 bytes past
    // that, one per call; they may be read once. "" or why the temporary file could not be read, after the fact.
    class Rows : public RowSource {
    public:
        explicit Rows(PageRaster& page);
        const std::uint8_t* next_row() override;
        const std::string& failure() const { return failure_; }

    private:
        // Clears row's dots past the page's width, when some row reaches past it.
        std::uint8_t* cut_to_width(std::uint8_t* row) const;

        PageRaster& page_;
        std::size_t chunk_ = 0;      // the spilled chunk being read
        long long in_chunk_ = 0;     // rows of it read so far
        long long buffer_first_ = 0; // the chunk's rows in the read buffer: from this one
        long long buffered_ = 0;     // this many
        long long in_memory_ = 0;    // rows read from memory
        std::vector<std::uint8_t> row_;
        std::string failure_;
    };
    Rows rows() { return Rows(*this); }

private:
    struct Chunk {  // rows written to the temporary file
        long long offset;
        long long rows;
        std::size_t stride;
    };
    static std::size_t stride_for(int width) { return (static_cast<std::size_t>(width) + 63) / 64 * 8; }
    void widen(int width);
    [[nodiscard]] std::string spill();
    // Room for one more row, widened to row_width; "" or why the rows could not be kept.
    [[nodiscard]] bool make_room_for_row(int row_width, std::uint8_t*& row, std::string& failure);

    int width_ = 0;
    int widest_ = 0;    // the widest row's width
    bool cut_ = false;  // some row is wider than width_
    std::size_t stride_ = 0;
    long long height_ = 0;
    // Rows in memory, stride_ bytes each: the whole budget, allocated once and never
    // cleared (every row is written whole), so a short page touches only its own bytes.
    std::unique_ptr<std::uint8_t[]> memory_;
    long long memory_rows_ = 0;
    std::vector<Chunk> chunks_;
    std::unique_ptr<std::uint8_t[]> read_buffer_;  // kReadBudget bytes, allocated once
    int spill_fd_ = -1;
    long long spilled_bytes_ = 0;
};
