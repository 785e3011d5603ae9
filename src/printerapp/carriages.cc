#include "printerapp/carriages.h"

#include <cstring>
#include <iterator>

#include "common/page_geometry.h"

namespace {

constexpr const char* kNarrowMedia[] = {
    "na_letter_8.5x11in", "iso_a4_210x297mm", "na_legal_8.5x14in", "na_foolscap_8.5x13in",
    "na_fanfold-eur_8.5x12in",
};
constexpr const char* kWideMedia[] = {
    "na_letter_8.5x11in",      "iso_a4_210x297mm",         "na_legal_8.5x14in",
    "na_foolscap_8.5x13in",    "na_fanfold-eur_8.5x12in",  "na_fanfold-us_11x14.875in",
    "na_ledger_11x17in",       "iso_a3_297x420mm",
};

constexpr Carriage kCarriages[] = {
    {"escp24_narrow", "Generic 24-pin ESC/P, 8-inch carriage", kNarrowCarriageDots, kNarrowMedia,
     static_cast<int>(std::size(kNarrowMedia))},
    {"escp24_wide", "Generic 24-pin ESC/P, 13.6-inch carriage", kWideCarriageDots, kWideMedia,
     static_cast<int>(std::size(kWideMedia))},
};

}  // namespace

const Carriage* carriage_named(const char* name) {
    if (name == nullptr) return nullptr;
    for (const Carriage& c : kCarriages)
        if (std::strcmp(c.driver, name) == 0) return &c;
    return nullptr;
}

int carriage_dots_of(const char* driver_name) {
    const Carriage* c = carriage_named(driver_name);
    return c != nullptr ? c->dots : 0;
}
