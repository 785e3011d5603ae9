#include "decode/bit_text.h"
#include "decode/run_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "decode/mh_codes.h"
#include "support/fatal_output.h"
#include "support/fresh_job.h"
#include "support/plain_decoder.h"
#include "support/test_pages.h"

namespace {

// A few codes, spelled out as T.4 writes them.
const std::string kEol = kEolBits;
const std::string kWhite0 = "00110101";
const std::string kWhite2 = "0111";
const std::string kWhite64 = "11011";
const std::string kBlack3 = "10";
const std::string kBlack1216 = "0000001110111";

class DecodeBits : public FreshJob {
protected:
    // Appends text to what is pending, as read_block does.
    void append(const std::string& text) {
        append_bit_chars(run, text.c_str(), static_cast<int>(text.size()));
    }
    // Appends and decodes, collecting what is said on the console.
    void feed(const std::string& text) {
        append(text);
        ::testing::internal::CaptureStdout();
        decode_bits(run);
        console += ::testing::internal::GetCapturedStdout();
    }
    std::string pending() { return pending_bit_text(run); }
    long form_feeds() const { return std::count(printer.bytes.begin(), printer.bytes.end(), 0x0C); }
    std::string console;
};

TEST_F(DecodeBits, ElevenOrMoreZerosAndAOneAreOneEol) {
    for (int zeros : {11, 12, 30}) {
        SCOPED_TRACE(zeros);
        reset_job(run);
        feed(std::string(static_cast<std::size_t>(zeros), '0') + "1");
        EXPECT_EQ(job.line_no, 0);
        EXPECT_EQ(job.eol_count, 1);
        EXPECT_EQ(job.bit_count, 0);
        EXPECT_EQ(pending(), "");
    }
}

TEST_F(DecodeBits, TenZerosAndAOneAreNoEolButWaitForMoreUntilThirteenPending) {
    feed("00000000001");
    EXPECT_EQ(job.line_no, -1);
    EXPECT_EQ(pending(), "00000000001");
    feed("0");
    EXPECT_EQ(pending(), "000000000010");  // 12 that match no code: still no verdict
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            append("1");
            decode_bits(run);
        },
        ::testing::ExitedWithCode(1), literally("MH Code error!!:0-13[0000000000101]\n"));
}

TEST_F(DecodeBits, TrailingZerosKeepElevenForAnEolThatEndsInTheNextBlock) {
    for (int zeros : {5, 11, 12, 100}) {
        SCOPED_TRACE(zeros);
        reset_job(run);
        feed(std::string(static_cast<std::size_t>(zeros), '0'));
        EXPECT_EQ(job.bit_count, std::min(zeros, 11));
        EXPECT_EQ(pending(), std::string(static_cast<std::size_t>(std::min(zeros, 11)), '0'));
    }
    feed("1");  // the one arrives with the next block: 11 zeros and a one
    EXPECT_EQ(job.line_no, 0);
    EXPECT_EQ(job.eol_count, 1);
}

TEST_F(DecodeBits, CodeSplitAcrossBlocksIsDecodedWholeInItsColour) {
    feed(kEol + kWhite0 + kBlack1216.substr(0, 8));
    EXPECT_EQ(job.color, 1);
    EXPECT_EQ(pending(), kBlack1216.substr(0, 8));
    EXPECT_EQ(job.x_pos, 0);
    feed(kBlack1216.substr(8));
    EXPECT_EQ(job.x_pos, 1216);
    EXPECT_EQ(job.band_dots, 1216);
    EXPECT_EQ(job.color, 1);  // a make-up code keeps the colour
    EXPECT_EQ(pending(), "");
}

TEST_F(DecodeBits, MakeUpKeepsTheColourAndTerminatingSwitchesIt) {
    feed(kEol + kWhite64);
    EXPECT_EQ(job.color, 0);
    EXPECT_EQ(job.x_pos, 64);
    feed(kWhite0);
    EXPECT_EQ(job.color, 1);
    EXPECT_EQ(job.x_pos, 64);
    EXPECT_EQ(job.band_dots, 0);  // white paints nothing
    feed(kBlack3);
    EXPECT_EQ(job.color, 0);
    EXPECT_EQ(job.band_dots, 67);
}

TEST_F(DecodeBits, SecondEolInARowEndsThePageOnce) {
    feed(kEol + kWhite2 + kBlack3 + kEol + kEol);
    EXPECT_EQ(form_feeds(), 1);
    EXPECT_EQ(job.line_no, -1);
    feed(kEol + kEol + kEol + kEol);  // the rest of a return-to-control sequence
    EXPECT_EQ(form_feeds(), 1);
    EXPECT_EQ(job.eol_count, 6);
    EXPECT_EQ(job.line_no, 3);
}

