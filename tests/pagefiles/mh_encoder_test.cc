// The MH encoder against an encoder we did not write: for the same rows it writes the
// very bits of netpbm's pbmtog3 (which adds EOLs for return-to-control at the end), and with
// fill bits every EOL ends on a byte boundary.
#include "pagefiles/mh_encoder.h"

#include <gtest/gtest.h>

#include <random>

#include "support/fax_files.h"
#include "support/plain_decoder.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"

namespace {

std::vector<std::uint8_t> row_of(const Bitmap& image, int y) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width + 7) / 8 + 8, 0);
    for (int x = 0; x < image.width; ++x)
        if (image.at(x, y)) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return row;
}

std::vector<std::uint8_t> encode(const Bitmap& image, bool fill_bits) {
    MhEncoder encoder(fill_bits);
    for (int y = 0; y < image.height; ++y) encoder.encode_row(row_of(image, y).data(), image.width);
    return encoder.finish();
}

// Every run length from 0 to past 5120 in both colours, lines that begin black, and noise.
Bitmap hard_rows() {
    constexpr int kWidth = 2 * 2560 + 700;
    Bitmap image(kWidth, 2600);
    for (int i = 0; i <= 2560; ++i) image.fill(i, i, i, 1);
    std::mt19937 random(3);
    for (int y = 2561; y < 2600; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (y % 3 == 0 ? x < 5500 : random() % 3 == 0) image.set(x, y);
    return image;
}

std::string msb_bits(const std::vector<std::uint8_t>& bytes) {
    std::string bits;
    for (auto b : bytes)
        for (int i = 7; i >= 0; --i) bits += (b >> i & 1) != 0 ? '1' : '0';
    return bits;
}

TEST(MhEncoder, WritesTheBitsPbmtog3Writes) {
    Bitmap image = hard_rows();
    TempFolder folder;
    write_pbm(image, folder.path() + "/rows.pbm");
    ProgramResult theirs = run_program("pbmtog3", {"-nofixedwidth", folder.path() + "/rows.pbm"});
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    std::string expected = msb_bits(Bytes(theirs.out.begin(), theirs.out.end()));
    // Its return to control: the EOLs after the last row, then zero fill.
    expected.erase(expected.find_last_of('1') + 1);
    while (expected.size() >= kEolBits.size() && expected.compare(expected.size() - kEolBits.size(), kEolBits.size(), kEolBits) == 0)
        expected.erase(expected.size() - kEolBits.size());
    std::string ours = msb_bits(encode(image, false));
    ours.erase(ours.find_last_of('1') + 1);
    EXPECT_EQ(ours.size(), expected.size());
    EXPECT_TRUE(ours == expected) << "first difference at bit " << std::mismatch(ours.begin(), ours.end(), expected.begin()).first - ours.begin();
}

TEST(MhEncoder, FillBitsEndEveryEolOnAByte) {
    Bitmap image = test_chart(1728, 60, 4);
    std::string bits = msb_bits(encode(image, true));
    std::size_t eols = 0;
    for (std::size_t at = 0; (at = bits.find(kEolBits, at)) != std::string::npos; at += kEolBits.size()) {
        EXPECT_EQ((at + kEolBits.size()) % 8, 0u) << "EOL ending at bit " << at + kEolBits.size();
        ++eols;
    }
    EXPECT_EQ(eols, 60u);
    // Without the fill the code reads back to the same page.
    std::string plain = msb_bits(encode(image, false)), filled = bits;
    auto strip_fill = [](std::string s) {
        std::string out;
        for (std::size_t i = 0; i < s.size();) {
            std::size_t eol = s.find(kEolBits, i);
            if (eol == std::string::npos) { out += s.substr(i); break; }
            std::size_t zeros = eol;
            while (zeros > i && s[zeros - 1] == '0') --zeros;
            out += s.substr(i, zeros - i) + kEolBits;
            i = eol + kEolBits.size();
        }
        return out;
    };
    EXPECT_EQ(strip_fill(filled).substr(0, strip_fill(plain).find_last_of('1') + 1),
              strip_fill(plain).substr(0, strip_fill(plain).find_last_of('1') + 1));
}

}  // namespace
