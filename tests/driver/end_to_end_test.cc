// The built program, run as a user runs it: a fax data file in a folder, the printer a
// file named by PIXOUT_PRINTER, standard output and exit status read from the process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <cstdlib>

#include "support/escp_reader.h"
#include "support/console_text.h"
#include "support/fax_files.h"
#include "support/temp_folder.h"
#include "support/hex.h"
#include "support/print_model.h"
#include "support/pseudo_terminal.h"
#include "support/run_program.h"
#include "support/test_pages.h"

namespace {

const std::string kBanner = "PIXOUT Ver 1.2 97/02/25\n";
const std::string kUsage = "usage : PIXOUT faxdatafile [maxprt] [-nc]\n";
const std::string kInit = "1B 40 1B 33 18 ";

struct Outcome {
    std::string out;
    int status;
    Bytes printer;
    bool printer_touched;
};

class EndToEnd : public ::testing::Test {
protected:
    TempFolder folder;
    const std::string dir = folder.path();

    Outcome run(const std::vector<std::string>& args, const std::string& printer_name = "printer.prn") {
        std::string printer = dir + "/" + printer_name;
        auto result = run_program(PIXOUT_BINARY, args, {{"PIXOUT_PRINTER", printer}}, dir);
        struct stat st {};
        bool touched = ::stat(printer.c_str(), &st) == 0;
        return {result.out, result.status, touched ? read_file(printer) : Bytes{}, touched};
    }
    Outcome run_file(const Bytes& file, std::vector<std::string> more_args = {}) {
        write_file(dir + "/fax.dat", file);
        more_args.insert(more_args.begin(), "fax.dat");
        return run(more_args);
    }
};

// Runs that stop before the printer is touched, and the summaries of runs that start.
TEST_F(EndToEnd, CommandLineHeaderAndSummary) {
    Bytes fine_header = fax_header(true, 0);
    Bytes odd_bits = fax_header(false, 0x7C);  // width code 0 under unused bits
    odd_bits[9] = 0xBF;                       // everything but the fine bit
    Bytes fine_odd = fax_header(true, 3);
    fine_odd[9] = 0xFF;
    Bytes bad_magic = fax_header(false, 0);
    bad_magic[0] = 'X';
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {"no arguments", {}, {}, kBanner + kUsage, 1},
        {"missing file", {}, {"absent.fax"}, kBanner + "absent.fax is not exist.\n", 1},
        {"ten bytes", Bytes(fine_header.begin(), fine_header.begin() + 10), {"fax.dat"},
         kBanner + "fax.dat is not velmora data file.\n", 1},
        {"wrong magic", bad_magic, {"fax.dat"}, kBanner + "fax.dat is not velmora data file.\n", 1},
        {"fine", fine_header, {"fax.dat"}, kBanner + "mode=64\nQuality   : Fine\nFAX width : 1728\n", 0},
        {"other bits ignored", odd_bits, {"fax.dat"}, kBanner + "mode=0\nQuality   : Normal\nFAX width : 1728\n", 0},
        {"width code 3", fine_odd, {"fax.dat"}, kBanner + "mode=64\nQuality   : Fine\nFAX width : 1728\n", 0},
        {"2048 on 1728", fax_header(false, 1), {"fax.dat", "1728"},
         kBanner + "mode=0\nQuality   : Normal\nFAX width : 2048\nPRT width : 1728\nReduction : 84%\n", 0},
        {"2432 on 500", fax_header(false, 2), {"fax.dat", "500"},
         kBanner + "mode=0\nQuality   : Normal\nFAX width : 2432\nPRT width : 500\nReduction : 20%\n", 0},
        {"2432 on 2432", fax_header(false, 2), {"fax.dat"}, kBanner + "mode=0\nQuality   : Normal\nFAX width : 2432\n", 0},
        {"1728 on 1440", fax_header(false, 0), {"fax.dat", "1440", "-nc"},
         kBanner + "mode=0\nQuality   : Normal\nFAX width : 1728\nPRT width : 1440\nReduction : 83%\n", 0},
        {"-nc in place of maxprt", fax_header(false, 1), {"fax.dat", "-nc"},
         kBanner + "mode=0\nQuality   : Normal\nFAX width : 2048\n", 0},
        {"wider printer", fax_header(false, 0), {"fax.dat", "2000"}, kBanner + "mode=0\nQuality   : Normal\nFAX width : 1728\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove((dir + "/printer.prn").c_str());
        if (!c.file.empty()) write_file(dir + "/fax.dat", c.file);
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 1) {
            EXPECT_EQ(r.out, c.out);
            EXPECT_FALSE(r.printer_touched) << "the printer is opened only for a valid file";
        } else {
            // A header alone is an empty code stream: the empty band is still reported.
            EXPECT_EQ(r.out, c.out + "Line   -1    0dot\r");
            EXPECT_EQ(r.printer, hex(kInit + "0D 0A"));
        }
    }
}

