// The print system's filters. Run by hand as the spooler runs them (man filter): the
// document on standard output and nothing else, the log lines on standard error, status
// 0 only for a complete job. Then in a private cupsd that has them and the MIME files: a
// queue with the ESC/P PPD prints exactly pixout's bytes at each carriage, a queue with
// a driver CUPS ships prints through the PDF filter with its pages logged, cupsfilter
// gives pixconv's PDF, and a text that begins with "VL" is no fax data file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "support/document_pages.h"
#include "support/fax_files.h"
#include "support/loopback_printer.h"
#include "support/private_spooler.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"

namespace {

const std::string kPpd = PIXOUT_SOURCE_DIR "/cups/pixout-escp24.ppd";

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

// Data that ends inside a page leaves that sheet printed but not fed: it is logged too.
TEST_F(Filters, EscpFilterLogsASheetTheDataLeavesUnfed) {
    write_file(dir + "/unended.fax", fax_file(false, 0, from_bits(page_bits(test_chart(1728, 150, 7), 0))));
    auto r = run_program(VELMORATOESCP_BINARY, {"1", "ann", "t", "1", "", dir + "/unended.fax"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == pixout_bytes("unended.fax", "1440"));
    EXPECT_EQ(lines_starting(r.err, "PAGE: "), std::vector<std::string>{"PAGE: 1 1"}) << r.err;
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
        {{"1", "ann", "notes", "1", "", dir + "/notes.txt"}, "ERROR: notes: not a fax data file (no \"VL\" header)"},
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

    PrivateSpooler spooler{SpoolerAdditions{{VELMORATOESCP_BINARY, VELMORATOPDF_BINARY},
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
    LoopbackPrinter printer;
    ASSERT_TRUE(spooler.add_ppd_queue("lq", printer.uri(), kPpd)) << spooler.log();
    EXPECT_NE(lp("lq", "vlsi.txt").status, 0) << "the ESC/P queue takes fax data files only";
}

}  // namespace
