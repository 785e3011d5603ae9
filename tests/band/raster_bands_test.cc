/*
 * Sends bitmaps through begin_raster_page, put_raster_row and end_raster_page, and checks the
 * printer stream that MemoryPort collects in sent. Some tests compare bytes, others read the
 * stream back into bitmaps. SetUp attaches and opens the port, and the tests look at sent only
 * after prn_close. Pages printed before one finish() share a single opening sequence.
 */
#include "band/raster_bands.h"

#include <gtest/gtest.h>

#include <random>

#include "common/print_job.h"
#include "printer/prn.h"
#include "support/bitmap.h"
#include "support/escp_reader.h"
#include "support/hex.h"
#include "support/memory_port.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Prints pages through the raster path into memory, the printer opened and closed once.
class RasterBands : public ::testing::Test {
protected:
    void SetUp() override {
        prn_attach(run, &port);
        prn_open(run);
    }
    Bytes finish() {
        prn_close(run);
        return sent;
    }
    void print_page(const Bitmap& page, int carriage) {
        begin_raster_page(run, page.width, carriage);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(page.width + 7) / 8);
        for (int y = 0; y < page.height; ++y) {
            // The row is reused and dots are only ORed in, so without this the dots of earlier
            // rows would stay. The leftmost dot is the high bit: x = 10 sets 0x20 in byte 1.
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < page.width; ++x)
                if (page.at(x, y)) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            put_raster_row(run, row.data());
        }
        end_raster_page(run);
    }
    // Members are destroyed in reverse order, so sent outlives the port that points to it, and the
    // port outlives the run it is attached to.
    Bytes sent;
    MemoryPort port{&sent};
    PrintRun run{stdout, OnFailure::end_process};
};

// ESC @ resets the printer and ESC 3 sets the line spacing to 0x18 = 24 rows, so the line feed
// after a band moves down exactly one band.
const Bytes kOpening = hex("1B 40 1B 33 18");

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(RasterBands, BlankBandsAreFedWithEscJBeforeTheNextBandWithDots) {
    Bitmap page(16, 49);
    page.set(5, 24);   // band 1, top pin
    page.set(0, 48);   // band 2, top pin; the page ends one row into it
    print_page(page, 1440);
    // Blank band 0 becomes a feed of 24 rows. The bit image stops at the last dot, so 6 columns go
    // out of 16, the first five blank (15 bytes). Band 2 needs no feed, as the CR LF has already
    // moved there.
    Bytes band1 = hex("1B 4A 18  1B 24 00 00  1B 2A 27 06 00") + Bytes(15, 0) + hex("80 00 00  0D 0A");
    Bytes band2 = hex("1B 24 00 00  1B 2A 27 01 00  80 00 00  0D 0A");
    EXPECT_EQ(finish(), kOpening + band1 + band2 + hex("0C"));
}

TEST_F(RasterBands, PagesWithoutDotsAndBlankTailsSendOnlyTheFormFeed) {
    print_page(Bitmap(100, 300), 1440);
    Bitmap dot_then_blank(8, 24 * 15);
    // Row 23 is the lowest pin of band 0. The 14 blank bands after it send nothing, since the form
    // feed ends the page.
    dot_then_blank.set(7, 23);
    print_page(dot_then_blank, 1440);
    EXPECT_EQ(finish(), kOpening + hex("0C  1B 24 00 00  1B 2A 27 08 00") + Bytes(21, 0) + hex("00 00 01  0D 0A  0C"));
}

TEST_F(RasterBands, LongBlankStretchesTakeSeveralFeeds) {
    // 21 blank bands are 504 rows, more than the one-byte count of ESC J can hold, so the feed is
    // split.
    Bitmap page(8, 24 * 21 + 1);
    page.set(0, 24 * 21);
    print_page(page, 1440);
    Bytes out = finish();
    Bytes feeds = hex("1B 4A FF  1B 4A F9");  // 504 = 255 + 249
    EXPECT_TRUE(std::search(out.begin(), out.end(), feeds.begin(), feeds.end()) == out.begin() + 5);
}

struct WidthCase {
    const char* what;
    int width;
    int carriage;
    int expect_columns;
};

// A row black from edge to edge, its last byte's padding bits set too.
TEST_F(RasterBands, NothingGoesOutBeyondTheRowOrTheCarriage) {
    const WidthCase cases[] = {
        {"padding bits of a 5-dot row", 5, 1440, 5},
        {"a row as wide as the narrow carriage", 1440, 1440, 1440},
        {"a wide row on the narrow carriage", 2432, 1440, 1440},
        {"a row wider than the widest carriage", 3000, 2432, 2432},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        begin_raster_page(run, c.width, c.carriage);
        // For the 5-dot row the three low bits of its byte are padding and must not turn into
        // columns 6 to 8.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(c.width + 7) / 8, 0xFF);
        put_raster_row(run, row.data());
        end_raster_page(run);
        prn_close(run);
        ASSERT_GE(sent.size(), 12U);
        // Counting from the end works whether or not the opening sequence is in front. The two
        // bytes before the columns are their count, low byte first: 1440 is A0 05.
        const std::size_t at = sent.size() - 3 * c.expect_columns - 3;  // the columns, then CR LF FF
        EXPECT_EQ(sent[at - 2] | sent[at - 1] << 8, c.expect_columns);
        EXPECT_EQ(sent.back(), 0x0C);
    }
}

// Random pages of several sizes come back dot for dot through a reader of the stream.
TEST_F(RasterBands, PagesPrintDotForDot) {
    // The fixed seed gives the same pages on every run, so a failure can be repeated.
    std::mt19937 random(20261220);
    std::vector<Bitmap> pages;
    // The sizes cover a full carriage, a width that is no multiple of 8, a last band of 10 rows
    // (250 = 10 * 24 + 10) and a single dot. None is wider than the carriage, so no dots are cut
    // off.
    for (auto [w, h] : {std::pair{1440, 100}, {37, 24}, {900, 250}, {1, 1}}) {
        Bitmap page(w, h);
        for (int y = 0; y < h; ++y) {
            if (y / 24 == 2) continue;  // a blank band in the middle
            for (int x = 0; x < w; ++x)
                if (random() % 7 == 0) page.set(x, y);
        }
        pages.push_back(page);
        print_page(page, 1440);
    }
    std::vector<Bitmap> printed = read_escp_pages(finish());
    // Stops the test on a wrong page count, as the loop below indexes both lists with the same i.
    ASSERT_EQ(printed.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::string where;
        EXPECT_TRUE(same_dots(printed[i], pages[i], &where)) << "page " << i + 1 << ": " << where;
    }
}

}  // namespace
