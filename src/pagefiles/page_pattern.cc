#include "pagefiles/page_pattern.h"

#include <cctype>

namespace {

// A number no page reaches, to find where the page number stands in a name.
constexpr int kMarker = 987654321;

}  // namespace

std::string page_file_name(const std::string& pattern, int n) {
    std::string out;
    bool numbered = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        std::size_t j = i + 1;
        while (j < pattern.size() && j - i <= 3 && pattern[j] >= '0' && pattern[j] <= '9') ++j;
        if (j < pattern.size() && pattern[j] == 'd' && !numbered) {
            int width = j > i + 1 ? std::stoi(pattern.substr(i + 1, j - i - 1)) : 0;
            std::string digits = std::to_string(n);
            if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
            out += digits;
            numbered = true;
            i = j;
        } else if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += '%';
        }
    }
    if (!numbered) {
        std::size_t slash = out.find_last_of('/');
        std::size_t base = slash == std::string::npos ? 0 : slash + 1;
        std::size_t dot = out.find_last_of('.');
        std::size_t at = dot != std::string::npos && dot > base ? dot : out.size();  // ".name" has no extension
        out.insert(at, "-" + std::to_string(n));
    }
    return out;
}

bool pattern_can_give(const std::string& pattern, const std::string& name) {
    // The name of the marker page shows what stands before and after the number; the
    // number itself is the marker's digits, or fewer with zero padding up to a width.
    const std::string marked = page_file_name(pattern, kMarker);
    const std::string digits = std::to_string(kMarker);
    const std::size_t at = marked.find(digits);
    const std::string before = marked.substr(0, at), after = marked.substr(at + digits.size());
    if (name.size() <= before.size() + after.size() || name.compare(0, before.size(), before) != 0 ||
        name.compare(name.size() - after.size(), after.size(), after) != 0) {
        return false;
    }
    const std::string number = name.substr(before.size(), name.size() - before.size() - after.size());
    for (char c : number) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    if (number.size() > 9) return false;
    const int n = std::stoi(number);
    return n >= 1 && page_file_name(pattern, n) == name;
}
