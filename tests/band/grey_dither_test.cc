#include <gtest/gtest.h>

#include <vector>

#include "band/grey_dither.h"

namespace {

// Dots the dither makes of a 16 x 16 square of one grey (or ink) value.
int dots_in_square(unsigned char value, bool ink, bool threshold) {
    std::vector<unsigned char> grey(16, value);
    int dots = 0;
    for (int y = 0; y < 16; ++y) {
        unsigned char row[2] = {0, 0};
        dither_grey_line(grey.data(), 0, 16, y, ink, threshold, row);
        dots += __builtin_popcount(row[0]) + __builtin_popcount(row[1]);
    }
    return dots;
}

// Grey becomes dots in proportion to its darkness, black always prints and white never
// does; ink values (0 white) are the other way round; bi-level is a plain threshold.
TEST(Dither, DotsFollowTheGreyLevel) {
    struct Case {
        unsigned char value;
        bool ink;
        bool threshold;
        int dots;  // of 256
    } cases[] = {
        {0, false, false, 256}, {255, false, false, 0},  {128, false, false, 127}, {64, false, false, 191},
        {255, true, false, 256}, {0, true, false, 0},    {128, true, false, 128},  {127, false, true, 256},
        {128, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << int{c.value} << (c.ink ? " ink" : "") << (c.threshold ? " threshold" : ""));
        EXPECT_NEAR(dots_in_square(c.value, c.ink, c.threshold), c.dots, 1);
    }
}

// The dots of a line start at the first dot asked for, and the bits right of the last
// one are left as they were (the row buffer is cleared once per page).
TEST(Dither, TakesTheLineFromItsFirstDot) {
    std::vector<unsigned char> grey(40, 255);
    grey[10] = 0;
    grey[12] = 0;
    unsigned char row[2] = {0, 0};
    dither_grey_line(grey.data(), 10, 9, 0, false, true, row);
    EXPECT_EQ(row[0], 0xA0);  // dots 0 and 2 of the line
    EXPECT_EQ(row[1], 0x00);
}

}  // namespace
