/*
 * Fits each word to its box by taking the font size from the box's height and the horizontal
 * scaling from its width. draw first has take_font supply a font object for the document and
 * section, and the ascent and descent read there set each size and baseline. Boxes count down from
 * the top while PDF counts up from the bottom, so draw flips the vertical axis.
 */
#include "pagefiles/pdf_text_layer.h"

#include <hpdf.h>

#include <algorithm>

namespace {

// Below this a box says nothing about where a word is.
constexpr double kLeastBoxPoints = 0.5;

}  // namespace

std::string PdfTextLayer::take_font(HPDF_Doc pdf, int section) {
    if (loaded_for_ == pdf && font_section_ == section) return "";
    // The font's streams (the font file, its glyph map of 128 KB) are compressed as they
    // are made; then the document's own mode is put back.
    const HPDF_UINT document_mode = pdf->compression_mode;
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    if (loaded_for_ != pdf) {
        HPDF_UseUTFEncodings(pdf);
        const char* name = HPDF_LoadTTFontFromFile(pdf, font_path_.c_str(), HPDF_TRUE);
        font_name_ = name != nullptr ? name : "";
        // A failed load leaves this null, so the next draw tries the load again.
        loaded_for_ = name != nullptr ? pdf : nullptr;
    }
    HPDF_Font font = font_name_.empty() ? nullptr : HPDF_GetFont(pdf, font_name_.c_str(), "UTF-8");
    HPDF_SetCompressionMode(pdf, document_mode);
    if (font == nullptr) return "cannot embed the text layer's font " + font_path_;
    font_ = font;
    font_section_ = section;
    ascent_ = HPDF_Font_GetAscent(font) / 1000.0;
    descent_ = HPDF_Font_GetDescent(font) / 1000.0;
    // draw divides by ascent minus descent, so metrics that give zero or less are replaced by a
    // pair that spans exactly 1 em.
    if (ascent_ - descent_ <= 0) ascent_ = 0.8, descent_ = -0.2;
    return "";
}

std::string PdfTextLayer::draw(HPDF_Doc pdf, HPDF_Page page, int section, double left, double width, double page_height) {
    if (words_.empty()) return "";
    if (std::string failed = take_font(pdf, section); !failed.empty()) return failed;
    auto* font = static_cast<HPDF_Font>(font_);
    bool begun = false;
    for (const PlacedWord& word : words_) {
        // The range is half open: where one part ends at 600 and the next begins there, a word at
        // 600 is drawn only in the second.
        if (word.left < left || word.left >= left + width || word.text.empty()) continue;
        const double box_width = word.right - word.left, box_height = word.bottom - word.top;
        if (box_width < kLeastBoxPoints || box_height < kLeastBoxPoints) continue;
        // The font's ascent to descent spans the box's height; the baseline sits the
        // descent above the box's bottom.
        const double size = box_height / (ascent_ - descent_);
        const HPDF_TextWidth measured = HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(word.text.data()),
                                                            static_cast<HPDF_UINT>(word.text.size()));
        const double natural = measured.width / 1000.0 * size;
        if (natural <= 0) continue;
        if (!begun) {
            HPDF_Page_BeginText(page);
            HPDF_Page_SetTextRenderingMode(page, HPDF_INVISIBLE);
            begun = true;
        }
        HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(std::min<double>(size, HPDF_MAX_FONTSIZE)));
        HPDF_Page_SetHorizontalScalling(page, static_cast<HPDF_REAL>(std::clamp<double>(100.0 * box_width / natural, HPDF_MIN_HORIZONTALSCALING, HPDF_MAX_HORIZONTALSCALING)));
        // With ascent 0.8 and descent -0.2, a box 10 points high gives size 10; if its bottom is
        // 100 down an 800-point page, the baseline is 800 - 100 + 2 = 702.
        const double x = word.left - left, baseline = page_height - word.bottom - descent_ * size;
        HPDF_Page_SetTextMatrix(page, 1, 0, 0, 1, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(baseline));
        HPDF_Page_ShowText(page, word.text.c_str());
    }
    if (begun) HPDF_Page_EndText(page);
    return "";
}
