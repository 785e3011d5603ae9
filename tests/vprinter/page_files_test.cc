/*
 * Writes one small page to disk, decodes it again and compares the dots. The fixture rebuilds that
 * page before each of its tests, and the PNG and PBM tests share its comparison. Failures are
 * judged by the returned text, which is empty on success.
 */
#include "vprinter/page_files.h"

#include <gtest/gtest.h>

#include "support/fax_files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/png_file.h"

namespace {

TEST(PageFileName, FormatFollowsTheEnding) {
    EXPECT_EQ(format_of_name("a.pbm"), ImageFormat::Pbm);
    EXPECT_EQ(format_of_name("a.png"), ImageFormat::Png);
    EXPECT_EQ(format_of_name("a"), ImageFormat::Png);
}

class WritePage : public ::testing::Test {
protected:
    TempFolder folder;
    // Must stay below folder: members are initialised in declaration order.
    const std::string dir = folder.path();
    void SetUp() override {
        page.clear();
        page.begin_strip(5, 0);
        // The first byte's top bit lands in row 0, the third's low bit in row 23; two columns from
        // x = 5 make the width 7.
        const std::uint8_t column[3] = {0x80, 0x00, 0x01};
        page.add_column(column);
        page.add_column(column);
        // Feeding to row 40 sets the height, though the last dot is at row 23.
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
    // 180 / 0.0254 = 7086.6, rounded to a whole number.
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
    // For PNG only a non-empty reason is required, not its wording.
    EXPECT_NE(write_page(page, "/dev/full", ImageFormat::Png), "");
}

}  // namespace
