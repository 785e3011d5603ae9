// Bursts of jobs on one connection to a private printer application: twenty fax data
// files, then fax, PWG raster, PNG and JPEG mixed. The server stays up and every job
// completes with the output a job of its own gives. Jobs that wait print in the order
// they came, and a printer whose printer stops reading holds only its own jobs; a job
// cancelled there stops after its band, its page fed out.
#include <cups/raster.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "printerapp/private_printer_app.h"
#include "support/escp_reader.h"
#include "support/fax_files.h"
#include "support/loopback_printer.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

struct Document {
    std::string file, format, name;
};

// An ipptool test file that sends each document as a Print-Job, one after the other on
// one connection, without waiting for the jobs. PAPPL 1.3 takes raster only while the
// printer is idle (server-error-busy otherwise, as CUPS's ipp backend expects): that
// request is sent again.
std::string burst_test(const std::string& folder, const std::vector<Document>& documents) {
    std::string path = folder + "/burst.test";
    std::ofstream out(path);
    for (const Document& d : documents) {
        out << "{\n NAME \"" << d.name << "\"\n OPERATION Print-Job\n GROUP operation-attributes-tag\n"
            << " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
            << " ATTR uri printer-uri $uri\n ATTR name requesting-user-name $user\n ATTR name job-name " << d.name
            << "\n ATTR mimeMediaType document-format " << d.format << "\n FILE " << d.file
            << "\n STATUS successful-ok\n STATUS server-error-busy REPEAT-MATCH\n DELAY 0.1\n}\n";
    }
    return path;
}

void write_grey_raster(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    cups_page_header2_t header{};
    cupsRasterInitPWGHeader(&header, pwgMediaForPWG("na_letter_8.5x11in"), "sgray_8", 180, 180, "one-sided", "normal");
    header.cupsWidth = 1440;
    header.cupsHeight = 400;
    header.cupsBytesPerLine = 1440;
    cupsRasterWriteHeader2(raster, &header);
    std::vector<unsigned char> line(1440);
    for (unsigned y = 0; y < 400; ++y) {
        for (unsigned x = 0; x < 1440; ++x) line[x] = static_cast<unsigned char>((x + y) & 255);
        cupsRasterWritePixels(raster, line.data(), 1440);
    }
    cupsRasterClose(raster);
    ::close(fd);
}

// Fax data files that each print differently: a bar lower down on each page.
std::vector<std::string> distinct_faxes(const std::string& folder, int count) {
    std::vector<std::string> files;
    for (int n = 0; n < count; ++n) {
        Bitmap page(1728, 120);
        page.fill(200, 10 + 10 * n, 600, 6);
        files.push_back(folder + "/distinct-" + std::to_string(n) + ".fax");
        write_file(files.back(), fax_file(false, 0, encode_mh(page)));
    }
    return files;
}

// A tall black page, megabytes of printer bytes.
std::string black_fax(const std::string& folder) {
    Bitmap page(1728, 8000);
    page.fill(0, 0, 1728, 8000);
    std::string path = folder + "/black.fax";
    write_file(path, fax_file(true, 0, encode_mh(page)));
    return path;
}

ProgramResult printer_operation(const std::string& uri, const std::string& op) {
    return run_program("ipptool", {"-t", "-d", "op=" + op, "-d", "owner=root", uri,
                                   PIXOUT_PRINTERAPP_TESTS "/requests/printer-operation.test"});
}

