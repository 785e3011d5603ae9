// The page as the fax and the 24-pin printer measure it, written once for every program.
//
//   fax      204 dots per inch across; 196 lines per inch (fine) or 98 (normal);
//            a scan line of 1728, 2048 or 2432 dots, as the header's width code says
//   printer  180 x 180 dots per inch; a band is the 24 pin rows of one head pass, which
//            takes 24 fax lines at fine resolution and 12 at normal (each line twice);
//            carriages of 8 inches (1440 dots) and 13.6 inches (2432 dots usable)
#pragma once

constexpr int kFaxDotsPerInch = 204;
constexpr int kFineLinesPerInch = 196;
constexpr int kNormalLinesPerInch = 98;

constexpr int kFaxWidthA4 = 1728;
constexpr int kFaxWidthB4 = 2048;
constexpr int kFaxWidthA3 = 2432;

constexpr int kPrinterDotsPerInch = 180;
constexpr int kPinRows = 24;
constexpr int kFineBandLines = 24;
constexpr int kNormalBandLines = 12;

constexpr int kNarrowCarriageDots = 1440;
constexpr int kWideCarriageDots = 2432;
