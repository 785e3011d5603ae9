#include "decode/mh_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "decode/bit_text.h"
#include "support/fax_files.h"

namespace {

struct Table {
    const char* name;
    const CodeEntry* entries;
};
const Table kTables[] = {{"white", white_codes}, {"black", black_codes}};

std::string bits(const CodeEntry& e) { return std::string(e.code, static_cast<std::size_t>(e.length)); }

TEST(MhCodes, EachTableHoldsEveryRunOnceInAscendingLength) {
    for (const auto& table : kTables) {
        SCOPED_TRACE(table.name);
        std::set<int> runs;
        int previous_length = 0;
        int n = 0;
        for (const CodeEntry* e = table.entries; e->length != 0; ++e, ++n) {
            EXPECT_GE(e->length, previous_length) << "run " << e->run;
            EXPECT_LE(e->length, kLongestCode);
            previous_length = e->length;
            EXPECT_EQ(std::strlen(e->code), static_cast<std::size_t>(e->length)) << "run " << e->run;
            EXPECT_EQ(bits(*e).find_first_not_of("01"), std::string::npos);
            EXPECT_TRUE(runs.insert(e->run).second) << "run " << e->run << " twice";
        }
        EXPECT_EQ(n, 104);
        std::set<int> wanted;
        for (int r = 0; r < 64; ++r) wanted.insert(r);
        for (int r = 64; r <= 2560; r += 64) wanted.insert(r);
        EXPECT_EQ(runs, wanted);
    }
}

TEST(MhCodes, NoCodeIsThePrefixOfAnotherOrOfAnEol) {
    for (const auto& table : kTables) {
        SCOPED_TRACE(table.name);
        for (const CodeEntry* a = table.entries; a->length != 0; ++a) {
            EXPECT_LT(bits(*a).find_first_of('1'), 8u) << "at most seven leading zeros: " << bits(*a);
            for (const CodeEntry* b = table.entries; b->length != 0; ++b) {
                if (a == b) continue;
                EXPECT_NE(bits(*b).rfind(bits(*a), 0), 0u) << bits(*a) << " begins " << bits(*b);
            }
        }
    }
}

TEST(MhCodes, ExtendedMakeUpCodesAreSharedByBothColours) {
    std::map<int, std::string> white, black;
    for (const CodeEntry* e = white_codes; e->length != 0; ++e)
        if (e->run >= 1792) white[e->run] = bits(*e);
    for (const CodeEntry* e = black_codes; e->length != 0; ++e)
        if (e->run >= 1792) black[e->run] = bits(*e);
    EXPECT_EQ(white.size(), 13u);
    EXPECT_EQ(white, black);
}

// Reads an MH stream with nothing but the tables: EOLs, then codes found by prefix.
// Returns the lines it paints and counts how often each entry was used.
struct TableReader {
    std::map<const CodeEntry*, int> used;

    std::vector<std::vector<std::uint8_t>> read(const Bytes& stream, int width) {
        std::string text;
        char byte_bits[9];
        for (auto byte : stream) {
            bits_of_byte(byte, byte_bits);
            text += byte_bits;
        }
        std::vector<std::vector<std::uint8_t>> lines;
        std::size_t p = 0;
        int color = 0;
        int x = 0;
        while (p < text.size()) {
            std::size_t one = text.find('1', p);
            if (one == std::string::npos) break;
            if (one - p >= 11) {
                p = one + 1;
                lines.emplace_back(static_cast<std::size_t>(width), 0);
                color = 0;
                x = 0;
                continue;
            }
            const CodeEntry* entry = find(color == 1 ? black_codes : white_codes, text, p);
            if (entry == nullptr) {
                ADD_FAILURE() << "no code at bit " << p;
                break;
            }
            ++used[entry];
            for (int i = 0; i < entry->run && color == 1; ++i) lines.back().at(static_cast<std::size_t>(x + i)) = 1;
            x += entry->run;
            if (entry->run < 64) color ^= 1;
            p += static_cast<std::size_t>(entry->length);
        }
        return lines;
    }

    static const CodeEntry* find(const CodeEntry* table, const std::string& text, std::size_t p) {
        for (const CodeEntry* e = table; e->length != 0; ++e)
            if (text.compare(p, static_cast<std::size_t>(e->length), e->code) == 0) return e;
        return nullptr;
    }
};

// Line i of the image is white i, black i and white to the end, so the encoder has to
// write every run length from 0 to 2560 in both colours, and white runs up to 5121
// (several extended make-up codes in a row).
TEST(MhCodes, DecodeWhatAnIndependentEncoderWrites) {
    constexpr int kWidth = 2 * 2560 + 1;
    Bitmap image(kWidth, 2561);
    for (int i = 0; i <= 2560; ++i) image.fill(i, i, i, 1);

    TableReader reader;
    auto lines = reader.read(encode_mh(image), kWidth);

    // The encoder ends with return-to-control: more EOLs, that is empty lines.
    ASSERT_GE(lines.size(), 2561u + 6u);
    for (int y = 0; y < static_cast<int>(lines.size()); ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (lines[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] != image.at(x, y)) {
                FAIL() << "line " << y << " differs at " << x;
            }
        }
    }
    for (const auto& table : kTables)
        for (const CodeEntry* e = table.entries; e->length != 0; ++e)
            EXPECT_GT(reader.used[e], 0) << table.name << " run " << e->run << " never used";
}

}  // namespace