class Bursts : public SharedPrinterAppTest {
protected:
    // Sends the burst, then each document again alone (named NAME-alone), and expects
    // every job to complete with the same bytes as its lone twin.
    void expect_burst_prints(const std::vector<Document>& documents) {
        ProgramResult sent = run_program("ipptool", {"-t", app->printer_uri("narrow"), burst_test(folder.path(), documents)});
        EXPECT_EQ(sent.status, 0) << sent.out << app->log();
        for (const Document& d : documents) {
            SCOPED_TRACE(d.name);
            if (d.format == "image/pwg-raster") {
                EXPECT_TRUE(ended_completed(app->printer_uri("narrow"), d.name)) << app->log();
            } else {
                EXPECT_EQ(ended_job_message(app->printer_uri("narrow"), d.name), "Job completed.") << app->log();
            }
            JobEnd alone = print_and_wait(app->printer_uri("narrow"), d.file, d.format, d.name + "-alone");
            ASSERT_EQ(alone.state, 9) << alone.report;
            Bytes printed = read_file(app->job_output("narrow", d.name));
            EXPECT_FALSE(printed.empty());
            EXPECT_TRUE(printed == read_file(app->job_output("narrow", d.name + "-alone")));
        }
    }

    TempFolder folder;
};


TEST_F(Bursts, TwentyFaxJobsOnOneConnectionAllPrint) {
    std::vector<Document> documents;
    for (int n = 0; n < 20; ++n)
        documents.push_back({std::string(PIXOUT_EXAMPLES) + (n % 2 ? "/fine.fax" : "/normal.fax"),
                             "application/x-velmora-fax", "fax-burst-" + std::to_string(n)});
    expect_burst_prints(documents);
}

TEST_F(Bursts, MixedFormatsOnOneConnectionAllPrint) {
    const std::string dir = folder.path();
    write_grey_raster(dir + "/ramp.pwg");
    ASSERT_EQ(run_program("sh", {"-c", "pgmramp -ellipse 300 200 | pnmtopng > " + dir + "/ellipse.png"}).status, 0);
    ASSERT_EQ(run_program("sh", {"-c", "pgmramp -lr 300 200 | pnmtojpeg > " + dir + "/ramp.jpg"}).status, 0);
    const Document kinds[] = {{std::string(PIXOUT_EXAMPLES) + "/fine.fax", "application/x-velmora-fax", "fax"},
                              {dir + "/ramp.pwg", "image/pwg-raster", "pwg"},
                              {dir + "/ellipse.png", "image/png", "png"},
                              {dir + "/ramp.jpg", "image/jpeg", "jpeg"}};
    std::vector<Document> documents;
    for (int round = 0; round < 3; ++round)
        for (const Document& kind : kinds)
            documents.push_back({kind.file, kind.format, "mixed-" + kind.name + "-" + std::to_string(round)});
    expect_burst_prints(documents);
}
// Jobs that wait while the printer is paused print, once it resumes, oldest first (PAPPL
// on its own starts the newest): the printer's file holds them in the order sent.
TEST_F(Bursts, WaitingJobsPrintInTheOrderTheyCame) {
    const std::string stream = app->output_folder("narrow") + "/in-order.prn";
    write_file(stream, {});
    ::chmod(stream.c_str(), 0666);  // a file the server's user may write to (PAPPL adds none that is not there)
    ProgramResult added = app->run_command({"add", "-d", "inorder", "-m", "escp24_narrow", "-v", "file://" + stream});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    const std::string uri = app->printer_uri("inorder");
    ASSERT_EQ(printer_operation(uri, "Pause-Printer").status, 0);
    std::vector<Document> documents;
    Bytes expected;
    const std::vector<std::string> faxes = distinct_faxes(folder.path(), 6);
    for (std::size_t n = 0; n < faxes.size(); ++n) {
        documents.push_back({faxes[n], "application/x-velmora-fax", "in-order-" + std::to_string(n)});
        const Bytes alone = pixout_bytes(faxes[n], 1440, folder.path());
        expected.insert(expected.end(), alone.begin(), alone.end());
    }
    ProgramResult sent = run_program("ipptool", {"-t", uri, burst_test(folder.path(), documents)});
    ASSERT_EQ(sent.status, 0) << sent.out << app->log();
    ASSERT_EQ(printer_operation(uri, "Resume-Printer").status, 0);
    for (const Document& d : documents) EXPECT_EQ(ended_job_message(uri, d.name), "Job completed.") << d.name;
    EXPECT_TRUE(wait_for_output(stream) == expected) << app->log();
}

