// The repair a print queue makes of a damaged fax data file: pixout prints the repaired
// file, without a code error, exactly as it prints a clean file of the repaired pages
// (each damaged line the line above, white at a page's top), both encoded here by
// pbmtog3. An undamaged file is left alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/temporary_file.h"
#include "convert/repaired_fax.h"
#include "support/fax_files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"

namespace {

// The bits of a test chart page with `bad` put into line `line` (from 1), after its first
// code: every line of the chart but the first begins white 1 (000111).
std::string damage_line(const std::string& page, int line, const std::string& bad) {
    std::size_t at = 0;
    for (int k = 0; k < line; ++k) at = page.find(kEolBits, at) + kEolBits.size();
    return page.substr(0, at + 6) + bad + page.substr(at + 6);
}

// The page as repaired: line (from 1) a copy of the one above, white at the top.
Bitmap repaired(const Bitmap& page, int line) {
    Bitmap want = page;
    for (int x = 0; x < page.width; ++x) want.set(x, line - 1, line > 1 && page.at(x, line - 2));
    return want;
}

class RepairedFax : public ::testing::Test {
protected:
    // What pixout sends for the file's bytes at 1440 dots, and its status.
    Bytes pixout_bytes(const Bytes& file, int expected_status = 0) {
        write_file(dir + "/in.fax", file);
        auto r = run_program(PIXOUT_BINARY, {"in.fax", "1440"}, {{"PIXOUT_PRINTER", dir + "/out.prn"}}, dir);
        EXPECT_EQ(r.status, expected_status) << r.out;
        return read_file(dir + "/out.prn");
    }
    // The repair of file: its result, the messages and the repaired file's bytes.
    RepairResult repair(const Bytes& file, std::vector<std::string>& messages, Bytes& written) {
        write_file(dir + "/damaged.fax", file);
        std::FILE* in = std::fopen((dir + "/damaged.fax").c_str(), "rb");
        std::string failure;
        int fd = make_temporary_file(failure);
        EXPECT_GE(fd, 0) << failure;
        RepairResult result = repair_fax_file(in, "damaged.fax", fd, [&](const std::string& m) { messages.push_back(m); });
        std::fclose(in);
        struct stat st {};
        ::fstat(fd, &st);
        written.resize(static_cast<std::size_t>(st.st_size));
        EXPECT_TRUE(written.empty() || read_all_at(fd, written.data(), written.size(), 0));
        ::close(fd);
        return result;
    }

    TempFolder folder;
    const std::string dir = folder.path();
};

TEST_F(RepairedFax, PixoutPrintsTheRepairedPagesAsACleanFileOfThem) {
    const Bitmap first = test_chart(1728, 90, 11), second = test_chart(1728, 60, 12);
    struct Case {
        const char* what;
        bool fine;
        int line;       // damaged line of the first page
        int keep_eols;  // after the second page: 0 when the data ends inside it
        std::string message;
    } cases[] = {
        {"mid-page, fine", true, 30, 6, "page 1, line 30: bad code data; repaired as a copy of the line above"},
        {"top line, normal", false, 1, 6, "page 1, line 1: bad code data; repaired as a white line"},
        {"last page unended", true, 45, 0, "page 1, line 45: bad code data; repaired as a copy of the line above"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bad = damage_line(page_bits(first, 6), c.line, "0000000011") + page_bits(second, c.keep_eols);
        pixout_bytes(fax_file(c.fine, 0, from_bits(bad)), 1);  // pixout itself stops at the code
        std::vector<std::string> messages;
        Bytes written;
        RepairResult result = repair(fax_file(c.fine, 0, from_bits(bad)), messages, written);
        ASSERT_EQ(result.failure, "");
        EXPECT_EQ(result.pages, 2);
        EXPECT_EQ(result.damaged_lines, 1);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0], c.message);
        ASSERT_GE(written.size(), 16u);
        EXPECT_TRUE(Bytes(written.begin(), written.begin() + 16) == fax_header(c.fine, 0)) << "the same header";

        const std::string clean = page_bits(repaired(first, c.line), 6) + page_bits(second, c.keep_eols);
        const Bytes want = pixout_bytes(fax_file(c.fine, 0, from_bits(clean)));
        EXPECT_TRUE(pixout_bytes(written) == want);
    }
}

TEST_F(RepairedFax, AnUndamagedFileIsLeftAsItIs) {
    std::vector<std::string> messages;
    Bytes written;
    RepairResult result = repair(fax_file(true, 0, encode_mh(test_chart(1728, 50, 3))), messages, written);
    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(result.pages, 1);
    EXPECT_EQ(result.damaged_lines, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(written.empty());

    result = repair(Bytes{'V', 'L', 'S', 'I'}, messages, written);
    EXPECT_EQ(result.failure, "damaged.fax is not velmora data file.");
    EXPECT_TRUE(written.empty());
}

}  // namespace
