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

TEST(PageRaster, LongPageGoesToATemporaryFileAndComesBackWhole) {
    PageRaster page;
    page.start_page(1728);
    const long long kRows = static_cast<long long>(PageRaster::kMemoryBudget / 216) * 2 + 123;
    for (long long y = 0; y < kRows; ++y) {
        int width = y == kRows / 2 ? 2432 : 1728;  // widened after a part went to the file
        ASSERT_EQ(page.add_row(row_with(width, static_cast<int>(y % width)).data(), width), "");
    }
    EXPECT_EQ(page.width(), 2432);
    PageRaster::Rows rows = page.rows();
    for (long long y = 0; y < kRows; ++y) {
        int width = y == kRows / 2 ? 2432 : 1728;
        ASSERT_EQ(dot_of(rows.next_row(), 2432), static_cast<int>(y % width)) << "row " << y;
    }
    EXPECT_EQ(rows.failure(), "");
}

}  // namespace