class StalledPrinters : public Bursts {
protected:
    // Adds the printer named name on a network printer that reads nothing until
    // stalled->take_again().
    void add_stalled_printer(const std::string& name) {
        stalled = std::make_unique<LoopbackPrinter>(AF_INET, LoopbackPrinter::Manner::Slow);
        ASSERT_TRUE(stalled->unavailable().empty()) << stalled->unavailable();
        ProgramResult added = app->run_command({"add", "-d", name, "-m", "escp24_narrow", "-v", stalled->uri()});
        ASSERT_EQ(added.status, 0) << added.out << added.err;
    }

    // Sends copies of the tall black page to the printer, as one job named job_name,
    // enough of them that the sockets cannot buffer them; the bytes of one copy.
    Bytes send_copies(const std::string& printer, const std::string& job_name, int& copies) {
        const std::string big = black_fax(folder.path());
        const Bytes one_copy = pixout_bytes(big, 1440, folder.path());
        EXPECT_GT(one_copy.size(), 1000000u);
        copies = static_cast<int>(16000000 / one_copy.size()) + 1;
        const std::string request = folder.path() + "/copies.test";
        std::ofstream(request) << "{\n OPERATION Print-Job\n GROUP operation-attributes-tag\n"
                                  " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                                  " ATTR uri printer-uri $uri\n ATTR name requesting-user-name $user\n"
                                  " ATTR name job-name " << job_name
                               << "\n ATTR mimeMediaType document-format application/x-velmora-fax\n"
                                  " GROUP job-attributes-tag\n ATTR integer copies " << copies << "\n FILE " << big
                               << "\n STATUS successful-ok\n}\n";
        ProgramResult sent = run_program("ipptool", {"-t", app->printer_uri(printer), request});
        EXPECT_EQ(sent.status, 0) << sent.out;
        return one_copy;
    }

    // The printer's printer-state-reasons once they do (or, after a minute, do not)
    // hold "offline" as wanted.
    std::string reasons_once(const std::string& printer, bool offline) {
        std::string reasons;
        for (int tries = 0; tries < 600; ++tries) {
            reasons = run_program("ipptool", {"-t", app->printer_uri(printer), PIXOUT_PRINTERAPP_TESTS "/printer-state.test"}).out;
            if ((reasons.find("offline") != std::string::npos) == offline) break;
            ::usleep(100 * 1000);
        }
        return reasons;
    }

    std::unique_ptr<LoopbackPrinter> stalled;
};

// While one printer's printer reads nothing, the other prints every job it is sent; the
// stalled job then ends whole once its printer reads again.
TEST_F(StalledPrinters, AStalledPrinterHoldsOnlyItsOwnJobs) {
    ASSERT_NO_FATAL_FAILURE(add_stalled_printer("stalled"));
    int copies = 0;
    const Bytes one_copy = send_copies("stalled", "stalled-job", copies);

    std::vector<Document> documents;
    for (int n = 0; n < 4; ++n)
        documents.push_back({std::string(PIXOUT_EXAMPLES) + "/normal.fax", "application/x-velmora-fax",
                             "beside-the-stall-" + std::to_string(n)});
    ProgramResult beside = run_program("ipptool", {"-t", app->printer_uri("narrow"), burst_test(folder.path(), documents)});
    ASSERT_EQ(beside.status, 0) << beside.out;
    for (const Document& d : documents) EXPECT_EQ(ended_job_message(app->printer_uri("narrow"), d.name), "Job completed.");
    EXPECT_NE(app->run_command({"jobs", "-d", "stalled"}).out.find("processing"), std::string::npos)
        << "the stalled job ended before its printer read it";

    stalled->take_again();
    EXPECT_EQ(ended_job_message(app->printer_uri("stalled"), "stalled-job"), "Job completed.") << app->log();
    Bytes expected;
    for (int n = 0; n < copies; ++n) expected.insert(expected.end(), one_copy.begin(), one_copy.end());
    EXPECT_TRUE(stalled->received() == expected);
}

