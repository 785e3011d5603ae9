// A virtual 24-pin ESC/P printer at 180 x 180 dpi. It takes a printer byte stream one
// byte at a time and hands each finished page to a sink, drawn dot for dot.
//
// Understood: ESC @ (initialise), ESC 3 n (line spacing n/180 inch), ESC $ nL nH
// (absolute position in 1/60 inch), ESC * 39 nL nH and 3 bytes a column (24-pin image
// at 180 dpi, top pin the first byte's high bit), ESC J n (paper on by n/180 inch), CR,
// LF (next line, left margin) and FF (page out). Anything else is skipped, as a printer would, and reported once at the
// end as a count with the first few offsets; in strict mode the first such byte is
// reported at once and stops the printer. Pages are sheets of paper (see PageImage):
// a long page continues on further sheets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vprinter/page_image.h"

class EscpPrinter {
public:
    using PageSink = std::function<void(int page_number, PageImage& page)>;
    using Reporter = std::function<void(const std::string& message)>;

    EscpPrinter(PageSink sink, Reporter report, bool strict = false);

    // The paper: every sheet exactly this many dots wide, columns right of it dropped.
    void set_paper_width(std::int64_t dots) { page_.set_widths(dots, dots); }
    // Sheets as wide as what is printed on them, but at least least dots (up to the
    // widest carriage). Without either call: as wide as printed, up to the widest carriage.
    void set_least_width(std::int64_t least) { page_.set_widths(least, kWidestCarriage); }

    void feed(std::uint8_t byte);
    // End of the stream: the last page goes out if anything was printed or fed since
    // the last FF. Returns false when the stream ended inside a command (reported).
    bool finish();

    bool stopped() const { return stopped_; }
    int pages_out() const { return pages_out_; }
    // Bytes read so far, and how many of them were skipped as not understood.
    std::uint64_t bytes_read() const { return offset_; }
    std::uint64_t bytes_skipped() const { return skipped_; }

private:
    enum class State { Text, Escape, Args, ImageData };

    void text(std::uint8_t byte);
    void escape(std::uint8_t command);
    void command_complete();
    void image_byte(std::uint8_t byte);
    void page_out();
    void sheet_out();
    // Moves the paper on by dots (1/180 inch), sending out sheets that fill.
    void advance_paper(std::int64_t dots);
    void report(const std::string& what);
    // bytes bytes at the command's start were not understood: tallied, or in strict
    // mode reported at once.
    void not_understood(std::uint64_t at, int bytes, const std::string& what);
    void report_skipped();

    PageSink sink_;
    Reporter report_;
    bool strict_;
    bool stopped_ = false;

    State state_ = State::Text;
    std::uint8_t command_ = 0;
    std::uint8_t args_[3] = {};
    int args_wanted_ = 0;
    int args_got_ = 0;
    std::uint64_t offset_ = 0;          // of the byte being read
    std::uint64_t command_offset_ = 0;  // of the ESC that began the command
    std::uint64_t skipped_ = 0;         // bytes not understood
    std::uint64_t skip_events_ = 0;
    std::string first_skips_;           // the offsets of the first few, for the report
    bool mode_reported_[256] = {};      // other bit-image modes are reported once each

    std::int64_t image_left_ = 0;   // data bytes still to come
    bool image_drawn_ = false;      // mode 39 is drawn; other modes are skipped
    std::uint8_t column_[3] = {};
    int column_got_ = 0;

    std::int64_t x_ = 0;
    std::int64_t y_ = 0;
    std::int64_t spacing_ = 30;  // 1/6 inch, the printer's default
    bool page_used_ = false;
    int pages_out_ = 0;
    PageImage page_;
};
