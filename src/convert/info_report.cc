/*
 * Reports each page as one line on out_, either a JSON object or a sentence, and converts nothing.
 * take_page() formats the facts it is given and ignores the raster; strings that go into the JSON
 * form pass through json_string() first, so a file name with quotes or stray bytes still gives a
 * valid line.
 */
#include "convert/info_report.h"

#include "common/page_geometry.h"
#include "common/utf8.h"

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        } else if (char32_t code_point = 0; std::size_t n = utf8_character_at(s, i, code_point)) {
            out.append(s, i, n);
            i += n;
        } else {
            // Only one byte is skipped, so reading resumes at the very next one and two bad bytes
            // in a row give two replacement characters.
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

std::string InfoReport::take_page(const PageFacts& f, PageRaster&) {
    const char* resolution = f.ydpi == kFineLinesPerInch ? "fine" : "normal";
    if (json_) {
        // The text key is left out when no text was set, while an empty text still gives an empty
        // string.
        std::fprintf(out_,
                     "{\"file\": %s, \"page\": %d, \"width\": %d, \"lines\": %lld, \"xdpi\": %d, \"ydpi\": %d, "
                     "\"damaged_lines\": %lld, \"resolution\": \"%s\", \"header_width\": %d, \"page_end\": %s%s%s}\n",
                     json_string(file_).c_str(), f.number, f.width, f.lines, f.xdpi, f.ydpi, f.damaged_lines, resolution,
                     f.header_width, f.ended_by_page_end ? "true" : "false", text_ != nullptr ? ", \"text\": " : "",
                     text_ != nullptr ? json_string(*text_).c_str() : "");
    } else {
        std::fprintf(out_, "%s: page %d: %d x %lld dots, %s (%d x %d dpi), %lld damaged %s%s%s\n", file_.c_str(), f.number,
                     f.width, f.lines, resolution, f.xdpi, f.ydpi, f.damaged_lines, f.damaged_lines == 1 ? "line" : "lines",
                     f.width > f.header_width ? ", wider than its header says"
                     : f.width < f.header_width ? ", narrower than its header says"
                                                : "",
                     f.ended_by_page_end ? "" : ", no page end");
    }
    // Flushed so that a page's line goes out when the page is done, not when the buffer fills.
    std::fflush(out_);
    return "";
}
