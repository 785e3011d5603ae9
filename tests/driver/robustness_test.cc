// Damaged and hostile fax data files: whatever the bytes, the program ends with status
// 0 or with a message and status 1, and (in the sanitizer build) touches no memory
// outside its buffers and does no undefined arithmetic.
#include <gtest/gtest.h>

#include <random>

#include "support/fax_files.h"
#include "support/run_program.h"
#include "support/test_pages.h"

namespace {

class Robustness : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    ProgramResult print(const Bytes& file, const std::vector<std::string>& args = {}) {
        write_file(dir + "/fax.dat", file);
        std::vector<std::string> all{"fax.dat"};
        all.insert(all.end(), args.begin(), args.end());
        return run_program(PIXOUT_BINARY, all, {{"PIXOUT_PRINTER", dir + "/printer.prn"}}, dir);
    }
    static Bytes file_of(bool fine, int width_code, const std::string& bits) {
        Bytes file = fax_header(fine, width_code);
        Bytes code = from_bits(bits);
        file.insert(file.end(), code.begin(), code.end());
        return file;
    }
    static void expect_clean_end(const ProgramResult& r) {
        ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err.substr(0, 2000);
        EXPECT_EQ(r.err, "");
        if (r.status == 1) {
            auto last = r.out.rfind("MH Code error!!:");
            EXPECT_NE(last, std::string::npos) << r.out.substr(0, 2000);
        }
    }
    std::string dir;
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

// Counters and columns past the 16-bit range: 40,000 EOLs carry line_no over 32767 (with
// and without reduction), and lines of 30 white make-up codes carry x_pos over it.
TEST_F(Robustness, SixteenBitCountersWrapWithoutHarm) {
    const std::string eol = "000000000001";
    const std::string white2560 = "000000011111", white0 = "00110101", black2 = "11";
    std::string many_eols;
    for (int i = 0; i < 40000; ++i) many_eols += eol;
    for (const char* width : {"2432", "1000"}) {
        SCOPED_TRACE(width);
        auto r = print(file_of(true, 0, eol + white0 + black2 + many_eols + white0 + black2), {width});
        EXPECT_EQ(r.status, 0);
    }
    std::string long_line;
    for (int i = 0; i < 30; ++i) long_line += white2560;
    long_line += white0 + black2;
    std::string page;
    for (int i = 0; i < 50; ++i) page += eol + long_line;
    for (const char* width : {"2432", "1216"}) {
        SCOPED_TRACE(width);
        auto r = print(file_of(true, 2, page + eol + eol), {width});
        EXPECT_EQ(r.status, 0);
    }
}

}  // namespace
