// An invisible text layer over a PDF page's image (text rendering mode 3): each word read
// on the page drawn where it was read, its font size and horizontal scaling chosen so
// that the word's box in the PDF is the box its ink fills. Viewers select and find the
// text there; nothing of it shows or prints. The font is a TrueType font embedded in the
// file (PDF/A wants every font embedded), through libharu, as a Unicode (UTF-8) font.
#pragma once

#include <string>
#include <vector>

struct _HPDF_Doc_Rec;
struct _HPDF_Dict_Rec;

// A word and its box, in points from the fax page's top left corner.
struct PlacedWord {
    std::string text;  // UTF-8
    double left = 0, top = 0, right = 0, bottom = 0;
};

class PdfTextLayer {
public:
    // font_path: the TrueType font to embed.
    explicit PdfTextLayer(std::string font_path) : font_path_(std::move(font_path)) {}

    // Before a document's first page: the font is loaded into it afresh, even when it has
    // the address of a document before it that is gone.
    void start_document() {
        loaded_for_ = nullptr;
        font_section_ = -1;
        font_ = nullptr;
    }
    // The words of the page the document takes next; an empty list draws nothing.
    void set_words(std::vector<PlacedWord> words) { words_ = std::move(words); }

    // Draws the words that start on this PDF page, which shows the page from left points
    // across and is page_height points high; "" or why not (the font cannot be loaded).
    // The font is embedded once in each section of the file, whose objects die with it.
    [[nodiscard]] std::string draw(_HPDF_Doc_Rec* pdf, _HPDF_Dict_Rec* page, int section, double left, double width,
                                   double page_height);

private:
    std::string font_path_;
    std::vector<PlacedWord> words_;
    // Loads the font into pdf once, and makes its font object for the section.
    [[nodiscard]] std::string take_font(_HPDF_Doc_Rec* pdf, int section);

    _HPDF_Doc_Rec* loaded_for_ = nullptr;  // the document the font was loaded into
    std::string font_name_;                // its name there
    int font_section_ = -1;                // the section font_ belongs to
    void* font_ = nullptr;
    double ascent_ = 0.8, descent_ = -0.2;  // of the font, in ems
};
