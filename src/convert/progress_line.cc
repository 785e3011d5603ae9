/*
 * Keeps running counts and shows them on one terminal line that it overwrites. Each event updates
 * its count or name first and then calls draw, which skips a redraw too soon after the last;
 * nothing is lost, as the next drawing uses the totals. clear erases the line and leaves the
 * counts alone.
 */
#include "convert/progress_line.h"

#include <unistd.h>

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr std::size_t kLongestName = 40;

// The tail of a long name: its end tells files of a drawer apart.
std::string shortened(const std::string& name) {
    return name.size() <= kLongestName ? name : "..." + name.substr(name.size() - (kLongestName - 3));
}

}  // namespace

// Setting drawn_ one interval before the start lets the first event draw at once; it reads start_,
// which is declared, and so initialised, before it.
ProgressLine::ProgressLine(std::FILE* err, bool enabled, long long files, long long bytes)
    : err_(err), on_(enabled && ::isatty(::fileno(err)) == 1), files_(files), bytes_(bytes),
      start_(std::chrono::steady_clock::now()), drawn_(start_ - kRedrawEvery) {}

void ProgressLine::file_started(const std::string& name) {
    at_hand_ = name;
    draw(false);
}

void ProgressLine::page_done(long long pages) {
    pages_done_ += pages;
    draw(false);
}

void ProgressLine::file_done(long long bytes) {
    ++files_done_;
    bytes_done_ += bytes;
    // The last file is drawn even within the interval, so the line ends on the full counts.
    draw(files_done_ == files_);
}

void ProgressLine::clear() {
    if (!showing_) return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    showing_ = false;
}

// "3:05 left" once a part of the input is done; "" before.
std::string ProgressLine::time_left() const {
    if (bytes_done_ <= 0 || bytes_done_ >= bytes_) return "";
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Assumes the rest goes at the average speed so far: 100 of 400 bytes in 20 seconds leaves 20
    // * 300 / 100 = 60, shown as ", 1:00 left".
    const auto left = static_cast<long long>(elapsed * static_cast<double>(bytes_ - bytes_done_) / static_cast<double>(bytes_done_));
    char text[48];
    if (left >= 3600) std::snprintf(text, sizeof text, ", %lld:%02lld:%02lld left", left / 3600, left / 60 % 60, left % 60);
    else std::snprintf(text, sizeof text, ", %lld:%02lld left", left / 60, left % 60);
    return text;
}

void ProgressLine::draw(bool now) {
    if (!on_) return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - drawn_ < kRedrawEvery) return;
    drawn_ = time;
    std::fprintf(err_, "\r\033[Kpixconv: %lld/%lld files, %lld %s%s%s", files_done_, files_, pages_done_,
                 pages_done_ == 1 ? "page" : "pages", files_done_ < files_ ? (", " + shortened(at_hand_)).c_str() : "",
                 time_left().c_str());
    std::fflush(err_);
    showing_ = true;
}
