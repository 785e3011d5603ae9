/*
 * Decodes the printer stream with a state machine fed one byte at a time. Text bytes move the
 * print position or open a command with ESC; the command byte sets how many argument bytes to
 * collect, and the completed command either acts at once or switches to image data until its byte
 * count runs out. Image columns and paper movement go into one PageImage, which is handed to the
 * sink when a sheet fills, on a form feed, or from finish, and is then reused. finish has to be
 * called after the last byte, or the last page and the tally of skipped bytes are lost.
 */
#include "vprinter/escp_printer.h"

#include <cstdio>
#include <utility>

namespace {

constexpr std::uint8_t ESC = 0x1B;
// 30/180 inch is 1/6 inch. spacing_ starts at the same number in the header, so that ESC @
// restores the state at power on; change both together.
constexpr std::int64_t kDefaultSpacing = 30;

// Bytes a column in each ESC * mode; 0 for modes this printer does not know.
int bytes_per_column(int mode) {
    // One byte drives 8 pins and three bytes drive 24.
    switch (mode) {
        case 0: case 1: case 2: case 3: case 4: case 6: return 1;
        case 32: case 33: case 38: case 39: case 40: return 3;
        default: return 0;
    }
}

std::string hex_byte(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

}  // namespace

EscpPrinter::EscpPrinter(PageSink sink, Reporter report, bool strict)
    : sink_(std::move(sink)), report_(std::move(report)), strict_(strict) {
    page_.clear();
}

void EscpPrinter::report(const std::string& what) {
    report_("offset " + std::to_string(offset_) + ": " + what);
    if (strict_) {
        stopped_ = true;
    }
}

void EscpPrinter::not_understood(std::uint64_t at, int bytes, const std::string& what) {
    skipped_ += static_cast<std::uint64_t>(bytes);
    if (strict_) {
        report_("offset " + std::to_string(at) + ": " + what);
        stopped_ = true;
        return;
    }
    constexpr std::uint64_t kListed = 5;
    // Later events are only counted: after 7 of them the report lists five offsets "and 2 more".
    // report_skipped repeats this 5 as a plain number.
    if (skip_events_++ < kListed) {
        first_skips_ += (first_skips_.empty() ? "" : ", ") + std::to_string(at);
    }
}

void EscpPrinter::report_skipped() {
    if (skipped_ == 0 || strict_) return;  // strict mode has said it already
    std::string what = std::to_string(skipped_) + (skipped_ == 1 ? " byte" : " bytes") + " not understood and skipped, at offset" +
                       (skip_events_ == 1 ? " " : "s ") + first_skips_;
    if (skip_events_ > 5) what += " and " + std::to_string(skip_events_ - 5) + " more";
    report_(what);
}

void EscpPrinter::feed(std::uint8_t byte) {
    if (stopped_) {
        return;
    }
    switch (state_) {
        case State::Text: text(byte); break;
        case State::Escape: escape(byte); break;
        case State::Args:
            args_[args_got_++] = byte;
            if (args_got_ == args_wanted_) {
                command_complete();
            }
            break;
        case State::ImageData: image_byte(byte); break;
    }
    // Counted only after the byte is handled, so that offset_ names the current byte in reports
    // and when command_offset_ is taken.
    ++offset_;
}

void EscpPrinter::text(std::uint8_t byte) {
    switch (byte) {
        case ESC:
            state_ = State::Escape;
            command_offset_ = offset_;
            break;
        case 0x0D: x_ = 0; break;
        case 0x0A:
            x_ = 0;
            advance_paper(spacing_);
            break;
        case 0x0C: page_out(); break;
        default: not_understood(offset_, 1, "byte " + hex_byte(byte) + " not understood"); break;
    }
}

void EscpPrinter::escape(std::uint8_t command) {
    command_ = command;
    args_got_ = 0;
    switch (command) {
        case '@':
            spacing_ = kDefaultSpacing;
            x_ = 0;
            state_ = State::Text;
            return;
        case '3': args_wanted_ = 1; break;
        case 'J': args_wanted_ = 1; break;
        case '$': args_wanted_ = 2; break;
        case '*': args_wanted_ = 3; break;
        default:
            not_understood(command_offset_, 2, "ESC " + hex_byte(command) + " not understood");
            state_ = State::Text;
            return;
    }
    state_ = State::Args;
}

void EscpPrinter::command_complete() {
    // Set first so that every early return below leaves the printer ready for the next command;
    // only an image with data to come changes it again.
    state_ = State::Text;
    if (command_ == '3') {
        spacing_ = args_[0];
    } else if (command_ == 'J') {
        advance_paper(args_[0]);  // n/180 inch, the print head staying where it is
    } else if (command_ == '$') {
        // Low byte first, three dots to each 1/60 inch: arguments 60 and 0 give 180 dots, one
        // inch.
        x_ = std::int64_t{args_[0] | args_[1] << 8} * 3;  // 1/60 inch
    } else if (command_ == '*') {
        int mode = args_[0];
        std::int64_t columns = args_[1] | args_[2] << 8;
        int column_bytes = bytes_per_column(mode);
        if (column_bytes == 0) {
            // The five bytes are ESC, *, the mode and the two count bytes. Without a known column
            // size the data's length is unknown too, so what follows is read as text.
            not_understood(command_offset_, 5, "bit-image mode " + std::to_string(mode) + " not understood");
            return;
        }
        image_drawn_ = mode == 39;
        if (!image_drawn_ && !mode_reported_[mode]) {
            mode_reported_[mode] = true;
            report("bit-image mode " + std::to_string(mode) + " skipped (only 39 is drawn)");
            if (stopped_) return;
        }
        image_left_ = columns * column_bytes;
        column_got_ = 0;
        // An image of no columns stays in Text: image_byte counts down before it tests for 0, so
        // starting at 0 it would go negative and never end. For mode 39, counts 104 and 1 mean 360
        // columns, or 1080 bytes.
        if (image_left_ > 0) {
            if (image_drawn_) page_.begin_strip(x_, y_);
            state_ = State::ImageData;
        }
    }
}

void EscpPrinter::image_byte(std::uint8_t byte) {
    --image_left_;
    if (image_drawn_) {
        column_[column_got_++] = byte;
        if (column_got_ == 3) {
            page_.add_column(column_);
            column_got_ = 0;
            ++x_;
            page_used_ = true;
        }
    }
    if (image_left_ == 0) {
        state_ = State::Text;
    }
}

void EscpPrinter::advance_paper(std::int64_t dots) {
    // From row 17990, a feed of 30 reaches 18020: one sheet goes out and y_ becomes 20 on the
    // next.
    y_ += dots;
    page_.advance_to(y_);
    page_used_ = true;
    while (y_ >= kSheetLength) sheet_out();
}

// The sheet is full: out it goes, and the paper runs on onto the next one.
void EscpPrinter::sheet_out() {
    // The sink must see the sheet before continue_on_next_sheet discards the strips that lie
    // wholly on it.
    sink_(++pages_out_, page_);
    page_.continue_on_next_sheet(kSheetLength);
    y_ -= kSheetLength;
}

void EscpPrinter::page_out() {
    while (page_.bottom() > kSheetLength) sheet_out();
    sink_(++pages_out_, page_);
    page_.clear();
    page_used_ = false;
    x_ = 0;
    y_ = 0;
}

bool EscpPrinter::finish() {
    // Taken before page_out and the reports. This one calls report_ directly, so a stream cut
    // short is reported without setting stopped_.
    bool complete = state_ == State::Text;
    if (!complete && !stopped_) {
        std::string what = state_ == State::ImageData
                               ? "bit-image data cut short: " + std::to_string(image_left_) + " bytes missing"
                               : "stream ends inside a command";
        report_("offset " + std::to_string(command_offset_) + ": " + what);
    }
    if (page_used_) {
        page_out();
    }
    report_skipped();
    return complete;
}
