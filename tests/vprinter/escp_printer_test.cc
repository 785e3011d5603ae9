#include "vprinter/escp_printer.h"

#include <gtest/gtest.h>

#include <random>

#include "support/bitmap.h"
#include "support/hex.h"

namespace {

struct Printed {
    std::vector<Bitmap> pages;
    std::vector<std::string> reports;
    bool complete = true;
};

Bitmap draw(PageImage& page) {
    Bitmap image(page.width(), page.height());
    std::vector<std::uint8_t> row(static_cast<std::size_t>(page.width() + 7) / 8);
    PageImage::Rows rows = page.rows();
    for (int y = 0; y < page.height(); ++y) {
        rows.draw_next(row.data());
        for (int x = 0; x < page.width(); ++x)
            if (row[static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8))) image.set(x, y);
    }
    return image;
}

Printed print(const std::vector<std::uint8_t>& stream, bool strict = false, int paper_width = 0) {
    Printed out;
    EscpPrinter printer([&](int, PageImage& page) { out.pages.push_back(draw(page)); },
                        [&](const std::string& message) { out.reports.push_back(message); }, strict);
    if (paper_width > 0) printer.set_paper_width(paper_width);
    for (auto byte : stream) printer.feed(byte);
    out.complete = printer.finish();
    return out;
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An ESC * 39 line of n columns, each with the three given bytes.
std::vector<std::uint8_t> image_line(int n, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    std::vector<std::uint8_t> out = {0x1B, 0x2A, 39, static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)};
    for (int i = 0; i < n; ++i) out.insert(out.end(), {a, b, c});
    return out;
}

TEST(EscpPrinter, TopPinIsTheHighBitOfTheFirstByteAndTheBottomPinTheLowBitOfTheLast) {
    auto p = print(hex("1B 40 1B 33 18") + image_line(1, 0x80, 0x00, 0x01) + image_line(1, 0x01, 0x80, 0x00) + hex("0D 0A 0C"));
    ASSERT_EQ(p.pages.size(), 1u);
    const Bitmap& page = p.pages[0];
    EXPECT_EQ(page.width, 2);
    EXPECT_EQ(page.height, 24);
    EXPECT_TRUE(page.at(0, 0));
    EXPECT_TRUE(page.at(0, 23));
    EXPECT_TRUE(page.at(1, 7));
    EXPECT_TRUE(page.at(1, 8));
    int dots = 0;
    for (auto d : page.dots) dots += d;
    EXPECT_EQ(dots, 4);
    EXPECT_TRUE(p.reports.empty());
}

TEST(EscpPrinter, AbsolutePositionIsInSixtiethsOfAnInch) {
    auto p = print(hex("1B 24 0A 00") + image_line(1, 0x80, 0, 0) + hex("1B 24 00 01") + image_line(1, 0x80, 0, 0) + hex("0C"));
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_TRUE(p.pages[0].at(30, 0));
    EXPECT_TRUE(p.pages[0].at(768, 0));
    EXPECT_EQ(p.pages[0].width, 769);
}

TEST(EscpPrinter, LineSpacingMovesThePaperAndImagesFollowOnFromTheirColumn) {
    // Default spacing 30/180 inch, then 24/180 after ESC 3 24; an image continues
    // where the previous one ended, CR goes back to column 0.
    auto p = print(image_line(2, 0x80, 0, 0) + image_line(1, 0x40, 0, 0) + hex("0A") + image_line(1, 0x80, 0, 0) +
                   hex("1B 33 18 0D 0A") + image_line(1, 0x80, 0, 0) + hex("0C"));
    ASSERT_EQ(p.pages.size(), 1u);
    const Bitmap& page = p.pages[0];
    EXPECT_TRUE(page.at(0, 0));
    EXPECT_TRUE(page.at(1, 0));
    EXPECT_TRUE(page.at(2, 1));
    EXPECT_TRUE(page.at(0, 30));  // LF also returns to the left margin
    EXPECT_TRUE(page.at(0, 54));
    EXPECT_EQ(page.height, 54 + 24);
}

