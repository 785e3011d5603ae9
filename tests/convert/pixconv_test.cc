// pixconv as its users run it: every page of every format read back by other programs
// and compared dot for dot with netpbm's g3topbm on the page's own code stream; damaged
// files rescued and reported; the refusals, --pages, %s, standard input, --info.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

#include "common/print_job.h"
#include "support/document_pages.h"
#include "support/fax_files.h"
#include "support/png_file.h"
#include "support/pseudo_terminal.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"

namespace {

// A document of pages drawn in code, each encoded by pbmtog3 (an EOL before every line,
// return-to-control after the last), and each page's code kept for g3topbm.
struct Document {
    bool fine = true;
    int width_code = 0;
    std::vector<Bitmap> pages;
    std::vector<Bytes> codes;
    Bytes file() const {
        Bytes all;
        for (const Bytes& code : codes) all.insert(all.end(), code.begin(), code.end());
        return fax_file(fine, width_code, all);
    }
};

int width_of_code(int code) { return code == 1 ? 2048 : code == 2 ? 2432 : 1728; }

Document document(bool fine, int width_code, int pages, int height = 130) {
    Document d{fine, width_code, {}, {}};
    for (int p = 0; p < pages; ++p) {
        d.pages.push_back(test_chart(width_of_code(width_code), height + 17 * p, 40 + static_cast<unsigned>(p)));
        d.codes.push_back(encode_mh(d.pages.back()));
    }
    return d;
}

class Pixconv : public ::testing::Test {
protected:
    TempFolder folder;
    const std::string dir = folder.path();