TEST_F(EndToEnd, LongFileNamesAreUsedWhole) {
    std::string name(200, 'f');
    write_file(dir + "/" + name, fax_header(false, 0));
    Outcome r = run({name});
    EXPECT_EQ(r.status, 0);
    std::string missing(150, 'm');
    r = run({missing});
    EXPECT_EQ(r.out, kBanner + missing + " is not exist.\n");
}

TEST_F(EndToEnd, PrinterThatCannotBeOpenedStopsAfterTheSummary) {
    write_file(dir + "/fax.dat", fax_header(false, 0));
    Outcome r = run({"fax.dat"}, "missing-dir/lp0");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "mode=0\nQuality   : Normal\nFAX width : 1728\nprinter " + dir +
                         "/missing-dir/lp0: No such file or directory\n");
}

// One line of 8 dots, white 5, black 2, white 1, worked out by hand: the page ends at
// the encoder's second closing EOL (line 2), which prints the band, then the form feed.
TEST_F(EndToEnd, OneLinePagesGiveTheExactByteStream) {
    Bitmap page(8, 1);
    page.fill(5, 0, 2, 1);
    const std::string image = "1B 24 00 00 1B 2A 27 ";
    struct Case {
        const char* name;
        bool fine;
        std::vector<std::string> args;
        std::string summary;
        std::string printer;
    } cases[] = {
        {"fine", true, {}, "mode=64\nQuality   : Fine\nFAX width : 1728\n",
         image + "07 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 00 00 80 00 00  0D 0A 0C"},
        {"normal: two pins a line", false, {}, "mode=0\nQuality   : Normal\nFAX width : 1728\n",
         image + "07 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 C0 00 00 C0 00 00  0D 0A 0C"},
        // 1440 of 1728: n = 1440 * 7 / 1728 + 1 = 6 columns from sources 0 1 2 3 4 6.
        {"reduced: column 5 dropped", false, {"1440"},
         "mode=0\nQuality   : Normal\nFAX width : 1728\nPRT width : 1440\nReduction : 83%\n",
         image + "06 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 C0 00 00  0D 0A 0C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = run_file(fax_file(c.fine, 0, encode_mh(page)), c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kBanner + c.summary + "Page 1\nLine    2    7dot\r");
        EXPECT_EQ(r.printer, hex(kInit + c.printer));
    }
}

TEST_F(EndToEnd, DataWithoutAPageEndPrintsItsLastBandWithoutAFormFeed) {
    Bitmap page = test_chart(1728, 40, 1);
    std::string bits = page_bits(page, 0);
    Outcome r = run_file(fax_file(true, 0, from_bits(bits)));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.printer.back(), 0x0C);
    auto pages = read_escp_pages(r.printer);
    ASSERT_EQ(pages.size(), 1u);
    std::string where;
    EXPECT_TRUE(same_dots(pages[0], expected_print(page, true, 1728, 1728), &where)) << where;
    // 40 lines: one band printed at line 24, the rest at the end (last line had no EOL).
    EXPECT_EQ(r.out.substr(r.out.find("Page 1\n")), "Page 1\nLine   24 1728dot\rLine   39 1728dot\r");
}

TEST_F(EndToEnd, CodeErrorStopsAtOnceWithoutTheBandInProgress) {
    Bitmap page = test_chart(1728, 80, 2);
    std::string bits = page_bits(page, 6);
    std::size_t cut = bits.find("000000000001", bits.size() / 2) + 12;  // a line start
    std::string broken = bits.substr(0, cut) + "0000000001" + std::string(20, '1') + bits.substr(cut);
    Outcome r = run_file(fax_file(true, 0, from_bits(broken)));
    EXPECT_EQ(r.status, 1);
    auto at = r.out.find("MH Code error!!:2-");  // found in the second block
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find('[', at), 32), "[0000000001" + std::string(20, '1') + "0");
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.find('\n', at), r.out.size() - 1) << "the message is the last thing said";
    // Everything sent before the error reached the printer; the band in progress did not.
    Bytes sent = r.printer;
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 5), hex(kInit));
    EXPECT_EQ(Bytes(sent.end() - 2, sent.end()), hex("0D 0A"));
}