TEST_F(DecodeBits, RunsBeforeTheFirstEolStartPageOneOnLineZero) {
    feed(kWhite2 + kBlack3);
    EXPECT_EQ(job.line_no, 0);
    EXPECT_EQ(job.page_no, 1);
    EXPECT_EQ(console, "Page 1\n");
    EXPECT_EQ(band[2], 0xC00000u);  // normal mode: a line is the top two pins
}

TEST_F(DecodeBits, EolAfterAnUnfinishedLineResetsTheColourToWhite) {
    feed(kEol + kWhite2 + kEol + kWhite2);
    EXPECT_EQ(job.color, 1);
    EXPECT_EQ(job.line_no, 1);
    EXPECT_EQ(job.x_pos, 2);
}

TEST_F(DecodeBits, CodeErrorShowsBlockCountPendingCountAndText) {
    const std::string bad = "00000000001" + std::string("010101010");  // 20 characters
    job.block_no = 3;
    job.color = 1;
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            append(bad);
            decode_bits(run);
        },
        ::testing::ExitedWithCode(1), literally("MH Code error!!:3-20[" + bad + "]\n"));
}

// The program's decoder, with its table lookups and its short lookups near a block's end,
// against the plain one, run by run.
namespace against_plain {

const CodeEntry* entry_for(const CodeEntry* table, int run) {
    for (const CodeEntry* e = table; e->length != 0; ++e)
        if (e->run == run) return e;
    return nullptr;
}

// Every code of both tables once, in a sequence that is valid colour by colour: each
// white code (a terminating one followed by black 2, so white comes next again), then
// each black code after a white 0 (a make-up one followed by black 2, to end the run).
std::string every_code_once() {
    const std::string white0 = code_bits(*entry_for(white_codes, 0));
    const std::string black2 = code_bits(*entry_for(black_codes, 2));
    std::string bits = kEolBits;
    for (const CodeEntry* e = white_codes; e->length != 0; ++e) bits += code_bits(*e) + (e->run < 64 ? black2 : "");
    bits += kEolBits;
    for (const CodeEntry* e = black_codes; e->length != 0; ++e) bits += white0 + code_bits(*e) + (e->run >= 64 ? black2 : "");
    return bits;
}

void expect_same_decoding(const std::string& bits) {
    Bytes code = from_bits(bits);
    std::string difference = first_difference(program_decode(code), plain_decode(code));
    EXPECT_EQ(difference, "");
}

// Repeated with an odd length, the sequence puts every code at every bit offset of a
// block, across every block boundary, before the stream ends.
TEST(AgainstPlainDecoder, EveryCodeAtEveryOffsetOfABlock) {
    std::string unit = every_code_once();
    if (unit.size() % 2 == 0) unit.insert(0, "0");  // one more fill zero before the EOL
    std::string bits;
    for (int i = 0; i < 8 * kBlockBytes; ++i) bits += unit;
    expect_same_decoding(bits);
}

// The data ends inside or just after each code, with fewer than 13 characters pending:
// the lookup that looks at the code lengths decides, and what stays pending must agree.
TEST(AgainstPlainDecoder, TailWithFewerThanThirteenPending) {
    for (const CodeEntry* table : {white_codes, black_codes}) {
        for (const CodeEntry* e = table; e->length != 0; ++e) {
            for (int kept = 1; kept <= e->length + 4 && kept < kLongestCode; ++kept) {
                SCOPED_TRACE(code_bits(*e) + " cut to " + std::to_string(kept));
                std::string lead = table == black_codes ? kEolBits + code_bits(*entry_for(white_codes, 0)) : kEolBits;
                std::string tail = (code_bits(*e) + "0101").substr(0, static_cast<std::size_t>(kept));
                // Fill zeros before the EOL make the stream end on a byte with the tail.
                std::size_t fill = (8 - (lead.size() + tail.size()) % 8) % 8;
                expect_same_decoding(std::string(fill, '0') + lead + tail);
            }
        }
    }
}

// Damage of every kind the decoder can meet: flipped bits, runs of zeros and ones, and a
// cut anywhere, over a page of real runs.
TEST(AgainstPlainDecoder, DamagedPages) {
    std::string page = page_bits(test_chart(1728, 60, 5), 6);
    std::mt19937 random(11);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        std::string bits = page;
        for (int k = 0; k < 1 + trial % 7; ++k) {
            std::size_t at = random() % bits.size();
            if (trial % 3 == 0) bits.replace(at, 0, std::string(random() % 30, trial % 2 == 0 ? '0' : '1'));
            else bits[at] = bits[at] == '0' ? '1' : '0';
        }
        bits.resize(random() % bits.size());
        expect_same_decoding(bits);
    }
}

}  // namespace against_plain

}  // namespace
