// pixout-printer-app as CUPS and users use it: a private server on a loopback port, its
// printers printing into folders, reached with ipptool and with a driverless queue of a
// private cupsd.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "printerapp/private_printer_app.h"
#include "support/escp_reader.h"
#include "support/loopback_printer.h"
#include "support/fax_files.h"
#include "support/private_spooler.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"

namespace {

constexpr int kNarrowDots = 1440;
constexpr int kWideDots = 2432;

// A PWG raster page of 8-bit grey, white but for a black rectangle.
struct RasterPage {
    unsigned width, height, dpi;
    unsigned box_x, box_y, box_w, box_h;
};

void write_pwg_raster(const std::string& path, const RasterPage& page) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    cups_page_header2_t header{};
    cupsRasterInitPWGHeader(&header, pwgMediaForPWG("na_letter_8.5x11in"), "sgray_8", static_cast<int>(page.dpi),
                            static_cast<int>(page.dpi), "one-sided", "normal");
    header.cupsWidth = page.width;
    header.cupsHeight = page.height;
    header.cupsBytesPerLine = page.width;
    header.PageSize[0] = page.width * 72 / page.dpi;
    header.PageSize[1] = page.height * 72 / page.dpi;
    header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 1;
    cupsRasterWriteHeader2(raster, &header);
    std::vector<unsigned char> line(page.width);
    for (unsigned y = 0; y < page.height; ++y) {
        std::fill(line.begin(), line.end(), 255);
        if (y >= page.box_y && y < page.box_y + page.box_h)
            std::fill(line.begin() + page.box_x, line.begin() + page.box_x + page.box_w, 0);
        cupsRasterWritePixels(raster, line.data(), page.width);
    }
    cupsRasterClose(raster);
    ::close(fd);
}

// The dots of a rectangle that are black, and of how many.
int black_in(const Bitmap& page, int x0, int y0, int w, int h) {
    int black = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) black += page.at(x, y) ? 1 : 0;
    return black;
}

class PrinterApp : public SharedPrinterAppTest {
protected:
    // Prints and expects the job to complete, its printer stream read back.
    Bytes print_completed(const std::string& printer, const std::string& file, const std::string& format,
                          const std::string& job_name) {
        JobEnd end = print_and_wait(app->printer_uri(printer), file, format, job_name);
        EXPECT_EQ(end.state, 9) << end.report << app->log();
        return read_file(app->job_output(printer, job_name));
    }

    TempFolder folder;
};


// A private server never shares its port: one that another program listens on is left
// to it, and the server that answers on the port it takes instead is this one (its own
// log has the requests).
TEST(PrivatePrinterAppPort, APortThatIsTakenIsLeftForAnother) {
    LoopbackPrinter holder;
    ASSERT_EQ(holder.unavailable(), "");
    PrivatePrinterApp other(PRINTER_APP_BINARY, holder.port());
    if (other.cannot_run_here()) GTEST_SKIP() << other.unavailable();
    ASSERT_TRUE(other.unavailable().empty()) << other.unavailable();
    EXPECT_NE(other.port(), holder.port());
    const int asked_before = count_of(other.log(), "Get-Printer-Attributes successful-ok");
    for (const char* printer : {"narrow", "wide"}) {
        ProgramResult got =
            run_program("ipptool", {"-t", other.printer_uri(printer), PIXOUT_PRINTERAPP_TESTS "/printer-state.test"});
        EXPECT_EQ(got.status, 0) << got.out << got.err;
    }
    EXPECT_EQ(count_of(other.log(), "Get-Printer-Attributes successful-ok") - asked_before, 2) << other.log();
    EXPECT_TRUE(holder.received_without_waiting_for_a_call().empty());
}

