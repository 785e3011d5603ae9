// The page raster keeps every row as given, widens the page for a wider row, and keeps
// a page longer than its memory in a temporary file without losing or moving a dot.
#include "convert/page_raster.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint8_t> row_with(int width, int dot) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width + 7) / 8 + 8, 0);
    if (dot >= 0) row[static_cast<std::size_t>(dot / 8)] = static_cast<std::uint8_t>(0x80 >> (dot % 8));
    return row;
}

int dot_of(const std::uint8_t* row, int width) {
    for (int x = 0; x < width; ++x)
        if ((row[x / 8] & (0x80 >> (x % 8))) != 0) return x;
    return -1;
}

TEST(PageRaster, WiderRowsWidenThePageAndEarlierRowsStayAsTheyWere) {
    PageRaster page;
    page.start_page(1728);
    ASSERT_EQ(page.add_row(row_with(1728, 5).data(), 1728), "");
    ASSERT_EQ(page.add_row(row_with(1000, 999).data(), 1000), "");  // shorter: white to the right
    ASSERT_EQ(page.add_row(row_with(3000, 2999).data(), 3000), "");  // wider: the page widens
    ASSERT_EQ(page.add_row(row_with(1728, 0).data(), 1728), "");
    EXPECT_EQ(page.width(), 3000);
    EXPECT_EQ(page.height(), 4);
    PageRaster::Rows rows = page.rows();
    for (int want : {5, 999, 2999, 0}) EXPECT_EQ(dot_of(rows.next_row(), 3000), want);
    EXPECT_EQ(rows.failure(), "");
}

// The page's width, once set, cuts the wider rows when they are read, in memory and in
// the file alike: nothing of them shows past it.
TEST(PageRaster, SetWidthCutsWiderRowsAsTheyAreRead) {
    const long long kRows = static_cast<long long>(PageRaster::kMemoryBudget / 384) + 50;  // some go to the file
    PageRaster page;
    page.start_page(1728);
    for (long long y = 0; y < kRows; ++y) {
        const bool wide = y % 1000 == 3;
        std::vector<std::uint8_t> row = row_with(wide ? 3000 : 1728, wide ? 2999 : 1727);
        if (wide) row[1727 / 8] |= 0x01;  // dot 1727 too, the page's last
        ASSERT_EQ(page.add_row(row.data(), wide ? 3000 : 1728), "");
    }
    page.set_width(1730);
    EXPECT_EQ(page.width(), 1730);
    PageRaster::Rows rows = page.rows();
    for (long long y = 0; y < kRows; ++y) {
        const std::uint8_t* row = rows.next_row();
        ASSERT_EQ(dot_of(row, 3000), 1727) << "row " << y;
        for (int b = 1728 / 8 + 1; b < 3000 / 8; ++b) ASSERT_EQ(row[b], 0) << "row " << y << " byte " << b;
        ASSERT_EQ(row[1728 / 8] & 0x3F, 0) << "row " << y;
    }
    EXPECT_EQ(rows.failure(), "");
}

// Widened once: after a part went to the file, or when the rows in memory would no
// longer fit it at the wider stride (they go to the file first).
TEST(PageRaster, LongPageGoesToATemporaryFileAndComesBackWhole) {
    const long long kFull = static_cast<long long>(PageRaster::kMemoryBudget / 216);  // 1728-dot rows
    const long long kRows = kFull * 2 + 123;
    struct Case {
        long long wide_row;
        int wide;
    } cases[] = {{kRows / 2, 2432}, {kFull - 10, 16384}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wide);
        PageRaster page;
        page.start_page(1728);
        auto width_of = [&](long long y) { return y == c.wide_row ? c.wide : 1728; };
        for (long long y = 0; y < kRows; ++y) {
            ASSERT_EQ(page.add_row(row_with(width_of(y), static_cast<int>(y % width_of(y))).data(), width_of(y)), "");
        }
        EXPECT_EQ(page.width(), c.wide);
        PageRaster::Rows rows = page.rows();
        for (long long y = 0; y < kRows; ++y) {
            ASSERT_EQ(dot_of(rows.next_row(), c.wide), static_cast<int>(y % width_of(y))) << "row " << y;
        }
        EXPECT_EQ(rows.failure(), "");
    }
}

}  // namespace
