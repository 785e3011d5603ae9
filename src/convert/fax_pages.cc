#include "convert/fax_pages.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <cstring>

#include "common/print_job.h"
#include "decode/bit_text.h"
#include "decode/run_decoder.h"
#include "driver/fax_header.h"

namespace {

constexpr int kLineBytes = kMaxLineDots / 8;

// Sets dots from .. to-1 of a row, the leftmost dot the first byte's high bit.
inline void set_dots(std::uint8_t* row, int from, int to) {
    const int first = from >> 3, last = (to - 1) >> 3;
    const auto head = static_cast<std::uint8_t>(0xFF >> (from & 7));
    const auto tail = static_cast<std::uint8_t>(0xFF << (7 - ((to - 1) & 7)));
    if (first == last) {
        row[first] |= head & tail;
        return;
    }
    row[first] |= head;
    for (int b = first + 1; b < last; ++b) row[b] = 0xFF;
    row[last] |= tail;
}

std::string line_range(long long first, long long count) {
    return count == 1 ? "line " + std::to_string(first)
                      : "lines " + std::to_string(first) + "-" + std::to_string(first + count - 1);
}

// The decoder's destination: lines into the page raster, pages to the consumer.
class RasterSink {
public:
    static constexpr bool kRescues = true;
    bool skipping_to_eol = false;

    RasterSink(int header_width, int ydpi, PageConsumer& consumer, const Reporter& report)
        : consumer_(consumer), report_(report) {
        facts_.header_width = header_width;
        facts_.ydpi = ydpi;
    }

    void put_run(std::int16_t color, std::int16_t run) {
        eols_ = 0;
        line_open_ = true;
        const int end = x_ + run;
        if (end > kMaxLineDots) {
            overlong_ = true;
            x_ = kMaxLineDots;
            return;
        }
        if (color == 1 && run > 0) set_dots(line_, x_, end);
        x_ = end;
    }
    void end_of_line() {
        ++eols_;
        if (line_open_) commit_line();
    }
    std::int16_t eols_since_run() const { return static_cast<std::int16_t>(eols_ < 3 ? eols_ : 3); }
    void end_of_page() { finish_page(true); }
    void code_error(const char*) {
        line_open_ = true;
        damaged_ = true;
    }

    // The data has ended; cut_in_code says that what was pending began a code.
    void finish(bool cut_in_code) {
        if (cut_in_code || line_open_) {
            if (cut_in_code) cut_ = true;
            commit_line();
        }
        finish_page(false);
    }

    const std::string& failure() const { return failure_; }
    int pages() const { return pages_; }
    long long damaged_lines() const { return damaged_total_; }

private:
    void start_page() {
        facts_.number = ++pages_;
        facts_.width = facts_.header_width;
        facts_.lines = 0;
        facts_.damaged_lines = 0;
        facts_.longest_damage = 0;
        keep_rows_ = consumer_.wants(facts_.number);
        raster_.start_page(facts_.header_width);
        previous_width_ = 0;
    }

    // The line just ended goes onto the page, repaired when damaged; the line buffer is
    // cleared for the next.
    void commit_line() {
        if (facts_.lines == 0) start_page();
        ++facts_.lines;
        const bool damaged = damaged_ || overlong_ || cut_;
        const std::uint8_t* row = line_;
        int width = x_;
        if (damaged) {
            note_damage();
            row = previous_;  // the line above, or white at the top of the page
            width = previous_width_;
        } else {
            report_damage_run();
            if (width > facts_.width) facts_.width = width;
        }
        if (keep_rows_ && failure_.empty()) {
            failure_ = raster_.add_row(row, width);
            if (!damaged) {
                std::memcpy(previous_, line_, static_cast<std::size_t>(width + 7) / 8);
                std::memset(previous_ + (width + 7) / 8, 0, static_cast<std::size_t>(kLineBytes - (width + 7) / 8));
                previous_width_ = width;
            }
        }
        std::memset(line_, 0, static_cast<std::size_t>((x_ + 7) / 8));
        x_ = 0;
        line_open_ = false;
        damaged_ = false;
        overlong_ = false;
    }