// A server told to take a port that another program holds, or a control socket it cannot
// make, says so and ends with status 1, rather than running on without that listener.
TEST(PrivatePrinterAppPort, AServerThatCannotListenSaysSoAndEnds) {
    LoopbackPrinter holder;
    ASSERT_EQ(holder.unavailable(), "");
    TempFolder home;
    const std::string port = std::to_string(holder.port());
    const std::string no_folder = home.path() + "/no-such-folder/control.sock";
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"-o", "server-port=" + port}, "cannot listen for connections on 127.0.0.1, port " + port + ": "},
        {{"-o", "control-socket=" + no_folder}, "cannot listen for connections on " + no_folder + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"server", "-o", "listen-hostname=127.0.0.1", "-o", "log-file=-", "-o",
                                         "spool-directory=" + home.path() + "/spool", "-o",
                                         "file-device-folder=" + home.path()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // What PAPPL's main loop leaves allocated when the server does not start is its own.
        ProgramResult run = run_program_within(
            std::chrono::seconds(60), PRINTER_APP_BINARY, args,
            {{"HOME", home.path()}, {"TMPDIR", home.path()},
             {"LSAN_OPTIONS", "suppressions=" PIXOUT_PRINTERAPP_TESTS "/pappl.supp"}});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("pixout-printer-app: " + c.message), std::string::npos) << run.err;
    }
    EXPECT_TRUE(holder.received_without_waiting_for_a_call().empty());
}

// CUPS's own IPP Everywhere tests, each of which must pass or be skipped, on both
// drivers.
TEST_F(PrinterApp, PassesCupsIppEverywhereTests) {
    std::string jpeg = folder.path() + "/ramp.jpg";
    ASSERT_EQ(run_program("sh", {"-c", "pgmramp -lr 300 200 | pnmtojpeg > " + jpeg}).status, 0);
    for (const char* printer : {"narrow", "wide"}) {
        SCOPED_TRACE(printer);
        ProgramResult run = run_program("ipptool", {"-I", "-V", "2.0", "-tf", jpeg, app->printer_uri(printer),
                                                    "/usr/share/cups/ipptool/ipp-everywhere.test"});
        const int passed = count_of(run.out, "[PASS]"), failed = count_of(run.out, "[FAIL]");
        EXPECT_EQ(failed, 0) << run.out;
        EXPECT_GT(passed, 20) << run.out << run.err;
    }
}

// A fax data file, named by its type or told apart by its content, gives the device
// exactly the bytes pixout sends at the carriage's width.
TEST_F(PrinterApp, FaxDataFilesGetPixoutsBytesAtEachCarriage) {
    struct Case {
        const char* printer;
        int dots;
        const char* example;
        const char* format;
    } cases[] = {
        {"narrow", kNarrowDots, "fine.fax", "application/x-velmora-fax"},
        {"wide", kWideDots, "fine.fax", "application/x-velmora-fax"},
        {"narrow", kNarrowDots, "normal.fax", "application/octet-stream"},
        {"wide", kWideDots, "normal.fax", "application/octet-stream"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.example << " on " << c.printer << " as " << c.format);
        std::string fax = std::string(PIXOUT_EXAMPLES) + "/" + c.example;
        Bytes printed = print_completed(c.printer, fax, c.format, "fax-" + std::to_string(++n));
        EXPECT_TRUE(printed == pixout_bytes(fax, c.dots, folder.path()));
    }
}

// Jobs on both printers at once, ten each as fast as they are taken: each job prints
// through a print run of its own, so every one gets exactly pixout's bytes, and neither
// printer waits for the other's jobs.
TEST_F(PrinterApp, ABurstOfFaxJobsOnBothPrintersPrintsEveryJobWhole) {
    const std::string fax = std::string(PIXOUT_EXAMPLES) + "/normal.fax";
    const Bytes narrow = pixout_bytes(fax, kNarrowDots, folder.path());
    const Bytes wide = pixout_bytes(fax, kWideDots, folder.path());
    struct Burst {
        const char* printer;
        const Bytes* expected;
        std::vector<JobEnd> ends;
    } bursts[] = {{"narrow", &narrow, {}}, {"wide", &wide, {}}};
    std::vector<std::thread> senders;
    for (Burst& b : bursts) {
        senders.emplace_back([&b, &fax] {
            for (int i = 0; i < 10; ++i) {
                b.ends.push_back(print_and_wait(app->printer_uri(b.printer), fax, "application/x-velmora-fax",
                                                std::string("burst-") + b.printer + "-" + std::to_string(i)));
            }
        });
    }
    for (std::thread& t : senders) t.join();
    for (const Burst& b : bursts) {
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(std::string(b.printer) + " job " + std::to_string(i));
            EXPECT_EQ(b.ends[static_cast<std::size_t>(i)].state, 9) << b.ends[static_cast<std::size_t>(i)].report;
            const std::string name = std::string("burst-") + b.printer + "-" + std::to_string(i);
            EXPECT_TRUE(wait_for_output(app->job_output(b.printer, name)) == *b.expected);
        }
    }
}

