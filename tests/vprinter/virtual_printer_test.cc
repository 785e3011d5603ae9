// The virtual printer as people use it: pixout printing into page images, and escp2png
// rendering a captured printer stream.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "support/document_pages.h"
#include "support/escp_reader.h"
#include "support/fax_files.h"
#include "support/temp_folder.h"
#include "support/png_file.h"
#include "support/print_model.h"
#include "support/run_program.h"
#include "support/test_pages.h"

namespace {

class VirtualPrinter : public ::testing::Test {
protected:
    TempFolder folder;
    const std::string dir = folder.path();

    void write_fax(bool fine, int width_code, const std::string& bits) {
        write_file(dir + "/fax.dat", fax_file(fine, width_code, from_bits(bits)));
    }
    ProgramResult pixout(const std::string& printer, std::vector<std::string> args = {}) {
        args.insert(args.begin(), "fax.dat");
        return run_program(PIXOUT_BINARY, args, {{"PIXOUT_PRINTER", printer}}, dir);
    }
    ProgramResult escp2png(const std::vector<std::string>& args) { return run_program(ESCP2PNG_BINARY, args, {}, dir); }
};

struct RoundTrip {
    const char* name;
    bool fine;
    int width_code, fax_width, prt_width;
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class PrintsIntoImages : public VirtualPrinter, public ::testing::WithParamInterface<RoundTrip> {};

// Source image, pbmtog3, pixout into png:, libpng: the dots that come back are the
// fax's, rows doubled in normal mode, sampled and merged when reducing.
TEST_P(PrintsIntoImages, DotForDot) {
    const RoundTrip& c = GetParam();
    Bitmap one = test_chart(c.fax_width, 130, 5), two = test_chart(c.fax_width, 70, 6);
    write_fax(c.fine, c.width_code, page_bits(one, 2) + page_bits(two, 6));
    auto result = pixout("png:page-%d.png", {std::to_string(c.prt_width)});
    ASSERT_EQ(result.status, 0) << result.out;
    std::string where;
    EXPECT_TRUE(same_dots(read_png(dir + "/page-1.png"), expected_print(one, c.fine, c.fax_width, c.prt_width), &where)) << where;
    EXPECT_TRUE(same_dots(read_png(dir + "/page-2.png"), expected_print(two, c.fine, c.fax_width, c.prt_width), &where)) << where;
    EXPECT_FALSE(std::ifstream(dir + "/page-3.png").good());
}

INSTANTIATE_TEST_SUITE_P(Modes, PrintsIntoImages,
                         ::testing::Values(RoundTrip{"fine", true, 0, 1728, 2432}, RoundTrip{"normal", false, 0, 1728, 2432},
                                           RoundTrip{"fine_1440", true, 0, 1728, 1440},
                                           RoundTrip{"normal_2432_on_1000", false, 2, 2432, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualPrinter, PbmTargetAndEscp2pngDrawTheSameAsTheStream) {
    Bitmap page = test_chart(1728, 60, 8);
    write_fax(true, 0, page_bits(page, 0));  // no page end: the last page is the data after the last FF
    ASSERT_EQ(pixout("pbm:direct-%d.pbm").status, 0);
    ASSERT_EQ(pixout("stream.prn").status, 0);
    auto rendered = escp2png({"--strict", "stream.prn", "rendered-%02d.png"});
    EXPECT_EQ(rendered.status, 0);
    EXPECT_EQ(rendered.out, "page 1: rendered-01.png (1728 x 72 dots)\n");
    auto pages = read_escp_pages(read_file(dir + "/stream.prn"));
    ASSERT_EQ(pages.size(), 1u);
    std::string where;
    EXPECT_TRUE(same_dots(read_pbm(dir + "/direct-1.pbm"), pages[0], &where)) << where;
    EXPECT_TRUE(same_dots(read_png(dir + "/rendered-01.png"), pages[0], &where)) << where;
    EXPECT_TRUE(same_dots(pages[0], expected_print(page, true, 1728, 1728), &where)) << where;
}

TEST_F(VirtualPrinter, UnwritablePagesAreAFailureOfThePrinter) {
    write_fax(true, 0, page_bits(test_chart(1728, 30, 9), 2));
    ASSERT_EQ(::mkdir((dir + "/locked").c_str(), 0500), 0);
    ASSERT_EQ(::mkdir((dir + "/locked/page-1.png").c_str(), 0700), 0);  // even root cannot open a folder to write
    auto result = pixout("png:locked/page-%d.png");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("printer png:locked/page-%d.png: cannot write locked/page-1.png: Is a directory\n"),
              std::string::npos)
        << result.out;
}

// Patterns that cannot give the pages asked for are refused when the printer is opened,
// before anything is printed or written.
TEST_F(VirtualPrinter, PatternsThatCannotWorkAreRefusedBeforePrinting) {
    write_fax(true, 0, page_bits(test_chart(1728, 30, 9), 2));
    struct Case {
        const char* printer;
        const char* why;
    } cases[] = {
        {"png:", "the page file pattern is empty"},
        {"pbm:", "the page file pattern is empty"},
        {"png:missing/page-%d.png", "the folder missing does not exist"},
        {"png:fax.dat/page-%d.png", "the folder fax.dat does not exist"},
        {"png:page-%d.pbm", "page files named .pbm would hold PNG data"},
        {"pbm:page-%d.png", "page files named .png would hold PBM data"},
        {"pdf:", "the page file pattern is empty"},
        {"pdf:missing/job.pdf", "the folder missing does not exist"},
        {"pdf:job.png", "page files named .png would hold PDF data"},
        {"png:job.pdf", "page files named .pdf would hold PNG data"},
        // Only the format's own extension: no image lands among the fax files.
        {"png:fax.dat", "the page files' names must end in .png"},
        {"pbm:scan", "the page files' names must end in .pbm"},
        {"pdf:fax.dat", "the PDF file's name must end in .pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer);
        auto result = pixout(c.printer);
        EXPECT_EQ(result.status, 1);
        std::string summary = "PIXOUT Ver 1.2 97/02/25\nmode=64\nQuality   : Fine\nFAX width : 1728\n";
        EXPECT_EQ(result.out, summary + "printer " + c.printer + ": " + c.why + "\n");
    }
    int entries = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1);
}

// pdf: gives one PDF with a page per printed page, each exactly the page's sheet at 180
// dpi: its size in points is dots x 72 / 180, and its image, taken out losslessly by
// poppler's pdfimages, is the pbm: page dot for dot. escp2png writes the same PDF.
TEST_F(VirtualPrinter, PdfPagesAreThePbmPagesDotForDot) {
    Bitmap page = test_chart(1728, 100, 12);
    write_fax(true, 0, page_bits(page, 2) + page_bits(test_chart(1728, 40, 13), 2));
    for (const char* width : {"1728", "1441"}) {  // 1442 dots wide: rows that do not end on a byte
        SCOPED_TRACE(width);
        ASSERT_EQ(pixout("pdf:job.pdf", {width}).status, 0);
        ASSERT_EQ(pixout("pbm:job-%d.pbm", {width}).status, 0);
        ASSERT_EQ(pixout("job.prn", {width}).status, 0);
        ASSERT_EQ(escp2png({"job.prn", "rendered.pdf"}).status, 0);
        for (const char* pdf : {"job.pdf", "rendered.pdf"}) {
            SCOPED_TRACE(pdf);
            auto info = run_program("pdfinfo", {"-f", "1", "-l", "2", pdf}, {}, dir);
            ASSERT_EQ(info.status, 0);
            EXPECT_NE(info.out.find("Pages:           2\n"), std::string::npos) << info.out;
            ASSERT_EQ(run_program("pdfimages", {"-png", pdf, "image"}, {}, dir).status, 0);
            for (int n = 1; n <= 2; ++n) {
                Bitmap want = read_pbm(dir + "/job-" + std::to_string(n) + ".pbm");
                Bitmap got = read_png(dir + "/image-00" + std::to_string(n - 1) + ".png");
                EXPECT_EQ(got.width, want.width);
                EXPECT_EQ(got.height, want.height);
                EXPECT_EQ(got.dots, want.dots) << "page " << n;
                std::string label = "Page    " + std::to_string(n) + " size:";
                auto at = info.out.find(label);
                ASSERT_NE(at, std::string::npos) << info.out;
                double w = 0, h = 0;
                ASSERT_EQ(std::sscanf(info.out.c_str() + at + label.size(), "%lf x %lf", &w, &h), 2);
                EXPECT_NEAR(w, want.width * 72.0 / 180.0, 0.01);
                EXPECT_NEAR(h, want.height * 72.0 / 180.0, 0.01);
            }
        }
    }
}

// Pages of any size go into the PDF whole: a one-line white page, a page one dot wide
// (each on a PDF page of the 3 points PDF asks for at least, its image at its own size),
// beside a normal page in the same document; and a page wider than 200 inches goes on
// over a second PDF page across. Each image is the pbm: page's, dot for dot.
TEST_F(VirtualPrinter, PdfTakesPagesOfAnySize) {
    struct Case {
        const char* name;
        std::string stream;  // the printer bytes, escp2png's input
        std::vector<std::string> options;
        std::vector<std::string> sizes;  // of the PDF pages, in points
        std::vector<int> across;         // how many PDF pages across each page takes
    };
    // ESC * 39 n 0: a 24-pin image of n columns at 180 dpi; ESC $ 68 50: to 12,868/60 inch
    // from the left (38,604 dots); a column of three bytes: pins 1 to 8, then pin 24.
    const std::string image_of = "\x1b*\x27", column = std::string("\xff\x00\x01", 3);
    const std::string one_column = image_of + std::string("\x01\x00", 2) + column;
    const std::string three_columns = image_of + std::string("\x03\x00", 2) + column + column + column;
    const std::vector<Case> cases = {
        {"a blank sheet and a dot", "\r\x0c" + one_column + "\x0c", {"--paper-width", "1"}, {"3 x 3", "3 x 9.6"}, {1, 1}},
        {"past 200 inches across", "\x1b$\x44\x32" + three_columns + "\x0c", {"--paper-width", "40000"},
         {"14400 x 9.6", "1600 x 9.6"}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/job.prn", Bytes(c.stream.begin(), c.stream.end()));
        std::vector<std::string> args = c.options, pbm_args = c.options;
        args.insert(args.end(), {"job.prn", "job.pdf"});
        pbm_args.insert(pbm_args.end(), {"job.prn", "job-%d.pbm"});
        ProgramResult r = escp2png(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(escp2png(pbm_args).status, 0);
        EXPECT_EQ(pdf_page_sizes(dir + "/job.pdf"), c.sizes);
        std::vector<Bitmap> parts = pdf_page_images(dir + "/job.pdf");
        std::size_t part = 0;
        for (std::size_t n = 0; n < c.across.size(); ++n) {
            SCOPED_TRACE("page " + std::to_string(n + 1));
            Bitmap want = read_pbm(dir + "/job-" + std::to_string(n + 1) + ".pbm");
            Bitmap got(0, want.height);
            for (int a = 0; a < c.across[n]; ++a, ++part) {  // the PDF pages across, side by side
                ASSERT_LT(part, parts.size());
                const Bitmap& piece = parts[part];
                Bitmap wider(got.width + piece.width, want.height);
                for (int y = 0; y < want.height; ++y) {
                    for (int x = 0; x < got.width; ++x) wider.set(x, y, got.at(x, y));
                    for (int x = 0; x < piece.width; ++x) wider.set(got.width + x, y, piece.at(x, y));
                }
                got = std::move(wider);
            }
            EXPECT_EQ(got.width, want.width);
            EXPECT_EQ(got.dots, want.dots);
        }
    }
    // pixout's pdf: takes a one-line white page with the others.
    write_fax(true, 0, page_bits(Bitmap(1728, 1), 2) + page_bits(test_chart(1728, 60, 14), 2));
    ProgramResult printed = pixout("pdf:job.pdf");
    ASSERT_EQ(printed.status, 0) << printed.out;
    ASSERT_EQ(pixout("pbm:job-%d.pbm").status, 0);
    std::vector<Bitmap> pages = pdf_page_images(dir + "/job.pdf");
    ASSERT_EQ(pages.size(), 2u);
    for (int n = 1; n <= 2; ++n) EXPECT_EQ(pages[n - 1].dots, read_pbm(dir + "/job-" + std::to_string(n) + ".pbm").dots) << n;
}

// A page image is a sheet: as wide as the widest line the job can print (the fax line,
// or the printer width and one when reducing), as long as the paper fed, blank or not.
TEST_F(VirtualPrinter, PagesAreSheetsOfTheJobsWidth) {
    Bitmap blank(1728, 48);
    Bitmap narrow(1728, 48);
    narrow.fill(10, 5, 20, 3);
    struct Case {
        const char* name;
        const Bitmap& page;
        int width_code;
        std::vector<std::string> args;
        int width, height;
    } cases[] = {
        {"blank fine page", blank, 0, {}, 1728, 48},
        {"narrow drawing", narrow, 0, {}, 1728, 48},
        {"reduced", narrow, 0, {"1440"}, 1441, 24},  // one band fed: 48 lines scale to 40
        {"2048 wide", blank, 1, {}, 2048, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_fax(true, c.width_code, page_bits(c.page, 2));
        auto result = pixout("pbm:sheet-%d.pbm", c.args);
        ASSERT_EQ(result.status, 0) << result.out;
        Bitmap sheet = read_pbm(dir + "/sheet-1.pbm");
        EXPECT_EQ(sheet.width, c.width);
        EXPECT_EQ(sheet.height, c.height);
    }
}

TEST_F(VirtualPrinter, Escp2pngAnswersHelpAndVersionOnStandardOutput) {
    ProgramResult help = escp2png({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: escp2png", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("%0Nd or %Nd"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    ProgramResult version = escp2png({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "escp2png " PIXOUT_VERSION "\n");
}

TEST_F(VirtualPrinter, Escp2pngFailsClearly) {
    write_file(dir + "/good.prn", {0x1B, 0x2A, 39, 0x01, 0x00, 0x80, 0x00, 0x01, 0x0D, 0x0A, 0x0C});
    write_file(dir + "/cut.prn", {0x1B, 0x2A, 39, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0xFF});
    write_file(dir + "/odd.prn", {0x1B, 0x40, 0x41, 0x0D, 0x0A, 0x0C});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"no arguments", {}, 1, "usage: escp2png"},
        {"unreadable input", {"absent.prn", "p-%d.png"}, 1, "escp2png: absent.prn: No such file or directory\n"},
        {"output folder missing", {"good.prn", "missing/p-%d.png"}, 1, "escp2png: the folder missing does not exist\n"},
        {"empty output pattern", {"good.prn", ""}, 1, "escp2png: the page file pattern is empty\n"},
        {"image cut short", {"cut.prn", "p-%d.png"}, 1,
         "escp2png: cut.prn: offset 0: bit-image data cut short: 41 bytes missing\n"},
        {"unknown byte goes on", {"odd.prn", "o-%d.png"}, 0,
         "escp2png: odd.prn: 1 byte not understood and skipped, at offset 2\n"},
        {"unknown byte stops when strict", {"--strict", "odd.prn", "s-%d.png"}, 1,
         "escp2png: odd.prn: offset 2: byte 41 not understood\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = escp2png(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
    }
    // The cut-short page is still drawn, as far as its data went; the strict run drew nothing.
    EXPECT_TRUE(std::ifstream(dir + "/p-1.png").good());
    EXPECT_TRUE(std::ifstream(dir + "/o-1.png").good());
    EXPECT_FALSE(std::ifstream(dir + "/s-1.png").good());
}

// A page per form feed, but no more than --max-pages (10,000 unless given): a stream of
// form feeds alone stops there, with the pages before it written and status 1.
TEST_F(VirtualPrinter, Escp2pngStopsAtItsPageLimit) {
    write_file(dir + "/feeds.prn", Bytes(20000, 0x0C));
    auto capped = escp2png({"feeds.prn", "f-%d.pbm"});
    EXPECT_EQ(capped.status, 1);
    EXPECT_EQ(capped.err, "escp2png: feeds.prn: stopped after 10000 pages, the most --max-pages allows; the rest is not written\n");
    EXPECT_EQ(std::count(capped.out.begin(), capped.out.end(), '\n'), 10000);
    EXPECT_TRUE(std::filesystem::exists(dir + "/f-10000.pbm"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/f-10001.pbm"));
    struct Case {
        std::string limit, pattern;
        int status;
    } cases[] = {{"3", "a-%d.png", 1}, {"4", "b-%d.png", 0}, {"3", "c.pdf", 1}, {"4", "d.pdf", 0}};
    Bytes four = {0x1B, 0x40};
    for (int page = 0; page < 4; ++page) {  // 100 columns of bit image, five line feeds
        four.insert(four.end(), {0x1B, 0x2A, 39, 100, 0x00});
        for (int c = 0; c < 100; ++c) four.insert(four.end(), {0xFF, 0x00, 0xFF});
        four.insert(four.end(), {0x0D, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0C});
    }
    write_file(dir + "/four.prn", four);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto r = escp2png({"--max-pages", c.limit, "four.prn", c.pattern});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), std::stoi(c.limit));
        EXPECT_EQ(r.err.find("stopped after") != std::string::npos, c.status == 1) << r.err;
    }
    EXPECT_TRUE(std::filesystem::exists(dir + "/a-3.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/a-4.png"));
    EXPECT_EQ(run_program("pdfinfo", {dir + "/c.pdf"}).out.find("Pages:           3\n") != std::string::npos, true);
    for (const char* bad : {"0", "-1", "x", "1000000001"}) {
        SCOPED_TRACE(bad);
        auto r = escp2png({"--max-pages", bad, "four.prn", "e-%d.png"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "escp2png: --max-pages takes a number of pages from 1 to 1000000000\n");
    }
}

// A stream that names far-away places prints on sheets of paper: far right is dropped
// at the carriage's width, far down runs on over further sheets, and memory stays
// where a tiny stream leaves it.
TEST_F(VirtualPrinter, Escp2pngPrintsFarRightAndFarDownOnSheets) {
    Bytes stream = {0x1B, 0x40, 0x1B, 0x33, 0xFF};
    for (int i = 0; i < 300; ++i) stream.push_back(0x0A);  // 76,500 rows: five sheets
    for (int k = 0; k < 50; ++k) {
        stream.insert(stream.end(), {0x1B, 0x24, 0xFF, 0xFF, 0x1B, 0x2A, 39, 0xE8, 0x03});  // 1000 columns far right
        for (int c = 0; c < 1000; ++c) stream.insert(stream.end(), {0xFF, 0xFF, 0xFF});
    }
    stream.insert(stream.end(), {0x0D, 0x0A, 0x0C});
    write_file(dir + "/far.prn", stream);
    write_file(dir + "/tiny.prn", {0x1B, 0x40, 0x0D, 0x0A, 0x0C});
    auto tiny = escp2png({"tiny.prn", "tiny-%d.pbm"});
    auto far = escp2png({"far.prn", "far-%d.pbm"});
    ASSERT_EQ(far.status, 0) << far.err;
    EXPECT_EQ(std::count(far.out.begin(), far.out.end(), '\n'), 5);
    for (int n = 1; n <= 5; ++n) {
        Bitmap sheet = read_pbm(dir + "/far-" + std::to_string(n) + ".pbm");
        EXPECT_EQ(sheet.width, 2448);
        EXPECT_EQ(sheet.height, n < 5 ? 18000 : 76500 + 255 - 4 * 18000);  // the last LF feeds 255 more
        EXPECT_EQ(std::count(sheet.dots.begin(), sheet.dots.end(), 1), 0) << "every dot lay right of the paper";
    }
    EXPECT_LT(far.max_rss_kib, tiny.max_rss_kib + 16 * 1024);
}

// Input that is not a printer stream is refused whole, with no page files: random bytes,
// a fax data file, an image. A real stream with a few unknown commands still prints.
TEST_F(VirtualPrinter, Escp2pngRefusesWhatIsNotAPrinterStream) {
    std::mt19937 random(5);
    Bytes noise(20000);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    Bytes escaped_noise = noise;
    escaped_noise[0] = 0x1B;  // begins like a command, but most of it is not understood
    write_file(dir + "/noise.bin", noise);
    write_file(dir + "/escaped.bin", escaped_noise);
    write_fax(true, 0, page_bits(test_chart(1728, 30, 3), 2));
    ASSERT_EQ(pixout("png:page-%d.png").status, 0);
    struct Case {
        const char* input;
        const char* why;
    } cases[] = {
        {"noise.bin", "it does not begin with a printer command"},
        {"escaped.bin", "bytes are not understood"},
        {"fax.dat", "it does not begin with a printer command"},
        {"page-1.png", "it does not begin with a printer command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto result = escp2png({c.input, "out-%d.png"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.rfind(std::string("escp2png: ") + c.input + ": not an ESC/P printer stream: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.why), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(std::filesystem::exists(dir + "/out-1.png"));
    }
}

}  // namespace
