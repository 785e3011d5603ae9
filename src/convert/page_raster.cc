#include "convert/page_raster.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/temporary_file.h"

PageRaster::~PageRaster() {
    if (spill_fd_ >= 0) ::close(spill_fd_);
}

void PageRaster::start_page(int least_width) {
    width_ = least_width;
    widest_ = 0;
    cut_ = false;
    stride_ = stride_for(least_width);
    height_ = 0;
    memory_rows_ = 0;
    chunks_.clear();
    spilled_bytes_ = 0;
}

void PageRaster::set_width(int width) {
    cut_ = widest_ > width;
    if (width > width_) widen(width);
    width_ = width;
}

void PageRaster::widen(int width) {
    std::size_t stride = stride_for(width);
    if (stride != stride_) {
        // Rows in memory move to the new stride, the last first, so that none is overwritten
        // before it moves; what they gain on the right is white.
        for (long long r = memory_rows_ - 1; r >= 0; --r) {
            std::uint8_t* to = memory_.get() + static_cast<std::size_t>(r) * stride;
            std::memmove(to, memory_.get() + static_cast<std::size_t>(r) * stride_, stride_);
            std::memset(to + stride_, 0, stride - stride_);
        }
        stride_ = stride;
    }
    width_ = width;
}

std::string PageRaster::spill() {
    std::string failure;
    if (spill_fd_ < 0 && (spill_fd_ = make_temporary_file(failure)) < 0) return failure;
    std::size_t bytes = static_cast<std::size_t>(memory_rows_) * stride_;
    if (!write_all_at(spill_fd_, memory_.get(), bytes, spilled_bytes_)) {
        return std::string("cannot keep a long page in a temporary file: ") + std::strerror(errno != 0 ? errno : ENOSPC);
    }
    chunks_.push_back({spilled_bytes_, memory_rows_, stride_});
    spilled_bytes_ += static_cast<long long>(bytes);
    memory_rows_ = 0;
    return "";
}

bool PageRaster::make_room_for_row(int row_width, std::uint8_t*& row, std::string& failure) {
    // Room for 8 bytes past the last row, to read a word from its last byte.
    if (memory_ == nullptr) memory_.reset(new std::uint8_t[kMemoryBudget + 8]);
    // The rows kept so far go to the file first when, at the stride this row may widen
    // the page to, they and it would not fit the budget.
    const std::size_t stride = row_width > width_ ? stride_for(row_width) : stride_;
    if ((static_cast<std::size_t>(memory_rows_) + 1) * stride > kMemoryBudget && memory_rows_ > 0) {
        failure = spill();
        if (!failure.empty()) return false;
    }
    if (row_width > width_) widen(row_width);
    widest_ = std::max(widest_, row_width);
    row = memory_.get() + static_cast<std::size_t>(memory_rows_) * stride_;
    std::memset(row + stride_, 0, 8);  // what a reader of the last row may read past it
    ++memory_rows_;
    ++height_;
    return true;
}

std::string PageRaster::add_row(const std::uint8_t* row, int row_width) {
    std::uint8_t* to = nullptr;
    std::string failure;
    if (!make_room_for_row(row_width, to, failure)) return failure;
    std::size_t bytes = (static_cast<std::size_t>(row_width) + 7) / 8;
    std::memcpy(to, row, bytes);
    std::memset(to + bytes, 0, stride_ - bytes);
    return "";
}

bool PageRaster::add_row_of_words(const std::uint64_t* row, int row_width, std::string& failure) {
    std::uint8_t* to = nullptr;
    if (!make_room_for_row(row_width, to, failure)) return false;
    // The stride is whole words, and the words past the row's are white.
    const std::size_t words = (static_cast<std::size_t>(row_width) + 63) / 64;
    std::memcpy(to, row, 8 * words);
    std::memset(to + 8 * words, 0, stride_ - 8 * words);
    return true;
}

PageRaster::Rows::Rows(PageRaster& page) : page_(page), row_(page.stride_ + 8) {
    if (!page.chunks_.empty() && page.read_buffer_ == nullptr) page.read_buffer_.reset(new std::uint8_t[kReadBudget]);
}

std::uint8_t* PageRaster::Rows::cut_to_width(std::uint8_t* row) const {
    if (!page_.cut_) return row;
    const std::size_t whole = static_cast<std::size_t>(page_.width_) / 8;
    const int part = page_.width_ % 8;
    std::size_t clear_from = whole;
    if (part != 0) {
        row[whole] = static_cast<std::uint8_t>(row[whole] & (0xFF00 >> part));
        clear_from = whole + 1;
    }
    if (clear_from < page_.stride_) std::memset(row + clear_from, 0, page_.stride_ - clear_from);
    return row;
}

const std::uint8_t* PageRaster::Rows::next_row() {
    PageRaster& p = page_;
    while (chunk_ < p.chunks_.size() && in_chunk_ == p.chunks_[chunk_].rows) {
        ++chunk_;
        in_chunk_ = 0;
        buffer_first_ = buffered_ = 0;
    }
    if (chunk_ < p.chunks_.size()) {
        const Chunk& c = p.chunks_[chunk_];
        const auto stride = static_cast<long long>(c.stride);
        if (in_chunk_ >= buffer_first_ + buffered_) {  // the next rows of the chunk, as many as fit
            buffer_first_ = in_chunk_;
            buffered_ = std::min(c.rows - in_chunk_, static_cast<long long>(kReadBudget) / stride);
            const auto bytes = static_cast<std::size_t>(buffered_ * stride);
            if (!read_all_at(p.spill_fd_, p.read_buffer_.get(), bytes, c.offset + in_chunk_ * stride)) {
                if (failure_.empty()) failure_ = std::string("cannot read back a long page: ") + std::strerror(errno != 0 ? errno : EIO);
                std::memset(p.read_buffer_.get(), 0, bytes);
            }
        }
        // A row written when the page was narrower is white past its stride.
        std::memcpy(row_.data(), p.read_buffer_.get() + (in_chunk_ - buffer_first_) * stride, c.stride);
        if (c.stride < row_.size()) std::memset(row_.data() + c.stride, 0, row_.size() - c.stride);
        ++in_chunk_;
        return cut_to_width(row_.data());
    }
    if (in_memory_ >= p.memory_rows_) {  // asked for more rows than the page has
        std::fill(row_.begin(), row_.end(), 0);
        return row_.data();
    }
    return cut_to_width(p.memory_.get() + static_cast<std::size_t>(in_memory_++) * p.stride_);
}
