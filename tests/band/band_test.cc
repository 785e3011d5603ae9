#include "band/band.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/fresh_job.h"
#include "support/hex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class PrintBand : public FreshJob {
protected:
    std::string print() {
        ::testing::internal::CaptureStdout();
        print_band(run);
        return ::testing::internal::GetCapturedStdout();
    }
    // Every column gets its index + 1 as content (0 stays blank), so the sampling shows
    // in the bytes.
    void number_columns() {
        for (int c = 0; c < kBandColumns; ++c) band[static_cast<std::size_t>(c)] = static_cast<BandColumn>(c + 1);
    }
    // The source column of each output column, read back from numbered columns; -1 for a
    // blank one.
    std::vector<int> sent_columns() const {
        std::vector<int> columns;
        for (std::size_t i = 9; i + 3 <= printer.bytes.size() - 2; i += 3)
            columns.push_back((printer.bytes[i] << 16 | printer.bytes[i + 1] << 8 | printer.bytes[i + 2]) - 1);
        return columns;
    }
};

TEST_F(PrintBand, FullWidthBandWithoutReduction) {
    job.line_no = 24;
    job.band_dots = 1728;
    band[0] = 0x800001;
    band[1727] = 0x00FF00;
    EXPECT_EQ(print(), "Line   24 1728dot\r");
    const Bytes& out = printer.bytes;
    ASSERT_EQ(out.size(), 9u + 5184u + 2u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), hex("1B 24 00 00 1B 2A 27 C0 06 80 00 01"));
    EXPECT_EQ(Bytes(out.end() - 5, out.end()), hex("00 FF 00 0D 0A"));
    EXPECT_EQ(job.band_dots, 0);  // printed bands are cleared
    EXPECT_EQ(band[0], 0u);
}

// Which source column each sent column carries, and how many go out, with and without
// reduction. A damaged line can raise band_dots far past the band; the bit image still
// covers at most the band's 2432 columns (scaled when reducing), while the status line
// reports band_dots as it is. Bands within 2432 columns are unaffected.
TEST_F(PrintBand, SentColumnsSampleTheBandAndNeverReachPastIt) {
    constexpr int kBlank = -1;
    struct Case {
        int fax_width, prt_width, band_dots, columns;
        const char* status;
        std::vector<int> first;  // the sources of the first columns sent
        int last;                // the source of the last one
    } cases[] = {
        // Reduction keeps the truncated image of each output column; a column with no
        // dots is sent too: the count is one more than needed.
        {1728, 1440, 1728, 1441, "Line    7 1728dot\r", {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12}, 1728},
        {1728, 1440, 6, 6, "Line    7    6dot\r", {0, 1, 2, 3, 4, 6}, 6},  // up to band_dots only
        {2432, 1216, 2432, 1217, "Line    7 2432dot\r", {0, 2, 4}, kBlank},  // source 2432 does not exist
        {2432, 1216, 2431, 1216, "Line    7 2431dot\r", {0, 2, 4}, 2430},
        {1728, 2432, 30000, 2432, "Line    7 30000dot\r", {0, 1, 2}, 2431},
        {1728, 2432, 2433, 2432, "Line    7 2433dot\r", {0, 1, 2}, 2431},
        {1728, 2432, 2432, 2432, "Line    7 2432dot\r", {0, 1, 2}, 2431},
        {1728, 2432, 2431, 2431, "Line    7 2431dot\r", {0, 1, 2}, 2430},
        {1728, 1440, 32767, 2027, "Line    7 32767dot\r", {0, 1, 2, 3, 4, 6}, 2431},  // 1440 x 2432 / 1728, truncated, + 1
        {2432, 1216, 11266, 1217, "Line    7 11266dot\r", {0, 2, 4}, kBlank},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fax_width) + " on " + std::to_string(c.prt_width) + ", band_dots " +
                     std::to_string(c.band_dots));
        reset_job(run);
        printer.bytes.clear();
        job.line_no = 7;
        job.fax_width = static_cast<std::int16_t>(c.fax_width);
        job.prt_width = static_cast<std::int16_t>(c.prt_width);
        job.band_dots = static_cast<std::int16_t>(c.band_dots);
        number_columns();
        EXPECT_EQ(print(), c.status);
        Bytes count = {static_cast<std::uint8_t>(c.columns & 0xFF), static_cast<std::uint8_t>(c.columns >> 8)};
        EXPECT_EQ(Bytes(printer.bytes.begin() + 7, printer.bytes.begin() + 9), count);
        ASSERT_EQ(printer.bytes.size(), 9u + 3u * static_cast<std::size_t>(c.columns) + 2u);
        std::vector<int> columns = sent_columns();
        EXPECT_EQ(std::vector<int>(columns.begin(), columns.begin() + static_cast<long>(c.first.size())), c.first);
        EXPECT_EQ(columns.back(), c.last);
    }
}

TEST_F(PrintBand, EmptyBandIsReportedAndAnsweredWithALineEndOnly) {
    job.line_no = -1;
    job.dot_mask = 0x030000;
    EXPECT_EQ(print(), "Line   -1    0dot\r");
    EXPECT_EQ(printer.bytes, hex("0D 0A"));
    EXPECT_EQ(job.dot_mask, 0x030000u);  // not cleared
}

