/*
 * Draws the test page and makes, writes and recognises the small PNG that asks for it. The
 * driver's callback writes the request to a path of this process's own and hands that path back;
 * the check on a file builds the same bytes again and compares them, so both sides rest on one
 * function and its two constants. The page itself is never held as a picture: the constructor lays
 * out text lines and ramp boxes, and each row is worked out from them in turn, top to bottom, by a
 * running row count.
 */
#include "printerapp/test_page.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/temporary_file.h"
#include "printerapp/png_in_memory.h"

namespace {

// Divides evenly into the ruler's steps: 18 dots a tenth of an inch, 90 a half. The page's third
// line of text says 180 DPI in words of its own and must change with it.
constexpr int kDpi = 180;
// Clear of the left ruler, whose longest ticks end at dot 38. The ramp keeps the same margin on
// the right.
constexpr int kLeft = 60;  // where the text and the ramp begin, in dots
// Key and text both go into the request's bytes, so a request made with other values is no longer
// recognised.
constexpr const char* kRequestKey = "pixout-printer-app";
constexpr const char* kRequestText = "test page";

// 5 x 7 dot capitals, digits and the signs the page uses; each row's dots in its low
// five bits, the leftmost in bit 4.
struct Glyph {
    // A capital, digit or sign: glyph_of looks up capitals only, so a small letter entered here
    // would never be found.
    char c;
    // From the top down. The first row of A, 0x0E, is 01110 in binary: the three middle dots.
    unsigned char rows[7];
};
// Text with a sign that is not in this table prints a blank cell in its place, so new wording on
// the page may need new glyphs here.
constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
};

const Glyph* glyph_of(char c) {
    // toupper is undefined for negative values other than EOF, which a plain char above 127 can
    // be; hence the cast to unsigned char first.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph& g : kFont)
        if (g.c == c) return &g;
    return nullptr;  // a space, or a sign the font lacks
}

// A line of text at scale dots a font dot, its top left corner at (left, top); small
// letters print as capitals.
struct TextLine {
    std::string text;
    int scale, left, top;
    int height() const { return 7 * scale; }
    // Whether the text inks dot (x, y).
    bool inks(int x, int y) const {
        // Dots left of the text must be turned away before the divisions, which round toward zero:
        // at scale 5 the dot at left - 1 would give index 0 and column 0, and so repeat the first
        // letter's edge.
        if (y < top || y >= top + height() || x < left) return false;
        const int cell = 6 * scale;  // five dots and a space
        // At scale 3 a cell is 18 dots; for x = left + 40 the index is 40 / 18 = 2, the third
        // character, and the column (40 % 18) / 3 = 1, its second.
        const std::size_t index = static_cast<std::size_t>((x - left) / cell);
        const int column = (x - left) % cell / scale;
        // The end of the text is found here, by the index, and column 5 is the gap between
        // letters.
        if (index >= text.size() || column >= 5) return false;
        const Glyph* g = glyph_of(text[index]);
        // The shift binds tighter than the &. For 0x0E column 0 gives 0x0E >> 4 = 0, no ink, and
        // column 1 gives (0x0E >> 3) & 1 = 1, ink.
        return g != nullptr && (g->rows[(y - top) / scale] >> (4 - column) & 1) != 0;
    }
};

// The cast makes the division a fractional one: 1530 dots give 8.50, where whole numbers would
// give 8.
std::string inches_text(int dots) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", dots / static_cast<double>(kDpi));
    return text;
}

