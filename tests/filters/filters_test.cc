// The print system's filters. Run by hand as the spooler runs them (man filter): the
// document on standard output and nothing else, the log lines on standard error, status
// 0 only for a complete job. Then in a private cupsd that has them and the MIME files: a
// queue with the ESC/P PPD prints exactly pixout's bytes at each carriage, a queue with
// a driver CUPS ships prints through the PDF filter with its pages logged, cupsfilter
// gives pixconv's PDF, and a text that begins with "VL" is no fax data file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// Data that ends inside a page leaves that sheet printed but not fed: it is logged too.
TEST_F(Filters, EscpFilterLogsASheetTheDataLeavesUnfed) {
    write_file(dir + "/unended.fax", fax_file(false, 0, from_bits(page_bits(test_chart(1728, 150, 7), 0))));
    auto r = run_program(VELMORATOESCP_BINARY, {"1", "ann", "t", "1", "", dir + "/unended.fax"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == pixout_bytes("unended.fax", "1440"));
    EXPECT_EQ(lines_starting(r.err, "PAGE: "), std::vector<std::string>{"PAGE: 1 1"}) << r.err;
}

// A failure is an ERROR: line and status 1; what was printed before a damaged code is
// sent as pixout sends it.
TEST_F(Filters, EscpFilterFailuresAreErrorLines) {
    std::string bits = page_bits(test_chart(1728, 200, 5), 0) + "0000000011" + std::string(30, '1');
    write_file(dir + "/bad.fax", fax_file(true, 0, from_bits(bits)));
    auto pixout = run_program(PIXOUT_BINARY, {"bad.fax", "1440"}, {{"PIXOUT_PRINTER", dir + "/bad.prn"}}, dir);
    ASSERT_EQ(pixout.status, 1);
    auto bad = run_program(VELMORATOESCP_BINARY, {"1", "ann", "bad", "1", "", dir + "/bad.fax"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(Bytes(bad.out.begin(), bad.out.end()) == read_file(dir + "/bad.prn"));
    std::vector<std::string> errors = lines_starting(bad.err, "ERROR: ");
    ASSERT_EQ(errors.size(), 1u) << bad.err;
    EXPECT_EQ(errors[0].rfind("ERROR: MH Code error!!:", 0), 0u) << errors[0];

    write_file(dir + "/notes.txt", Bytes{'V', 'L', 'S', 'I', ' ', 'n', 'o', 't', 'e', 's', '\n'});
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string error;
    } cases[] = {
        {{"1", "ann", "t", "1", "", dir + "/notes.txt"}, {}, "ERROR: " + dir + "/notes.txt is not velmora data file."},
        {{"1", "ann", "t", "1", "", dir + "/none.fax"}, {}, "ERROR: cannot open " + dir + "/none.fax: No such file or directory"},
        {{"1", "ann", "t", "1", "PixoutCarriage=Huge", dir + "/letter.fax"}, {},
         "ERROR: PixoutCarriage=Huge: the carriage is Narrow (8 inches, 1440 dots) or Wide (13.6 inches, 2432 dots)"},
        {{"1", "ann", "t", "0", "", dir + "/letter.fax"}, {}, "ERROR: copies \"0\" is not a number from 1 to 9999"},
        {{"1", "ann", "t", "1"}, {}, "Usage: velmoratoescp job-id user title copies options [file]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        auto r = run_program(VELMORATOESCP_BINARY, c.args, c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "") << "nothing reaches the printer";
        EXPECT_NE(r.err.find(c.error + "\n"), std::string::npos) << r.err;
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