TEST(EscpPrinter, EscJMovesThePaperByItsArgumentAndKeepsTheColumn) {
    auto p = print(image_line(1, 0x80, 0, 0) + hex("1B 4A 30") + image_line(1, 0x80, 0, 0) + hex("1B 4A FF 1B 4A 01") +
                   hex("0D") + image_line(1, 0x80, 0, 0) + hex("0C"));
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_TRUE(p.pages[0].at(0, 0));
    EXPECT_TRUE(p.pages[0].at(1, 48));  // no carriage return: on from the column reached
    EXPECT_TRUE(p.pages[0].at(0, 304));
    EXPECT_TRUE(p.reports.empty());
}

TEST(EscpPrinter, FormFeedEndsAPageAndOnlyPrintedOrFedDataMakesALastOne) {
    auto band = image_line(3, 0xFF, 0xFF, 0xFF);
    EXPECT_EQ(print(band + hex("0D 0A 0C") + band + hex("0D 0A")).pages.size(), 2u);
    EXPECT_EQ(print(band + hex("0C")).pages.size(), 1u);
    EXPECT_EQ(print(band + hex("0C 1B 40 0D")).pages.size(), 1u);  // nothing printed after the FF
    auto empty = print(hex("1B 40 1B 33 18 0D 0A"));            // an empty band: paper fed, no dots
    ASSERT_EQ(empty.pages.size(), 1u);
    EXPECT_EQ(empty.pages[0].height, 24);
    EXPECT_EQ(std::count(empty.pages[0].dots.begin(), empty.pages[0].dots.end(), 1), 0);
    auto second = print(band + hex("0C") + image_line(1, 0, 0, 0x01) + hex("0C"));
    ASSERT_EQ(second.pages.size(), 2u);
    EXPECT_TRUE(second.pages[1].at(0, 23)) << "a new page starts at its top";
}

TEST(EscpPrinter, BandWiderThanAFaxLineIsKeptWhole) {
    auto p = print(hex("1B 24 00 00") + image_line(2432, 0x80, 0x00, 0x01) + hex("0D 0A 0C"));
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(p.pages[0].width, 2432);
    EXPECT_TRUE(p.pages[0].at(2431, 0));
    EXPECT_TRUE(p.pages[0].at(2431, 23));
}

// The paper has a width: narrow printing leaves it as wide, and columns right of it are
// dropped as a printer drops them. Without a paper width a sheet is as wide as what was
// printed, up to the widest carriage (13.6 inches).
TEST(EscpPrinter, SheetsHaveTheWidthOfThePaper) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stream;
        int paper, width;
        bool clipped_dot;  // whether the dot in column 1999 survives
    } cases[] = {
        {"narrow print, wide paper", image_line(10, 0x80, 0, 0), 1728, 1728, false},
        {"wide print, narrower paper", image_line(2000, 0x80, 0, 0), 1728, 1728, false},
        {"no paper width", image_line(2000, 0x80, 0, 0), 0, 2000, true},
        {"far right, no paper width", hex("1B 24 FF FF") + image_line(3, 0x80, 0, 0), 0, 2448, false},
        {"wider than any carriage", image_line(5000, 0x80, 0, 0), 0, 2448, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = print(c.stream + hex("0D 0A 0C"), false, c.paper);
        ASSERT_EQ(p.pages.size(), 1u);
        EXPECT_EQ(p.pages[0].width, c.width);
        EXPECT_EQ(p.pages[0].at(1999, 0), c.clipped_dot);
    }
}

// A page that runs on past 100 inches continues on a new sheet, as fanfold paper does:
// a band cut by the sheet's end goes on with its lower pins at the top of the next.
TEST(EscpPrinter, LongPagesContinueOnTheNextSheet) {
    std::vector<std::uint8_t> stream = hex("1B 33 FF");
    for (int i = 0; i < 70; ++i) stream.push_back(0x0A);  // 70 x 255 = 17,850 rows
    stream = stream + hex("1B 33 8C 0A");                 // 140 more: 17,990
    stream = stream + image_line(1, 0xFF, 0xFF, 0xFF) + hex("0D 0A 0C");
    auto p = print(stream);
    ASSERT_EQ(p.pages.size(), 2u);
    EXPECT_EQ(p.pages[0].height, kSheetLength);
    EXPECT_TRUE(p.pages[0].at(0, 17990));
    EXPECT_TRUE(p.pages[0].at(0, 17999));
    EXPECT_EQ(p.pages[1].height, 130);  // the paper moved on to 18,130
    EXPECT_TRUE(p.pages[1].at(0, 0));
    EXPECT_TRUE(p.pages[1].at(0, 13));
    EXPECT_FALSE(p.pages[1].at(0, 14));
    int dots = 0;
    for (const Bitmap& page : p.pages) dots += static_cast<int>(std::count(page.dots.begin(), page.dots.end(), 1));
    EXPECT_EQ(dots, 24);
}