// The page drawn a row at a time: each dot's grey is worked out from the layout, so the
// page costs one row of memory, whatever its size.
class TestPageRows : public PictureRows {
public:
    TestPageRows(const Carriage& carriage, int width, int height, const std::string& paper) {
        // At least one dot each way, whatever the paper. The sizes are set before the lines of
        // text, which quote them.
        width_ = std::max(width, 1);
        height_ = std::max(height, 1);
        ppi_ = kDpi;
        // Each entry is text, scale, left and top. Nothing wraps: the heading's 28 characters at
        // 30 dots a cell run from dot 60 to 900, and on a narrower page the rest is cut off, since
        // no dot beyond the width is asked for.
        lines_ = {
            {"PIXOUT-PRINTER-APP TEST PAGE", 5, kLeft, 80},
            {carriage.make_and_model, 3, kLeft, 160},
            {std::to_string(carriage.dots) + " DOTS A LINE AT 180 DPI", 3, kLeft, 200},
            {"PAPER: " + paper, 3, kLeft, 240},
            {"PRINTABLE AREA: " + inches_text(width_) + " X " + inches_text(height_) + " IN, " + std::to_string(width_) +
                 " X " + std::to_string(height_) + " DOTS",
             3, kLeft, 280},
            {"A LINE AT EVERY EDGE, TICKS EVERY 0.1 IN", 3, kLeft, 320},
            {"GREY RAMP: 0 TO 100 % INK", 3, kLeft, 380},
        };
        // A page 1440 dots wide gives (1440 - 120) / 11 = 120 dots a box. Below 131 dots the
        // quotient is 0 or less, and the minimum of 1 keeps ramp_grey from dividing by zero.
        box_width_ = std::max(1, (width_ - 2 * kLeft) / kSteps);
        // The percentages 0 to 100 under the boxes, each 4 dots in from its box's left side and 10
        // below the ramp; with boxes of 120 dots the 50 begins at 60 + 600 + 4 = 664.
        for (int i = 0; i < kSteps; ++i)
            lines_.push_back({std::to_string(i * 10), 2, kLeft + i * box_width_ + 4, kRampTop + kRampHeight + 10});
        // A row can cross no more lines than there are, so read_row never has to allocate.
        row_lines_.reserve(lines_.size());
    }

    // Nothing to open, as the rows are computed.
    bool open() override { return true; }

    // Fills width_ bytes, one a dot, from 0 for black to 255 for white; the caller's buffer must
    // hold that many.
    bool read_row(unsigned char* row) override {
        // The position on the page is only this count, so rows come out in order and cannot be
        // asked for again.
        const int y = rows_read_++;
        // The lines that cross this row are picked once here, so that grey_at need not try every
        // line for every dot.
        row_lines_.clear();
        for (const TextLine& line : lines_)
            if (y >= line.top && y < line.top + line.height()) row_lines_.push_back(&line);
        for (int x = 0; x < width_; ++x) row[x] = grey_at(x, y);
        return true;
    }

private:
    // 0 to 100 % in tens, both ends included: eleven boxes, ten intervals.
    static constexpr int kSteps = 11;
    static constexpr int kRampTop = 430;
    static constexpr int kRampHeight = 150;
    static constexpr int kEdge = 3;  // the lines at the edges, in dots

    // The first match decides: edge, ruler, text, then ramp. The first three all give black, so
    // only the ramp has to come last.
    unsigned char grey_at(int x, int y) const {
        if (x < kEdge || y < kEdge || x >= width_ - kEdge || y >= height_ - kEdge) return 0;
        // The same test serves both rulers: x runs along the top edge with y as the depth, then
        // the two change places for the left edge.
        if (is_tick(x, y) || is_tick(y, x)) return 0;
        for (const TextLine* line : row_lines_)
            if (line->inks(x, y)) return 0;
        return ramp_grey(x, y);
    }

    // A ruler tick on the top edge at x (called swapped for the left edge): every tenth
    // of an inch, longer at each half inch and inch.
    static bool is_tick(int along, int into) {
        // Ticks are two dots wide: dots 18 and 19 are in one, dot 20 is not.
        if (along % (kDpi / 10) >= 2) return false;
        // The inch is tested before the half inch, because each whole inch is also a multiple of
        // 90 dots. Dot 180 gives 36, dot 90 gives 24, dot 18 gives 12.
        const int length = along % kDpi < 2 ? 36 : along % (kDpi / 2) < 2 ? 24 : 12;
        // The length counts from the inner side of the edge line, so an inch tick reaches down to
        // dot 3 + 36 - 1 = 38.
        return into < kEdge + length;
    }

