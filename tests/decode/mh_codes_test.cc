/*
 * Checks the white and black run-length code tables in two ways. The first tests walk each table
 * up to its zero-length end entry and check its structure: complete runs, ascending lengths, no
 * ambiguous prefixes and shared long codes. The last test encodes an image with a separate
 * encoder, turns the plain decoder's events back into pixels and compares them with the image,
 * counting each (colour, run) pair so that a table entry that never occurred is noticed.
 */
#include "decode/mh_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "support/fax_files.h"
#include "support/plain_decoder.h"
#include "support/test_pages.h"

namespace {

struct Table {
    const char* name;
    const CodeEntry* entries;
};
// The order matters: the index is the colour number of the decode events, 0 for white and 1 for
// black, and the last test looks tables up by it.
const Table kTables[] = {{"white", white_codes}, {"black", black_codes}};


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
            EXPECT_EQ(code_bits(*e).find_first_not_of("01"), std::string::npos);
            EXPECT_TRUE(runs.insert(e->run).second) << "run " << e->run << " twice";
        }
        // 64 terminating runs (0 to 63) and 40 make-up runs (64 to 2560 in steps of 64) make 104.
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
            // The index of the first '1' equals the number of leading zeros. An EOL opens with
            // eleven zeros, so a code with a '1' among its first eight characters cannot begin
            // one.
            EXPECT_LT(code_bits(*a).find_first_of('1'), 8u) << "at most seven leading zeros: " << code_bits(*a);
            for (const CodeEntry* b = table.entries; b->length != 0; ++b) {
                // Entries are compared by address, not by text, so two entries holding the same
                // code still fail the check below.
                if (a == b) continue;
                EXPECT_NE(code_bits(*b).rfind(code_bits(*a), 0), 0u) << code_bits(*a) << " begins " << code_bits(*b);
            }
        }
    }
}

TEST(MhCodes, ExtendedMakeUpCodesAreSharedByBothColours) {
    std::map<int, std::string> white, black;
    for (const CodeEntry* e = white_codes; e->length != 0; ++e)
        if (e->run >= 1792) white[e->run] = code_bits(*e);
    for (const CodeEntry* e = black_codes; e->length != 0; ++e)
        if (e->run >= 1792) black[e->run] = code_bits(*e);
    // From 1792 to 2560 in steps of 64 there are 768 / 64 + 1 = 13 codes.
    EXPECT_EQ(white.size(), 13u);
    EXPECT_EQ(white, black);
}

// The lines the plain decoder paints from a stream, and how often each run of each
// colour came up.
struct Painted {
    std::vector<std::vector<std::uint8_t>> lines;
    std::map<std::pair<int, int>, int> used;  // (colour, run)
};

// Each EOL opens a new white line and returns x to 0. A black run paints into the newest line, so
// the stream must have an EOL before its first black run.
Painted paint_lines(const Bytes& stream, int width) {
    Painted out;
    int x = 0;
    for (const DecodeEvent& e : plain_decode(stream)) {
        if (e.kind == DecodeEvent::Eol) {
            out.lines.emplace_back(static_cast<std::size_t>(width), 0);
            x = 0;
        } else if (e.kind == DecodeEvent::Run) {
            ++out.used[{e.color, e.run}];
            // White runs skip the loop and only move x; at() throws if a black run goes past the
            // line's width.
            for (int i = 0; i < e.run && e.color == 1; ++i) out.lines.back().at(static_cast<std::size_t>(x + i)) = 1;
            x += e.run;
        } else if (e.kind == DecodeEvent::CodeError) {
            ADD_FAILURE() << describe(e);
        }
    }
    return out;
}

// Line i of the image is white i, black i and white to the end, so the encoder has to
// write every run length from 0 to 2560 in both colours, and white runs up to 5121
// (several extended make-up codes in a row).
TEST(MhCodes, DecodeWhatAnIndependentEncoderWrites) {
    constexpr int kWidth = 2 * 2560 + 1;
    Bitmap image(kWidth, 2561);
    for (int i = 0; i <= 2560; ++i) image.fill(i, i, i, 1);

    Painted painted = paint_lines(encode_mh(image), kWidth);
    const auto& lines = painted.lines;

    // The encoder ends with return-to-control: more EOLs, that is empty lines.
    ASSERT_GE(lines.size(), 2561u + 6u);
    for (int y = 0; y < static_cast<int>(lines.size()); ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (lines[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] != image.at(x, y)) {
                // FAIL leaves the test at the first wrong dot, so one shifted line does not report
                // thousands of differences.
                FAIL() << "line " << y << " differs at " << x;
            }
        }
    }
    for (int color : {0, 1})
        for (const CodeEntry* e = kTables[color].entries; e->length != 0; ++e)
            EXPECT_GT(painted.used[std::pair(color, static_cast<int>(e->run))], 0) << kTables[color].name << " run " << e->run << " never used";
}

}  // namespace
