/*
 * Checks, with two tables of cases, how a pattern and a page number make a file name, and the
 * reverse question of whether some page number makes a given name.
 */
#include "pagefiles/page_pattern.h"

#include <gtest/gtest.h>

namespace {

TEST(PageFileName, NumbersThePatternWithoutEverFormattingIt) {
    // Only the first %d takes the number, so a%d-%d.png gives a6-%d.png for page 6; without one,
    // -N goes before the extension, and a dot in a folder or leading the name starts none.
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

// Whether a pattern can give a file's name at all, for refusing to write over an input.
TEST(PatternCanGive, FindsEveryNameSomePageNumberGives) {
    // Page 0 does not count, and %03d is a least width: 1234 fits unpadded, but 12 must be written
    // 012.
    struct Case {
        const char* pattern;
        const char* name;
        bool gives;
    } cases[] = {
        {"p-%d.png", "p-12.png", true},     {"p-%d.png", "p-0.png", false},   {"p-%d.png", "p-x.png", false},
        {"p-%03d.png", "p-012.png", true},  {"p-%03d.png", "p-12.png", false}, {"p-%03d.png", "p-1234.png", true},
        {"self.fax", "self-2.fax", true},   {"self.fax", "self.fax", false},  {"a%%%d.pbm", "a%7.pbm", true},
        {"d/p%d.pbm", "d/p1.pbm", true},    {"d/p%d.pbm", "e/p1.pbm", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.name);
        EXPECT_EQ(pattern_can_give(c.pattern, c.name), c.gives);
    }
}

}  // namespace
