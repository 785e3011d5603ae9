#include "printerapp/icons.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "printerapp/png_in_memory.h"

namespace {

struct Rect {
    double x0, y0, x1, y1;
    bool holds(double x, double y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The drawing in a unit square: the paper going in at the back, the printer's body with
// its paper slot and knob, and the printed page coming out at the front, its lines of
// dots as a fax's text. Grey and opacity of the point.
struct Ink {
    unsigned char grey, alpha;
};

bool on_a_dot_line(const Rect& page, double x, double y) {
    const double line = (y - page.y0) / (page.y1 - page.y0) * 6;
    const double along = (x - page.x0) / (page.x1 - page.x0);
    return line - std::floor(line) > 0.55 && line >= 1 && along > 0.12 && along < 0.88 - 0.1 * std::fmod(line, 3);
}

Ink ink_at(double x, double y) {
    constexpr Rect kPaperIn{0.26, 0.04, 0.74, 0.46}, kBody{0.06, 0.40, 0.94, 0.80}, kSlot{0.22, 0.47, 0.78, 0.51},
        kPaperOut{0.18, 0.62, 0.82, 0.97}, kKnob{0.94, 0.50, 0.99, 0.62};
    const double edge = 0.015;
    auto outlined = [&](const Rect& r, unsigned char fill) -> Ink {
        const bool border = !Rect{r.x0 + edge, r.y0 + edge, r.x1 - edge, r.y1 - edge}.holds(x, y);
        return {border ? static_cast<unsigned char>(40) : fill, 255};
    };
    if (kPaperOut.holds(x, y)) return on_a_dot_line(kPaperOut, x, y) ? Ink{30, 255} : outlined(kPaperOut, 255);
    if (kSlot.holds(x, y)) return {20, 255};
    if (kKnob.holds(x, y)) return {90, 255};
    if (kBody.holds(x, y)) return outlined(kBody, y < 0.56 ? 110 : 80);
    if (kPaperIn.holds(x, y)) return outlined(kPaperIn, 245);
    return {0, 0};
}

std::vector<unsigned char> draw_icon(int size) {
    return png_in_memory(size, size, true, [size](int y, unsigned char* row) {
        for (int x = 0; x < size; ++x) {
            const Ink ink = ink_at((x + 0.5) / size, (y + 0.5) / size);
            row[2 * x] = ink.grey;
            row[2 * x + 1] = ink.alpha;
        }
    });
}

constexpr std::array<int, 3> kSizes = {48, 128, 512};

}  // namespace

const std::vector<unsigned char>& icon_png(int size) {
    // Drawn once, on first use, and never changed: PAPPL serves the bytes where they lie.
    static const std::array<std::vector<unsigned char>, 3> icons = {draw_icon(kSizes[0]), draw_icon(kSizes[1]),
                                                                    draw_icon(kSizes[2])};
    const auto at = std::find(kSizes.begin(), kSizes.end(), size);
    return icons[at != kSizes.end() ? static_cast<std::size_t>(at - kSizes.begin()) : 0];
}

void set_printer_icons(pappl_pr_driver_data_t* data) {
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        const std::vector<unsigned char>& png = icon_png(kSizes[i]);
        data->icons[i].data = png.data();
        data->icons[i].datalen = png.size();
    }
}
