// pixconv's PDF as readers and archives take it: every page whole at any height, read
// back by poppler's pdfimages and compared dot for dot with the page netpbm's pbmtog3
// encoded; no larger
// than libtiff's tiff2pdf makes the same page as G4; the same bytes for the same input;
// and the structure PDF/A-1b asks for, as qpdf and pdfinfo see it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "support/document_pages.h"
#include "support/fax_files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"

namespace {

class PixconvPdf : public ::testing::Test {
protected:
    TempFolder folder;
    const std::string dir = folder.path();

    std::string path(const std::string& name) const { return dir + "/" + name; }
    ProgramResult pixconv(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
        return run_program(PIXCONV_BINARY, args, env, dir);
    }
    ProgramResult shell(const std::string& script) { return run_program("sh", {"-c", script}, {}, dir); }
    std::string read_text(const std::string& name) const {
        Bytes bytes = read_file(path(name));
        return std::string(bytes.begin(), bytes.end());
    }
    std::string object(const std::string& pdf, const std::string& which) {
        return run_program("qpdf", {"--show-object=" + which, path(pdf)}).out;
    }

    // Text pages as a fax machine scans them: the program's manual pages set by groff and
    // rendered by Ghostscript at 204 x 196 dpi, A4 (1728 x 2292 dots), as page-NN.pbm.
    int render_manual_pages() {
        ProgramResult r = shell("for m in pixout escp2png pixconv; do groff -man -Tps -dpaper=a4 -P-pa4 " PIXOUT_SOURCE_DIR
                                "/man/$m.1 > $m.ps && gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r204x196 "
                                "-g1728x2292 -sOutputFile=$m-%02d.pbm $m.ps || exit 1; done; n=0; for p in *-??.pbm; do "
                                "n=$((n+1)); pnmtopnm < $p > page-$(printf %02d $n).pbm; done; echo $n");
        EXPECT_EQ(r.status, 0) << r.err;
        return std::stoi(r.out);
    }
};

// The rows of the page each twice, as --stretch writes a normal page.
Bitmap doubled(const Bitmap& page) {
    Bitmap twice(page.width, 2 * page.height);
    for (int y = 0; y < twice.height; ++y)
        for (int x = 0; x < page.width; ++x) twice.set(x, y, page.at(x, y / 2));
    return twice;
}

// The PDF pages, stacked top to bottom, are the page.
void expect_pages_make(const std::vector<Bitmap>& pdf_pages, const Bitmap& want) {
    Bitmap all;
    for (const Bitmap& part : pdf_pages) {
        if (all.height == 0) all.width = part.width;
        ASSERT_EQ(part.width, all.width);
        all.dots.insert(all.dots.end(), part.dots.begin(), part.dots.end());
        all.height += part.height;
    }
    EXPECT_EQ(all.width, want.width);
    EXPECT_EQ(all.height, want.height);
    std::string where;
    EXPECT_TRUE(same_dots(all, want, &where)) << where;
}

std::string points(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// No page loses its image at any height: one or two lines (on a PDF page of the 3 points
// PDF asks for at least), a real document faxed without page ends (16 A4 pages, 36,672
// lines, one PDF page), and pages past 200 inches, --stretch ones too, on PDF pages of
// 200 inches and the rest. Each is exact, read back by pdfimages.
TEST_F(PixconvPdf, PagesOfAnyHeightAreWholeAndExact) {
    const int rendered = render_manual_pages();
    ASSERT_GT(rendered, 0);
    std::string list;
    for (int i = 0; i < 16; ++i) list += " page-" + std::string(i % rendered + 1 < 10 ? "0" : "") + std::to_string(i % rendered + 1) + ".pbm";
    ASSERT_EQ(shell("pnmcat -tb" + list + " > manual.pbm").status, 0);
    const Bitmap manual = read_pbm(path("manual.pbm"));
    ASSERT_EQ(manual.height, 36672);

    struct Case {
        const char* name;
        Bitmap page;
        bool fine;
        bool stretch;
        std::vector<std::string> sizes;  // of the PDF pages, in points
    };
    const std::string width = points(1728 * 72.0 / 204);
    Bitmap one(1728, 1), two(1728, 2);
    one.fill(0, 0, 9, 1);
    one.fill(1000, 0, 3, 1);
    two.fill(5, 0, 700, 1);
    two.fill(1720, 1, 8, 1);
    std::vector<Case> cases = {
        {"one line", one, true, false, {width + " x 3"}},
        {"two lines", two, false, false, {width + " x 3"}},
        {"a manual without page ends", manual, true, false, {width + " x " + points(36672 * 72.0 / 196)}},
        {"past 200 inches", test_chart(1728, 40000, 5), true, false, {width + " x 14400", width + " x " + points(800 * 72.0 / 196)}},
        {"stretched past 200 inches", test_chart(1728, 19700, 6), false, true,
         {width + " x 14400", width + " x " + points(200 * 72.0 / 196)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes code = encode_mh(c.page);
        write_file(path("tall.fax"), fax_file(c.fine, 0, code));
        std::filesystem::remove(path("tall.pdf"));
        std::vector<std::string> args = {"-o", "tall.pdf", "tall.fax"};
        if (c.stretch) args.insert(args.begin(), "--stretch");
        ProgramResult r = pixconv(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(pdf_page_sizes(path("tall.pdf")), c.sizes);
        EXPECT_EQ(r.err.find("longer than a PDF page") != std::string::npos, c.sizes.size() > 1) << r.err;
        // The page itself, which pbmtog3 encoded: g3topbm stops at 14,400 lines.
        expect_pages_make(pdf_page_images(path("tall.pdf")), c.stretch ? doubled(c.page) : c.page);
        EXPECT_EQ(run_program("qpdf", {"--check", path("tall.pdf")}).status, 0);
    }
}

// Each page is stored in the smaller of G4 and Flate, chosen before it is encoded: text
// pages rendered from outlines, and line art, in G4, no larger than tiff2pdf's G4 of the same pages (2 %
// slack); a halftone in Flate, at most half of it, and within 8 % of what gzip -9 makes of
// the same rows (zlib's default level is 14 % above it); text in a bitmap font in Flate,
// smaller than G4.
TEST_F(PixconvPdf, PagesAreNoLargerThanTiff2pdfsG4) {
    const int rendered = render_manual_pages();
    ASSERT_GE(rendered, 3);
    // Grey patches as Ghostscript halftones them.
    write_file(path("grey.ps"), [] {
        std::string ps = "%!PS\n0 1 9 { /i exch def 0 1 7 { /j exch def i 9 div j 7 div add 2 div setgray "
                         "40 j 70 mul add 40 i 75 mul add 70 75 rectfill } for } for showpage\n";
        return Bytes(ps.begin(), ps.end());
    }());
    ASSERT_EQ(shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r204x196 -g1728x2292 -sOutputFile=- grey.ps | "
                    "pnmtopnm > halftone.pbm").status, 0);
    // Line art, a grid with circles and rays, which G4 codes in a few bits a run.
    write_file(path("lineart.ps"), [] {
        std::string ps = "%!PS\n0.6 setlinewidth 50 25 550 { /x exch def x 100 moveto x 750 lineto stroke } for "
                         "100 25 750 { /y exch def 50 y moveto 550 y lineto stroke } for "
                         "1 1 14 { /i exch def 300 425 i 18 mul 0 360 arc stroke } for "
                         "0 6 90 { /a exch def 50 100 moveto a cos 480 mul 50 add a sin 480 mul 100 add lineto stroke } for showpage\n";
        return Bytes(ps.begin(), ps.end());
    }());
    ASSERT_EQ(shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r204x196 -g1728x2292 -sOutputFile=- lineart.ps | "
                    "pnmtopnm > lineart.pbm").status, 0);
    ASSERT_EQ(shell("for i in $(seq 60); do echo 'The quick brown fox jumps over the lazy dog, 0123456789 times.'; done | "
                    "pbmtext -builtin fixed | pamenlarge 2 | pamcut -width 1728 -height 2292 -pad > bitmap-font.pbm").status, 0);
    struct Case {
        const char* page;
        const char* code;  // as pdfimages -list names it
        double most;       // of tiff2pdf's G4
        double most_of_gzip;
    };
    for (const Case& c : {Case{"page-01.pbm", "ccitt", 1.02, 0}, Case{"page-02.pbm", "ccitt", 1.02, 0},
                          Case{"page-03.pbm", "ccitt", 1.02, 0}, Case{"lineart.pbm", "ccitt", 1.02, 0},
                          Case{"halftone.pbm", "image", 0.5, 1.08},
                          Case{"bitmap-font.pbm", "image", 0.9, 0}}) {
        SCOPED_TRACE(c.page);
        write_file(path("page.fax"), fax_file(true, 0, encode_mh(read_pbm(path(c.page)))));
        for (const char* name : {"page.pdf", "page.tif", "g4.tif", "t2p.pdf"}) std::filesystem::remove(path(name));
        ASSERT_EQ(pixconv({"-o", "page.pdf", "page.fax"}).status, 0);
        ASSERT_EQ(pixconv({"-o", "page.tif", "page.fax"}).status, 0);
        ASSERT_EQ(run_program("tiffcp", {"-c", "g4", path("page.tif"), path("g4.tif")}).status, 0);
        ASSERT_EQ(run_program("tiff2pdf", {"-o", path("t2p.pdf"), path("g4.tif")}).status, 0);
        const long long ours = pdf_image_bytes(path("page.pdf")), g4 = pdf_image_bytes(path("t2p.pdf"));
        EXPECT_GT(ours, 0);
        EXPECT_LE(static_cast<double>(ours), c.most * static_cast<double>(g4)) << ours << " bytes against " << g4;
        const std::string list = run_program("pdfimages", {"-list", path("page.pdf")}).out;
        EXPECT_NE(list.find(std::string(" ") + c.code + " "), std::string::npos) << list;
        if (c.most_of_gzip > 0) {
            // gzip's header and trailer are 18 bytes around the deflate code of the rows.
            ProgramResult gzip = shell("tail -c " + std::to_string(1728 / 8 * 2292) + " " + c.page + " | gzip -9n | wc -c");
            ASSERT_EQ(gzip.status, 0);
            const double best = std::stod(gzip.out) - 18;
            EXPECT_LE(static_cast<double>(ours), c.most_of_gzip * best) << ours << " bytes against gzip's " << best;
        }
        expect_pages_make(pdf_page_images(path("page.pdf")), read_pbm(path(c.page)));
    }
}

// The numbers of every page's MediaBox, as qpdf reads them back.
std::vector<std::vector<double>> media_boxes(const std::string& pdf) {
    const std::string json = run_program("qpdf", {"--json", pdf}).out;
    std::vector<std::vector<double>> boxes;
    for (std::size_t at = json.find("\"/MediaBox\": ["); at != std::string::npos; at = json.find("\"/MediaBox\": [", at + 1)) {
        const char* p = json.c_str() + at + 14;
        std::vector<double> box;
        for (int i = 0; i < 4; ++i) {
            while (*p == ' ' || *p == '\n' || *p == ',') ++p;
            char* end = nullptr;
            box.push_back(std::strtod(p, &end));
            p = end;
        }
        boxes.push_back(box);
    }
    return boxes;
}

// Each PDF page is its page's size to the dot: the MediaBox, read back, times the page's
// resolution over 72 is its dots and lines, rounded or raised (single precision made a
// 2048-dot page 722.82355 points, 2,049 dots at 204 dpi), and pdftoppm at the page's
// resolution draws it exactly that size, for each fax width, fine and normal.
TEST_F(PixconvPdf, MediaBoxIsTheDotsExactly) {
    struct Case {
        int width;
        int width_code;
        bool fine;
    };
    for (const Case& c : {Case{1728, 0, true}, Case{2048, 1, true}, Case{2432, 2, true}, Case{1728, 0, false}, Case{2048, 1, false},
                          Case{2432, 2, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + (c.fine ? " fine" : " normal"));
        const int lines = 317, ydpi = c.fine ? 196 : 98;
        write_file(path("page.fax"), fax_file(c.fine, c.width_code, encode_mh(test_chart(c.width, lines, 11))));
        std::filesystem::remove(path("page.pdf"));
        ASSERT_EQ(pixconv({"-o", "page.pdf", "page.fax"}).status, 0);
        const std::vector<std::vector<double>> boxes = media_boxes(path("page.pdf"));
        ASSERT_EQ(boxes.size(), 1u);
        const double across = boxes[0][2] * 204 / 72, down = boxes[0][3] * ydpi / 72;
        EXPECT_EQ(std::lround(across), c.width) << boxes[0][2];
        EXPECT_EQ(std::ceil(across), c.width) << boxes[0][2];
        EXPECT_EQ(std::lround(down), lines) << boxes[0][3];
        EXPECT_EQ(std::ceil(down), lines) << boxes[0][3];
        ASSERT_EQ(run_program("pdftoppm", {"-rx", "204", "-ry", std::to_string(ydpi), "-mono", "-singlefile", path("page.pdf"), path("drawn")}).status, 0);
        const Bitmap drawn = read_pbm(path("drawn.pbm"));
        EXPECT_EQ(drawn.width, c.width);
        EXPECT_EQ(drawn.height, lines);
    }
}

// The same input and options give the same bytes: the dates come from SOURCE_DATE_EPOCH
// alone (none without it), the ID from the content.
TEST_F(PixconvPdf, SameInputGivesTheSameBytes) {
    write_file(path("a.fax"), fax_file(true, 0, encode_mh(test_chart(1728, 300, 7))));
    write_file(path("b.fax"), fax_file(true, 0, encode_mh(test_chart(1728, 300, 8))));
    auto make = [&](const std::string& input, const std::string& output, const char* epoch) {
        std::map<std::string, std::string> env;
        if (epoch != nullptr) env["SOURCE_DATE_EPOCH"] = epoch;
        EXPECT_EQ(pixconv({"-o", output, input}, env).status, 0);
        return read_file(path(output));
    };
    EXPECT_EQ(make("a.fax", "1.pdf", nullptr), make("a.fax", "2.pdf", nullptr));
    EXPECT_EQ(make("a.fax", "3.pdf", "1700000000"), make("a.fax", "4.pdf", "1700000000"));
    EXPECT_NE(make("a.fax", "5.pdf", "1700000000"), make("a.fax", "6.pdf", "1800000000"));
    EXPECT_EQ(run_program("pdfinfo", {path("1.pdf")}).out.find("CreationDate"), std::string::npos);
    std::string dated = run_program("pdfinfo", {"-isodates", path("3.pdf")}).out;
    EXPECT_NE(dated.find("CreationDate:    2023-11-14T22:13:20Z"), std::string::npos) << dated;
    EXPECT_NE(dated.find("ModDate:         2023-11-14T22:13:20Z"), std::string::npos) << dated;
    // Other pages, another ID.
    make("b.fax", "b.pdf", nullptr);
    EXPECT_NE(object("1.pdf", "trailer"), object("b.pdf", "trailer"));
}

// What the manual page claims: XMP identifying PDF/A-1b, with the title (the input's
// name) and the dates as the document information has them; a grey output intent with
// its ICC profile; a document ID; PDF 1.4; no transparency group, no encryption.
TEST_F(PixconvPdf, FollowsPdfA1bsRules) {
    write_file(path("Letter & notes.fax"), fax_file(true, 0, encode_mh(test_chart(1728, 200, 9))));
    ASSERT_EQ(pixconv({"-o", "archive.pdf", "Letter & notes.fax"}, {{"SOURCE_DATE_EPOCH", "1700000000"}}).status, 0);
    const std::string info = run_program("pdfinfo", {path("archive.pdf")}).out;
    EXPECT_NE(info.find("Title:           Letter & notes.fax"), std::string::npos) << info;
    EXPECT_NE(info.find("PDF version:     1.4"), std::string::npos) << info;
    EXPECT_NE(info.find("Encrypted:       no"), std::string::npos) << info;
    ProgramResult meta = run_program("pdfinfo", {"-meta", path("archive.pdf")});
    EXPECT_EQ(meta.err, "");
    for (const char* xmp : {"pdfaid:part='1' pdfaid:conformance='B'", "<rdf:li xml:lang=\"x-default\">Letter &amp; notes.fax</rdf:li>",
                            "<xmp:CreatorTool>pixconv ", "<xmp:CreateDate>2023-11-14T22:13:20+00:00</xmp:CreateDate>",
                            "<pdf:Producer>Haru Free PDF Library"}) {
        EXPECT_NE(meta.out.find(xmp), std::string::npos) << xmp << " in\n" << meta.out;
    }
    const std::string trailer = object("archive.pdf", "trailer");
    EXPECT_NE(trailer.find("/ID [ <"), std::string::npos) << trailer;
    EXPECT_EQ(trailer.find("/Encrypt"), std::string::npos) << trailer;
    // The whole file as qpdf writes it out plain, to look for what must and must not be there.
    ASSERT_EQ(run_program("qpdf", {"--qdf", "--object-streams=disable", path("archive.pdf"), path("plain.pdf")}).status, 0);
    const std::string plain = read_text("plain.pdf");
    for (const char* must : {"/Type /Metadata", "/Subtype /XML", "/OutputIntents [", "/S /GTS_PDFA1", "/DestOutputProfile ",
                             "/OutputConditionIdentifier (sGray)", "/N 1"}) {
        EXPECT_NE(plain.find(must), std::string::npos) << must;
    }
    for (const char* never : {"/Group", "/Transparency", "/SMask", "/Encrypt", "/LZWDecode", "/Interpolate true"}) {
        EXPECT_EQ(plain.find(never), std::string::npos) << never;
    }
    EXPECT_EQ(run_program("qpdf", {"--check", path("archive.pdf")}).status, 0);
}

// The title keeps every character of the input's name: pdfinfo (which prints UTF-8)
// reads it from the document information (UTF-16 there) and from the XMP metadata (UTF-8,
// XML's characters as entities, well-formed as xmllint reads it); a byte that is no
// UTF-8 becomes U+FFFD in both.
TEST_F(PixconvPdf, TitleKeepsEveryCharacter) {
    struct Case {
        std::string name, title, xmp;
    };
    for (const Case& c : {Case{"résumé.fax", "résumé.fax", "résumé.fax"}, Case{"<&>.fax", "<&>.fax", "&lt;&amp;&gt;.fax"},
                          Case{"fax \xF0\x9F\x93\xA0 \xE6\x97\xA5\xE6\x9C\xAC.fax", "fax \xF0\x9F\x93\xA0 \xE6\x97\xA5\xE6\x9C\xAC.fax",
                               "fax \xF0\x9F\x93\xA0 \xE6\x97\xA5\xE6\x9C\xAC.fax"},
                          Case{"Latin-1 r\xE9sum\xE9.fax", "Latin-1 r\uFFFDsum\uFFFD.fax", "Latin-1 r\uFFFDsum\uFFFD.fax"}}) {
        SCOPED_TRACE(c.title);
        write_file(path(c.name), fax_file(true, 0, encode_mh(test_chart(1728, 50, 12))));
        std::filesystem::remove(path("titled.pdf"));
        ASSERT_EQ(pixconv({"-o", "titled.pdf", c.name}).status, 0);
        const std::string info = run_program("pdfinfo", {path("titled.pdf")}).out;
        EXPECT_NE(info.find("Title:           " + c.title + "\n"), std::string::npos) << info;
        const ProgramResult meta = run_program("pdfinfo", {"-meta", path("titled.pdf")});
        EXPECT_NE(meta.out.find("<rdf:li xml:lang=\"x-default\">" + c.xmp + "</rdf:li>"), std::string::npos) << meta.out;
        write_file(path("meta.xml"), Bytes(meta.out.begin(), meta.out.end()));
        const ProgramResult xml = run_program("xmllint", {"--noout", path("meta.xml")});
        EXPECT_EQ(xml.status, 0) << xml.err;
        EXPECT_EQ(run_program("qpdf", {"--check", path("titled.pdf")}).status, 0);
    }
}

// A page's rows never wait in memory whole: a page of 400,000 lines (over 2,000 inches,
// 11 PDF pages) is written in bounded memory.
TEST_F(PixconvPdf, LongPageKeepsMemoryBounded) {
    std::string line = kEolBits + "0111" + "11" + "010011011" + "00110101";  // white 2, black 2, white 1728, white 0
    std::string bits;
    bits.reserve(line.size() * 400000);
    for (int i = 0; i < 400000; ++i) bits += line;
    write_file(path("long.fax"), fax_file(true, 0, from_bits(bits)));
    bits.clear();
    bits.shrink_to_fit();
    ProgramResult r = pixconv({"-o", "long.pdf", "long.fax"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pdf_page_sizes(path("long.pdf")).size(), 11u);
    EXPECT_LT(r.max_rss_kib, 64 * 1024) << "400,000 lines are 87 MB of rows";
}

// A document of many pages keeps memory bounded: libharu holds only one section of
// pages at a time, the others written. 6,000 two-line pages take no more memory than
// 1,000 (at the 9.7 KB a page libharu keeps until it saves, they would take 48 MB more),
// and every reader sees them all, in order, through the page tree.
TEST_F(PixconvPdf, ManyPagesKeepMemoryBounded) {
    const std::string white_line = kEolBits + "010011011" + "00110101";
    const std::string white_page = white_line + white_line + kEolBits + kEolBits;
    // The first page, the first of the second section, and the last.
    const std::map<int, Bitmap> charts = {{1, test_chart(1728, 40, 1)}, {501, test_chart(1728, 41, 2)}, {6000, test_chart(1728, 42, 3)}};
    auto document = [&](int pages) {
        std::string bits;
        for (int p = 1; p <= pages; ++p) {
            auto chart = charts.find(p);
            bits += chart == charts.end() ? white_page : page_bits(chart->second, 2);
        }
        return fax_file(true, 0, from_bits(bits));
    };
    // The sanitizer build's quarantine of freed memory would hold the freed sections.
    const std::map<std::string, std::string> env{{"ASAN_OPTIONS", "exitcode=97:detect_leaks=1:quarantine_size_mb=4"}};
    write_file(path("few.fax"), document(1000));
    write_file(path("many.fax"), document(6000));
    const ProgramResult few = pixconv({"-o", "few.pdf", "few.fax"}, env), many = pixconv({"-o", "many.pdf", "many.fax"}, env);
    ASSERT_EQ(few.status, 0) << few.err;
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_LT(many.max_rss_kib - few.max_rss_kib, 8 * 1024) << few.max_rss_kib << " KiB for 1,000 pages, " << many.max_rss_kib << " for 6,000";
    ProgramResult check = run_program("qpdf", {"--check", path("many.pdf")});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.err, "");
    ProgramResult info = run_program("pdfinfo", {path("many.pdf")});
    EXPECT_NE(info.out.find("Pages:           6000\n"), std::string::npos) << info.out;
    EXPECT_EQ(info.err, "");
    for (const auto& [number, chart] : charts) {
        SCOPED_TRACE(number);
        const std::string n = std::to_string(number);
        ASSERT_EQ(run_program("pdfimages", {"-f", n, "-l", n, path("many.pdf"), path("p" + n)}).status, 0);
        std::string where;
        EXPECT_TRUE(same_dots(read_pbm(path("p" + n + "-000.pbm")), chart, &where)) << where;
    }
}

}  // namespace