    void note_damage() {
        if (damage_count_ == 0) {
            damage_first_ = facts_.lines;
            damage_reason_ = cut_        ? "the data ends inside it"
                             : overlong_ ? "its runs reach past " + std::to_string(kMaxLineDots) + " dots"
                                         : "bad code data";
        }
        ++damage_count_;
        ++facts_.damaged_lines;
        ++damaged_total_;
    }

    // Says once what a run of damaged lines was and how it was mended.
    void report_damage_run() {
        if (damage_count_ == 0) return;
        const bool at_top = damage_first_ == 1;
        std::string mended = at_top ? (damage_count_ == 1 ? "repaired as a white line" : "repaired as white lines")
                             : damage_count_ == 1 ? "repaired as a copy of the line above"
                                                  : "repaired as copies of the line above";
        report_("page " + std::to_string(facts_.number) + ", " + line_range(damage_first_, damage_count_) + ": " +
                damage_reason_ + "; " + mended);
        facts_.longest_damage = std::max(facts_.longest_damage, damage_count_);
        damage_count_ = 0;
    }

    void finish_page(bool by_page_end) {
        report_damage_run();
        if (facts_.lines == 0) return;  // EOLs with no line between them make no page
        facts_.ended_by_page_end = by_page_end;
        if (facts_.width > facts_.header_width) {
            report_("page " + std::to_string(facts_.number) + ": lines up to " + std::to_string(facts_.width) +
                    " dots, wider than the header's " + std::to_string(facts_.header_width) + "; the page is " +
                    std::to_string(facts_.width) + " dots wide");
        }
        if (!by_page_end) {
            report_("page " + std::to_string(facts_.number) + ": the data ends without a page end, after " +
                    std::to_string(facts_.lines) + (facts_.lines == 1 ? " line" : " lines"));
        }
        if (failure_.empty()) failure_ = consumer_.take_page(facts_, raster_);
        facts_.lines = 0;
    }

    PageConsumer& consumer_;
    const Reporter& report_;
    PageRaster raster_;
    PageFacts facts_;
    bool keep_rows_ = true;
    int pages_ = 0;
    long long damaged_total_ = 0;
    std::string failure_;

    alignas(8) std::uint8_t line_[kLineBytes + 8] = {};
    alignas(8) std::uint8_t previous_[kLineBytes + 8] = {};
    int previous_width_ = 0;
    int x_ = 0;
    int eols_ = 0;
    bool line_open_ = false;
    bool damaged_ = false;
    bool overlong_ = false;
    bool cut_ = false;
    long long damage_first_ = 0;
    long long damage_count_ = 0;
    std::string damage_reason_;
};

}  // namespace

DocumentResult read_fax_pages(std::FILE* file, PageConsumer& consumer, const Reporter& report) {
    DocumentResult result;
    FaxHeader header{};
    errno = 0;
    if (std::fread(header.data(), 1, header.size(), file) < header.size() || !has_magic(header)) {
        result.failure = std::ferror(file) != 0 ? std::string("read error: ") + std::strerror(errno != 0 ? errno : EIO)
                                                : "not a fax data file (no \"VL\" header)";
        return result;
    }
    reset_job();
    job.fine = fine_of(header);
    auto sink = std::make_unique<RasterSink>(width_of(header), job.fine != 0 ? 196 : 98, consumer, report);
    std::size_t got = 0;
    do {
        int error = 0;
        got = append_next_block(file, error);
        if (error != 0) {
            result.failure = std::string("read error: ") + std::strerror(error);
            return result;
        }
        run_decoder::decode_pending(*sink);
    } while (got == kBlockBytes && sink->failure().empty());
    if (sink->failure().empty()) {
        // What is left pending is at most 12 characters that match no code yet; a '1'
        // among them is the start of a code the data cuts off.
        sink->finish(std::memchr(bit_text.data(), '1', static_cast<std::size_t>(job.bit_count)) != nullptr);
    }
    result.failure = sink->failure();
    result.pages = sink->pages();
    result.damaged_lines = sink->damaged_lines();
    return result;
}
