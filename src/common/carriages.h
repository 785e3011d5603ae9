// The printer's carriages and the paper each takes, declared once. The print system's PPD
// is written from this table when the program is built (its PixoutCarriage choices, its
// page sizes and the constraints between them), the filters take the chosen carriage's
// width from it, and the printer application has a driver for each carriage, offering
// that carriage's paper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "common/page_geometry.h"

// A paper size by its PWG name, from which libcups gives its size and the PPD name CUPS
// knows it by; label is how a PPD shows it.
struct Medium {
    const char* pwg;
    const char* label;
};

// Every size either carriage takes, the narrower paper first: a carriage takes the sizes
// up to the widest it has room for (paper up to its width plus a quarter inch each side).
// Fanfold paper comes in the sizes the tractor takes. Letter, the first, is the default.
inline constexpr Medium kMedia[] = {
    {"na_letter_8.5x11in", "US Letter"},
    {"iso_a4_210x297mm", "A4"},
    {"na_legal_8.5x14in", "US Legal"},
    {"na_foolscap_8.5x13in", "Foolscap 8.5 x 13 in"},
    {"na_fanfold-eur_8.5x12in", "European fanfold 8.5 x 12 in"},
    {"na_executive_7.25x10.5in", "Executive"},
    {"iso_b5_176x250mm", "B5"},
    {"iso_a5_148x210mm", "A5"},
    {"na_invoice_5.5x8.5in", "Statement 5.5 x 8.5 in"},
    {"na_fanfold-us_11x14.875in", "US fanfold 11 x 14.875 in"},
    {"na_ledger_11x17in", "Tabloid (ledger) 11 x 17 in"},
    {"iso_a3_297x420mm", "A3"},
    {"iso_b4_250x353mm", "B4"},
};

struct Carriage {
    const char* choice;          // its name as PixoutCarriage's choice, which the filters read
    const char* driver;          // the printer application's driver for it
    const char* make_and_model;  // that driver's printer, as it reports itself
    const char* width;           // as messages say it: "8-inch"
    const char* inches;          // "8 inches"
    std::int16_t dots;           // the printed width, pixout's maxprt
    std::span<const Medium> media;  // the paper it takes, the default first
};

// The default first.
inline constexpr Carriage kCarriages[] = {
    {"Narrow", "escp24_narrow", "Generic 24-pin ESC/P, 8-inch carriage", "8-inch", "8 inches", kNarrowCarriageDots,
     std::span(kMedia).first(9)},
    {"Wide", "escp24_wide", "Generic 24-pin ESC/P, 13.6-inch carriage", "13.6-inch", "13.6 inches", kWideCarriageDots,
     std::span(kMedia)},
};
inline constexpr std::size_t kCarriageCount = std::size(kCarriages);