struct PrintCase {
    const char* name;
    bool fine;
    int width_code;
    int fax_width;
    int lines;
    std::vector<std::string> args;
    int prt_width;
};

void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

class PrintsThePage : public EndToEnd, public ::testing::WithParamInterface<PrintCase> {};

// Source image, encoded by pbmtog3, printed by pixout, read back from the printer bytes:
// the dots on paper are the fax's, rows doubled in normal mode, sampled and merged when
// the printer is narrower.
TEST_P(PrintsThePage, AsTheFaxShowsIt) {
    const PrintCase& c = GetParam();
    Bitmap page = test_chart(c.fax_width, c.lines, 7);
    Outcome r = run_file(fax_file(c.fine, c.width_code, encode_mh(page)), c.args);
    ASSERT_EQ(r.status, 0) << r.out;
    auto pages = read_escp_pages(r.printer);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(r.printer.back(), 0x0C);
    std::string where;
    EXPECT_TRUE(same_dots(pages[0], expected_print(page, c.fine, c.fax_width, c.prt_width), &where)) << where;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PrintsThePage,
    ::testing::Values(PrintCase{"fine_full_width", true, 0, 1728, 150, {}, 1728},
                      PrintCase{"normal_rows_doubled", false, 0, 1728, 75, {}, 1728},
                      PrintCase{"fine_1440_of_1728", true, 0, 1728, 150, {"1440"}, 1440},
                      PrintCase{"normal_1000_of_1728", false, 0, 1728, 90, {"1000"}, 1000},
                      PrintCase{"fine_2048_on_1728", true, 1, 2048, 120, {"1728"}, 1728},
                      PrintCase{"normal_2432_wide", false, 2, 2432, 60, {}, 2432},
                      PrintCase{"fine_2432_on_1216", true, 2, 2432, 100, {"1216"}, 1216},
                      PrintCase{"fine_2432_on_500", true, 2, 2432, 100, {"500"}, 500}),
    [](const auto& info) { return std::string(info.param.name); });

// Three pages: a plain page end between the first two, a full return-to-control after
// the second. After that one the following EOLs count on from line 3, so the third
// page is neither announced nor cleared and its lines start four lines down.
TEST_F(EndToEnd, MultiPageDocumentWithBothKindsOfPageEnd) {
    Bitmap one = test_chart(1728, 60, 11), two = test_chart(1728, 50, 12), three = test_chart(1728, 30, 13);
    std::string bits = page_bits(one, 2) + page_bits(two, 6) + page_bits(three, 6);
    Bytes code = from_bits(bits);
    ASSERT_GT(code.size(), 3 * 1024u) << "codes must cross block boundaries";
    Outcome r = run_file(fax_file(true, 0, code));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Page 1\n"), std::string::npos);
    EXPECT_NE(r.out.find("Page 2\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Page 3"), std::string::npos) << "the third page is never announced";
    auto pages = read_escp_pages(r.printer);
    ASSERT_EQ(pages.size(), 3u);
    Bitmap shifted(1728, 34);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 1728; ++x)
            if (three.at(x, y)) shifted.set(x, y + 4);
    std::string where;
    EXPECT_TRUE(same_dots(pages[0], expected_print(one, true, 1728, 1728), &where)) << where;
    EXPECT_TRUE(same_dots(pages[1], expected_print(two, true, 1728, 1728), &where)) << where;
    EXPECT_TRUE(same_dots(pages[2], expected_print(shifted, true, 1728, 1728), &where)) << where;
}

// Every split of a code across the 1024-byte blocks decodes as if it were whole: the
// same document shifted by 0 to 7 bits puts every boundary at a different place.
TEST_F(EndToEnd, CodesSplitAcrossBlocksAtEveryBitOffset) {
    Bitmap page = test_chart(1728, 120, 21);
    std::string bits = page_bits(page, 6);
    Bitmap want = expected_print(page, false, 1728, 1728);
    for (int shift = 0; shift < 8; ++shift) {
        SCOPED_TRACE(shift);
        Outcome r = run_file(fax_file(false, 0, from_bits(std::string(static_cast<std::size_t>(shift) + 11, '0') + bits)));
        ASSERT_EQ(r.status, 0) << r.out;
        auto pages = read_escp_pages(r.printer);
        ASSERT_EQ(pages.size(), 1u);
        std::string where;
        EXPECT_TRUE(same_dots(pages[0], want, &where)) << where;
    }
}