// A damaged fax data file prints whole: the device gets what pixout sends for a clean
// file of the repaired pages (the repaired line a copy of the one above it), at both
// carriages.
TEST_F(PrinterApp, DamagedFaxDataFilesPrintRepaired) {
    const Bitmap page = test_chart(1728, 120, 3);
    std::string bits = page_bits(page, 6);
    std::size_t at = 0;
    for (int k = 0; k < 30; ++k) at = bits.find(kEolBits, at) + kEolBits.size();
    bits.insert(at + 6, "0000000011");  // line 30: after its first code (white 1), no code at all
    std::string bad = folder.path() + "/bad.fax", clean = folder.path() + "/clean.fax";
    write_file(bad, fax_file(true, 0, from_bits(bits)));
    Bitmap repaired = page;
    for (int x = 0; x < page.width; ++x) repaired.set(x, 29, page.at(x, 28));
    write_file(clean, fax_file(true, 0, from_bits(page_bits(repaired, 6))));
    for (auto [printer, dots] : {std::pair{"narrow", kNarrowDots}, std::pair{"wide", kWideDots}}) {
        SCOPED_TRACE(printer);
        Bytes printed = print_completed(printer, bad, "application/x-velmora-fax", std::string("damaged-") + printer);
        EXPECT_TRUE(printed == pixout_bytes(clean, dots, folder.path()));
    }
    EXPECT_NE(app->log().find("page 1, line 30: bad code data; repaired as a copy of the line above"), std::string::npos);
}

// Each sheet a fax job feeds out counts as one of its impressions, and a fax data file
// cut short inside a page still has that sheet fed out, so that the next job starts on
// a sheet of its own.
TEST_F(PrinterApp, EverySheetOfAFaxIsAnImpressionAndACutShortPageIsFedOut) {
    std::string pages;
    for (unsigned seed = 1; seed <= 3; ++seed) pages += page_bits(test_chart(1728, 100, seed), seed == 3 ? 6 : 2);
    const std::string whole = folder.path() + "/three.fax";
    write_file(whole, fax_file(true, 0, from_bits(pages)));
    const std::string two = page_bits(test_chart(1728, 100, 1), 2) + page_bits(test_chart(1728, 100, 2), 2);
    const std::string cut = folder.path() + "/cut.fax";
    write_file(cut, fax_file(true, 0, from_bits(two.substr(0, two.size() * 3 / 4))));
    struct Case {
        const char* what;
        std::string fax;
        int sheets;
    } cases[] = {{"three whole pages", whole, 3}, {"a second page cut short", cut, 2}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "sheets-" + std::to_string(++n);
        JobEnd end = print_and_wait(app->printer_uri("narrow"), c.fax, "application/x-velmora-fax", name);
        EXPECT_EQ(end.state, 9) << end.report;
        EXPECT_EQ(end.impressions, c.sheets) << end.report;
        const Bytes printed = read_file(app->job_output("narrow", name));
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(printed.back(), 0x0C) << "the last sheet is fed out";
        EXPECT_EQ(read_escp_pages(printed).size(), static_cast<std::size_t>(c.sheets));
    }
    const Bytes whole_printed = read_file(app->job_output("narrow", "sheets-1"));
    EXPECT_TRUE(whole_printed == pixout_bytes(whole, kNarrowDots, folder.path()));
}