TEST(EscpPrinter, BytesItDoesNotKnowAreCountedWithTheirFirstOffsetsAndSkipped) {
    auto p = print(hex("1B 40 41 1B 78 01") + image_line(1, 0x80, 0, 0) + hex("0C"));
    // An unknown command's parameters are unknown too: the 01 after ESC x is a byte of its own.
    EXPECT_EQ(p.reports, std::vector<std::string>{"4 bytes not understood and skipped, at offsets 2, 3, 5"});
    ASSERT_EQ(p.pages.size(), 1u);  // rendering went on
    EXPECT_TRUE(p.pages[0].at(0, 0));
    std::vector<std::uint8_t> many(40, 0x07);
    EXPECT_EQ(print(many).reports,
              std::vector<std::string>{"40 bytes not understood and skipped, at offsets 0, 1, 2, 3, 4 and 35 more"});
}

TEST(EscpPrinter, StrictModeStopsAtTheFirstReport) {
    auto p = print(hex("07") + image_line(1, 0x80, 0, 0) + hex("0C"), true);
    EXPECT_EQ(p.reports, std::vector<std::string>{"offset 0: byte 07 not understood"});
    EXPECT_TRUE(p.pages.empty());
}

TEST(EscpPrinter, ImageDataCutShortIsReportedAndWhatCameIsKept) {
    auto stream = image_line(4, 0x80, 0, 0);
    stream.erase(stream.end() - 4, stream.end());  // the last column and a byte of the one before
    auto p = print(hex("0D 0A") + stream);
    EXPECT_FALSE(p.complete);
    EXPECT_EQ(p.reports, std::vector<std::string>{"offset 2: bit-image data cut short: 4 bytes missing"});
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_TRUE(p.pages[0].at(1, 30));
    EXPECT_FALSE(p.pages[0].at(3, 30));
}

TEST(EscpPrinter, ImageCutShortBeforeItsFirstColumnDrawsNothing) {
    auto p = print(image_line(1, 0x80, 0, 0) + hex("0D 0A 1B 2A 27 05 00 FF"));
    EXPECT_FALSE(p.complete);
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(std::count(p.pages[0].dots.begin(), p.pages[0].dots.end(), 1), 1);
    EXPECT_EQ(p.pages[0].height, 30 + 24);
}

TEST(EscpPrinter, OtherImageModesAreSkippedByTheirLength) {
    // ESC * 33 (24-pin, 120 dpi) of 2 columns: 6 data bytes that must not be read as commands.
    auto p = print(hex("1B 2A 21 02 00 0C 0C 0C 1B 1B 1B") + image_line(1, 0x80, 0, 0) + hex("0C"));
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(p.reports.size(), 1u);
}

// Whatever bytes arrive, the printer reads only what it was given and draws only
// inside its pages (the sanitizer build checks every access).
TEST(EscpPrinter, ArbitraryStreamsAreSafe) {
    std::mt19937 random(1234);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::uint8_t> stream(random() % 3000);
        for (auto& byte : stream) {
            // Mostly the bytes of real commands, so that the commands' paths are taken.
            static const std::uint8_t common[] = {0x1B, 0x2A, 39, 0x24, 0x33, 0x0A, 0x0D, 0x0C, 0x40, 0xFF, 0x00};
            byte = random() % 3 != 0 ? common[random() % sizeof common] : static_cast<std::uint8_t>(random());
        }
        std::vector<std::uint8_t> row;
        EscpPrinter printer(
            [&](int, PageImage& page) {
                EXPECT_GE(page.width(), 1);
                EXPECT_LE(page.width(), kWidestCarriage);
                EXPECT_LE(page.height(), kSheetLength);
                row.assign(static_cast<std::size_t>(page.width() + 7) / 8, 0xAA);
                PageImage::Rows rows = page.rows();
                for (int y = 0; y < page.height(); ++y) rows.draw_next(row.data());
            },
            [](const std::string&) {});
        for (auto byte : stream) printer.feed(byte);
        printer.finish();
    }
}

}  // namespace