    unsigned char ramp_grey(int x, int y) const {
        // White outside the boxes. Because the box width was rounded down, up to ten dots may be
        // left over at the right; this bound keeps them white and step at 10 or less.
        if (y < kRampTop || y >= kRampTop + kRampHeight || x < kLeft || x >= kLeft + kSteps * box_width_) return 255;
        const int step = (x - kLeft) / box_width_;
        const int in_box = (x - kLeft) % box_width_;
        // A black frame two dots wide around each box, without which the 0 % box could not be told
        // from the paper.
        if (in_box < 2 || in_box >= box_width_ - 2 || y < kRampTop + 2 || y >= kRampTop + kRampHeight - 2) return 0;
        // Multiplies before dividing, as step / 10 alone would be 0 up to the last box. Step 5
        // gives 255 - 1275 / 10 = 128, step 0 gives 255 and step 10 gives 0.
        return static_cast<unsigned char>(255 - 255 * step / (kSteps - 1));
    }

    // Not to be changed once rows are being read, since row_lines_ points into it.
    std::vector<TextLine> lines_;
    std::vector<const TextLine*> row_lines_;  // the lines across the row being drawn
    int box_width_ = 1;
};

}  // namespace

std::vector<unsigned char> test_page_request() {
    // One white dot, with the key and text that mark the picture as a request. Callers take an
    // empty result for failure.
    return png_in_memory(1, 1, false, [](int, unsigned char* row) { row[0] = 255; }, {kRequestKey, kRequestText});
}

bool is_test_page_request(std::FILE* file) {
    const std::vector<unsigned char> request = test_page_request();
    // One byte more than the request, so that a longer file which merely begins with it reads as
    // size + 1 bytes and is not taken for it.
    std::vector<unsigned char> start(request.size() + 1);
    const std::size_t got = std::fread(start.data(), 1, start.size(), file);
    // Before the verdict, so that the file is at its start again for either answer.
    std::rewind(file);
    // Without the test for an empty request, an empty file would match when the request could not
    // be made.
    return !request.empty() && got == request.size() && std::equal(request.begin(), request.end(), start.begin());
}

bool write_test_page_request(const std::string& path, std::string& failure) {
    const std::vector<unsigned char> request = test_page_request();
    // In the same folder as path, since rename works only within one file system; a reader of path
    // then sees the old file or the whole new one, never a part.
    std::string aside = path + ".XXXXXX";
    // mkstemp replaces the X's in the string itself, so from here on aside is the real name.
    const int fd = ::mkstemp(aside.data());
    if (fd < 0 || request.empty()) {
        failure = "cannot write " + aside + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    const bool written = write_all_at(fd, request.data(), request.size(), 0);
    // Kept at once, because the calls that follow may set errno anew. mkstemp makes the file for
    // its owner alone; the fchmod lets others read it.
    const int error = errno;
    ::fchmod(fd, 0644);
    // The order matters: close comes first, so the descriptor is closed even after a failed write,
    // and the rename is reached only when both write and close succeeded.
    if (::close(fd) != 0 || !written || std::rename(aside.c_str(), path.c_str()) != 0) {
        // After a failed write the saved error is the cause; otherwise errno is still that of
        // close or rename.
        failure = "cannot write " + path + ": " + std::strerror(written ? errno : error);
        ::unlink(aside.c_str());
        return false;
    }
    return true;
}

std::unique_ptr<PictureRows> test_page_rows(const Carriage& carriage, int width, int height, const std::string& paper) {
    return std::make_unique<TestPageRows>(carriage, width, height, paper);
}

// The process number keeps two processes from overwriting each other's request; within one process
// the name stays the same, and each new request replaces the last.
std::string test_page_request_path() {
    return temporary_folder() + "/pixout-test-page-" + std::to_string(::getpid()) + ".png";
}

const char* test_page_file(pappl_printer_t* printer, char* buffer, std::size_t size) {
    const std::string path = test_page_request_path();
    std::string failure;
    if (!write_test_page_request(path, failure)) {
        // The callback can return only nullptr, so the reason goes to the printer's log.
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "%s", failure.c_str());
        return nullptr;
    }
    // Copied into the caller's buffer, because path ends with this function.
    std::snprintf(buffer, size, "%s", path.c_str());
    return buffer;
}