TEST_F(PrintBand, TopPinOfAColumnIsTheHighBitOfItsFirstByte) {
    job.fine = 64;
    clear_band(run);
    band[5] = job.dot_mask;
    job.band_dots = 6;
    print();
    EXPECT_EQ(Bytes(printer.bytes.begin() + 9 + 15, printer.bytes.begin() + 9 + 18), hex("80 00 00"));
}

// A printer with a small buffer that says not ready at every other offer: hands its
// buffer on only when full, and records what it held each time.
class SmallBufferPort : public PrinterPort {
public:
    explicit SmallBufferPort(std::size_t size) : buffer_(size) { use_buffer(buffer_.data(), buffer_.size()); }
    void open_printer() override {}
    bool drain_and_close() override { return true; }
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> held_at_offer;
    int not_ready = 0;
    // What is stored but not yet handed on.
    std::vector<std::uint8_t> pending_stored() const { return {pending_bytes(), pending_bytes() + pending()}; }

protected:
    bool hand_on_pending() override {
        held_at_offer.push_back(pending());
        if (++offers_ % 2 == 1) {
            ++not_ready;
            return false;
        }
        bytes.insert(bytes.end(), pending_bytes(), pending_bytes() + pending());
        drop_sent(pending());
        return true;
    }

private:
    std::vector<std::uint8_t> buffer_;
    int offers_ = 0;
};

// Bit-image columns go straight into the printer's buffer while they fit, and the one
// that straddles a full buffer goes byte by byte: the printer is asked for room only when
// its buffer is full, exactly as for bytes sent one at a time, and every byte arrives.
TEST_F(PrintBand, ColumnsStoredWholeWaitForThePrinterAsSingleBytesDo) {
    for (int reduced : {0, 1}) {
        for (std::size_t size : {4, 5, 10, 64}) {
            SCOPED_TRACE(std::to_string(size) + (reduced ? " reduced" : ""));
            auto fill = [&] {
                reset_job(run);
                job.prt_width = reduced ? 1440 : 2432;
                job.band_dots = 1000;
                for (int c = 0; c < 1000; ++c) band[static_cast<std::size_t>(c)] = static_cast<BandColumn>(c * 40503 & 0xFFFFFF);
            };
            fill();
            RecordingPort one_at_a_time;
            prn_attach(run, &one_at_a_time);
            print();
            fill();
            SmallBufferPort small(size);
            prn_attach(run, &small);
            std::string console = print();
            std::vector<std::uint8_t> sent = small.bytes, rest = small.pending_stored();
            sent.insert(sent.end(), rest.begin(), rest.end());
            EXPECT_EQ(sent, one_at_a_time.bytes);
            for (std::size_t held : small.held_at_offer) EXPECT_EQ(held, size);
            EXPECT_EQ(static_cast<int>(std::count(console.begin(), console.end(), '\r')) - 1, small.not_ready);
        }
    }
}

// A run that strikes twice sends each band's image, then goes back to the line's start
// with ESC $ and sends the same image again, the line ending after both; the band is
// cleared once both are out. Full width and reduced alike.
TEST_F(PrintBand, TwoStrikesSendTheSameImageTwiceFromTheLinesStart) {
    for (int prt_width : {2432, 1440}) {
        SCOPED_TRACE(prt_width);
        auto fill = [&] {
            reset_job(run);
            job.line_no = 3;
            job.prt_width = static_cast<std::int16_t>(prt_width);
            job.band_dots = 1728;
            for (int c = 0; c < 1728; ++c) band[static_cast<std::size_t>(c)] = static_cast<BandColumn>(c * 40503 & 0xFFFFFF);
        };
        fill();
        printer.bytes.clear();
        run.strikes = 1;
        const std::string once_said = print();
        const Bytes once = printer.bytes;  // ESC $ 0 0, the image, CR LF
        fill();
        printer.bytes.clear();
        run.strikes = 2;
        EXPECT_EQ(print(), once_said);
        const Bytes image(once.begin() + 4, once.end() - 2);
        Bytes twice = hex("1B 24 00 00");
        twice.insert(twice.end(), image.begin(), image.end());
        const Bytes home = hex("1B 24 00 00");
        twice.insert(twice.end(), home.begin(), home.end());
        twice.insert(twice.end(), image.begin(), image.end());
        twice.push_back(0x0D);
        twice.push_back(0x0A);
        EXPECT_EQ(printer.bytes, twice);
        EXPECT_EQ(job.band_dots, 0);
        EXPECT_TRUE(std::all_of(band.begin(), band.end(), [](BandColumn c) { return c == 0; }));
    }
    run.strikes = 1;
}

TEST(RowPattern, FineIsOnePinAndNormalTwoPinsPerLine) {
    PrintJob job;
    job.fine = 64;
    EXPECT_EQ(row_pattern(job, 0), 0x800000u);
    EXPECT_EQ(row_pattern(job, 23), 0x000001u);
    EXPECT_EQ(row_pattern(job, 24), 0u);
    EXPECT_EQ(row_pattern(job, -3), 0u);
    job.fine = 0;
    EXPECT_EQ(row_pattern(job, 0), 0xC00000u);
    EXPECT_EQ(row_pattern(job, 5), 0x003000u);
    EXPECT_EQ(row_pattern(job, 11), 0x000003u);
    EXPECT_EQ(row_pattern(job, 12), 0u);
    EXPECT_EQ(row_pattern(job, -1), 0u);
}

}  // namespace
