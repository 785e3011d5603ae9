// The print system's filters. Run by hand as the spooler runs them (man filter): the
// document on standard output and nothing else, the log lines on standard error, status
// 0 only for a complete job. Then in a private cupsd that has them and the MIME files: a
// queue with the ESC/P PPD prints exactly pixout's bytes at each carriage, a queue with
// a driver CUPS ships prints through the PDF filter with its pages logged, cupsfilter
// gives pixconv's PDF, and a text that begins with "VL" is no fax data file. The
// 24-pin queue prints any other document too, through CUPS raster.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/document_pages.h"
#include "support/escp_reader.h"
#include "support/fax_files.h"
#include "support/loopback_printer.h"
#include "support/private_spooler.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"

namespace {

const std::string kPpd = PIXOUT_PPD;

// Lines of text that begin with prefix.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The pages the page log counts for queue's jobs: each job's "total N" line, or a line per
// page with its copies.
int pages_logged(const std::string& page_log, const std::string& queue) {
    int pages = 0;
    for (const std::string& line : lines_starting(page_log, queue + " ")) {
        std::istringstream fields(line.substr(line.find(']') + 1));
        std::string first;  // "total", or the page number
        int count = 0;      // then the pages, or that page's copies
        fields >> first >> count;
        pages += count;
    }
    return pages;
}

// The two PDFs hold the same page images, dot for dot, and pages of the same sizes.
void expect_same_pdf_pages(const std::string& a, const std::string& b) {
    std::vector<Bitmap> pages_a = pdf_images(a), pages_b = pdf_images(b);
    ASSERT_EQ(pages_a.size(), pages_b.size());
    for (std::size_t i = 0; i < pages_a.size(); ++i) {
        EXPECT_EQ(pages_a[i].width, pages_b[i].width) << "page " << i + 1;
        EXPECT_EQ(pages_a[i].height, pages_b[i].height) << "page " << i + 1;
        EXPECT_TRUE(pages_a[i].dots == pages_b[i].dots) << "page " << i + 1;
    }
    EXPECT_EQ(pdf_page_sizes(a), pdf_page_sizes(b));
}

// The black dots of a page within the box x0..x1-1, y0..y1-1, and outside it.
struct DotCount {
    long inside = 0, outside = 0;
};
DotCount count_dots(const Bitmap& page, int x0, int y0, int x1, int y1) {
    DotCount n;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            if (page.at(x, y)) ++(x >= x0 && x < x1 && y >= y0 && y < y1 ? n.inside : n.outside);
    return n;
}

// A letter-size PDF dir/name.pdf, made by Ghostscript from the PostScript pages.
void write_pdf(const std::string& dir, const std::string& name, const std::string& pages) {
    const std::string ps = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n" + pages;
    write_file(dir + "/" + name + ".ps", Bytes(ps.begin(), ps.end()));
    auto gs = run_program("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                                 "-sOutputFile=" + dir + "/" + name + ".pdf", dir + "/" + name + ".ps"});
    ASSERT_EQ(gs.status, 0) << gs.err;
}

// One page: a black inch square one inch from the top left corner, and a mid-grey
// two-inch square four inches from the left and top.
void write_box_pdf(const std::string& dir) {
    write_pdf(dir, "box", "0 setgray 72 648 72 72 rectfill\n0.5 setgray 288 432 144 144 rectfill\nshowpage\n");
}

class Filters : public ::testing::Test {
protected:
    void SetUp() override {
        // Two pages: a wide fine one and a short one.
        Bytes code = encode_mh(test_chart(1728, 400, 3));
        Bytes second = encode_mh(test_chart(1728, 120, 4));
        code.insert(code.end(), second.begin(), second.end());
        write_file(dir + "/letter.fax", fax_file(true, 0, code));
    }
    // What pixout sends for file at maxprt.
    Bytes pixout_bytes(const std::string& file, const std::string& maxprt) {
        auto r = run_program(PIXOUT_BINARY, {file, maxprt}, {{"PIXOUT_PRINTER", dir + "/pixout.prn"}}, dir);
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(dir + "/pixout.prn");
    }

    TempFolder folder;
    const std::string dir = folder.path();
};

// The PPD the build writes passes cupstestppd, warnings taken as failures, with its
// filters where CUPS looks for them.
TEST_F(Filters, ThePpdPassesCupstestppd) {
    const std::string filters = dir + "/root/usr/lib/cups/filter";
    std::filesystem::create_directories(filters);
    for (const std::filesystem::path program : {VELMORATOESCP_BINARY, RASTERTOESCP24_BINARY})
        std::filesystem::create_symlink(program, filters / program.filename());
    auto tested = run_program("cupstestppd", {"-W", "all", "-R", dir + "/root", kPpd});
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_EQ(tested.out.find("WARN"), std::string::npos) << tested.out;
}

// The PPD's printed area of a size, as its *ImageableArea line gives it: left, bottom,
// right, top in points.
std::vector<double> imageable_area(const std::string& size) {
    const std::string ppd = as_text(read_file(kPpd));
    const std::string key = "*ImageableArea " + size + "/";
    std::size_t at = ppd.find(key);
    if (at == std::string::npos) return {};
    std::istringstream numbers(ppd.substr(ppd.find('"', at) + 1));
    std::vector<double> area(4);
    for (double& v : area) numbers >> v;
    return area;
}

// The first page header of the CUPS raster that the print system's chain makes of the
// document for the 24-pin queue with the job's options (cupsfilter with its PPD).
bool raster_header_for(const std::string& dir, const std::string& document, const std::vector<std::string>& options,
                       cups_page_header2_t& header) {
    std::vector<std::string> args{"-p", kPpd, "-m", "application/vnd.cups-raster"};
    for (const std::string& o : options) args.insert(args.end(), {"-o", o});
    args.push_back(document);
    auto r = run_program("cupsfilter", args);
    EXPECT_EQ(r.status, 0) << r.err;
    write_file(dir + "/out.ras", Bytes(r.out.begin(), r.out.end()));
    int fd = ::open((dir + "/out.ras").c_str(), O_RDONLY | O_CLOEXEC);
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    const bool read = raster != nullptr && cupsRasterReadHeader2(raster, &header) != 0;
    cupsRasterClose(raster);
    ::close(fd);
    return read;
}

// A job's paper size reaches the raster, the page as big as the paper and its rows as
// wide as the printed area: A3 and tabloid on the wide carriage among them, by PPD or
// PWG name.
TEST_F(Filters, TheChainRendersThePaperTheJobAsksFor) {
    if (!std::filesystem::exists("/usr/lib/cups/filter/gstoraster")) GTEST_SKIP() << "no gstoraster (Debian's cups-filters)";
    write_box_pdf(dir);
    struct Case {
        std::vector<std::string> options;
        std::string size;
        unsigned width, length;  // points
    } cases[] = {
        {{"PixoutCarriage=Wide", "media=A3"}, "A3", 842, 1191},
        {{"PixoutCarriage=Wide", "media=Tabloid"}, "Tabloid", 792, 1224},
        {{"PixoutCarriage=Wide", "media=na_fanfold-us_11x14.875in"}, "11x14.875", 792, 1071},
        {{"media=A4"}, "A4", 595, 842},
        {{}, "Letter", 612, 792},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        cups_page_header2_t header{};
        ASSERT_TRUE(raster_header_for(dir, dir + "/box.pdf", c.options, header));
        EXPECT_EQ(header.PageSize[0], c.width);
        EXPECT_EQ(header.PageSize[1], c.length);
        const std::vector<double> area = imageable_area(c.size);
        ASSERT_EQ(area.size(), 4u);
        EXPECT_NEAR(header.cupsWidth, (area[2] - area[0]) * 180 / 72, 1.0);
    }
}

// CUPS's standard banner page (bannertopdf, from the size's printed area) keeps each
// line, the make-and-model line the longest, inside the printed area of every size.
TEST_F(Filters, TheBannerFitsThePrintedAreaOfEverySize) {
    const std::string banner = "/usr/share/cups/banners/standard";
    if (!std::filesystem::exists(banner) || !std::filesystem::exists("/usr/lib/cups/filter/bannertopdf"))
        GTEST_SKIP() << "no standard banner (Debian's cups-filters)";
    for (const char* size : {"Letter", "A4", "Legal", "FanFoldGerman", "A3", "Tabloid"}) {
        SCOPED_TRACE(size);
        const std::vector<double> area = imageable_area(size);
        ASSERT_EQ(area.size(), 4u);
        auto pdf = run_program("cupsfilter", {"-p", kPpd, "-m", "application/pdf", "-o", std::string("media=") + size, banner});
        ASSERT_EQ(pdf.status, 0) << pdf.err;
        write_file(dir + "/banner.pdf", Bytes(pdf.out.begin(), pdf.out.end()));
        auto words = run_program("pdftotext", {"-bbox", dir + "/banner.pdf", "-"});
        ASSERT_EQ(words.status, 0) << words.err;
        int seen = 0;
        bool make_and_model = false;
        std::istringstream lines(words.out);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t x_min = line.find("xMin=\""), x_max = line.find("xMax=\"");
            if (line.find("<word") == std::string::npos || x_min == std::string::npos || x_max == std::string::npos) continue;
            ++seen;
            make_and_model = make_and_model || line.find(">pixout</word>") != std::string::npos;
            EXPECT_GE(std::stod(line.substr(x_min + 6)), area[0]) << line;
            EXPECT_LE(std::stod(line.substr(x_max + 6)), area[2]) << line;
        }
        EXPECT_GT(seen, 10) << words.out;
        EXPECT_TRUE(make_and_model) << words.out;
    }
}

// Invoked as the spooler invokes it, from a file or standard input, at each carriage
// (the job's option first, then the PPD's default), with copies.
TEST_F(Filters, EscpFilterWritesPixoutsBytesAndLogsEachSheet) {
    const Bytes narrow = pixout_bytes("letter.fax", "1440");
    const Bytes wide = pixout_bytes("letter.fax", "2432");
    write_file(dir + "/wide.ppd", [&] {
        std::string ppd = as_text(read_file(kPpd));
        std::string from = "*DefaultPixoutCarriage: Narrow", to = "*DefaultPixoutCarriage: Wide";
        ppd.replace(ppd.find(from), from.size(), to);
        return Bytes(ppd.begin(), ppd.end());
    }());
    struct Case {
        std::string options, ppd;
        int copies;
        bool from_stdin;
        const Bytes& one_copy;
    } cases[] = {
        {"", "", 1, false, narrow},
        {"", kPpd, 1, true, narrow},
        {"PixoutCarriage=Wide", kPpd, 1, false, wide},
        {"", dir + "/wide.ppd", 1, false, wide},
        {"media=a4 PixoutCarriage=Narrow", dir + "/wide.ppd", 1, false, narrow},
        {"", "", 3, true, narrow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options + " ppd " + c.ppd + " copies " + std::to_string(c.copies));
        std::vector<std::string> args{"7", "ann", "letter.fax", std::to_string(c.copies), c.options};
        if (!c.from_stdin) args.push_back(dir + "/letter.fax");
        std::map<std::string, std::string> env;
        if (!c.ppd.empty()) env["PPD"] = c.ppd;
        ProgramResult r = c.from_stdin ? run_program_reading("letter.fax", VELMORATOESCP_BINARY, args, env, dir)
                                       : run_program(VELMORATOESCP_BINARY, args, env, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes expected;
        for (int i = 0; i < c.copies; ++i) expected.insert(expected.end(), c.one_copy.begin(), c.one_copy.end());
        EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == expected) << r.out.size() << " bytes";
        std::vector<std::string> pages = lines_starting(r.err, "PAGE: ");
        ASSERT_EQ(pages.size(), 2u * c.copies) << r.err;
        EXPECT_EQ(pages[0], "PAGE: 1 1");
        EXPECT_EQ(pages[1], "PAGE: 2 1");
        for (const std::string& line : lines_starting(r.err, ""))
            EXPECT_TRUE(line.rfind("INFO: ", 0) == 0 || line.rfind("PAGE: ", 0) == 0) << line;
    }
}

// The PPD is read a bounded line at a time: a line of 64 MB costs no memory, and the
// default after it is still found.
TEST_F(Filters, EscpFilterReadsAPpdWithAnEndlessLineInBoundedMemory) {
    std::string ppd = as_text(read_file(kPpd));
    const std::string from = "*DefaultPixoutCarriage: Narrow";
    ppd.replace(ppd.find(from), from.size(), "*DefaultPixoutCarriage: Wide");
    {
        // Written a megabyte at a time: the test's own memory counts in its child's peak.
        std::ofstream out(dir + "/long.ppd", std::ios::binary);
        const std::string megabyte(1 << 20, 'x');
        for (int i = 0; i < 64; ++i) out << megabyte;
        out << "\n" << ppd;
    }
    ProgramResult r = run_program(VELMORATOESCP_BINARY, {"7", "ann", "t", "1", "", dir + "/letter.fax"},
                                  {{"PPD", dir + "/long.ppd"}}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == pixout_bytes("letter.fax", "2432"));
    EXPECT_LT(r.max_rss_kib, 48 * 1024) << "the 64 MB line was kept";
}

// Data that ends inside a page, without its page end: pixout itself leaves that sheet in
// the printer (its stream ends with the band, not a form feed), so the filter feeds it
// out after pixout's bytes and logs it, for every copy, and only when that page is
// printed. The cut page after one that ends with return-to-control is counted too.
TEST_F(Filters, EscpFilterFeedsOutAndLogsASheetTheDataLeavesUnfed) {
    write_file(dir + "/unended.fax", fax_file(false, 0, from_bits(page_bits(test_chart(1728, 150, 7), 0))));
    write_file(dir + "/cut.fax", fax_file(true, 0,
                                          from_bits(page_bits(test_chart(1728, 200, 5), 6) +
                                                    page_bits(test_chart(1728, 100, 6), 0))));
    write_file(dir + "/whole.fax", fax_file(true, 0, from_bits(page_bits(test_chart(1728, 200, 5), 6))));
    const Bytes whole = pixout_bytes("whole.fax", "1440");
    ASSERT_EQ(whole.back(), 0x0C);
    auto fed = [](Bytes bytes) {
        bytes.push_back(0x0C);
        return bytes;
    };
    struct Case {
        std::string file, options;
        int copies;
        Bytes one_copy;
        std::vector<std::string> pages;
    } cases[] = {
        {"unended.fax", "", 1, fed(pixout_bytes("unended.fax", "1440")), {"PAGE: 1 1"}},
        {"cut.fax", "", 1, fed(pixout_bytes("cut.fax", "1440")), {"PAGE: 1 1", "PAGE: 2 1"}},
        {"cut.fax", "PixoutCarriage=Wide", 2, fed(pixout_bytes("cut.fax", "2432")),
         {"PAGE: 1 1", "PAGE: 2 1", "PAGE: 3 1", "PAGE: 4 1"}},
        {"cut.fax", "page-ranges=1", 1, whole, {"PAGE: 1 1"}},
        {"whole.fax", "", 1, whole, {"PAGE: 1 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.options);
        const Bytes plain = pixout_bytes(c.file, c.options.empty() ? "1440" : "2432");
        if (c.file != "whole.fax") {
            EXPECT_NE(plain.back(), 0x0C) << "pixout ends the cut page without a form feed";
        }
        auto r = run_program(VELMORATOESCP_BINARY, {"1", "ann", "t", std::to_string(c.copies), c.options, dir + "/" + c.file});
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes expected;
        for (int i = 0; i < c.copies; ++i) expected.insert(expected.end(), c.one_copy.begin(), c.one_copy.end());
        EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == expected) << r.out.size() << " bytes, " << expected.size() << " expected";
        EXPECT_EQ(lines_starting(r.err, "PAGE: "), c.pages) << r.err;
    }
}

// The bits of a test chart page with `bad` put into line `line` (from 1), after its first
// code: every line of the chart but the first begins white 1 (000111).
std::string damage_line(const std::string& page, int line, const std::string& bad) {
    std::size_t at = 0;
    for (int k = 0; k < line; ++k) at = page.find(kEolBits, at) + kEolBits.size();
    return page.substr(0, at + 6) + bad + page.substr(at + 6);
}

// Bytes from..to-1 of bytes.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

// A failure is an ERROR: line naming the document by its title, and status 1, with
// nothing sent to the printer.
TEST_F(Filters, EscpFilterFailuresAreErrorLines) {
    write_file(dir + "/notes.txt", Bytes{'V', 'L', 'S', 'I', ' ', 'n', 'o', 't', 'e', 's', '\n'});
    write_file(dir + "/empty.fax", fax_header(true, 0));
    const std::string letter = dir + "/letter.fax";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"1", "ann", "notes", "1", "", dir + "/notes.txt"}, "ERROR: notes is not velmora data file."},
        {{"1", "ann", "blank", "1", "", dir + "/empty.fax"}, "ERROR: blank: it holds no page"},
        {{"1", "ann", "none", "1", "", dir + "/none.fax"}, "ERROR: cannot open none: No such file or directory"},
        {{"1", "ann", "t", "1", "PixoutCarriage=Huge", letter},
         "ERROR: PixoutCarriage=Huge: the carriage is Narrow (8 inches, 1440 dots) or Wide (13.6 inches, 2432 dots)"},
        {{"1", "ann", "t", "1", "page-ranges=3-4", letter}, "ERROR: t: the pages asked for are not in it (it has 2 pages)"},
        {{"1", "ann", "t", "1", "page-ranges=two", letter},
         "ERROR: page-ranges=two: pages are numbers from 1 and ranges such as 2-4, separated by commas"},
        {{"1", "ann", "t", "0", "", letter}, "ERROR: copies \"0\" is not a number from 1 to 9999"},
        {{"1", "ann", "t", "1"}, "Usage: velmoratoescp job-id user title copies options [file]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        auto r = run_program(VELMORATOESCP_BINARY, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "") << "nothing reaches the printer";
        EXPECT_NE(r.err.find(c.error + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(dir), std::string::npos) << "no spool file named: " << r.err;
    }
}

// A damaged file prints whole: the printer gets what pixout sends for a clean file of the
// repaired pages, and the job's log says which page and line were repaired.
TEST_F(Filters, EscpFilterPrintsADamagedFileRepaired) {
    const Bitmap first = test_chart(1728, 200, 5), second = test_chart(1728, 100, 6);
    const std::string bad = damage_line(page_bits(first, 6), 40, "0000000011") + page_bits(second, 6);
    write_file(dir + "/bad.fax", fax_file(true, 0, from_bits(bad)));
    Bitmap want = first;
    for (int x = 0; x < first.width; ++x) want.set(x, 39, first.at(x, 38));
    write_file(dir + "/clean.fax", fax_file(true, 0, from_bits(page_bits(want, 6) + page_bits(second, 6))));
    ASSERT_EQ(run_program(PIXOUT_BINARY, {"bad.fax", "1440"}, {{"PIXOUT_PRINTER", dir + "/bad.prn"}}, dir).status, 1)
        << "pixout itself stops at the code";
    for (bool from_stdin : {false, true}) {
        SCOPED_TRACE(from_stdin ? "standard input" : "file");
        std::vector<std::string> args{"1", "ann", "Invoice", "1", ""};
        if (!from_stdin) args.push_back(dir + "/bad.fax");
        auto r = from_stdin ? run_program_reading("bad.fax", VELMORATOESCP_BINARY, args, {}, dir)
                            : run_program(VELMORATOESCP_BINARY, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == pixout_bytes("clean.fax", "1440"));
        EXPECT_NE(r.err.find("WARNING: Invoice: page 1, line 40: bad code data; repaired as a copy of the line above\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(lines_starting(r.err, "PAGE: ").size(), 2u) << r.err;
        EXPECT_TRUE(lines_starting(r.err, "ERROR: ").empty()) << r.err;
    }
}

// A page range leaves the printer initialisation and the chosen pages' slices of
// pixout's stream; each copy is that again. The log says which page prints where, in
// words, and a layout that cannot apply to a fax page is said to be left out.
TEST_F(Filters, EscpFilterPrintsOnlyTheChosenPages) {
    const Bytes both = pixout_bytes("letter.fax", "1440");
    write_file(dir + "/first.fax", fax_file(true, 0, encode_mh(test_chart(1728, 400, 3))));
    const Bytes first = pixout_bytes("first.fax", "1440");  // the same stream up to page 1's form feed
    ASSERT_TRUE(slice(both, 0, first.size()) == first);
    const std::size_t init = 5;  // ESC @, ESC 3 24
    Bytes page1 = slice(both, 0, first.size()), page2 = slice(both, 0, init);
    page2.insert(page2.end(), both.begin() + static_cast<long>(first.size()), both.end());
    struct Case {
        std::string options;
        int copies;
        const Bytes& one_copy;
        std::vector<std::string> info;
    } cases[] = {
        {"page-ranges=2", 1, page2, {"INFO: printing page 2 of 2 on the 8-inch carriage"}},
        {"page-ranges=1 number-up=2", 1, page1, {"INFO: printing page 1 of 2 on the 8-inch carriage"}},
        {"page-set=even", 2, page2,
         {"INFO: printing page 2 of 2 (copy 1 of 2) on the 8-inch carriage",
          "INFO: printing page 2 of 2 (copy 2 of 2) on the 8-inch carriage"}},
        {"page-ranges=1-", 1, both,
         {"INFO: printing page 1 of 2 on the 8-inch carriage", "INFO: printing page 2 of 2 on the 8-inch carriage"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        auto r = run_program(VELMORATOESCP_BINARY, {"7", "ann", "letter", std::to_string(c.copies), c.options, dir + "/letter.fax"});
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes expected;
        for (int i = 0; i < c.copies; ++i) expected.insert(expected.end(), c.one_copy.begin(), c.one_copy.end());
        EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == expected) << r.out.size() << " bytes";
        std::vector<std::string> info = lines_starting(r.err, "INFO: printing");
        EXPECT_EQ(info, c.info) << r.err;
        EXPECT_EQ(lines_starting(r.err, "PAGE: ").size(), c.info.size()) << r.err;
        const bool number_up = c.options.find("number-up") != std::string::npos;
        EXPECT_EQ(r.err.find("WARNING: number-up=2 does not apply to a fax data file: each fax page prints at its own "
                             "size on a sheet of its own\n") != std::string::npos, number_up) << r.err;
        EXPECT_EQ(r.err.find("mode="), std::string::npos) << "no console lines: " << r.err;
    }
}

// The PDF filter writes pixconv's PDF, logs each page, and says a damaged file's repairs
// as warnings: the job is complete. A file that is no fax data file is an error.
TEST_F(Filters, PdfFilterWritesPixconvsPdfFromAFileOrStandardInput) {
    std::string bits = page_bits(test_chart(1728, 200, 5), 0) + "0000000011" + std::string(30, '1') +
                       kEolBits + page_bits(test_chart(1728, 100, 6), 6);
    write_file(dir + "/damaged.fax", fax_file(false, 0, from_bits(bits)));
    for (std::string name : {"letter", "damaged"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(run_program(PIXCONV_BINARY, {"-o", dir + "/" + name + ".pdf", dir + "/" + name + ".fax"}).status, 1);
        auto from_file = run_program(VELMORATOPDF_BINARY, {"3", "ann", name, "1", "", dir + "/" + name + ".fax"});
        auto from_stdin = run_program_reading(name + ".fax", VELMORATOPDF_BINARY, {"3", "ann", "x", "1", ""}, {}, dir);
        for (const ProgramResult* r : {&from_file, &from_stdin}) {
            ASSERT_EQ(r->status, 0) << r->err;
            write_file(dir + "/out.pdf", Bytes(r->out.begin(), r->out.end()));
            expect_same_pdf_pages(dir + "/out.pdf", dir + "/" + name + ".pdf");
            EXPECT_EQ(lines_starting(r->err, "PAGE: "), (std::vector<std::string>{"PAGE: 1 1", "PAGE: 2 1"}));
            EXPECT_EQ(lines_starting(r->err, "WARNING: ").empty(), name == "letter") << r->err;
            EXPECT_TRUE(lines_starting(r->err, "ERROR: ").empty()) << r->err;
        }
    }
    write_file(dir + "/notes.txt", Bytes{'V', 'L', 'S', 'I', '\n'});
    auto text = run_program(VELMORATOPDF_BINARY, {"3", "ann", "t", "1", "", dir + "/notes.txt"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(lines_starting(text.err, "ERROR: ").size(), 1u) << text.err;
}

// A long document through the PDF filter keeps its memory too: the PDF goes to the next
// filter a section of pages at a time, so 6,000 pages take no more than 1,000 (libharu
// keeping each until the end would take 48 MB more), and the PDF has them all.
TEST_F(Filters, PdfFilterOfManyPagesKeepsItsMemory) {
    const std::string white_line = kEolBits + "010011011" + "00110101";
    const std::string page = white_line + white_line + kEolBits + kEolBits;
    auto document = [&](int pages) {
        std::string bits;
        for (int p = 0; p < pages; ++p) bits += page;
        return fax_file(true, 0, from_bits(bits));
    };
    write_file(dir + "/few.fax", document(1000));
    write_file(dir + "/many.fax", document(6000));
    const std::map<std::string, std::string> env{{"ASAN_OPTIONS", "exitcode=97:detect_leaks=1:quarantine_size_mb=4"}};
    auto few = run_program(VELMORATOPDF_BINARY, {"3", "ann", "few", "1", "", dir + "/few.fax"}, env);
    auto many = run_program(VELMORATOPDF_BINARY, {"3", "ann", "many", "1", "", dir + "/many.fax"}, env);
    ASSERT_EQ(few.status, 0) << few.err;
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_LT(many.max_rss_kib - few.max_rss_kib, 8 * 1024) << few.max_rss_kib << " KiB for 1,000 pages, " << many.max_rss_kib << " for 6,000";
    write_file(dir + "/many.pdf", Bytes(many.out.begin(), many.out.end()));
    EXPECT_EQ(pdf_page_sizes(dir + "/many.pdf").size(), 6000u);
    EXPECT_EQ(run_program("qpdf", {"--check", dir + "/many.pdf"}).status, 0);
}

// The page log counts each sheet once: pdftopdf, which follows the PDF filter on the way
// to most printers, logs what it prints, so the PDF filter logs only where its PDF goes
// to the printer as it is (a PPD with a filter of its own for PDF), or when run by hand.
// There it makes the copies itself, unless the PPD says the printer makes them.
TEST_F(Filters, PdfFilterLogsPagesOnlyWhereNothingAfterItDoes) {
    const std::string generic = PIXOUT_SOURCE_DIR "/tests/filters/pdf_printer.ppd";
    std::string direct_ppd = as_text(read_file(generic));
    const std::string from = "\"application/vnd.cups-pdf application/pdf 0 -\"";
    direct_ppd.replace(direct_ppd.find(from), from.size(), "\"application/pdf application/vnd.cups-raw 0 -\"");
    write_file(dir + "/direct.ppd", Bytes(direct_ppd.begin(), direct_ppd.end()));
    const std::string manual = "*cupsManualCopies: True\n";
    direct_ppd.replace(direct_ppd.find("*cupsManualCopies: False\n"), manual.size() + 1, manual);
    write_file(dir + "/direct-manual.ppd", Bytes(direct_ppd.begin(), direct_ppd.end()));
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> pages_logged;
        std::size_t pdf_pages;
    } cases[] = {
        {{}, {"PAGE: 1 1", "PAGE: 2 1", "PAGE: 1 1", "PAGE: 2 1"}, 4},
        {{{"FINAL_CONTENT_TYPE", "application/pdf"}, {"PPD", generic}}, {}, 2},
        {{{"FINAL_CONTENT_TYPE", "application/vnd.cups-raster"}, {"PPD", kPpd}}, {}, 2},
        {{{"FINAL_CONTENT_TYPE", "application/vnd.cups-raw"}, {"PPD", dir + "/direct.ppd"}}, {"PAGE: 1 2", "PAGE: 2 2"}, 2},
        {{{"FINAL_CONTENT_TYPE", "application/vnd.cups-raw"}, {"PPD", dir + "/direct-manual.ppd"}},
         {"PAGE: 1 1", "PAGE: 2 1", "PAGE: 1 1", "PAGE: 2 1"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.empty() ? "by hand" : c.env.at("PPD"));
        for (bool from_stdin : {false, true}) {
            std::vector<std::string> args{"3", "ann", "letter", "2", ""};
            if (!from_stdin) args.push_back(dir + "/letter.fax");
            auto r = from_stdin ? run_program_reading("letter.fax", VELMORATOPDF_BINARY, args, c.env, dir)
                                : run_program(VELMORATOPDF_BINARY, args, c.env);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(lines_starting(r.err, "PAGE: "), c.pages_logged) << r.err;
            write_file(dir + "/out.pdf", Bytes(r.out.begin(), r.out.end()));
            EXPECT_EQ(pdf_page_sizes(dir + "/out.pdf").size(), c.pdf_pages);
        }
    }
    write_file(dir + "/empty.fax", fax_header(false, 0));
    auto empty = run_program(VELMORATOPDF_BINARY, {"3", "ann", "Blank fax", "1", "", dir + "/empty.fax"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(lines_starting(empty.err, "ERROR: "), std::vector<std::string>{"ERROR: Blank fax: it holds no page"});
}

// A CUPS raster of pages written through libcups, each dot of page p given by dot(x, y)
// as darkness 0 (white) to 255 (black), in the colour space and bits asked for.
struct RasterPage {
    cups_cspace_t space;
    unsigned bits, xdpi, ydpi, width, height;
};
void write_raster(const std::string& path, const std::vector<RasterPage>& pages, int (*dot)(int x, int y),
                  unsigned cut_after_rows = ~0u) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    for (const RasterPage& p : pages) {
        cups_page_header2_t h{};
        h.HWResolution[0] = p.xdpi;
        h.HWResolution[1] = p.ydpi;
        h.cupsWidth = p.width;
        h.cupsHeight = p.height;
        h.cupsColorSpace = p.space;
        h.cupsBitsPerColor = p.bits;
        h.cupsNumColors = p.space == CUPS_CSPACE_RGB ? 3 : 1;
        h.cupsBitsPerPixel = p.bits * h.cupsNumColors;
        h.cupsBytesPerLine = (p.width * h.cupsBitsPerPixel + 7) / 8;
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        cupsRasterWriteHeader2(raster, &h);
        std::vector<unsigned char> row(h.cupsBytesPerLine);
        for (unsigned y = 0; y < p.height && y < cut_after_rows; ++y) {
            std::fill(row.begin(), row.end(), 0);
            for (unsigned x = 0; x < p.width; ++x) {
                int darkness = dot(static_cast<int>(x), static_cast<int>(y));
                if (p.bits == 8 && h.cupsNumColors == 1) {
                    row[x] = static_cast<unsigned char>(p.space == CUPS_CSPACE_K ? darkness : 255 - darkness);
                } else if (p.bits == 1 && (darkness > 127) == (p.space == CUPS_CSPACE_K)) {
                    row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
                }
            }
            cupsRasterWritePixels(raster, row.data(), h.cupsBytesPerLine);
        }
    }
    cupsRasterClose(raster);
    ::close(fd);
}

// Black in a diagonal band and a block, the rest white.
int pattern_dot(int x, int y) { return (x - y > 0 && x - y < 40) || (x > 300 && x < 340 && y > 10) ? 255 : 0; }
int mid_grey(int, int) { return 128; }

// The raster filter prints black-and-white rasters dot for dot whichever way their dots
// count (ink or light), dithers grey to as many dots as its darkness, cuts what lies
// right of the carriage, and refuses what the printer cannot print with an ERROR: line.
TEST_F(Filters, RasterFilterPrintsBlackAndGreyAndRefusesTheRest) {
    struct Case {
        RasterPage page;
        int (*dot)(int, int);
        std::string options;
    } cases[] = {
        {{CUPS_CSPACE_K, 1, 180, 180, 400, 60}, pattern_dot, ""},
        {{CUPS_CSPACE_W, 1, 180, 180, 400, 60}, pattern_dot, ""},
        {{CUPS_CSPACE_SW, 8, 180, 180, 400, 60}, pattern_dot, ""},
        {{CUPS_CSPACE_K, 1, 180, 180, 1600, 30}, pattern_dot, ""},
        {{CUPS_CSPACE_K, 1, 180, 180, 2600, 30}, pattern_dot, "PixoutCarriage=Wide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page.space) + "/" + std::to_string(c.page.bits) + " " + std::to_string(c.page.width));
        write_raster(dir + "/page.ras", {c.page, c.page}, c.dot);
        auto r = run_program(RASTERTOESCP24_BINARY, {"4", "ann", "drawing", "1", c.options, dir + "/page.ras"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<Bitmap> pages = read_escp_pages(Bytes(r.out.begin(), r.out.end()));
        ASSERT_EQ(pages.size(), 2u);
        const int carriage = c.options.empty() ? 1440 : 2432;
        Bitmap want(std::min<int>(static_cast<int>(c.page.width), carriage), static_cast<int>(c.page.height));
        for (int y = 0; y < want.height; ++y)
            for (int x = 0; x < want.width; ++x) want.set(x, y, c.dot(x, y) > 127);
        std::string where;
        EXPECT_TRUE(same_dots(pages[1], want, &where)) << where;
        EXPECT_EQ(lines_starting(r.err, "PAGE: "), (std::vector<std::string>{"PAGE: 1 1", "PAGE: 2 1"}));
        EXPECT_EQ(lines_starting(r.err, "INFO: printing page 2 on the ")[0],
                  std::string("INFO: printing page 2 on the ") + (carriage == 1440 ? "8-inch" : "13.6-inch") + " carriage");
    }
    for (cups_cspace_t space : {CUPS_CSPACE_K, CUPS_CSPACE_W}) {
        write_raster(dir + "/grey.ras", {{space, 8, 180, 180, 480, 96}}, mid_grey);
        auto r = run_program(RASTERTOESCP24_BINARY, {"4", "ann", "grey", "1", "", dir + "/grey.ras"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<Bitmap> pages = read_escp_pages(Bytes(r.out.begin(), r.out.end()));
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_NEAR(static_cast<double>(count_dots(pages[0], 0, 0, 480, 96).inside) / (480.0 * 96.0), 0.5, 0.01);
    }

    write_file(dir + "/empty.ras", Bytes{});
    write_raster(dir + "/none.ras", {}, pattern_dot);
    write_raster(dir + "/300.ras", {{CUPS_CSPACE_K, 1, 300, 300, 400, 60}}, pattern_dot);
    write_raster(dir + "/rgb.ras", {{CUPS_CSPACE_RGB, 8, 180, 180, 400, 60}}, pattern_dot);
    write_raster(dir + "/cut.ras", {{CUPS_CSPACE_K, 1, 180, 180, 400, 60}}, pattern_dot, 30);
    write_raster(dir + "/huge.ras", {{CUPS_CSPACE_K, 1, 180, 180, 40000, 2}}, pattern_dot);
    // A header whose colour space is none of CUPS's, as the stream's own bytes say it.
    write_raster(dir + "/space.ras", {{CUPS_CSPACE_K, 1, 180, 180, 400, 60}}, pattern_dot);
    {
        Bytes ras = read_file(dir + "/space.ras");
        const std::uint32_t no_space = 1000;
        std::memcpy(ras.data() + 4 + offsetof(cups_page_header2_t, cupsColorSpace), &no_space, sizeof no_space);
        write_file(dir + "/space.ras", ras);
    }
    write_raster(dir + "/mixed.ras", {{CUPS_CSPACE_K, 1, 180, 180, 400, 60}, {CUPS_CSPACE_K, 1, 300, 300, 400, 60}},
                 pattern_dot);
    struct Refusal {
        std::string file, error;
        std::size_t pages;  // printed whole before the fault
    } refusals[] = {
        {"empty.ras", "ERROR: doc: not a CUPS raster", 0},
        {"none.ras", "ERROR: doc: it holds no page", 0},
        {"300.ras", "ERROR: doc, page 1: 300x300 dpi raster; the 24-pin printer prints 180x180 dpi", 0},
        {"rgb.ras", "ERROR: doc, page 1: colour space 1 at 24 bits a dot; the 24-pin printer takes black (1 bit) or grey "
                    "(8 bits) rasters", 0},
        {"huge.ras", "ERROR: doc, page 1: pages 40000 dots wide; at most 3960 (22 inches)", 0},
        {"space.ras", "ERROR: doc, page 1: colour space 1000 at 1 bits a dot; the 24-pin printer takes black (1 bit) or "
                      "grey (8 bits) rasters", 0},
        {"cut.ras", "ERROR: doc, page 1: the raster ends inside the page", 1},
        {"mixed.ras", "ERROR: doc, page 2: 300x300 dpi raster; the 24-pin printer prints 180x180 dpi", 1},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.file);
        auto r = run_program(RASTERTOESCP24_BINARY, {"4", "ann", "doc", "1", "", dir + "/" + c.file});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(lines_starting(r.err, "ERROR: "), std::vector<std::string>{c.error}) << r.err;
        EXPECT_EQ(read_escp_pages(Bytes(r.out.begin(), r.out.end())).size(), c.pages);
    }
}

// SIGTERM, the print system's cancel, reaching either printer filter at any point of a
// long job: the band being sent is finished, the page fed out, and the filter ends with
// status 0 and a word on the cancel. Its standard output takes a given number of bytes
// and then nothing until the signal has been sent, so each stop lands there.
TEST_F(Filters, CancelFinishesTheBandAndFeedsThePageOut) {
    Bytes code;
    for (unsigned seed : {21u, 22u}) {
        Bytes page = encode_mh(test_chart(1728, 2400, seed));
        code.insert(code.end(), page.begin(), page.end());
    }
    write_file(dir + "/long.fax", fax_file(true, 0, code));
    const RasterPage tall{CUPS_CSPACE_K, 1, 180, 180, 1400, 2400};
    write_raster(dir + "/long.ras", {tall, tall, tall}, pattern_dot);
    for (const auto& [program, file] : {std::pair{VELMORATOESCP_BINARY, "long.fax"}, std::pair{RASTERTOESCP24_BINARY, "long.ras"}}) {
        const std::vector<std::string> args{"7", "ann", "long", "1", "", dir + "/" + file};
        ProgramResult whole = run_program(program, args);
        ASSERT_EQ(whole.status, 0) << whole.err;
        // Each stop leaves far more than the pipe and the port's buffer hold.
        const std::size_t left = 150000;
        ASSERT_GT(whole.out.size(), 3 * left);
        for (std::size_t taken : {std::size_t{1}, std::size_t{6}, std::size_t{3001}, whole.out.size() / 3, whole.out.size() - left}) {
            SCOPED_TRACE(std::string(file) + ", cancelled after " + std::to_string(taken) + " bytes");
            StoppedRun r = run_program_stopped(program, args, {}, dir, taken, SIGTERM);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(lines_starting(r.err, "INFO: long cancelled"),
                      std::vector<std::string>{"INFO: long cancelled: the page being printed was fed out"});
            const std::string& stream = r.printed;
            if (stream.size() == 5) {  // stopped before its first band: no blank sheet
                EXPECT_EQ(stream, whole.out.substr(0, 5));
                continue;
            }
            ASSERT_GE(stream.size(), 6u);
            EXPECT_LT(stream.size(), whole.out.size());
            EXPECT_EQ(stream.back(), '\f');
            const std::string before = stream.substr(0, stream.size() - 1);
            EXPECT_EQ(whole.out.compare(0, before.size(), before), 0) << "the stream is not the full one up to the stop";
            // After a band (CR LF), or after blank paper fed (ESC J n).
            const bool after_band = before.compare(before.size() - 2, 2, "\r\n") == 0;
            const bool after_feed = before.size() >= 3 && before.compare(before.size() - 3, 2, "\x1bJ") == 0;
            EXPECT_TRUE(after_band || after_feed) << "the stop is not between commands";
            // Every sheet fed out, the last one too, is logged once.
            std::vector<Bitmap> sheets;
            EXPECT_NO_THROW(sheets = read_escp_pages(Bytes(stream.begin(), stream.end())));
            EXPECT_EQ(lines_starting(r.err, "PAGE: ").size(), sheets.size()) << r.err;
        }
    }
}

// A PDF the filter cannot hand on (the next filter went away) fails the job with one
// error line, and every page it held is freed: the sanitizer build looks for leaks here.
TEST_F(Filters, PdfFilterThatCannotWriteFailsAndFreesItsPages) {
    write_file(dir + "/two.fax", fax_file(true, 0, from_bits(page_bits(test_chart(1728, 400, 7), 2) + page_bits(test_chart(1728, 300, 8), 6))));
    auto r = run_program(VELMORATOPDF_BINARY, {"3", "ann", "two", "1", "", dir + "/two.fax"},
                         {{"ASAN_OPTIONS", "exitcode=97:detect_leaks=1"}}, "", StandardOutput::ReaderGone);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(lines_starting(r.err, "ERROR: ").size(), 1u) << r.err;
    EXPECT_NE(r.err.find("Broken pipe"), std::string::npos) << r.err;
}

class FilterSpooler : public Filters {
protected:
    void SetUp() override {
        Filters::SetUp();
        if (!spooler.unavailable().empty()) GTEST_SKIP() << "no private spooler: " << spooler.unavailable();
    }
    // Prints file on queue with lp's further arguments; the job's number.
    ProgramResult lp(const std::string& queue, const std::string& file, std::vector<std::string> more = {}) {
        std::vector<std::string> args{"-d", queue};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(file);
        return run_program("lp", args, spooler.client_environment(), dir);
    }

    PrivateSpooler spooler{SpoolerAdditions{{VELMORATOESCP_BINARY, VELMORATOPDF_BINARY, RASTERTOESCP24_BINARY},
                                            {PIXOUT_SOURCE_DIR "/cups/pixout.types", PIXOUT_SOURCE_DIR "/cups/pixout.convs"}}};
};

TEST_F(FilterSpooler, EscpQueueGivesThePrinterPixoutsBytesAtEachCarriage) {
    struct Case {
        std::vector<std::string> queue_options, job_options;
        std::string maxprt;
        int copies;
    } cases[] = {
        {{}, {}, "1440", 1},
        {{"PixoutCarriage=Wide"}, {}, "2432", 1},
        {{}, {"-o", "PixoutCarriage=Wide", "-n", "2"}, "2432", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxprt);
        LoopbackPrinter printer;
        ASSERT_TRUE(spooler.add_ppd_queue("lq", printer.uri(), kPpd, c.queue_options)) << spooler.log();
        auto r = lp("lq", "letter.fax", c.job_options);
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes one = pixout_bytes("letter.fax", c.maxprt), expected;
        for (int i = 0; i < c.copies; ++i) expected.insert(expected.end(), one.begin(), one.end());
        EXPECT_TRUE(printer.received() == expected) << spooler.log();
        EXPECT_TRUE(spooler.wait_until_no_job_is_pending());
    }
    EXPECT_EQ(pages_logged(spooler.page_log(), "lq"), 8) << spooler.page_log();
}

TEST_F(FilterSpooler, AQueueWithAnyDriverPrintsThroughThePdfFilter) {
    const std::string driver = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
    if (!std::filesystem::exists(driver)) GTEST_SKIP() << driver << " is not installed (Debian's cups-filters)";
    LoopbackPrinter printer;
    ASSERT_TRUE(spooler.add_ppd_queue("laser", printer.uri(), driver)) << spooler.log();
    auto r = lp("laser", "letter.fax");
    ASSERT_EQ(r.status, 0) << r.err;
    // The printer gets the PDF in a PJL envelope.
    std::string got = as_text(printer.received());
    std::size_t pdf = got.find("%PDF");
    ASSERT_NE(pdf, std::string::npos) << spooler.log();
    write_file(dir + "/printed.pdf", Bytes(got.begin() + static_cast<long>(pdf), got.end()));
    EXPECT_EQ(pdf_page_sizes(dir + "/printed.pdf").size(), 2u);
    EXPECT_TRUE(spooler.wait_until_no_job_is_pending());
    EXPECT_EQ(pages_logged(spooler.page_log(), "laser"), 2) << spooler.page_log();
}

TEST_F(FilterSpooler, CupsfilterGivesPixconvsPdfAndTextIsNoFaxFile) {
    ASSERT_EQ(run_program(PIXCONV_BINARY, {"-o", dir + "/letter.pdf", dir + "/letter.fax"}).status, 0);
    auto pdf = run_program("cupsfilter", {"-c", spooler.files_conf(), dir + "/letter.fax"});
    ASSERT_EQ(pdf.status, 0) << pdf.err;
    write_file(dir + "/filtered.pdf", Bytes(pdf.out.begin(), pdf.out.end()));
    expect_same_pdf_pages(dir + "/filtered.pdf", dir + "/letter.pdf");

    auto chain = run_program("cupsfilter", {"-c", spooler.files_conf(), "--list-filters", dir + "/letter.fax"});
    EXPECT_EQ(chain.out, "velmoratopdf\n");
    write_file(dir + "/vlsi.txt", Bytes{'V', 'L', 'S', 'I', ' ', 'n', 'o', 't', 'e', 's', '\n'});
    auto text = run_program("cupsfilter", {"-c", spooler.files_conf(), "--list-filters", dir + "/vlsi.txt"});
    EXPECT_EQ(text.out.find("velmora"), std::string::npos) << text.out;
    // On the 24-pin queue it prints as the text it is.
    if (!std::filesystem::exists("/usr/lib/cups/filter/texttopdf")) return;
    LoopbackPrinter printer;
    ASSERT_TRUE(spooler.add_ppd_queue("lq", printer.uri(), kPpd)) << spooler.log();
    ASSERT_EQ(lp("lq", "vlsi.txt").status, 0);
    std::vector<Bitmap> pages = read_escp_pages(printer.received());
    ASSERT_EQ(pages.size(), 1u) << spooler.log();
    EXPECT_GT(count_dots(pages[0], 0, 0, 1440, 360).inside, 100);
}

// Any document prints on the 24-pin queue through CUPS's chain and the raster filter, at
// 180 dpi from the top left corner of the paper's imageable area (the PPD's, 18 points
// from the left and 36 from the top of a letter page: 45 and 90 dots): a PDF (black as black, grey as an even
// dither where the job asks for grey levels), a text file, a banner page before a fax
// data file, whose own bytes follow as pixout sends them.
TEST_F(FilterSpooler, EscpQueuePrintsAnyDocument) {
    if (!std::filesystem::exists("/usr/lib/cups/filter/gstoraster")) GTEST_SKIP() << "no gstoraster (Debian's cups-filters)";
    write_box_pdf(dir);
    for (std::string model : {"Black", "Gray"}) {
        SCOPED_TRACE(model);
        LoopbackPrinter printer;
        ASSERT_TRUE(spooler.add_ppd_queue("lq", printer.uri(), kPpd)) << spooler.log();
        ASSERT_EQ(lp("lq", "box.pdf", {"-o", "ColorModel=" + model}).status, 0);
        std::vector<Bitmap> pages = read_escp_pages(printer.received());
        ASSERT_EQ(pages.size(), 1u) << spooler.log();
        // The black square: 180 - 45 dots from the left, 180 - 90 from the top, 180 a side.
        DotCount black = count_dots(pages[0], 133, 88, 317, 272);
        EXPECT_GE(black.inside, 178 * 178);
        EXPECT_LE(black.inside, 182 * 182);
        // The grey square: 720 to 1080 across, 540 to 900 down, so placed; about half its dots black.
        DotCount grey = count_dots(pages[0], 673, 448, 1037, 812);
        if (model == "Gray") {
            EXPECT_NEAR(static_cast<double>(grey.inside) / (360.0 * 360.0), 0.5, 0.1);
        } else {
            EXPECT_GT(grey.inside, 360 * 360 / 5) << "halftoned by the renderer";
        }
        EXPECT_EQ(black.outside - grey.inside, 0) << "no dot outside the two squares";
        EXPECT_TRUE(spooler.wait_until_no_job_is_pending());
    }

    const std::string text = "A line of text for the 24-pin printer.\n";
    write_file(dir + "/note.txt", Bytes(text.begin(), text.end()));
    LoopbackPrinter text_printer;
    ASSERT_TRUE(spooler.add_ppd_queue("lq", text_printer.uri(), kPpd)) << spooler.log();
    ASSERT_EQ(lp("lq", "note.txt").status, 0);
    std::vector<Bitmap> text_pages = read_escp_pages(text_printer.received());
    ASSERT_EQ(text_pages.size(), 1u) << spooler.log();
    EXPECT_GT(count_dots(text_pages[0], 0, 0, 1440, 360).inside, 500) << "the line near the top";

    LoopbackPrinter banner_printer;
    ASSERT_TRUE(spooler.add_ppd_queue("lq", banner_printer.uri(), kPpd)) << spooler.log();
    ASSERT_EQ(lp("lq", "letter.fax", {"-o", "job-sheets=standard"}).status, 0);
    const Bytes got = banner_printer.received();
    const Bytes fax = pixout_bytes("letter.fax", "1440");
    // The log once the job has ended, so that it says how its filters ended.
    ASSERT_GT(got.size(), fax.size()) << (spooler.wait_until_no_job_is_pending(), spooler.log());
    EXPECT_TRUE(slice(got, got.size() - fax.size(), got.size()) == fax) << "the fax as pixout sends it, after the banner";
    std::vector<Bitmap> banner = read_escp_pages(slice(got, 0, got.size() - fax.size()));
    ASSERT_EQ(banner.size(), 1u);
    EXPECT_GT(count_dots(banner[0], 0, 0, 1440, 1800).inside, 1000) << "the banner's words";
    EXPECT_TRUE(spooler.wait_until_no_job_is_pending());
    EXPECT_EQ(pages_logged(spooler.page_log(), "lq"), 2 + 1 + 1 + 2) << spooler.page_log();
}

// Fax data files on the 24-pin queue: -P 2 gives the printer initialisation and page 2's
// slice of pixout's stream; a damaged file prints whole, as pixout prints a clean file of
// the repaired pages; a file cut short inside its last page has that sheet fed out after
// pixout's bytes and logged; number-up, which cannot apply to a fax page, is said in the log.
TEST_F(FilterSpooler, EscpQueuePrintsPageRangesAndRepairsOfFaxFiles) {
    write_file(dir + "/first.fax", fax_file(true, 0, encode_mh(test_chart(1728, 400, 3))));
    const Bytes both = pixout_bytes("letter.fax", "1440"), first = pixout_bytes("first.fax", "1440");
    Bytes page2 = slice(both, 0, 5);
    page2.insert(page2.end(), both.begin() + static_cast<long>(first.size()), both.end());

    const Bitmap chart = test_chart(1728, 200, 5);
    write_file(dir + "/bad.fax", fax_file(true, 0, from_bits(damage_line(page_bits(chart, 6), 40, "0000000011"))));
    Bitmap want = chart;
    for (int x = 0; x < chart.width; ++x) want.set(x, 39, chart.at(x, 38));
    write_file(dir + "/clean.fax", fax_file(true, 0, from_bits(page_bits(want, 6))));
    write_file(dir + "/cut.fax", fax_file(true, 0, from_bits(page_bits(chart, 6) + page_bits(test_chart(1728, 100, 6), 0))));
    Bytes cut_fed = pixout_bytes("cut.fax", "1440");
    cut_fed.push_back(0x0C);
    struct Case {
        std::string file;
        std::vector<std::string> options;
        Bytes expected;
        int sheets;
    } cases[] = {
        {"cut.fax", {}, cut_fed, 2},
        {"letter.fax", {"-P", "2"}, page2, 1},
        {"letter.fax", {"-P", "2", "-n", "2"}, [&] { Bytes two = page2; two.insert(two.end(), page2.begin(), page2.end()); return two; }(), 2},
        {"bad.fax", {}, pixout_bytes("clean.fax", "1440"), 1},
        {"letter.fax", {"-o", "number-up=2"}, both, 2},
    };
    int sheets = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + (c.options.empty() ? "" : c.options[0] + " " + c.options[1]));
        LoopbackPrinter printer;
        ASSERT_TRUE(spooler.add_ppd_queue("lq", printer.uri(), kPpd)) << spooler.log();
        ASSERT_EQ(lp("lq", c.file, c.options).status, 0);
        EXPECT_TRUE(printer.received() == c.expected) << spooler.log();
        EXPECT_TRUE(spooler.wait_until_no_job_is_pending());
        sheets += c.sheets;
    }
    EXPECT_EQ(pages_logged(spooler.page_log(), "lq"), sheets) << spooler.page_log();
    EXPECT_NE(spooler.log().find("page 1, line 40: bad code data; repaired as a copy of the line above"), std::string::npos);
    EXPECT_NE(spooler.log().find("number-up=2 does not apply to a fax data file"), std::string::npos);
}

// Each printed sheet is logged once, copies included, on the three kinds of queue: the
// 24-pin queue, Debian's generic PDF printer (the PDF filter, then pdftopdf), and a
// printer that takes PDF itself, as an IPP Everywhere printer's PPD says it.
TEST_F(FilterSpooler, EverySheetIsLoggedOnceOnEveryKindOfQueue) {
    const std::string generic = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
    if (!std::filesystem::exists(generic)) GTEST_SKIP() << generic << " is not installed (Debian's cups-filters)";
    struct Queue {
        std::string name, ppd;
    } queues[] = {{"lq", kPpd}, {"generic", generic}, {"everywhere", PIXOUT_SOURCE_DIR "/tests/filters/pdf_printer.ppd"}};
    for (const Queue& q : queues) {
        SCOPED_TRACE(q.name);
        for (int copies : {1, 2}) {
            LoopbackPrinter printer;
            ASSERT_TRUE(spooler.add_ppd_queue(q.name, printer.uri(), q.ppd)) << spooler.log();
            ASSERT_EQ(lp(q.name, "letter.fax", {"-n", std::to_string(copies)}).status, 0);
            printer.received();
            EXPECT_TRUE(spooler.wait_until_no_job_is_pending());
        }
        EXPECT_EQ(pages_logged(spooler.page_log(), q.name), 2 + 4) << spooler.page_log();
    }
    // PDFs on the 24-pin queue: pdftopdf makes the copies, page ranges and n-up, the
    // raster filter logs each sheet it prints.
    write_pdf(dir, "three", "72 648 72 72 rectfill showpage 72 72 72 72 rectfill showpage 300 300 72 72 rectfill showpage\n");
    struct Job {
        std::vector<std::string> options;
        std::size_t sheets;
    } jobs[] = {{{"-n", "3"}, 9}, {{"-P", "2-3"}, 2}, {{"-o", "number-up=2"}, 2}, {{"-o", "number-up=4", "-n", "2"}, 2}};
    std::size_t sheets = 2 + 4;
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.options[1]);
        LoopbackPrinter printer;
        ASSERT_TRUE(spooler.add_ppd_queue("lq", printer.uri(), kPpd)) << spooler.log();
        ASSERT_EQ(lp("lq", "three.pdf", job.options).status, 0);
        EXPECT_EQ(read_escp_pages(printer.received()).size(), job.sheets);
        EXPECT_TRUE(spooler.wait_until_no_job_is_pending());
        sheets += job.sheets;
    }
    EXPECT_EQ(pages_logged(spooler.page_log(), "lq"), static_cast<int>(sheets)) << spooler.page_log();
}

}  // namespace
