// Damaged and hostile fax data files: whatever the bytes, the program ends with status
// 0 or with a message and status 1, and (in the sanitizer build) touches no memory
// outside its buffers and does no undefined arithmetic.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <random>

#include "support/console_text.h"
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
//
// The 39,998 EOLs after the page end give lines 0 to 32767, then -32768 to -25539.
// Full width, a band opens at every non-zero multiple of 24: 24 to 32760 (1365 of them)
// and -32760 to -25560 (301), 1666 bands. At 1000 of 1728 dots a band opens where the
// scaled line (line x 1000 / 1728, truncated) steps onto a multiple of 24: 24 to 18960
// as lines climb to 32767 (790), then -18960 to -14784 as they climb from -32768
// (scaled -18962) to -25539 (scaled -14779) (175), 965 bands.
TEST_F(Robustness, LineNumberWrapsAtSixteenBits) {
    const std::string eol = "000000000001", white0 = "00110101", black2 = "11";
    std::string many_eols;
    for (int i = 0; i < 40000; ++i) many_eols += eol;
    struct Case {
        int width;
        int bands_opened;
        int last_band_columns;  // two dots, reduced by the ratio
    } cases[] = {{1728, 1666, 2}, {1000, 965, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        auto r = print(file_of(true, 0, eol + white0 + black2 + many_eols + white0 + black2), {std::to_string(c.width)});
        ASSERT_EQ(r.status, 0);
        StreamShape shape = shape_of(read_file(dir + "/printer.prn"));
        ASSERT_EQ(shape.fault, "");
        EXPECT_EQ(shape.image_columns, (std::vector<int>{c.last_band_columns, c.last_band_columns}));  // page 1, the last band
        EXPECT_EQ(shape.empty_lines, c.bands_opened);
        EXPECT_EQ(shape.form_feeds, 1);
        EXPECT_EQ(status_lines(r.out), static_cast<std::size_t>(c.bands_opened + 2));  // and the page's and the last band
        EXPECT_EQ(not_ready_polls(r.out), 0u);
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

// Files that are not fax data, or barely: each ends with its message or a clean run.
TEST_F(Robustness, ShortUniformAndUnreadableFiles) {
    const std::string banner = "PIXOUT Ver 1.2 97/02/25\n";
    const std::string summary = banner + "mode=64\nQuality   : Fine\nFAX width : 1728\n";
    Bytes header = fax_header(true, 0);
    Bytes ones = header, zeros = header;
    ones.resize(16 + 5000, 0xFF);
    zeros.resize(16 + 5000, 0x00);
    struct Case {
        const char* name;
        Bytes file;
        int status;
        std::string out_begins;
    } cases[] = {
        {"empty", {}, 1, banner + "fax.dat is not velmora data file.\n"},
        {"15 bytes", Bytes(header.begin(), header.end() - 1), 1, banner + "fax.dat is not velmora data file.\n"},
        {"16 bytes", header, 0, summary + "Line   -1    0dot\r"},
        {"all zeros", zeros, 0, summary + "Line   -1    0dot\r"},
        {"all ones", ones, 0, summary + "Page 1\n"},  // white 7 (1111) and black 2 (11) for ever
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = print(c.file);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out.substr(0, c.out_begins.size()), c.out_begins);
    }
    auto folder = run_program(PIXOUT_BINARY, {"."}, {{"PIXOUT_PRINTER", dir + "/printer.prn"}}, dir);
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.out, banner + ".: read error: Is a directory\n");
    // /proc/self/mem cannot be read from its start: the read fails.
    auto unreadable = run_program(PIXOUT_BINARY, {"/proc/self/mem"}, {{"PIXOUT_PRINTER", dir + "/printer.prn"}}, dir);
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.out, banner + "/proc/self/mem: read error: Input/output error\n");
}

TEST_F(Robustness, MaxprtOfAnyShapeIsAWidthOrTheFullWidth) {
    struct Case {
        const char* maxprt;
        const char* printer_line;  // empty: no reduction
    } cases[] = {
        {"", ""},           {"   ", ""},           {"-", ""},
        {"+-1440", ""},     {"99999999999999999999", ""},  // wraps to -1 in 16 bits: out of range
        {"65536500", "PRT width : 500\n"},                  // 1000 x 65536 + 500
        {"66036", "PRT width : 500\n"},  {" \t+1200x", "PRT width : 1200\n"},
        {"-64036", "PRT width : 1500\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxprt);
        auto r = print(fax_header(false, 0), {c.maxprt});
        EXPECT_EQ(r.status, 0);
        std::string want = "FAX width : 1728\n" + std::string(c.printer_line);
        EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
        if (*c.printer_line == '\0') {
            EXPECT_EQ(r.out.find("PRT width"), std::string::npos) << r.out;
        }
    }
}

// A data file of 300 MB (sparse: zeros read from a hole) is read a block at a time:
// memory stays where a tiny file's run leaves it.
TEST_F(Robustness, HugeFileKeepsMemoryFlat) {
    auto small = print(fax_header(true, 0));
    ASSERT_EQ(small.status, 0);
    write_file(dir + "/huge.dat", fax_header(true, 0));
    ASSERT_EQ(::truncate((dir + "/huge.dat").c_str(), 300L << 20), 0);
    auto huge = run_program(PIXOUT_BINARY, {"huge.dat"}, {{"PIXOUT_PRINTER", dir + "/printer.prn"}}, dir);
    ASSERT_EQ(huge.status, 0);
    EXPECT_LT(huge.max_rss_kib, small.max_rss_kib + 4096) << "small " << small.max_rss_kib << " KiB";
}

// A data file cut short while it is being read (here while the printer is busy) ends
// the run as the end of the data would: a clean end, a well-formed stream.
TEST_F(Robustness, FileThatShrinksWhileReadEndsCleanly) {
    Bytes file = fax_file(true, 0, encode_mh(test_chart(1728, 2000, 21)));
    write_file(dir + "/fax.dat", file);
    std::string fifo = dir + "/lp0";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The printer is there before pixout starts, so that pixout never waits for a reader
    // (and says so): the FIFO is opened without waiting for a writer, and the first read
    // waits for pixout's first bytes.
    int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Bytes received;
    std::thread printer([&] {
        pollfd first{fd, POLLIN, 0};
        ::poll(&first, 1, 60 * 1000);  // bounded only for a pixout that never opens it
        ::fcntl(fd, F_SETFL, 0);
        std::uint8_t chunk[65536];
        ssize_t got = ::read(fd, chunk, sizeof chunk);  // the first of the job; pixout is well into the file
        if (got > 0) received.insert(received.end(), chunk, chunk + got);
        EXPECT_EQ(::truncate((dir + "/fax.dat").c_str(), static_cast<off_t>(file.size() / 3)), 0);
        while ((got = ::read(fd, chunk, sizeof chunk)) > 0) received.insert(received.end(), chunk, chunk + got);
        ::close(fd);
    });
    auto r = run_program(PIXOUT_BINARY, {"fax.dat"}, {{"PIXOUT_PRINTER", fifo}}, dir);
    printer.join();
    expect_clean_end(r);
    EXPECT_EQ(shape_of(received).fault, "");
}

}  // namespace
