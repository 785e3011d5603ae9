/*
 * Checks that language data is there, and turns a page's bits into text and placed words with one
 * Tesseract engine. The check needs names and files alone, so it can run before an engine is made.
 * start() makes and sets up the engine, and read() refuses until that has succeeded. read() then
 * has prepare() fill image_, a buffer reused from page to page, and walks the recognised words,
 * building the text and the boxes in one pass.
 */
#include "convert/page_reader.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unistd.h>

#include <cstdlib>

#include "common/page_geometry.h"

#ifndef PIXOUT_TESSDATA
#error "the build gives PIXOUT_TESSDATA as the folder of Tesseract's language data"
#endif

namespace {

// The resolution the engine is told for both ways of a page it reads (204 x 196 dpi).
constexpr int kReadingDpi = 200;

// Debian's package of a language's data: tesseract-ocr-deu, tesseract-ocr-chi-sim,
// tesseract-ocr-script-latn for script/Latin.
std::string debian_package_of(const std::string& language) {
    std::string name;
    for (char c : language) {
        if (c == '_' || c == '/') name += '-';
        else name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (name.rfind("script-", 0) == 0 && name.size() > 7) name = "script-" + name.substr(7, 4);
    return "tesseract-ocr-" + name;
}

// The name becomes part of a path below the data folder, so a leading / or a .. that could lead
// out of it is refused. A / inside stays allowed for names such as script/Latin.
bool plain_language_name(const std::string& language) {
    if (language.empty() || language.front() == '/' || language.find("..") != std::string::npos) return false;
    for (char c : language) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '/' && c != '-') return false;
    }
    return true;
}

}  // namespace

// A TESSDATA_PREFIX that is set but empty counts as not set.
std::string default_tessdata_folder() {
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    return prefix != nullptr && *prefix != '\0' ? prefix : PIXOUT_TESSDATA;
}

// Splits at each + and stops at the first name that fails. For "eng+deu" from goes 0, 4, 8 and
// ends past the size of 7. The <= lets a trailing + give one more, empty name, so "eng+" is
// refused and not read as "eng".
std::string why_languages_cannot_be_read(const std::string& languages, const std::string& folder) {
    if (languages.empty()) return "no language named";
    std::size_t from = 0;
    while (from <= languages.size()) {
        std::size_t plus = languages.find('+', from);
        if (plus == std::string::npos) plus = languages.size();
        const std::string language = languages.substr(from, plus - from);
        if (!plain_language_name(language)) return "\"" + language + "\" is not a language as Tesseract names them (eng, deu, chi_sim)";
        const std::string data = folder + "/" + language + ".traineddata";
        if (::access(data.c_str(), R_OK) != 0) {
            return "no data for the language " + language + " (" + data + "); Debian's package " + debian_package_of(language) +
                   " holds it";
        }
        from = plus + 1;
    }
    return "";
}

PageReader::PageReader(std::string languages, std::string folder)
    : languages_(std::move(languages)), folder_(std::move(folder)) {}

// api_ is still null when start() was not called.
PageReader::~PageReader() {
    if (api_ != nullptr) api_->End();
}

std::string PageReader::start() {
    api_ = std::make_unique<tesseract::TessBaseAPI>();
    // Tesseract's own notices (such as its guess of a resolution) are not the user's concern.
    api_->SetVariable("debug_file", "/dev/null");
    // On failure started_ stays false, so a later read() returns a failure and does not touch the
    // engine.
    if (api_->Init(folder_.c_str(), languages_.c_str(), tesseract::OEM_DEFAULT) != 0) {
        return "the text reader (Tesseract) could not start for " + languages_;
    }
    api_->SetPageSegMode(tesseract::PSM_AUTO);
    // A fax is black on white: reading each doubtful line again as white on black costs
    // time and finds nothing there.
    api_->SetVariable("tessedit_do_invert", "0");
    started_ = true;
    return "";
}

// A page 1728 dots wide and 1000 lines long has a stride of 216 and fills 216,000 bytes, or
// 432,000 with its rows twice. Inverting turns 0x80, one black dot at the left, into 0x7F.
void PageReader::prepare(const PageImage& page, bool twice) {
    const std::size_t stride = (static_cast<std::size_t>(page.width) + 7) / 8;
    image_.resize(stride * static_cast<std::size_t>(page.height) * (twice ? 2 : 1));
    std::uint8_t* to = image_.data();
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t* row = page.bits.data() + static_cast<std::size_t>(y) * stride;
        for (int copy = 0; copy < (twice ? 2 : 1); ++copy) {
            for (std::size_t i = 0; i < stride; ++i) to[i] = static_cast<std::uint8_t>(~row[i]);
            to += stride;
        }
    }
}

PageReading PageReader::read(const PageImage& page) {
    PageReading reading;
    if (!started_) {
        reading.failure = "the text reader did not start";
        return reading;
    }
    const bool twice = page.ydpi == kNormalLinesPerInch;
    prepare(page, twice);
    const int height = page.height * (twice ? 2 : 1);
    const double x_points = 72.0 / page.xdpi, y_points = 72.0 / (twice ? kFineLinesPerInch : page.ydpi);
    // The 0 bytes per pixel tells Tesseract that the image has one bit per pixel.
    api_->SetImage(image_.data(), page.width, height, 0, static_cast<int>((page.width + 7) / 8));
    api_->SetSourceResolution(kReadingDpi);
    if (api_->Recognize(nullptr) != 0) {
        reading.failure = "the text reader failed on it";
        api_->Clear();
        return reading;
    }
    // The iterator points into results the engine holds, so the words are copied out before
    // Clear() below.
    std::unique_ptr<tesseract::ResultIterator> words(api_->GetIterator());
    if (words != nullptr) {
        // A word's box is its own across and its line's down: words of a line on one
        // baseline at one size are one line to a viewer, in the order they were read.
        int line_top = 0, line_bottom = 0;
        do {
            std::unique_ptr<char[]> text(words->GetUTF8Text(tesseract::RIL_WORD));
            int left = 0, top = 0, right = 0, bottom = 0;
            // Taken before a word can be skipped below, so a line whose first word gives no box
            // still sets the height for its other words. With no line box both stay 0 and the
            // words keep their own top and bottom.
            if (words->IsAtBeginningOf(tesseract::RIL_TEXTLINE) &&
                !words->BoundingBox(tesseract::RIL_TEXTLINE, &left, &line_top, &right, &line_bottom)) {
                line_top = line_bottom = 0;
            }
            // In a do-while, continue goes to the condition, so Next() still moves on.
            if (text == nullptr || !words->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
            if (line_bottom > line_top) top = line_top, bottom = line_bottom;
            if (words->IsAtBeginningOf(tesseract::RIL_TEXTLINE) && !reading.text.empty()) reading.text += '\n';
            else if (!reading.text.empty()) reading.text += ' ';
            reading.text += text.get();
            reading.words.push_back(PlacedWord{text.get(), left * x_points, top * y_points, right * x_points, bottom * y_points});
        } while (words->Next(tesseract::RIL_WORD));
        if (!reading.words.empty()) reading.text += '\n';
    }
    api_->Clear();
    // What the engine adapted to on this page would otherwise colour its reading of the next one.
    api_->ClearAdaptiveClassifier();
    return reading;
}