    ProgramResult run(const std::vector<std::string>& args) { return run_program(PIXCONV_BINARY, args, {}, dir); }
    ProgramResult convert(const Bytes& fax, const std::vector<std::string>& args, const std::string& name = "fax.fax") {
        write_file(dir + "/" + name, fax);
        std::vector<std::string> all = args;
        all.push_back(name);
        return run(all);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
    int files() const {
        int n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
        return n;
    }
};

void expect_same(const Bitmap& ours, const Bitmap& theirs) {
    EXPECT_EQ(ours.width, theirs.width);
    EXPECT_EQ(ours.height, theirs.height);
    std::string where;
    EXPECT_TRUE(same_dots(ours, theirs, &where)) << where;
}

std::string size_in_points(int dots, int lines, int ydpi) {
    char text[64];
    std::snprintf(text, sizeof text, "%g x %g", dots * 72.0 / 204, lines * 72.0 / ydpi);
    return text;
}

struct Mode {
    bool fine;
    int width_code;
};

class EveryFormat : public Pixconv, public ::testing::WithParamInterface<Mode> {};

// Each page at the fax's own resolution, in each format, equals g3topbm's reading of its
// code; the formats carry the resolution and size that go with it.
TEST_P(EveryFormat, PagesAreDotForDotWhatAnotherDecoderReads) {
    const Mode mode = GetParam();
    Document doc = document(mode.fine, mode.width_code, 2);
    const int ydpi = mode.fine ? 196 : 98;
    std::vector<Bitmap> theirs;
    for (const Bytes& code : doc.codes) theirs.push_back(g3topbm_page(code));
    write_file(path("fax.fax"), doc.file());

    ASSERT_EQ(run({"-o", "out.pdf", "fax.fax"}).status, 0);
    ASSERT_EQ(run({"-o", "out.tif", "fax.fax"}).status, 0);
    ASSERT_EQ(run({"-o", "p-%d.png", "fax.fax"}).status, 0);
    ASSERT_EQ(run({"-o", "p-%d.pbm", "fax.fax"}).status, 0);

    std::vector<Bitmap> pdf = pdf_images(path("out.pdf")), tiff = tiff_pages(path("out.tif"));
    ASSERT_EQ(pdf.size(), 2u);
    ASSERT_EQ(tiff.size(), 2u);
    std::vector<std::string> sizes = pdf_page_sizes(path("out.pdf"));
    ASSERT_EQ(sizes.size(), 2u);
    std::string info = tiffinfo(path("out.tif"));
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const Bitmap& want = theirs[static_cast<std::size_t>(p)];
        expect_same(pdf[static_cast<std::size_t>(p)], want);
        expect_same(tiff[static_cast<std::size_t>(p)], want);
        expect_same(read_pbm(path("p-" + std::to_string(p + 1) + ".pbm")), want);
        PngFacts facts;
        expect_same(read_png(path("p-" + std::to_string(p + 1) + ".png"), &facts), want);
        EXPECT_EQ(facts.bit_depth, 1);
        EXPECT_EQ(facts.x_per_metre, 8031u);  // 204 dpi
        EXPECT_EQ(facts.y_per_metre, mode.fine ? 7717u : 3858u);
        EXPECT_EQ(sizes[static_cast<std::size_t>(p)], size_in_points(want.width, want.height, ydpi));
        EXPECT_NE(info.find("Image Width: " + std::to_string(want.width) + " Image Length: " + std::to_string(want.height)),
                  std::string::npos);
        EXPECT_NE(info.find("Page Number: " + std::to_string(p) + "-2"), std::string::npos) << info;
    }
    for (const char* field : {"Compression Scheme: CCITT Group 3", "Photometric Interpretation: min-is-white",
                              "Group 3 Options: EOL padding", "Bits/Sample: 1", "Fax Data: clean"}) {
        EXPECT_NE(info.find(field), std::string::npos) << field << " in\n" << info;
    }
    EXPECT_NE(info.find(mode.fine ? "Resolution: 204, 196 pixels/inch" : "Resolution: 204, 98 pixels/inch"), std::string::npos);
    // libtiff's own tools read it without a word of complaint.
    ProgramResult copied = run_program("tiffcp", {path("out.tif"), path("copy.tif")});
    EXPECT_EQ(copied.status, 0);
    EXPECT_EQ(copied.err, "");
    ProgramResult to_pdf = run_program("tiff2pdf", {"-o", path("t2p.pdf"), path("out.tif")});
    EXPECT_EQ(to_pdf.status, 0);
    EXPECT_EQ(to_pdf.err, "");
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryFormat,
                         ::testing::Values(Mode{true, 0}, Mode{true, 1}, Mode{true, 2}, Mode{false, 0}, Mode{false, 1},
                                           Mode{false, 2}),
                         [](const auto& info) {
                             return std::string(info.param.fine ? "fine_" : "normal_") +
                                    std::to_string(width_of_code(info.param.width_code));
                         });

TEST_F(Pixconv, FineA4PageIsAnA4PdfPage) {
    Document doc = document(true, 0, 1, 2292);
    ASSERT_EQ(convert(doc.file(), {"-o", "a4.pdf"}).status, 0);
    EXPECT_EQ(pdf_page_sizes(path("a4.pdf")), (std::vector<std::string>{"609.882 x 841.959"}));  // 8.47 x 11.69 in
}

TEST_F(Pixconv, StretchWritesNormalLinesTwiceAt196LinesPerInch) {
    Document doc = document(false, 0, 1);
    Bitmap theirs = g3topbm_page(doc.codes[0]);
    ASSERT_EQ(convert(doc.file(), {"--stretch", "-o", "s.pbm"}).status, 0);
    ASSERT_EQ(run({"--stretch", "-o", "s.tif", "fax.fax"}).status, 0);
    Bitmap stretched = read_pbm(path("s-1.pbm"));
    ASSERT_EQ(stretched.height, 2 * theirs.height);
    Bitmap twice(theirs.width, 2 * theirs.height);
    for (int y = 0; y < twice.height; ++y)
        for (int x = 0; x < theirs.width; ++x) twice.set(x, y, theirs.at(x, y / 2));
    expect_same(stretched, twice);
    EXPECT_NE(tiffinfo(path("s.tif")).find("Resolution: 204, 196 pixels/inch"), std::string::npos);
    // A fine page has nothing to stretch.
    Document fine = document(true, 0, 1);
    ASSERT_EQ(convert(fine.file(), {"--stretch", "-o", "f.pbm"}, "fine.fax").status, 0);
    expect_same(read_pbm(path("f-1.pbm")), g3topbm_page(fine.codes[0]));
}

// A page whose lines all agree on a width wider than the header's keeps it; no dot is
// dropped, and it is no damage.
TEST_F(Pixconv, LinesPastTheHeaderWidthWidenThePage) {
    Bitmap wide(1900, 40);
    wide.fill(1850, 0, 50, 40);
    wide.fill(0, 10, 1900, 2);
    Bytes code = encode_mh(wide);
    ProgramResult r = convert(fax_file(true, 0, code), {"-o", "w.pbm"});
    EXPECT_EQ(r.status, 0);
    expect_same(read_pbm(path("w-1.pbm")), wide);
    EXPECT_NE(r.err.find("page 1: its lines are 1900 dots wide, not the header's 1728; the page is 1900 dots wide"),
              std::string::npos)
        << r.err;
}

// The code of one line of image (its first row), as pbmtog3 writes it, without the EOL.
std::string line_bits(const Bitmap& image) {
    Bitmap two(image.width, 2);
    for (int x = 0; x < image.width; ++x) two.set(x, 0, image.at(x, 0)), two.set(x, 1, image.at(x, 0));
    const std::string bits = page_bits(two, 2);  // EOL, line, EOL, line, EOL, EOL
    return bits.substr(kEolBits.size(), bits.find(kEolBits, kEolBits.size()) - kEolBits.size());
}

// Damage is what differs from the page: a line of another width than most of its page's
// is cut or widened to it, reported and counted; a page whose lines all agree on another
// width than the header's keeps it, noted but no damage.
TEST_F(Pixconv, ALineOfAnotherWidthThanItsPageIsDamage) {
    const Bitmap page = test_chart(1728, 40, 11);
    Bitmap wide(4717, 1), narrow(1000, 1);
    wide.fill(100, 0, 3, 1), wide.fill(3000, 0, 40, 1);
    narrow.fill(990, 0, 5, 1);
    struct Case {
        const char* name;
        const Bitmap* odd;
        int line;  // from 1
        std::string says;
    } cases[] = {
        {"a flipped bit's 4717-dot line", &wide, 20, "page 1, line 20: 4717 dots wide, not the page's 1728; cut to 1728"},
        {"a short line", &narrow, 7, "page 1, line 7: 1000 dots wide, not the page's 1728; widened with white to 1728"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bits = page_bits(page, 6);
        std::size_t at = 0;
        for (int k = 0; k < c.line; ++k) at = bits.find(kEolBits, at) + kEolBits.size();
        bits.replace(at, bits.find(kEolBits, at) - at, line_bits(*c.odd));
        ProgramResult r = convert(fax_file(true, 0, from_bits(bits)), {"-o", "d.pbm"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, "pixconv: fax.fax: " + c.says + "\n");
        Bitmap want = page;
        for (int x = 0; x < page.width; ++x) want.set(x, c.line - 1, x < c.odd->width && c.odd->at(x, 0));
        expect_same(read_pbm(path("d-1.pbm")), want);
        ProgramResult info = run({"--info", "fax.fax"});
        EXPECT_EQ(info.status, 2);
        EXPECT_EQ(info.out, "fax.fax: page 1: 1728 x 40 dots, fine (204 x 196 dpi), 1 damaged line\n");
        ASSERT_EQ(run({"-o", "d.tif", "fax.fax"}).status, 2);
        EXPECT_NE(tiffinfo(path("d.tif")).find("Bad Fax Lines: 1"), std::string::npos);
    }
    // Ghostscript's US-letter files: every line 1734 dots under a 1728-dot header.
    const Bitmap letter = test_chart(1734, 30, 12);
    ProgramResult r = convert(fax_file(true, 0, encode_mh(letter)), {"-o", "l.pbm"}, "letter.fax");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "pixconv: letter.fax: page 1: its lines are 1734 dots wide, not the header's 1728; the page is 1734 dots wide\n");
    expect_same(read_pbm(path("l-1.pbm")), letter);
}

// The bits of a test chart page with `bad` put into line `line` (from 1), after its first
// code: every line of the chart but the first begins white 1 (000111), its dot at x = 1.
std::string damage_line(const std::string& page, int line, const std::string& bad) {
    std::size_t at = 0;
    for (int k = 0; k < line; ++k) at = page.find(kEolBits, at) + kEolBits.size();
    return page.substr(0, at + 6) + bad + page.substr(at + 6);
}

// The damage of a page is said in the order of its lines, whatever kind it is: a line of
// another width is known only once the page's width is, at its end.
TEST_F(Pixconv, DamageIsReportedInLineOrder) {
    Bitmap page = test_chart(1728, 60, 14);
    std::string bits = page_bits(page, 6);
    bits = damage_line(bits, 40, "0000000011");
    std::size_t at = 0;  // line 20 becomes 1000 dots wide
    for (int k = 0; k < 20; ++k) at = bits.find(kEolBits, at) + kEolBits.size();
    bits.replace(at, bits.find(kEolBits, at) - at, line_bits(Bitmap(1000, 1)));
    bits = damage_line(bits, 5, "0000000011");
    ProgramResult r = convert(fax_file(true, 0, from_bits(bits)), {"-o", "o.pbm"});
    EXPECT_EQ(r.status, 2) << r.err;
    const std::size_t five = r.err.find("page 1, line 5: bad code data"), twenty = r.err.find("page 1, line 20: 1000 dots wide"),
                      forty = r.err.find("page 1, line 40: bad code data");
    EXPECT_NE(forty, std::string::npos) << r.err;
    EXPECT_TRUE(five < twenty && twenty < forty) << r.err;
}

TEST_F(Pixconv, BadCodeMidLineIsRepairedAsTheLineAboveAndReported) {
    Bitmap page = test_chart(1728, 80, 8);
    // Eight zeros and a one begin no code of either colour.
    std::string bits = damage_line(page_bits(page, 6), 30, "0000000011");
    ProgramResult r = convert(fax_file(true, 0, from_bits(bits)), {"-o", "d.pbm"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("fax.fax: page 1, line 30: bad code data; repaired as a copy of the line above"), std::string::npos)
        << r.err;
    Bitmap want = page;
    for (int x = 0; x < page.width; ++x) want.set(x, 29, page.at(x, 28));
    expect_same(read_pbm(path("d-1.pbm")), want);
    // The TIFF says how many lines were regenerated.
    ASSERT_EQ(run({"-o", "d.tif", "fax.fax"}).status, 2);
    std::string info = tiffinfo(path("d.tif"));
    EXPECT_NE(info.find("Bad Fax Lines: 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Fax Data: receiver regenerated"), std::string::npos) << info;
}

TEST_F(Pixconv, NoiseOverSeveralLinesIsOneReportAndDecodingResumes) {
    Bitmap page = test_chart(1728, 120, 9);
    std::string bits = page_bits(page, 6);
    std::size_t at = 0;
    for (int k = 0; k < 50; ++k) at = bits.find(kEolBits, at) + kEolBits.size();
    std::mt19937 random(5);
    std::string noise;
    for (int i = 0; i < 2500; ++i) noise += random() % 3 == 0 ? '1' : '0';
    bits.replace(at + 5, noise.size(), noise);
    ProgramResult r = convert(fax_file(true, 0, from_bits(bits)), {"-o", "n.pbm"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("fax.fax: page 1, line"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("repaired as"), std::string::npos) << r.err;
    // The lines after the noise come through as they were.
    Bitmap ours = read_pbm(path("n-1.pbm"));
    for (int back = 1; back <= 40; ++back) {
        for (int x = 0; x < page.width; ++x) {
            ASSERT_EQ(ours.at(x, ours.height - back), page.at(x, page.height - back)) << "line " << page.height - back;
        }
    }
}

// A stray bit that damage leaves before an EOL, read with the EOL's first zeros as a
// code (white 3 is 1000), hides that EOL from a search that starts where the damage
// shows; the line after it is kept all the same, and the rows below stay in place.
TEST_F(Pixconv, LineAfterDamageThatTookItsEolIsKept) {
    Bitmap page = test_chart(1728, 40, 11);
    std::string bits = page_bits(page, 6);
    // Line 2 becomes codes with a stray 1 at its end: its last run ends early, the line
    // is damaged, and the 1 with three zeros of line 3's EOL is a white 3.
    std::size_t at = 0;
    for (int k = 0; k < 2; ++k) at = bits.find(kEolBits, at) + kEolBits.size();
    const std::size_t end = bits.find(kEolBits, at);
    bits.replace(at, end - at, "0111" "11" "1");  // white 2, black 2, then the stray 1
    ProgramResult r = convert(fax_file(true, 0, from_bits(bits)), {"-o", "k.pbm"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("page 1, line 2: bad code data; repaired as a copy of the line above"), std::string::npos) << r.err;
    Bitmap ours = read_pbm(path("k-1.pbm"));
    ASSERT_EQ(ours.height, 40) << r.err;
    for (int y = 0; y < 40; ++y) {
        if (y == 1) continue;
        for (int x = 0; x < 1728; ++x) ASSERT_EQ(ours.at(x, y), page.at(x, y)) << "line " << y + 1;
    }
    ProgramResult info = run({"--info", "fax.fax"});
    EXPECT_NE(info.out.find("1728 x 40 dots, fine (204 x 196 dpi), 1 damaged line"), std::string::npos) << info.out;
}

// Where the EOL that begins line `line` (from 1) of a page's bits starts.
std::size_t eol_before_line(const std::string& bits, int line) {
    std::size_t at = bits.find(kEolBits);
    for (int k = 1; k < line; ++k) at = bits.find(kEolBits, at + kEolBits.size());
    return at;
}

// A line whose EOL damage has made into other bits reaches its page's width and goes
// on into the next line's codes: it ends where it is whole, the next line is read from
// after the damaged EOL, and no row moves. Reported and counted as a damaged line,
// although every row is the page's own.
TEST_F(Pixconv, LineWhoseEolIsDamagedKeepsTheNextLine) {
    const Bitmap page = test_chart(1728, 160, 13);
    const std::string clean = page_bits(page, 6);
    struct Case {
        const char* name;
        int line;                        // whose EOL is damaged
        std::vector<std::size_t> flips;  // bits of that EOL turned to ones
        int block_edge_at = -1;          // fill zeros before the line put its EOL this many bits before the first block's end
    } cases[] = {
        {"a zero of it a one", 12, {3}},
        {"two zeros of it ones", 25, {0, 7}},
        {"the next line begins across a block's end", 0, {5}, 16},
        {"its first bits at a block's end", 0, {9}, 4},
        {"the next line whole before a block's end", 0, {2}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bits = clean;
        int line = c.line;
        if (c.block_edge_at >= 0) {  // the last line whose EOL begins early enough
            const std::size_t want = kBlockBytes * 8 - static_cast<std::size_t>(c.block_edge_at);
            while (eol_before_line(bits, line + 2) <= want) ++line;
            bits.insert(eol_before_line(bits, line), want - eol_before_line(bits, line + 1), '0');
        }
        const std::size_t eol = eol_before_line(bits, line + 1);
        for (std::size_t k : c.flips) bits[eol + k] = '1';
        ProgramResult r = convert(fax_file(true, 0, from_bits(bits)), {"-o", "e.pbm"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, "pixconv: fax.fax: page 1, line " + std::to_string(line) +
                             ": its EOL is damaged; the line is kept whole, and the next is read after the damage\n");
        expect_same(read_pbm(path("e-1.pbm")), page);
        ProgramResult info = run({"--info", "fax.fax"});
        EXPECT_EQ(info.out, "fax.fax: page 1: 1728 x 160 dots, fine (204 x 196 dpi), 1 damaged line\n");
        ProgramResult json = run({"--info", "--json", "fax.fax"});
        EXPECT_NE(json.out.find("\"lines\": 160, "), std::string::npos) << json.out;
        EXPECT_NE(json.out.find("\"damaged_lines\": 1, "), std::string::npos) << json.out;
    }
}

// Damage that takes a line's last codes and its EOL: the line is repaired, and the line
// after it is found after the damaged EOL, its codes a whole line up to its own EOL. A
// whole line followed by bad data and then a damaged EOL is kept whole.
TEST_F(Pixconv, LineAfterDamageThatTookAnEolIsFoundByItsWidth) {
    const Bitmap page = test_chart(1728, 40, 11);
    const std::string clean = page_bits(page, 6);
    const std::size_t eol = eol_before_line(clean, 8);
    ASSERT_EQ(clean.substr(eol - 3, 3), "010") << "line 7 ends in black 1 (the right edge's dot)";
    struct Case {
        const char* name;
        std::size_t replaced;  // of line 7's last bits
        std::string by;        // bits that begin no code there
        std::string says;
        bool line_7_kept;
    } cases[] = {
        {"its last code", 3, "000", "line 7: bad code data; repaired as a copy of the line above", false},
        {"none of it", 0, "0000000011", "line 7: its EOL is damaged; the line is kept whole, and the next is read after the damage",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bits = clean;
        bits[eol + 4] = '1';
        bits.replace(eol - c.replaced, c.replaced, c.by);
        ProgramResult r = convert(fax_file(true, 0, from_bits(bits)), {"-o", "f.pbm"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, "pixconv: fax.fax: page 1, " + c.says + "\n");
        Bitmap want = page;
        for (int x = 0; x < page.width && !c.line_7_kept; ++x) want.set(x, 6, page.at(x, 5));
        expect_same(read_pbm(path("f-1.pbm")), want);
    }
}

// Clean lines that go on past a width their page may have are whole lines all the same.
TEST_F(Pixconv, LinesWiderThanTheHeaderSaysAreNoDamagedEols) {
    for (unsigned seed : {3u, 4u, 5u}) {
        const Bitmap wide = test_chart(2432, 60, seed);
        ProgramResult r = convert(fax_file(true, 0, encode_mh(wide)), {"-o", "w.pbm"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "pixconv: fax.fax: page 1: its lines are 2432 dots wide, not the header's 1728; the page is 2432 dots wide\n");
        expect_same(read_pbm(path("w-1.pbm")), wide);
    }
}

// The rows of got that are the page's own row at the same height.
int rows_in_place(const Bitmap& page, const Bitmap& got) {
    int n = 0;
    for (int y = 0; y < std::min(page.height, got.height); ++y) {
        bool same = got.width >= page.width;
        for (int x = 0; same && x < page.width; ++x) same = got.at(x, y) == page.at(x, y);
        n += same ? 1 : 0;
    }
    return n;
}

// Against libtiff's fax2tiff on the same damaged code: in every kind of damage, pixconv
// keeps at least as many rows where they belong.
TEST_F(Pixconv, DamagedPagesKeepAtLeastTheRowsFax2tiffKeeps) {
    if (run_program("fax2tiff", {"-h"}).status == 127) GTEST_SKIP() << "needs fax2tiff (libtiff-tools)";
    const Bitmap page = test_chart(1728, 160, 13);
    const std::string clean = page_bits(page, 6);
    const std::size_t first_line = kEolBits.size(), last = clean.size() - 6 * kEolBits.size();
    std::mt19937 random(17);
    auto pick = [&](std::size_t from, std::size_t to) { return from + random() % (to - from); };
    struct Kind {
        const char* name;
        std::function<std::string(std::string)> damage;
    } kinds[] = {
        {"bit flips", [&](std::string b) {
             const std::size_t at = pick(first_line, last - 24);
             for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n; ++i) {
                 char& bit = b[at + random() % 24];
                 bit = bit == '0' ? '1' : '0';
             }
             return b;
         }},
        {"garbage bytes", [&](std::string b) {
             const std::size_t at = pick(first_line, last - 32);
             for (std::size_t i = 0, n = 8 * (1 + random() % 4); i < n; ++i) b[at + i] = random() % 2 ? '1' : '0';
             return b;
         }},
        {"dropouts", [&](std::string b) {
             const std::size_t at = pick(first_line, last - 400);
             return b.erase(at, 8 + random() % 390);
         }},
        {"truncation", [&](std::string b) { return b.substr(0, pick(first_line, last)); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        long long ours = 0, theirs = 0;
        for (int n = 0; n < 25; ++n) {
            std::string bits = kind.damage(clean);
            while (bits.size() % 8 != 0) bits += '0';
            const Bytes code = from_bits(bits);
            write_file(path("raw.g3"), code);
            ProgramResult r = convert(fax_file(true, 0, code), {"-o", "d.pbm"});
            ASSERT_NE(r.status, 1) << r.err;
            ours += rows_in_place(page, read_pbm(path("d-1.pbm")));
            ASSERT_NE(run_program("fax2tiff", {"-1", "-L", "-X", "1728", "-R", "196", "-o", "t.tif", "raw.g3"}, {}, dir).status, 127);
            const std::vector<Bitmap> tiff = std::filesystem::exists(path("t.tif")) ? tiff_pages(path("t.tif")) : std::vector<Bitmap>{};
            if (!tiff.empty()) theirs += rows_in_place(page, tiff[0]);
            std::filesystem::remove(path("t.tif"));
        }
        SCOPED_TRACE(std::string(kind.name) + ": rows in place, pixconv " + std::to_string(ours) + ", fax2tiff " +
                     std::to_string(theirs) + " (of " + std::to_string(25 * page.height) + ")");
        EXPECT_GT(theirs, 0) << "fax2tiff gave back no page to compare with";
        EXPECT_GE(ours, theirs);
    }
}

TEST_F(Pixconv, DataCutInsideACodeOrAfterALineEndsThePageThereAndSaysSo) {
    Bitmap page = test_chart(1728, 60, 10);
    std::string bits = page_bits(page, 0);  // no page end
    std::size_t at = 0;  // after the EOL that begins line 41
    for (int k = 0; k < 41; ++k) at = bits.find(kEolBits, at) + kEolBits.size();
    // Cut after that EOL: 40 whole lines, nothing damaged.
    ProgramResult clean = convert(fax_file(true, 0, from_bits(bits.substr(0, at))), {"-o", "c.pbm"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_NE(clean.err.find("page 1: the data ends without a page end, after 40 lines"), std::string::npos) << clean.err;
    expect_same(read_pbm(path("c-1.pbm")), [&] {
        Bitmap top(1728, 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 1728; ++x) top.set(x, y, page.at(x, y));
        return top;
    }());
    // Cut inside the first code of line 41 (the first five bits of white 1728, which
    // begin no shorter code): that line is damaged. Fill zeros before its EOL make the
    // data end on a byte, so that nothing but the cut code is left.
    std::string cut = bits.substr(0, at) + "01001";
    while (cut.size() % 8 != 0) cut.insert(at - kEolBits.size(), "0");
    ProgramResult r = convert(fax_file(true, 0, from_bits(cut)), {"-o", "k.pbm"}, "cut.fax");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("cut.fax: page 1, line 41: the data ends inside it; repaired as a copy of the line above"),
              std::string::npos)
        << r.err;
    Bitmap ours = read_pbm(path("k-1.pbm"));
    ASSERT_EQ(ours.height, 41);
    for (int x = 0; x < 1728; ++x) ASSERT_EQ(ours.at(x, 40), page.at(x, 39));
}

// A file name is bytes, and JSON is UTF-8: a name's well-formed characters are kept, and
// each byte that begins none (overlong forms, surrogates, values past U+10FFFF, Latin-1)
// becomes U+FFFD, so that every JSON reader takes the report.
TEST_F(Pixconv, JsonReportsAreUtf8WhateverTheFileName) {
    const std::string name = "r\xC3\xA9sum\xE9 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80.fax";
    write_file(path(name), fax_file(true, 0, encode_mh(test_chart(1728, 20, 3))));
    ProgramResult json = run({"--info", "--json", name});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"file\": \"r\xC3\xA9sum\\ufffd \\ufffd\\ufffd \\ufffd\\ufffd\\ufffd "
                            "\\ufffd\\ufffd\\ufffd\\ufffd.fax\""),
              std::string::npos)
        << json.out;
}

TEST_F(Pixconv, PagesPicksPagesAndNumbersPageFilesByTheirPage) {
    Document doc = document(true, 0, 3);
    write_file(path("fax.fax"), doc.file());
    ASSERT_EQ(run({"--pages", "1,3", "-o", "pick.pdf", "fax.fax"}).status, 0);
    std::vector<Bitmap> pdf = pdf_images(path("pick.pdf"));
    ASSERT_EQ(pdf.size(), 2u);
    expect_same(pdf[0], g3topbm_page(doc.codes[0]));
    expect_same(pdf[1], g3topbm_page(doc.codes[2]));
    ASSERT_EQ(run({"--pages", "2-", "-o", "q%02d.png", "fax.fax"}).status, 0);
    EXPECT_FALSE(exists("q01.png"));
    EXPECT_TRUE(exists("q02.png"));
    EXPECT_TRUE(exists("q03.png"));
    // A page the file lacks: the others are written, and the status says one is missing.
    ProgramResult lacking = run({"--pages", "2,9", "-o", "two.tif", "fax.fax"});
    EXPECT_EQ(lacking.status, 1);
    EXPECT_NE(lacking.err.find("no page 9 (it has 3)"), std::string::npos) << lacking.err;
    std::vector<Bitmap> two = tiff_pages(path("two.tif"));
    ASSERT_EQ(two.size(), 1u);
    expect_same(two[0], g3topbm_page(doc.codes[1]));
    EXPECT_NE(tiffinfo(path("two.tif")).find("Page Number: 0-1"), std::string::npos);
    ProgramResult none = run({"--pages", "5", "-o", "none.pdf", "fax.fax"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no page 5 (it has 3)"), std::string::npos) << none.err;
    EXPECT_FALSE(exists("none.pdf"));
    for (const char* bad : {"0", "3-1", "1,,2", "a", "1-2-3", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(run({"--pages", bad, "-o", "x.pdf", "fax.fax"}).status, 1);
    }
}

// The page files wait for the document's end each in a file of its own while the
// process may hold them, and past that in one spool: a document of more pages than the
// process may open files still converts.
TEST_F(Pixconv, PageFilesOfALongDocumentNeedNoFileEach) {
    const std::string one_page = kEolBits + "010011011" + "00110101" + kEolBits + kEolBits;  // a white line
    std::string bits;
    for (int p = 0; p < 300; ++p) bits += one_page;
    write_file(path("many.fax"), fax_file(true, 0, from_bits(bits)));
    ProgramResult r = run_program("prlimit", {"--nofile=32", PIXCONV_BINARY, "-o", "m-%d.pbm", "many.fax"}, {}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "many.fax: 300 pages -> m-1.pbm ... m-300.pbm\n");
    EXPECT_EQ(files(), 301);
    EXPECT_EQ(read_pbm(path("m-300.pbm")).width, 1728);
}

// A sanitizer's leak check cannot run under strace (it traces the process itself).
const std::map<std::string, std::string> kUnderPtrace = {{"ASAN_OPTIONS", "exitcode=97:detect_leaks=0"}};

// Every output is written once, into the file that takes its name: the bytes written to
// files of the output folder are those of the outputs, nothing copied there again.
TEST_F(Pixconv, EveryOutputIsWrittenOnce) {
    if (run_program("strace", {"-V"}).status != 0) GTEST_SKIP() << "needs strace";
    write_file(path("fax.fax"), document(true, 0, 3, 400).file());
    const std::string folder = std::filesystem::canonical(dir).string() + "/w/";
    for (const char* output : {"o-%d.pbm", "o-%d.png", "o.tif", "o.pdf"}) {
        SCOPED_TRACE(output);
        std::filesystem::create_directories(path("w"));
        // -y names each descriptor's file: "write(4</tmp/x/w/#123 (deleted)>, ...) = 4096".
        ProgramResult r = run_program("strace", {"-f", "-qq", "-y", "-e", "trace=write,pwrite64,writev,copy_file_range,sendfile",
                                                 "-e", "signal=none", "-o", "calls", PIXCONV_BINARY, "-j1", "-o",
                                                 std::string("w/") + output, "fax.fax"},
                                      kUnderPtrace, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        long long outputs = 0;
        for (auto& e : std::filesystem::directory_iterator(path("w"))) outputs += static_cast<long long>(e.file_size());
        std::filesystem::remove_all(path("w"));
        const Bytes calls = read_file(path("calls"));
        std::istringstream lines(std::string(calls.begin(), calls.end()));
        long long written = 0;
        std::string line;
        while (std::getline(lines, line)) {
            EXPECT_EQ(line.find("copy_file_range"), std::string::npos) << line;
            const std::size_t equals = line.rfind("= ");
            if (line.find("<" + folder) != std::string::npos && equals != std::string::npos) {
                written += std::atoll(line.c_str() + equals + 2);
            }
        }
        EXPECT_GT(outputs, 1000);
        // libtiff goes back to link each directory to the next: a few bytes a page.
        EXPECT_GE(written, outputs);
        EXPECT_LE(written, outputs + 64) << "bytes written into the output folder";
    }
}

TEST_F(Pixconv, ADrawerConvertsEachFileOntoItsOwnName) {
    std::filesystem::create_directories(path("drawer"));
    std::filesystem::create_directories(path("out"));
    write_file(path("drawer/a.fax"), document(true, 0, 1).file());
    write_file(path("drawer/b.fax"), document(false, 2, 2).file());
    write_file(path("drawer/c.fax"), Bytes{'n', 'o', 't', ' ', 'a', ' ', 'f', 'a', 'x'});
    ProgramResult r = run({"-o", "out/%s.pdf", "drawer/a.fax", "drawer/c.fax", "drawer/b.fax"});
    EXPECT_EQ(r.status, 1);  // c could not be converted; a and b still are
    EXPECT_NE(r.err.find("pixconv: drawer/c.fax is not velmora data file. Nothing written for it.\n"), std::string::npos) << r.err;
    EXPECT_EQ(pdf_images(path("out/a.pdf")).size(), 1u);
    EXPECT_EQ(pdf_images(path("out/b.pdf")).size(), 2u);
    EXPECT_FALSE(exists("out/c.pdf"));
    // Without -o, each becomes NAME.pdf in the current folder.
    EXPECT_EQ(run({"drawer/a.fax"}).status, 0);
    EXPECT_TRUE(exists("a.pdf"));
}

// A drawer of files: clean, damaged and one that is no fax data file at all, in the middle.
struct Drawer {
    std::vector<std::string> names;
};

Drawer make_drawer(const std::string& folder) {
    Drawer d;
    for (int i = 0; i < 9; ++i) {
        const std::string name = "f" + std::to_string(i) + ".fax";
        Bytes fax;
        if (i == 4) {
            fax = Bytes{'n', 'o', 't', ' ', 'a', ' ', 'f', 'a', 'x'};
        } else if (i % 3 == 1) {
            Bitmap page = test_chart(1728, 60 + i, 20 + static_cast<unsigned>(i));
            fax = fax_file(true, 0, from_bits(damage_line(page_bits(page, 6), 7 + i, "0000000011")));
        } else {
            fax = document(i % 2 == 0, i % 3, 1 + i % 3, 40 + 5 * i).file();
        }
        write_file(folder + "/" + name, fax);
        d.names.push_back(name);
    }
    return d;
}

// -j N converts N files at once; what it writes and says is what one at a time gives,
// in the order of the files, and the status is the worst of any file's.
TEST_F(Pixconv, FilesAtOnceGiveTheSameBytesAndMessagesInOrder) {
    const Drawer drawer = make_drawer(dir);
    for (const char* format : {"pdf", "tif", "pbm"}) {
        SCOPED_TRACE(format);
        ProgramResult runs[2];
        const char* jobs[2] = {"1", "8"};
        for (int k = 0; k < 2; ++k) {
            // Each run into "out", which is then kept under the run's name.
            std::filesystem::create_directories(path("out"));
            std::vector<std::string> args = {"-j", jobs[k], "-o", std::string("out/%s.") + format};
            args.insert(args.end(), drawer.names.begin(), drawer.names.end());
            runs[k] = run(args);
            EXPECT_EQ(runs[k].status, 1) << runs[k].err;
            std::filesystem::rename(path("out"), path(std::string(format) + jobs[k]));
        }
        EXPECT_EQ(runs[1].out, runs[0].out);
        EXPECT_EQ(runs[1].err, runs[0].err);
        // The messages follow the files: f1's damage before f4's refusal before f7's damage.
        const std::size_t f1 = runs[1].err.find("f1.fax: page 1"), f4 = runs[1].err.find("f4.fax is not"),
                          f7 = runs[1].err.find("f7.fax: page 1");
        EXPECT_TRUE(f1 < f4 && f4 < f7 && f7 != std::string::npos) << runs[1].err;
        EXPECT_EQ(runs[1].out.find("f0.fax: "), 0u) << runs[1].out;
        EXPECT_NE(runs[1].out.find("f8.fax: "), std::string::npos) << runs[1].out;
        int compared = 0;
        for (auto& e : std::filesystem::directory_iterator(path(std::string(format) + "1"))) {
            const std::string other = path(std::string(format) + "8/" + e.path().filename().string());
            EXPECT_EQ(read_file(e.path().string()), read_file(other)) << other;
            ++compared;
        }
        EXPECT_GE(compared, 8);
    }
    // Without the failing file the worst is a repair; --info --json keeps the order too.
    std::vector<std::string> good = drawer.names;
    good.erase(good.begin() + 4);
    std::vector<std::string> args = {"-j", "8", "-o", "g/%s.tif"};
    args.insert(args.end(), good.begin(), good.end());
    std::filesystem::create_directories(path("g"));
    EXPECT_EQ(run(args).status, 2);
    std::vector<std::string> info1 = {"--info", "--json", "-j1"}, info8 = {"--info", "--json", "-j8"};
    info1.insert(info1.end(), drawer.names.begin(), drawer.names.end());
    info8.insert(info8.end(), drawer.names.begin(), drawer.names.end());
    ProgramResult one = run(info1), eight = run(info8);
    EXPECT_EQ(eight.status, 1);
    EXPECT_EQ(eight.out, one.out);
    EXPECT_EQ(eight.err, one.err);
    for (const char* bad : {"0", "x", "-3", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(run({"-j", bad, "f0.fax"}).status, 1);
    }
}

// On a terminal a run shows its progress on standard error, and clears it before any
// other text; --quiet, or standard error elsewhere, shows none.
TEST_F(Pixconv, ProgressShowsOnATerminalOnly) {
    const Drawer drawer = make_drawer(dir);
    std::vector<std::string> args = {"-j", "3", "-o", "%s.pdf"};
    args.insert(args.end(), drawer.names.begin(), drawer.names.end());
    TerminalRun shown = run_on_terminal(PIXCONV_BINARY, args, {}, dir, true);
    EXPECT_EQ(shown.status, 1);
    EXPECT_NE(shown.screen.find("\r\033[Kpixconv: 9/9 files, 14 pages"), std::string::npos) << shown.screen;
    EXPECT_NE(shown.screen.find("\r\033[Kf0.fax: "), std::string::npos) << "the line is cleared before the text";
    // The screen ends clear: the last thing written removes the line.
    EXPECT_EQ(shown.screen.substr(shown.screen.size() - 4), "\r\033[K");
    args.insert(args.begin(), "--quiet");
    TerminalRun quiet = run_on_terminal(PIXCONV_BINARY, args, {}, dir, true);
    EXPECT_EQ(quiet.screen.find("files,"), std::string::npos) << quiet.screen;
    EXPECT_EQ(quiet.screen.find('\033'), std::string::npos);
    args.erase(args.begin());
    ProgramResult plain = run(args);
    EXPECT_EQ(plain.err.find("files,"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find('\033'), std::string::npos);
}

// Planning looks at each input once, not once per output: the system calls that
// resolve names grow with the files, not with their square.
TEST_F(Pixconv, PlanningADrawerTakesCallsInProportionToItsFiles) {
    if (run_program("strace", {"-V"}).status != 0) GTEST_SKIP() << "needs strace";
    std::filesystem::create_directories(path("d"));
    const Bytes fax = document(true, 0, 1, 20).file();
    auto calls_for = [&](int n) {
        std::vector<std::string> args = {"-f", "-c", "-e", "trace=readlink,newfstatat,stat,lstat,statx", "-o", "counts",
                                         PIXCONV_BINARY, "--quiet", "-j", "1", "-o", "d/%s.pbm"};
        for (int i = 0; i < n; ++i) {
            const std::string name = "in" + std::to_string(n) + "-" + std::to_string(i) + ".fax";
            write_file(path(name), fax);
            args.push_back(name);
        }
        EXPECT_EQ(run_program("strace", args, kUnderPtrace, dir).status, 0);
        const Bytes counts = read_file(path("counts"));
        const std::string text(counts.begin(), counts.end());
        const std::size_t total = text.rfind("total");
        EXPECT_NE(total, std::string::npos) << text;
        // "% time  seconds  usecs/call  calls  [errors]  total": calls is the fourth column.
        std::istringstream line(text.substr(text.rfind('\n', total) + 1));
        double share = 0, seconds = 0;
        long long usecs_per_call = 0, calls = 0;
        line >> share >> seconds >> usecs_per_call >> calls;
        return calls;
    };
    const long long small = calls_for(40), large = calls_for(160);
    EXPECT_GT(small, 0);
    EXPECT_LT(large, 6 * small) << small << " calls for 40 files, " << large << " for 160";
}

// Whatever can be decided before writing is refused before anything is written.
TEST_F(Pixconv, RefusalsComeBeforeAnythingIsWritten) {
    write_file(path("a.fax"), document(true, 0, 1).file());
    std::filesystem::create_directories(path("one"));
    write_file(path("one/a.fax"), document(true, 0, 1).file());
    write_file(path("x.pdf"), document(true, 0, 1).file());  // a fax data file named .pdf
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"-o", "both.pdf", "a.fax", "one/a.fax"}, "would both be written to both.pdf"},
        {{"-o", "%s.pdf", "a.fax", "one/a.fax"}, "would both be written to a.pdf"},
        {{"-o", "%s.pdf", "x.pdf"}, "would write over the input x.pdf"},
        {{"-o", "missing/%s.pdf", "a.fax"}, "the folder missing does not exist"},
        {{"-o", "a.jpg", "a.fax"}, "the extension chooses the format"},
        {{"-o", "page-%d.pdf", "a.fax"}, "%d numbers page files"},
        {{"-"}, "reading standard input needs -o"},
        {{"--json", "a.fax"}, "--json goes with --info"},
        {{"--info", "-o", "x.pdf", "a.fax"}, "--info converts nothing"},
        {{}, "no fax data file given"},
    };
    int before = files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ProgramResult r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(files(), before) << "something was written";
    }
    // A page file pattern that can produce the input's name is refused too.
    write_file(path("scan-2.png"), document(true, 0, 1).file());
    ProgramResult r = run({"-o", "scan.png", "scan-2.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("would write over the input scan-2.png"), std::string::npos) << r.err;
}

TEST_F(Pixconv, FolderThatCannotBeWrittenIsRefusedFirst) {
    if (!can_run_as_another_user()) GTEST_SKIP() << "needs root and setpriv to run the program as another user";
    ::chmod(dir.c_str(), 0755);
    write_file(path("fax.fax"), document(true, 0, 1).file());
    ::chmod(path("fax.fax").c_str(), 0644);
    std::filesystem::create_directories(path("ro"));
    ::chmod(path("ro").c_str(), 0555);
    ProgramResult r = run_program(
        "/usr/bin/setpriv", as_another_user(copy_for_another_user(PIXCONV_BINARY, dir), {"-o", "ro/x.pdf", "fax.fax"}), {}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write ro/x.pdf: the folder ro cannot be written: Permission denied"), std::string::npos)
        << r.err;
}

TEST_F(Pixconv, StandardInputWithANamedOutput) {
    Document doc = document(true, 1, 2);
    write_file(path("in.fax"), doc.file());
    ProgramResult r = run_program_reading("in.fax", PIXCONV_BINARY, {"-o", "from-%s.tif", "-"}, {}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Bitmap> pages = tiff_pages(path("from-stdin.tif"));
    ASSERT_EQ(pages.size(), 2u);
    expect_same(pages[1], g3topbm_page(doc.codes[1]));
    // From a pipe, which cannot be read twice to count a TIFF's pages first.
    ProgramResult piped = run_program("/bin/sh", {"-c", "cat in.fax | \"$0\" -o piped.tif -", PIXCONV_BINARY}, {}, dir);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(tiff_pages(path("piped.tif")).size(), 2u);
    EXPECT_NE(tiffinfo(path("piped.tif")).find("Page Number: 1-2"), std::string::npos);
}

TEST_F(Pixconv, InfoTellsEveryPageAsTextOrJson) {
    Bitmap page = test_chart(1728, 80, 8);
    std::string bits = page_bits(page, 6) + damage_line(page_bits(page, 6), 10, "0000000011");
    write_file(path("two.fax"), fax_file(false, 0, from_bits(bits)));
    ProgramResult text = run({"--info", "two.fax"});
    EXPECT_EQ(text.status, 2);
    EXPECT_EQ(text.out,
              "two.fax: page 1: 1728 x 80 dots, normal (204 x 98 dpi), 0 damaged lines\n"
              "two.fax: page 2: 1728 x 80 dots, normal (204 x 98 dpi), 1 damaged line\n");
    ProgramResult json = run({"--info", "--json", "two.fax"});
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(json.out,
              "{\"file\": \"two.fax\", \"page\": 1, \"width\": 1728, \"lines\": 80, \"xdpi\": 204, \"ydpi\": 98, "
              "\"damaged_lines\": 0, \"resolution\": \"normal\", \"header_width\": 1728, \"page_end\": true}\n"
              "{\"file\": \"two.fax\", \"page\": 2, \"width\": 1728, \"lines\": 80, \"xdpi\": 204, \"ydpi\": 98, "
              "\"damaged_lines\": 1, \"resolution\": \"normal\", \"header_width\": 1728, \"page_end\": true}\n");
    EXPECT_EQ(files(), 1) << "--info writes nothing";
}

// A page longer than the 200 inches a PDF page may be goes on over further PDF pages.
TEST_F(Pixconv, PageLongerThanAPdfPageMayBeContinuesOnTheNext) {
    std::string bits;
    const std::string white1728 = "010011011" "00110101";  // make-up 1728, terminating 0
    const std::string dots = "0111" "11" "011000" "01001011";  // white 2, black 2, white 1664 + 60
    for (int i = 0; i < 39300; ++i) bits += kEolBits + (i % 1000 == 0 ? dots : white1728);
    ProgramResult r = convert(fax_file(true, 0, from_bits(bits)), {"-o", "long.pdf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("page 1: 39300 lines, longer than a PDF page may be (200 inches); it goes on over 2 PDF pages"),
              std::string::npos)
        << r.err;
    std::vector<std::string> sizes = pdf_page_sizes(path("long.pdf"));
    EXPECT_EQ(sizes, (std::vector<std::string>{size_in_points(1728, 39200, 196), size_in_points(1728, 100, 196)}));
}

// A file without page ends is one page however long, and memory stays flat: the rows
// past a budget wait in a temporary file.
TEST_F(Pixconv, LongPageKeepsMemoryFlat) {
    std::string line = kEolBits + "0111" + "11" + "010011011" + "00110101";  // white 2, black 2, white 1728, white 0
    std::string bits;
    for (int i = 0; i < 150000; ++i) bits += line;
    write_file(path("long.fax"), fax_file(true, 0, from_bits(bits)));
    ProgramResult r = run({"-o", "long.tif", "long.fax"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string info = tiffinfo(path("long.tif"));
    EXPECT_NE(info.find("Image Width: 1732 Image Length: 150000"), std::string::npos);
    // In strips of at most 2^21 dots, each written as it is encoded.
    EXPECT_NE(info.find("Rows/Strip: 1210"), std::string::npos) << info;
    EXPECT_LT(r.max_rss_kib, 40 * 1024) << "a 150000-line page is 32 MB of rows";
    ProgramResult copied = run_program("tiffcp", {path("long.tif"), path("copy.tif")});
    EXPECT_EQ(copied.status, 0);
    EXPECT_EQ(copied.err, "");
}

// libpng's own limit of 1,000,000 rows is no limit of a PNG page.
TEST_F(Pixconv, PngPageOverAMillionLinesIsWritten) {
    const std::string line = kEolBits + "010011011" + "00110101";  // white 1728, white 0
    std::string bits;
    bits.reserve(line.size() * 1000100);
    for (int i = 0; i < 1000100; ++i) bits += line;
    write_file(path("tall.fax"), fax_file(false, 0, from_bits(bits)));
    bits = std::string();
    ProgramResult r = run({"-o", "tall.png", "tall.fax"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes png = read_file(path("tall-1.png"));
    ASSERT_GT(png.size(), 33u);
    auto be32 = [&](std::size_t at) { return png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
    EXPECT_EQ(be32(16), 1728);     // IHDR width
    EXPECT_EQ(be32(20), 1000100);  // IHDR height
    EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
}

}  // namespace