// A printer that stops taking bytes for a while: the program waits, says so with a
// carriage return per poll, and still delivers every byte. The printer here takes
// nothing until the console shows three polls that found it not ready, so the program
// is surely waiting; no clock decides when it reads.
TEST_F(EndToEnd, BusyPrinterIsWaitedForWithACarriageReturnPerPoll) {
    Bitmap page = test_chart(1728, 400, 4);
    write_file(dir + "/fax.dat", fax_file(true, 0, encode_mh(page)));
    std::string fifo = dir + "/lp0";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Bytes received;
    std::promise<void> jammed;
    std::thread printer([&, jam_seen = jammed.get_future()] {
        int fd = ::open(fifo.c_str(), O_RDONLY);
        jam_seen.wait_for(std::chrono::minutes(2));  // paper jam, until the program has polled
        std::uint8_t chunk[65536];
        ssize_t got = 0;
        while ((got = ::read(fd, chunk, sizeof chunk)) > 0) received.insert(received.end(), chunk, chunk + got);
        ::close(fd);
    });
    bool waited = false;
    const auto start = std::chrono::steady_clock::now();
    auto result = run_program_watching(PIXOUT_BINARY, {"fax.dat"}, {{"PIXOUT_PRINTER", fifo}}, dir,
                                       [&](const ProgramResult& so_far) {
                                           if (!waited && not_ready_polls(so_far.out) >= 3) {
                                               waited = true;
                                               jammed.set_value();
                                           }
                                       });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!waited) jammed.set_value();
    printer.join();
    ASSERT_TRUE(waited) << "the program never waited for the printer: " << result.out;
    EXPECT_EQ(result.status, 0);
    // A poll waits 0.2 s for the printer, however long a loaded machine kept it away;
    // the last partial writes of the run may each add one.
    EXPECT_LE(not_ready_polls(result.out), static_cast<std::size_t>(seconds / 0.2) + 5)
        << "one carriage return per poll, not a flood, in " << seconds << " s";
    Outcome file_run = run_file(fax_file(true, 0, encode_mh(page)));
    EXPECT_EQ(received, file_run.printer);
}

TEST_F(EndToEnd, LineThatBeginsBlackStartsItsPageTwice) {
    Bitmap page(1728, 2);
    page.fill(0, 0, 10, 2);
    Outcome r = run_file(fax_file(true, 0, encode_mh(page)));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Page 1\nPage 2\n"), std::string::npos) << r.out;
}

TEST_F(EndToEnd, ExactMultipleOfTheBlockSizeEndsWithAnEmptyRead) {
    Bitmap page = test_chart(1728, 20, 3);
    std::string bits = page_bits(page, 2);
    bits.resize(1024 * 8 * ((bits.size() + 8191) / 8192), '0');  // fill zeros up to a block
    Outcome r = run_file(fax_file(true, 0, from_bits(bits)));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.printer.back(), 0x0C);  // ended with its page end: nothing after the loop
    auto pages = read_escp_pages(r.printer);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(same_dots(pages[0], expected_print(page, true, 1728, 1728)));
}

