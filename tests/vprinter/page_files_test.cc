#include "vprinter/page_files.h"

#include <gtest/gtest.h>

#include "support/fax_files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/png_file.h"

namespace {

TEST(PageFileName, NumbersThePatternWithoutEverFormattingIt) {
    struct Case {
        const char* pattern;
        int n;
        const char* name;
    } cases[] = {
        {"page-%d.png", 3, "page-3.png"},   {"p%03d.pbm", 7, "p007.pbm"},     {"100%%-%d.png", 2, "100%-2.png"},
        {"out.png", 1, "out-1.png"},        {"dir.v2/out", 4, "dir.v2/out-4"}, {"%s-%n-%d.png", 5, "%s-%n-5.png"},
        {"a%d-%d.png", 6, "a6-%d.png"},     {"%", 1, "%-1"},                   {".hidden", 2, ".hidden-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(page_file_name(c.pattern, c.n), c.name);
    }
}

TEST(PageFileName, FormatFollowsTheEnding) {
    EXPECT_EQ(format_of_name("a.pbm"), ImageFormat::Pbm);
    EXPECT_EQ(format_of_name("a.png"), ImageFormat::Png);
    EXPECT_EQ(format_of_name("a"), ImageFormat::Png);
}

class WritePage : public ::testing::Test {
protected:
    TempFolder folder;
    const std::string dir = folder.path();
    void SetUp() override {
        page.clear();
        page.begin_strip(5, 0);
        const std::uint8_t column[3] = {0x80, 0x00, 0x01};
        page.add_column(column);
        page.add_column(column);
        page.advance_to(40);
    }
    void expect_dots(const Bitmap& image) {
        EXPECT_EQ(image.width, 7);
        EXPECT_EQ(image.height, 40);
        Bitmap want(7, 40);
        for (int x : {5, 6})
            for (int y : {0, 23}) want.set(x, y);
        EXPECT_EQ(image.dots, want.dots);
    }
    PageImage page;
};

TEST_F(WritePage, PngIsOneBitGreyAt180Dpi) {
    ASSERT_EQ(write_page(page, dir + "/p.png", ImageFormat::Png), "");
    PngFacts facts;
    expect_dots(read_png(dir + "/p.png", &facts));
    EXPECT_EQ(facts.bit_depth, 1);
    EXPECT_EQ(facts.color_type, 0);  // grey
    EXPECT_EQ(facts.x_per_metre, 7087u);
    EXPECT_EQ(facts.y_per_metre, 7087u);
}

TEST_F(WritePage, PbmIsWhatNetpbmReads) {
    ASSERT_EQ(write_page(page, dir + "/p.pbm", ImageFormat::Pbm), "");
    expect_dots(read_pbm(dir + "/p.pbm"));
    // netpbm itself agrees on the image.
    ProgramResult png = run_program("pnmtopng", {dir + "/p.pbm"});
    ASSERT_EQ(png.status, 0);
    write_file(dir + "/n.png", Bytes(png.out.begin(), png.out.end()));
    expect_dots(read_png(dir + "/n.png"));
}

TEST_F(WritePage, FailuresSayWhy) {
    EXPECT_EQ(write_page(page, dir + "/missing/p.png", ImageFormat::Png), "No such file or directory");
    EXPECT_EQ(write_page(page, "/dev/full", ImageFormat::Pbm), "No space left on device");
    EXPECT_NE(write_page(page, "/dev/full", ImageFormat::Png), "");
}

}  // namespace
