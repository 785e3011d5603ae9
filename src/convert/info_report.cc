#include "convert/info_report.h"

#include "common/page_geometry.h"
namespace {

// The length of the UTF-8 sequence that starts at s[i], or 0 when none does.
std::size_t utf8_length(const std::string& s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) >> 6) != 2) return 0;
    }
    return n;
}

}  // namespace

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
        } else if (std::size_t n = utf8_length(s, i); n > 0) {
            out.append(s, i, n);
            i += n;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

std::string InfoReport::take_page(const PageFacts& f, PageRaster&) {
    const char* resolution = f.ydpi == kFineLinesPerInch ? "fine" : "normal";
    if (json_) {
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
    std::fflush(out_);
    return "";
}
