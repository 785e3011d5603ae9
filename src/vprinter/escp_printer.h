// A virtual 24-pin ESC/P printer at 180 x 180 dpi. It takes a printer byte stream one
// byte at a time and hands each finished page to a sink, drawn dot for dot.
//
// Understood: ESC @ (initialise), ESC 3 n (line spacing n/180 inch), ESC $ nL nH
// (absolute position in 1/60 inch), ESC * 39 nL nH and 3 bytes a column (24-pin image
// at 180 dpi, top pin the first byte's high bit), CR, LF (next line, left margin) and
// FF (page out). Anything else is reported with its offset and skipped, as a printer
// would; in strict mode the first report stops the printer.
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

    // Every page is at least this wide (a paper width in dots).
    void set_paper_width(std::int64_t dots) { page_.set_min_width(dots); }

    void feed(std::uint8_t byte);
    // End of the stream: the last page goes out if anything was printed or fed since
    // the last FF. Returns false when the stream ended inside a command (reported).
    bool finish();

    bool stopped() const { return stopped_; }
    int pages_out() const { return pages_out_; }

private:
    enum class State { Text, Escape, Args, ImageData };

    void text(std::uint8_t byte);
    void escape(std::uint8_t command);
    void command_complete();
    void image_byte(std::uint8_t byte);
    void page_out();
    void report(const std::string& what);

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
