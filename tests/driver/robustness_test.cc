// Damaged and hostile fax data files: whatever the bytes, the program ends with status
// 0 or with a message and status 1, and (in the sanitizer build) touches no memory
// outside its buffers and does no undefined arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/fax_files.h"
#include "support/temp_folder.h"
#include "support/run_program.h"
#include "support/stream_shape.h"
#include "support/test_pages.h"

namespace {

class Robustness : public ::testing::Test {
protected:
    TempFolder folder;
    const std::string dir = folder.path();

    ProgramResult print(const Bytes& file, const std::vector<std::string>& args = {}) {
        write_file(dir + "/fax.dat", file);
        std::vector<std::string> all{"fax.dat"};
        all.insert(all.end(), args.begin(), args.end());
        return run_program(PIXOUT_BINARY, all, {{"PIXOUT_PRINTER", dir + "/printer.prn"}}, dir);
    }
    static Bytes file_of(bool fine, int width_code, const std::string& bits) {
        return fax_file(fine, width_code, from_bits(bits));
    }
    static void expect_clean_end(const ProgramResult& r) {
        ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err.substr(0, 2000);
        EXPECT_EQ(r.err, "");
        if (r.status == 1) {
            auto last = r.out.rfind("MH Code error!!:");
            EXPECT_NE(last, std::string::npos) << r.out.substr(0, 2000);
        }
    }
};

TEST_F(Robustness, DamagedFilesEndCleanly) {
    std::string bits = page_bits(test_chart(1728, 100, 31), 6);
    std::mt19937 random(99);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        std::string damaged = bits;
        int flips = 1 + static_cast<int>(random() % 20);
        for (int k = 0; k < flips; ++k) {
            auto& bit = damaged[random() % damaged.size()];
            bit = bit == '0' ? '1' : '0';
        }
        if (trial % 3 == 0) damaged.resize(random() % damaged.size());
        std::vector<std::string> args;
        if (trial % 2 == 1) args.push_back(std::to_string(500 + random() % 1932));
        expect_clean_end(print(file_of(trial % 4 < 2, static_cast<int>(random() % 4), damaged), args));
    }
}

TEST_F(Robustness, RandomBytesEndCleanly) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE(trial);
        Bytes file = fax_header(trial % 2 == 0, trial % 4);
        for (int k = 0; k < 3000; ++k) file.push_back(static_cast<std::uint8_t>(random()));
        expect_clean_end(print(file));
    }
}

// 40,000 EOLs after a page end carry line_no past 32767 and round to negative values.
// Every line that opens a band prints it (empty, so CR LF alone), by the same rule with
// and without reduction; the stream stays well formed.
TEST_F(Robustness, LineNumberWrapsAtSixteenBits) {
    const std::string eol = "000000000001", white0 = "00110101", black2 = "11";
    std::string many_eols;
    for (int i = 0; i < 40000; ++i) many_eols += eol;
    for (int width : {1728, 1000}) {
        SCOPED_TRACE(width);
        auto r = print(file_of(true, 0, eol + white0 + black2 + many_eols + white0 + black2), {std::to_string(width)});
        ASSERT_EQ(r.status, 0);
        // After the page end (the second EOL) line_no runs from 0 up through the wrap.
        int opened = 0;
        auto row = [&](int line) { return (width < 1728 ? line * width / 1728 : line) % 24; };
        for (int k = 0; k < 39998; ++k) {
            auto line = static_cast<std::int16_t>(k);
            auto before = static_cast<std::int16_t>(line - 1);
            if (line != 0 && row(line) == 0 && (width >= 1728 || row(before) != 0)) ++opened;
        }
        StreamShape shape = shape_of(read_file(dir + "/printer.prn"));
        ASSERT_EQ(shape.fault, "");
        int n = width < 1728 ? 2 * width / 1728 + 1 : 2;
        EXPECT_EQ(shape.image_columns, (std::vector<int>{n, n}));  // the page's band, the last band
        EXPECT_EQ(shape.empty_lines, opened);
        EXPECT_EQ(shape.form_feeds, 1);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\r'), opened + 2);
        EXPECT_NE(r.out.find("Page 4\n"), std::string::npos);
    }
}

// Lines of thirty 2560-dot white runs carry x_pos past 32767 to 11264, where a black run
// raises band_dots to 11266 without painting. Each band then sends the band's 2432
// columns (1217 at half width), all blank, rather than 11266: a damaged file stays small.
TEST_F(Robustness, ColumnPositionWrapsAndBandsStayWithinTheBand) {
    const std::string eol = "000000000001", white2560 = "000000011111", white0 = "00110101", black2 = "11";
    std::string long_line;
    for (int i = 0; i < 30; ++i) long_line += white2560;
    long_line += white0 + black2;
    std::string page;
    for (int i = 0; i < 50; ++i) page += eol + long_line;
    struct Case {
        const char* width;
        std::vector<int> columns;
        const char* statuses;
    } cases[] = {
        {"2432", {2432, 2432, 2432}, "Line   24 11266dot\rLine   48 11266dot\rLine   51 11266dot\r"},
        {"1216", {1217, 1217}, "Line   48 11266dot\rLine   51 11266dot\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        auto r = print(file_of(true, 2, page + eol + eol), {c.width});
        ASSERT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(c.statuses), std::string::npos) << r.out;
        StreamShape shape = shape_of(read_file(dir + "/printer.prn"));
        ASSERT_EQ(shape.fault, "");
        EXPECT_EQ(shape.image_columns, c.columns);
        EXPECT_TRUE(shape.all_columns_blank);
        EXPECT_EQ(shape.form_feeds, 1);
    }
}

}  // namespace
