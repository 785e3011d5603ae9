#include "band/placement.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "band/band.h"
#include "support/fresh_job.h"
#include "support/hex.h"

namespace {

class Placement : public FreshJob {
protected:
    void SetUp() override {
        FreshJob::SetUp();
        ::testing::internal::CaptureStdout();
    }
    std::string console() { return ::testing::internal::GetCapturedStdout(); }
    // Both modes fill the 24 pins of a band: 24 fine lines of one pin, or 12 normal lines of two.
    void set_mode(bool fine, int prt_width = 2432) {
        job.fine = fine ? 64 : 0;
        job.band_lines = fine ? 24 : 12;
        job.prt_width = static_cast<std::int16_t>(prt_width);
    }
    // One fax line: a black dot at column x + 1 (never at 0: a line 0 that begins
    // black starts its page twice), then the line end.
    void dot_line(int x) {
        put_run(run, 0, static_cast<std::int16_t>(x + 1));
        put_run(run, 1, 1);
        end_of_line(run);
    }
    long form_feeds() const { return std::count(printer.bytes.begin(), printer.bytes.end(), 0x0C); }
};

TEST_F(Placement, FineLinesFillOneRowEachAndTheTwentyFifthLinePrintsTheBand) {
    set_mode(true);
    end_of_line(run);  // the page's first EOL: line 0
    for (int line = 0; line < 24; ++line) dot_line(line);
    EXPECT_EQ(console(), "Page 1\nLine   24   25dot\r");
    ASSERT_EQ(printer.bytes.size(), 9u + 25 * 3 + 2);
    for (int line = 0; line < 24; ++line) {
        std::size_t at = 9 + 3 * static_cast<std::size_t>(line + 1);
        BandColumn column = printer.bytes[at] << 16 | printer.bytes[at + 1] << 8 | printer.bytes[at + 2];
        EXPECT_EQ(column, 0x800000u >> line) << "line " << line;
    }
}

TEST_F(Placement, NormalLineFiveTakesPinBitsThirteenAndTwelve) {
    set_mode(false);
    end_of_line(run);
    for (int line = 0; line < 5; ++line) end_of_line(run);
    put_run(run, 0, 10);
    put_run(run, 1, 2);
    EXPECT_EQ(band[10], 0x3000u);
    EXPECT_EQ(band[11], 0x3000u);
    EXPECT_EQ(band[12], 0u);
    EXPECT_EQ(job.band_dots, 12);
    console();
}

TEST_F(Placement, ReductionMergesLinesThatShareAScaledLine) {
    set_mode(true, 1440);  // of 1728: lines 0 to 28 are scaled lines 0 to 23
    end_of_line(run);
    for (int line = 0; line < 28; ++line) dot_line(line);
    put_run(run, 0, 29);
    put_run(run, 1, 1);
    EXPECT_TRUE(printer.bytes.empty());
    for (int line = 0; line < 29; ++line) {
        EXPECT_EQ(band[static_cast<std::size_t>(line + 1)], 0x800000u >> (line * 1440 / 1728)) << "line " << line;
    }
    for (int first : {0, 6, 12, 18, 24}) {
        EXPECT_EQ(band[static_cast<std::size_t>(first + 1)], band[static_cast<std::size_t>(first + 2)])
            << "lines " << first << " and " << first + 1 << " share a row";
    }
    end_of_line(run);  // begins line 29, scaled line 24: a new band
    EXPECT_EQ(console(), "Page 1\nLine   29   30dot\r");
    EXPECT_EQ(printer.bytes.size(), 9u + 26 * 3 + 2);  // 1440 * 30 / 1728 + 1 columns
}

TEST_F(Placement, PageEndRightAfterAPrintedBandSendsOnlyTheFormFeed) {
    set_mode(false);
    end_of_line(run);
    for (int line = 0; line < 12; ++line) dot_line(0);
    printer.bytes.clear();
    // The twelfth dot line has already sent the band, and this line adds no dots, so neither a bit
    // image nor a CR LF goes before the form feed.
    end_of_line(run);
    end_of_page(run);
    EXPECT_EQ(printer.bytes, hex("0C"));
    EXPECT_EQ(job.line_no, -1);
    console();
}

TEST_F(Placement, PageEndPrintsTheRestOfTheBandThenFeeds) {
    set_mode(true);
    end_of_line(run);
    dot_line(2);
    end_of_page(run);
    EXPECT_EQ(printer.bytes, hex("1B 24 00 00 1B 2A 27 04 00  00 00 00  00 00 00  00 00 00  80 00 00  0D 0A 0C"));
    EXPECT_EQ(console(), "Page 1\nLine    1    4dot\r");
}

TEST_F(Placement, BlackRunOfNoDotsRaisesBandDotsOnly) {
    end_of_line(run);
    put_run(run, 0, 100);
    put_run(run, 1, 0);
    EXPECT_EQ(job.band_dots, 100);
    EXPECT_TRUE(std::all_of(band.begin(), band.end(), [](BandColumn c) { return c == 0; }));
    end_of_line(run);
    EXPECT_EQ(job.eol_count, 1);
    // Even a run of no dots breaks a series of line ends, so the count returns to 0.
    put_run(run, 0, 0);
    EXPECT_EQ(job.eol_count, 0);
    console();
}

TEST_F(Placement, LineZeroThatBeginsWithAnEmptyWhiteRunStartsThePageTwice) {
    end_of_line(run);
    put_run(run, 0, 0);
    put_run(run, 1, 5);
    EXPECT_EQ(console(), "Page 1\nPage 2\n");
    EXPECT_EQ(job.page_no, 2);
    EXPECT_EQ(job.band_dots, 5);
}

TEST_F(Placement, RunsPastTheBandAndPastTheSixteenBitRangeStayDefined) {
    end_of_line(run);
    put_run(run, 0, 2400);
    put_run(run, 1, 2560);  // columns 2400 to 4959: only up to 2431 exist
    EXPECT_EQ(band[2431], 0xC00000u);
    EXPECT_EQ(job.band_dots, 4960);
    // From 4960, eleven runs of 2560 lead to 33120, past the 16-bit limit of 32767.
    for (int i = 0; i < 11; ++i) put_run(run, 0, 2560);
    EXPECT_EQ(job.x_pos, 33120 - 65536);  // a 16-bit column wraps to negative
    put_run(run, 1, 2560);                     // entirely left of the band
    // The white runs went as far as 30560 before wrapping, yet band_dots keeps the 4960 of the
    // first black run.
    EXPECT_EQ(job.band_dots, 4960);
    for (int i = 0; i < 11; ++i) put_run(run, 0, 2560);
    EXPECT_EQ(job.x_pos, -1696);
    // The part left of column 0 is dropped and the rest is drawn. The run ends at 864, below 4960,
    // so band_dots does not go down.
    put_run(run, 1, 2560);  // columns -1696 to 863
    EXPECT_EQ(band[0], 0xC00000u);
    EXPECT_EQ(band[863], 0xC00000u);
    EXPECT_EQ(band[864], 0u);
    EXPECT_EQ(job.band_dots, 4960);
    console();
}

}  // namespace
