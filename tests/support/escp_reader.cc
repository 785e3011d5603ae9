/*
 * Plays the printer in one pass over the stream: run() takes plain control bytes, hands ESC
 * sequences to escape(), and that hands bit images to image(). They share the read position, the
 * head position x and y in dots, and the page being drawn, which grows as images reach beyond it.
 * A form feed closes a page.
 */
#include "support/escp_reader.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

struct Reader {
    const Bytes& in;
    std::size_t at = 0;
    std::vector<Bitmap> pages;
    Bitmap page;
    // Set by an image or a paper advance. It keeps a stream that ends with a form feed from
    // yielding an extra blank page, while an unfinished last page is still returned.
    bool page_used = false;
    int x = 0, y = 0, spacing = 30;

    std::uint8_t next() {
        if (at >= in.size()) throw std::runtime_error("stream cut short at " + std::to_string(at));
        return in[at++];
    }
    void grow(int w, int h) {
        if (w <= page.width && h <= page.height) return;
        Bitmap bigger(std::max(w, page.width), std::max(h, page.height));
        for (int yy = 0; yy < page.height; ++yy)
            for (int xx = 0; xx < page.width; ++xx)
                if (page.at(xx, yy)) bigger.set(xx, yy);
        page = std::move(bigger);
    }
    void image() {
        int mode = next();
        if (mode != 39) throw std::runtime_error("bit-image mode " + std::to_string(mode));
        int n = next();
        n |= next() << 8;
        // Makes room for all 24 rows and n columns first, because set() does no bounds check.
        // Blank columns widen the page too.
        grow(x + n, y + 24);
        for (int c = 0; c < n; ++c, ++x) {
            for (int b = 0; b < 3; ++b) {
                std::uint8_t bits = next();
                // The high bit is the top pin: in the second byte (b = 1), bit 0x20 is pin 2 and
                // lands on row y + 10.
                for (int pin = 0; pin < 8; ++pin)
                    if (bits & (0x80 >> pin)) page.set(x, y + b * 8 + pin);
            }
        }
        page_used = true;
    }
    void escape() {
        std::uint8_t command = next();
        if (command == '@') {
            spacing = 30;
        } else if (command == '3') {
            spacing = next();
        } else if (command == 'J') {
            y += next();
            page_used = true;
        } else if (command == '$') {
            int pos = next();
            // Low byte first, in units of 3 dots: 60 is one inch, so x becomes 180.
            x = (pos | next() << 8) * 3;
        } else if (command == '*') {
            image();
        } else {
            throw std::runtime_error("unknown ESC " + std::to_string(command));
        }
    }
    void run() {
        while (at < in.size()) {
            std::uint8_t byte = next();
            if (byte == 0x1B) {
                escape();
            } else if (byte == 0x0D) {
                x = 0;
            } else if (byte == 0x0A) {
                x = 0;
                y += spacing;
                page_used = true;
            } else if (byte == 0x0C) {
                pages.push_back(std::move(page));
                // Moving leaves the old width and height beside emptied dots, so the page must be
                // made new before it is drawn on again.
                page = Bitmap();
                page_used = false;
                x = y = 0;
            } else {
                throw std::runtime_error("unexpected byte " + std::to_string(byte) + " at " + std::to_string(at - 1));
            }
        }
        if (page_used) pages.push_back(std::move(page));
    }
};

}  // namespace

std::vector<Bitmap> read_escp_pages(const Bytes& stream) {
    // The values follow the order of Reader's fields; a field added or moved there must be matched
    // here.
    Reader reader{stream, 0, {}, {}, false, 0, 0, 30};
    reader.run();
    return reader.pages;
}
