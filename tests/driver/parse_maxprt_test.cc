/*
 * Checks parse_maxprt by calling it directly, without running the program: one table pairs each
 * text with the width it must give, and a loop compares them.
 */
#include <gtest/gtest.h>

#include "driver/pixout.h"

namespace {

// Spaces and tabs before the number are skipped, a newline is not.
TEST(ParseMaxprt, TakesTheLeadingNumberAndFallsBackTo2432OutsideTheRange) {
    struct Case {
        const char* text;
        int width;
    } cases[] = {
        {"abc", 2432},   {"0", 2432},     {"499", 2432},     {"2433", 2432},   {"500", 500},
        {"2432", 2432},  {" 1440", 1440}, {"\t 1440", 1440}, {"1440dpi", 1440}, {"-1440", 2432},
        {"+1440", 1440}, {"-nc", 2432},   {"", 2432},        {"66036", 500},    // 500 + 65536 wraps to 500
        {"-64036", 1500},                                                       // 64036 wraps to -1500
        {"\n1440", 2432}, {"1 440", 2432}, {"--1440", 2432},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_maxprt(c.text), c.width);
    }
}

}  // namespace