// A printer target that is the data file itself, by whatever name, is refused before
// anything is opened for writing: the document stays byte for byte as it was.
TEST_F(EndToEnd, PrinterThatIsTheDataFileIsRefusedAndTheFileKept) {
    Bytes file = fax_file(true, 0, encode_mh(test_chart(1728, 30, 1)));
    write_file(dir + "/fax.dat", file);
    ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(::link((dir + "/fax.dat").c_str(), (dir + "/hard.dat").c_str()), 0);
    ASSERT_EQ(::symlink("fax.dat", (dir + "/soft.dat").c_str()), 0);
    const std::string summary = kBanner + "mode=64\nQuality   : Fine\nFAX width : 1728\n";
    for (std::string printer : {std::string("fax.dat"), dir + "/fax.dat", std::string("sub/../fax.dat"),
                                std::string("hard.dat"), std::string("soft.dat")}) {
        SCOPED_TRACE(printer);
        auto r = run_program(PIXOUT_BINARY, {"fax.dat"}, {{"PIXOUT_PRINTER", printer}}, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, summary + "printer " + printer + ": this is the fax data file itself; refusing to write over it\n");
        EXPECT_EQ(read_file(dir + "/fax.dat"), file);
    }
    // The virtual printer's files are decided before printing: a PDF or a page file
    // pattern that names the data file is refused before anything is printed, however
    // the data file is named on the command line.
    write_file(dir + "/page-3.pbm", file);
    write_file(dir + "/job.pdf", file);
    struct Refused {
        std::string data_file, printer, why;
    } refused[] = {
        {"page-3.pbm", "pbm:page-%d.pbm", "a page file of this pattern would be the fax data file"},
        {"./page-3.pbm", "pbm:sub/../page-%d.pbm", "a page file of this pattern would be the fax data file"},
        {"job.pdf", "pdf:job.pdf", "this is the fax data file itself"},
        {"job.pdf", "pdf:" + dir + "/job.pdf", "this is the fax data file itself"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.printer);
        auto r = run_program(PIXOUT_BINARY, {c.data_file}, {{"PIXOUT_PRINTER", c.printer}}, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, summary + "printer " + c.printer + ": " + c.why + "; refusing to write over it\n");
        EXPECT_EQ(r.err, "") << "nothing was printed";
    }
    EXPECT_EQ(read_file(dir + "/page-3.pbm"), file);
    EXPECT_EQ(read_file(dir + "/job.pdf"), file);
    // A page file that is the data file under another name is refused when that page is due.
    ASSERT_EQ(::link((dir + "/fax.dat").c_str(), (dir + "/page-1.pbm").c_str()), 0);
    auto r = run_program(PIXOUT_BINARY, {"fax.dat"}, {{"PIXOUT_PRINTER", "pbm:page-%d.pbm"}}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("printer pbm:page-%d.pbm: cannot write page-1.pbm: it is the file being printed; "
                         "refusing to write over it\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir + "/fax.dat"), file);
}

// A console that cannot be written, closed or a pipe whose reader has gone, costs the
// user the progress text and nothing else: the printer receives the whole job.
TEST_F(EndToEnd, ConsoleThatCannotBeWrittenNeverStopsThePrint) {
    Outcome normal = run_file(fax_file(true, 0, encode_mh(test_chart(1728, 200, 5))));
    ASSERT_EQ(normal.status, 0);
    for (StandardOutput console : {StandardOutput::Closed, StandardOutput::ReaderGone}) {
        std::remove((dir + "/printer.prn").c_str());
        auto r = run_program(PIXOUT_BINARY, {"fax.dat"}, {{"PIXOUT_PRINTER", dir + "/printer.prn"}}, dir, console);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir + "/printer.prn"), normal.printer);
    }
}

// --help and --version answer only as the whole first argument; a file of that name is
// printed when it is spelt ./--help.
TEST_F(EndToEnd, HelpAndVersionAnswerOnlyAsTheFirstArgument) {
    auto help = run_program(PIXOUT_BINARY, {"--help"}, {}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(kBanner + kUsage, 0), 0u) << help.out;
    for (const char* form : {"PIXOUT_PRINTER", "/dev/usb/lp0", "socket://HOST[:PORT]", "lp:QUEUE", "png:PATTERN", "pbm:PATTERN", "pdf:FILE.pdf"})
        EXPECT_NE(help.out.find(form), std::string::npos) << form;
    auto version = run_program(PIXOUT_BINARY, {"--version"}, {}, dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, kBanner + "pixout " PIXOUT_VERSION "\n");
    write_file(dir + "/--help", fax_header(false, 0));
    Outcome file = run({"./--help"});
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.out.rfind(kBanner + "mode=0\n", 0), 0u) << file.out;
    Outcome late = run({"fax.dat", "--help"});  // not the first argument: an ordinary maxprt
    EXPECT_EQ(late.out, kBanner + "fax.dat is not exist.\n");
}

// On a terminal nothing stale is left: a line that follows a status line clears it first,
// and the last status line is closed with a newline. The terminal is a real
// pseudo-terminal in raw mode, so the bytes read are the bytes written.
TEST_F(EndToEnd, TerminalShowsNoStaleStatusText) {
    Bitmap page = test_chart(1728, 60, 6);
    std::string bits = page_bits(page, 2) + page_bits(page, 0);  // two pages, the last without an end
    write_file(dir + "/fax.dat", fax_file(true, 0, from_bits(bits)));
    TerminalRun shown = run_on_terminal(PIXOUT_BINARY, {"fax.dat"}, {"PIXOUT_PRINTER=" + dir + "/printer.prn"}, dir, false);
    const std::string& screen = shown.screen;
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(screen.find("dot\r\033[KPage 2\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.substr(screen.size() - 5), "dot\r\n");
    // Off a terminal the same run gives exactly the plain text, no control sequences.
    Outcome plain = run({"fax.dat"});
    EXPECT_EQ(plain.out.find('\033'), std::string::npos);
    EXPECT_NE(plain.out.find("dot\rPage 2\n"), std::string::npos);
    EXPECT_EQ(plain.out.back(), '\r');
}

}  // namespace