// A printer that takes no data, or cannot be reached, says so in its state reasons
// within seconds, and says no more once it takes data again or is reached.
TEST_F(StalledPrinters, APrinterThatTakesNoDataOrCannotBeReachedShowsOffline) {
    ASSERT_NO_FATAL_FAILURE(add_stalled_printer("takes-nothing"));
    int copies = 0;
    send_copies("takes-nothing", "waits-for-the-printer", copies);
    EXPECT_NE(reasons_once("takes-nothing", true).find("offline"), std::string::npos) << app->log();
    stalled->take_again();
    EXPECT_EQ(ended_job_message(app->printer_uri("takes-nothing"), "waits-for-the-printer"), "Job completed.");
    EXPECT_EQ(reasons_once("takes-nothing", false).find("offline"), std::string::npos);

    RefusingPort refusing;
    const std::string uri = "socket://127.0.0.1:" + std::to_string(refusing.port());
    ProgramResult added = app->run_command({"add", "-d", "refuses", "-m", "escp24_narrow", "-v", uri});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    ProgramResult sent = run_program("ipptool", {"-t", "-f", std::string(PIXOUT_EXAMPLES) + "/normal.fax", "-d",
                                                 "filetype=application/x-velmora-fax", "-d", "jobname=to-nobody",
                                                 app->printer_uri("refuses"), PIXOUT_PRINTERAPP_TESTS "/print-only.test"});
    ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
    const std::string reasons = reasons_once("refuses", true);
    EXPECT_NE(reasons.find("offline"), std::string::npos) << reasons << app->log();
    EXPECT_EQ(app->run_command({"cancel", "-d", "refuses", "-a"}).status, 0);
}

// A job cancelled while its printer reads nothing stops once the band it is sending
// goes through: the printer gets whole bands, then the page fed out, and no more.
TEST_F(StalledPrinters, CancelStopsAfterTheBandAndFeedsThePageOut) {
    ASSERT_NO_FATAL_FAILURE(add_stalled_printer("cancelled"));
    int copies = 0;
    const Bytes one_copy = send_copies("cancelled", "cancelled-job", copies);
    bool printing = false;
    for (int tries = 0; tries < 300 && !printing; ++tries) {
        printing = app->run_command({"jobs", "-d", "cancelled"}).out.find("processing") != std::string::npos;
        if (!printing) ::usleep(100 * 1000);
    }
    ASSERT_TRUE(printing) << app->log();
    ProgramResult cancelled = app->run_command({"cancel", "-d", "cancelled", "-a"});
    ASSERT_EQ(cancelled.status, 0) << cancelled.out << cancelled.err;
    stalled->take_again();
    EXPECT_FALSE(ended_job_message(app->printer_uri("cancelled"), "cancelled-job").empty()) << app->log();

    const Bytes got = stalled->received();
    const std::string stream(got.begin(), got.end());
    ASSERT_GE(stream.size(), 6u);
    EXPECT_LT(stream.size(), one_copy.size() * copies / 2) << "the job went on after its cancel";
    EXPECT_EQ(stream.back(), '\f');
    std::string full;
    for (int n = 0; n < copies; ++n) full.append(one_copy.begin(), one_copy.end());
    const std::string before = stream.substr(0, stream.size() - 1);
    EXPECT_EQ(full.compare(0, before.size(), before), 0) << "the stream is not the full one up to the stop";
    EXPECT_EQ(before.compare(before.size() - 2, 2, "\r\n"), 0) << "the stop is not at a band's end";
    EXPECT_NO_THROW(read_escp_pages(got));
}

}  // namespace
