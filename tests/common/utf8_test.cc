// UTF-8 from outside (file names, the text read from a page): only well-formed characters
// are taken, as RFC 3629 has them.
#include <gtest/gtest.h>

#include <string>

#include "common/utf8.h"

namespace {

TEST(Utf8, TakesWellFormedCharactersAndNothingElse) {
    const struct {
        const char* bytes;
        std::size_t length;  // 0: no character starts there
        char32_t code_point;
    } cases[] = {
        {"A", 1, U'A'},
        {"\xC3\xA9", 2, U'\u00E9'},
        {"\xE6\x97\xA5", 3, U'\u65E5'},
        {"\xF0\x9F\x93\xA0", 4, U'\U0001F4E0'},
        {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
        {"\x80", 0, 0},              // a continuation byte
        {"\xC0\xAF", 0, 0},          // overlong
        {"\xE0\x80\xAF", 0, 0},      // overlong
        {"\xF0\x80\x80\xAF", 0, 0},  // overlong
        {"\xED\xA0\x80", 0, 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xE6\x97", 0, 0},          // cut off by the end
        {"\xE6\x41\xA5", 0, 0},      // cut off by another character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        char32_t code_point = 0;
        EXPECT_EQ(utf8_character_at(c.bytes, 0, code_point), c.length);
        if (c.length > 0) {
            EXPECT_EQ(code_point, c.code_point);
        }
    }
}

}  // namespace
