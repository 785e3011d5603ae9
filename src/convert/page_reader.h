// Reading a page's text with Tesseract (libtesseract's TessBaseAPI): the words, each with
// the box where it was read, and the page's text as lines. One reader is one engine and
// serves one thread; a page is read the same whatever the reader read before, so the
// text does not depend on which thread read it.
//
// A normal-resolution page (98 lines per inch) is read with each row twice, at 204 x 196
// dots per inch like a fine page: the engine reads nearly square pixels better than
// flattened ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pagefiles/pdf_text_layer.h"

namespace tesseract {
class TessBaseAPI;
}

// The languages' data folder when TESSDATA_PREFIX does not name one.
std::string default_tessdata_folder();

// Why the languages ("eng", "eng+deu", as Tesseract names them) cannot be read, naming
// the Debian package that holds a missing one; "" when each has its data in folder.
std::string why_languages_cannot_be_read(const std::string& languages, const std::string& folder);

// A page as it is read: its rows, 1 for black, (width + 7) / 8 bytes each.
struct PageImage {
    int number = 0;
    int width = 0;
    int height = 0;
    int xdpi = 0, ydpi = 0;
    std::vector<std::uint8_t> bits;
};

// What reading a page gave.
struct PageReading {
    std::string text;                // UTF-8, a line per line read, "" when nothing was found
    std::vector<PlacedWord> words;   // boxes in points from the page's top left
    std::string failure;             // why the page could not be read; "" when it was
};

class PageReader {
public:
    PageReader(std::string languages, std::string folder);
    ~PageReader();
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // Starts the engine; "" or why it could not be started.
    [[nodiscard]] std::string start();
    PageReading read(const PageImage& page);

private:
    // The page as the engine takes it, 1 for white, rows twice for a normal page.
    void prepare(const PageImage& page, bool twice);

    std::string languages_;
    std::string folder_;
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    bool started_ = false;
    std::vector<std::uint8_t> image_;
};