// A job made by Create-Job waits for its document as long as the printer advertises
// (multiple-operation-time-out, 60 seconds), and no longer: it is then cancelled, and
// says why.
TEST_F(PrinterApp, AJobWithoutADocumentEndsAfterTheTimeOut) {
    // Measured on the server's clock, the time of day: a virtual machine that was paused
    // has its time of day put forward, not its steady clock.
    const auto started = std::chrono::system_clock::now();
    ProgramResult run = run_program("ipptool", {"-t", "-d", "jobname=no-document", app->printer_uri("wide"),
                                                PIXOUT_PRINTERAPP_TESTS "/create-job-only.test"});
    const auto waited = std::chrono::system_clock::now() - started;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("job-state (enum) = canceled"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("No document came within 60 seconds."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("job-data-insufficient"), std::string::npos) << run.out;
    EXPECT_GE(waited, std::chrono::seconds(59)) << "the time-out is kept, not cut short";
}

// A job asked to print darker (print-darkness above the printer's middle) strikes every
// band twice from the line's start: the same page, each bit image sent twice, for a fax
// and for raster alike.
TEST_F(PrinterApp, ADarkerJobStrikesEveryBandTwice) {
    const std::string fax = std::string(PIXOUT_EXAMPLES) + "/normal.fax";
    const std::string raster = folder.path() + "/dark.pwg";
    write_pwg_raster(raster, {1530, 400, 180, 100, 100, 300, 200});
    struct Case {
        std::string file;
        const char* format;
    } cases[] = {{fax, "application/x-velmora-fax"}, {raster, "image/pwg-raster"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string normal_name = "normal-" + std::to_string(++n), dark_name = "dark-" + std::to_string(n);
        EXPECT_EQ(print_and_wait(app->printer_uri("narrow"), c.file, c.format, normal_name).state, 9);
        JobEnd dark = print_and_wait(app->printer_uri("narrow"), c.file, c.format, dark_name, 100);
        EXPECT_EQ(dark.state, 9) << dark.report;
        const Bytes normal_bytes = read_file(app->job_output("narrow", normal_name));
        const Bytes dark_bytes = read_file(app->job_output("narrow", dark_name));
        const std::string image = "\x1b*\x27";
        const std::string normal_text(normal_bytes.begin(), normal_bytes.end()), dark_text(dark_bytes.begin(), dark_bytes.end());
        EXPECT_GT(count_of(normal_text, image), 0);
        EXPECT_EQ(count_of(dark_text, image), 2 * count_of(normal_text, image));
        const std::vector<Bitmap> normal_pages = read_escp_pages(normal_bytes), dark_pages = read_escp_pages(dark_bytes);
        ASSERT_EQ(dark_pages.size(), normal_pages.size());
        for (std::size_t p = 0; p < dark_pages.size(); ++p) {
            std::string where;
            EXPECT_TRUE(same_dots(dark_pages[p], normal_pages[p], &where)) << "page " << p + 1 << ": " << where;
        }
    }
}

// The black dots of page inside the rectangle, as a share of its dots.
double ink_in(const Bitmap& page, int x0, int y0, int w, int h) {
    return static_cast<double>(black_in(page, x0, y0, w, h)) / (static_cast<double>(w) * h);
}

// The printed test page as it must be on letter paper: black only within the printable
// area (1440 x 1890 dots), a line along each of its edges, and a grey ramp of eleven
// boxes, each darker than the one before, from white to black.
void expect_a_test_page(const Bytes& printed) {
    std::vector<Bitmap> pages = read_escp_pages(printed);
    ASSERT_EQ(pages.size(), 1u);
    const Bitmap& page = pages[0];
    int top = -1, bottom = -1;
    for (int y = 0; y < page.height; ++y)
        if (black_in(page, 0, y, page.width, 1) > 0) (top < 0 ? top : bottom) = y, bottom = y;
    ASSERT_GE(top, 0);
    EXPECT_EQ(bottom - top + 1, 1890) << "the printable area's height";
    EXPECT_EQ(black_in(page, 1440, 0, std::max(0, page.width - 1440), page.height), 0) << "nothing right of the area";
    EXPECT_EQ(black_in(page, 0, top, 1440, 3), 1440 * 3) << "the top edge";
    EXPECT_EQ(black_in(page, 0, bottom - 2, 1440, 3), 1440 * 3) << "the bottom edge";
    EXPECT_EQ(black_in(page, 0, top, 3, 1890), 3 * 1890) << "the left edge";
    EXPECT_EQ(black_in(page, 1437, top, 3, 1890), 3 * 1890) << "the right edge";
    const int box = (1440 - 120) / 11;
    double before = -1;
    for (int step = 0; step < 11; ++step) {
        SCOPED_TRACE("grey step " + std::to_string(step));
        const double ink = ink_in(page, 60 + step * box + 10, top + 440, box - 20, 130);
        EXPECT_GT(ink, before + 0.04);
        before = ink;
    }
    EXPECT_LT(ink_in(page, 60 + 10, top + 440, box - 20, 130), 0.01);
    EXPECT_GT(before, 0.99);
}

// The test page, from the sub-command and from the button on the printer's web page:
// drawn by the server for the printer's carriage and paper.
TEST_F(PrinterApp, TheTestPageShowsThePrintableAreaItsEdgesAndAGreyRamp) {
    ProgramResult sent = app->run_command({"testpage", "-d", "wide"});
    ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
    expect_a_test_page(wait_for_output(app->job_output("wide", "Test Page")));

    const std::string page_url = "http://127.0.0.1:" + std::to_string(app->port()) + "/narrow";
    ProgramResult page = run_program("curl", {"-s", "-m", "30", page_url});
    const std::string field = "name=\"session\" value=\"";
    const std::size_t at = page.out.find(field);
    ASSERT_NE(at, std::string::npos) << page.out;
    const std::size_t start = at + field.size();
    const std::string session = page.out.substr(start, page.out.find('"', start) - start);
    ProgramResult posted = run_program("curl", {"-s", "-m", "30", "--data",
                                                "session=" + session + "&action=print-test-page", page_url + "/"});
    EXPECT_NE(posted.out.find("Test page printed."), std::string::npos) << posted.out.substr(0, 3000);
    expect_a_test_page(wait_for_output(app->job_output("narrow", "Test Page")));
    if (HasFailure()) ADD_FAILURE() << app->log();
}

// A raster page prints where it was drawn: the quarter-inch margin left of the
// carriage's first dot, rows as they come, black as dots and white as none.
TEST_F(PrinterApp, RasterPagesPrintWhereTheyWereDrawn) {
    std::string raster = folder.path() + "/box.pwg";
    write_pwg_raster(raster, {1530, 1980, 180, 400, 300, 200, 100});
    for (const char* printer : {"narrow", "wide"}) {
        SCOPED_TRACE(printer);
        std::vector<Bitmap> pages = read_escp_pages(print_completed(printer, raster, "image/pwg-raster",
                                                                    std::string("box-") + printer));
        ASSERT_EQ(pages.size(), 1u);
        const Bitmap& page = pages[0];
        EXPECT_LE(page.width, std::string(printer) == "narrow" ? kNarrowDots : kWideDots);
        EXPECT_EQ(black_in(page, 355, 300, 200, 100), 200 * 100);
        EXPECT_EQ(black_in(page, 0, 0, page.width, page.height), 200 * 100);
    }
}

// A colour picture, which PAPPL decodes as RGB, prints as grey: pure red, dark as it
// is, comes out as a dither with most dots set.
TEST_F(PrinterApp, ColourPicturesPrintAsGrey) {
    std::string png = folder.path() + "/red.png";
    ASSERT_EQ(run_program("sh", {"-c", "ppmmake rgb:ff/00/00 180 180 | pnmtopng > " + png}).status, 0);
    std::vector<Bitmap> pages = read_escp_pages(print_completed("narrow", png, "image/png", "red"));
    ASSERT_EQ(pages.size(), 1u);
    int black = black_in(pages[0], 0, 0, pages[0].width, pages[0].height);
    EXPECT_GT(black, 0);
    EXPECT_LT(black, pages[0].width * pages[0].height);
}

// Data that is not what its format says, a cut header, or a page the carriage cannot
// print ends that job with a message; the printer prints the next job.
TEST_F(PrinterApp, BadInputEndsItsJobWithAMessageAndTheNextJobPrints) {
    std::string text = folder.path() + "/text.txt";
    const std::string letter = "Dear reader, this is a letter, not a fax.\n";
    write_file(text, Bytes(letter.begin(), letter.end()));
    std::string cut = folder.path() + "/cut.fax";
    Bytes header = fax_header(true, 0);
    write_file(cut, Bytes(header.begin(), header.begin() + 9));
    std::string header_only = folder.path() + "/blank.fax";
    write_file(header_only, header);
    std::string wide = folder.path() + "/wide.pwg";
    write_pwg_raster(wide, {1980, 200, 180, 0, 0, 1980, 10});  // 11 inches
    std::string fine = folder.path() + "/fine.pwg";
    write_pwg_raster(fine, {2550, 300, 300, 0, 0, 10, 10});
    std::string good = folder.path() + "/good.pwg";
    write_pwg_raster(good, {1530, 200, 180, 100, 100, 50, 50});
    struct Case {
        const char* what;
        std::string file;
        const char* format;
        const char* message;  // a part of the job-state-message
    } cases[] = {
        {"text as fax data", text, "application/x-velmora-fax", "is not velmora data file"},
        {"a cut fax header", cut, "application/x-velmora-fax", "is not velmora data file"},
        {"a fax data file without a page", header_only, "application/x-velmora-fax", "it holds no page"},
        // PAPPL reads raster itself and has the last word on a header it cannot read: "Job aborted."
        {"text as PWG raster", text, "image/pwg-raster", "aborted"},
        {"text as JPEG", text, "image/jpeg", "this is no JPEG picture"},
        {"a page wider than the carriage", wide, "image/pwg-raster", "the carriage prints 8 inches"},
        {"raster at 300 dpi", fine, "image/pwg-raster", "300x300 dpi"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobEnd end = print_and_wait(app->printer_uri("narrow"), c.file, c.format, "bad-" + std::to_string(++n));
        EXPECT_EQ(end.state, 8) << end.report;
        EXPECT_NE(end.message.find(c.message), std::string::npos) << end.message;
        std::string next = "next-" + std::to_string(n);
        EXPECT_EQ(read_escp_pages(print_completed("narrow", good, "image/pwg-raster", next)).size(), 1u);
    }
}

// Identify-Printer sounds the printer's bell: the device gets BEL and nothing else.
TEST_F(PrinterApp, IdentifyPrinterRingsTheBell) {
    ProgramResult run = run_program("ipptool", {"-t", app->printer_uri("wide"), "/usr/share/cups/ipptool/identify-printer.test"});
    ASSERT_EQ(run.status, 0) << run.out;
    std::string out = app->output_folder("wide") + "/printer.prn";  // a device opened for no job
    // The device is made before the bell is written to it: wait for the byte, not the file.
    auto bell_written = [&] {
        std::error_code missing;
        return std::filesystem::file_size(out, missing) > 0 && !missing;
    };
    for (int waited = 0; waited < 30000 && !bell_written(); waited += 50) ::usleep(50 * 1000);
    EXPECT_EQ(read_file(out), Bytes{0x07});
}

// A printer added with its driver left to the server gets the driver its device ID
// calls for; one whose device ID names no ESC/P is refused.
TEST_F(PrinterApp, APrinterAddedByItsDeviceIdGetsItsCarriagesDriver) {
    const std::string system = "ipp://127.0.0.1:" + std::to_string(app->port()) + "/ipp/system";
    struct Case {
        const char* name;
        const char* device_id;
        const char* make_and_model;  // nullptr: refused
    } cases[] = {
        {"by-id-narrow", "MFG:EPSON;CMD:ESC/P;MDL:LQ-590;", "8-inch carriage"},
        {"by-id-wide", "MFG:EPSON;CMD:ESCPL2,BDC;MDL:LQ-2180;", "13.6-inch carriage"},
        {"by-id-laser", "MFG:HP;CMD:PCL,POSTSCRIPT;MDL:LaserJet 4;", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string device = "file://" + app->output_folder("narrow");
        ProgramResult run = run_program("ipptool", {"-t", "-d", std::string("name=") + c.name, "-d", "device=" + device,
                                                    "-d", std::string("id=") + c.device_id, system,
                                                    PIXOUT_PRINTERAPP_TESTS "/create-printer-by-id.test"});
        if (c.make_and_model == nullptr) {
            EXPECT_NE(run.status, 0) << run.out;
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.out << app->log();
        ProgramResult got = run_program("ipptool", {"-tv", app->printer_uri(c.name),
                                                    "/usr/share/cups/ipptool/get-printer-attributes.test"});
        EXPECT_NE(got.out.find(std::string("printer-make-and-model (textWithoutLanguage) = Generic 24-pin ESC/P, ") +
                               c.make_and_model),
                  std::string::npos)
            << got.out;
    }
}

// A printer on one of the kernel's printer devices shows what it can tell of it: one
// that is not there (unplugged, or switched off) is offline.
TEST_F(PrinterApp, AMissingPrinterDeviceIsOffline) {
    ProgramResult added = app->run_command({"add", "-d", "unplugged", "-m", "escp24_narrow", "-v", "usblp:/dev/usb/lp99"});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    std::string reasons;
    for (int tries = 0; tries < 300 && reasons.find("offline") == std::string::npos; ++tries) {
        ProgramResult got = run_program("ipptool", {"-t", app->printer_uri("unplugged"),
                                                    PIXOUT_PRINTERAPP_TESTS "/printer-state.test"});
        reasons = got.out;
        ::usleep(100 * 1000);
    }
    EXPECT_NE(reasons.find("offline"), std::string::npos) << reasons;
}

// A driverless queue on the printer (lpadmin -m everywhere) of a private cupsd: CUPS
// turns a PDF into PWG raster for it, and each page prints as a page of its own.
TEST_F(PrinterApp, DriverlessCupsQueuePrintsAPdfPagePerPage) {
    PrivateSpooler spooler;
    if (!spooler.unavailable().empty()) GTEST_SKIP() << spooler.unavailable();
    // Two letter pages, a black square near the top left of the first and near the
    // bottom right of the second (PostScript points, from the bottom left).
    std::string ps = folder.path() + "/two.ps", pdf = folder.path() + "/two.pdf";
    std::string program =
        "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
        "72 648 72 72 rectfill showpage\n"
        "432 72 72 72 rectfill showpage\n";
    write_file(ps, Bytes(program.begin(), program.end()));
    ASSERT_EQ(run_program("gs", {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps})
                  .status,
              0);
    ProgramResult added = run_program("lpadmin", {"-p", "escp24", "-E", "-v", app->printer_uri("narrow"), "-m", "everywhere"},
                                      spooler.client_environment());
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    // cupsd makes the queue's PPD from the printer's attributes after lpadmin returns; a
    // job sent before it is there cannot be converted.
    const std::string ppd = std::filesystem::path(spooler.files_conf()).parent_path().string() + "/serverroot/ppd/escp24.ppd";
    for (int tries = 0; tries < 100 && !std::filesystem::exists(ppd); ++tries) ::usleep(100 * 1000);
    ASSERT_TRUE(std::filesystem::exists(ppd)) << spooler.log();
    ProgramResult sent = run_program("lp", {"-d", "escp24", "-t", "two-pages", pdf}, spooler.client_environment());
    ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
    ASSERT_TRUE(spooler.wait_until_no_job_is_pending()) << spooler.log();
    std::vector<Bitmap> pages = read_escp_pages(wait_for_output(app->job_output("narrow", "two-pages")));
    ASSERT_EQ(pages.size(), 2u) << spooler.log() << app->log();
    // One inch is 180 dots; the printer's first dot is a quarter inch from the paper's edge.
    auto square_at = [](const Bitmap& page, int inch_x, int inch_y) {
        return black_in(page, inch_x * 180 - 45 + 20, inch_y * 180 + 20, 140, 140);
    };
    EXPECT_EQ(square_at(pages[0], 1, 1), 140 * 140);
    EXPECT_EQ(square_at(pages[0], 6, 9), 0);
    EXPECT_EQ(square_at(pages[1], 6, 9), 140 * 140);
    EXPECT_EQ(square_at(pages[1], 1, 1), 0);
}

}  // namespace
