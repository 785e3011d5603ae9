// pixout-printer-app against CUPS's own IPP conformance tests (ipptool's ipp-1.1, 2.0 and
// 2.1 test files) on both drivers, and what it tells clients of itself: each document
// format once, and a device ID that says the same.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "printerapp/private_printer_app.h"
#include "support/private_spooler.h"
#include "support/run_program.h"
#include "support/fax_files.h"
#include "support/temp_folder.h"

namespace {

// The comma-separated values of a line "NAME (TYPE) = V1,V2,..." of ipptool -v output,
// or of a device ID's "KEY:V1,V2;" field.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> values;
    std::istringstream in(list);
    for (std::string value; std::getline(in, value, ',');) values.push_back(value);
    return values;
}

std::string attribute_line(const std::string& report, const std::string& name) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        std::size_t at = line.find(name + " (");
        if (at == std::string::npos) continue;
        std::size_t equals = line.find(" = ", at);
        if (equals != std::string::npos) return line.substr(equals + 3);
    }
    return {};
}

std::vector<std::string> duplicates_in(const std::vector<std::string>& values) {
    std::set<std::string> seen;
    std::vector<std::string> twice;
    for (const std::string& v : values)
        if (!seen.insert(v).second) twice.push_back(v);
    return twice;
}

class IppConformance : public SharedPrinterAppTest {
protected:
    TempFolder folder;
};


// The expectations ipptool reports unmet ("EXPECTED: ..." lines), in order.
std::vector<std::string> unmet_expectations(const std::string& report) {
    std::vector<std::string> unmet;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        std::size_t at = line.find("EXPECTED: ");
        if (at != std::string::npos) unmet.push_back(line.substr(at + 10));
    }
    return unmet;
}

// CUPS's IPP/1.1, 2.0 and 2.1 test files on both drivers: every test passes or is
// skipped, but for the three operations IPP/2.1 asks for that PAPPL 1.3 neither has
// nor lets an application list (Restart-Job, Purge-Jobs, Set-Job-Attributes).
TEST_F(IppConformance, PassesCupsIppVersionTests) {
    std::string jpeg = folder.path() + "/ramp.jpg";
    ASSERT_EQ(run_program("sh", {"-c", "pgmramp -lr 300 200 | pnmtojpeg > " + jpeg}).status, 0);
    const std::vector<std::string> none;
    const std::vector<std::string> operations_pappl_lacks = {R"(operations-supported WITH-VALUE "0x000E")",
                                                             R"(operations-supported WITH-VALUE "0x0012")",
                                                             R"(operations-supported WITH-VALUE "0x0014")"};
    struct Case {
        const char* file;
        const char* version;
        const std::vector<std::string>& unmet;
    } cases[] = {{"ipp-1.1.test", "1.1", none}, {"ipp-2.0.test", "2.0", none}, {"ipp-2.1.test", "2.1", operations_pappl_lacks}};
    for (const Case& c : cases) {
        for (const char* printer : {"narrow", "wide"}) {
            SCOPED_TRACE(testing::Message() << c.file << " on " << printer);
            ProgramResult run = run_program("ipptool", {"-I", "-V", c.version, "-tf", jpeg, app->printer_uri(printer),
                                                        std::string("/usr/share/cups/ipptool/") + c.file});
            EXPECT_EQ(unmet_expectations(run.out), c.unmet) << run.out;
            EXPECT_EQ(count_of(run.out, "[FAIL]"), c.unmet.empty() ? 0 : 1) << run.out;
            EXPECT_GT(count_of(run.out, "[PASS]"), 25) << run.out << run.err;
        }
    }
}

// The printer attributes the printer says may be set are taken and kept. (PAPPL 1.3.1
// also answers successful-ok for printer-location, printer-organization and
// orientation-requested-default, but keeps none of them: they are not listed.)
TEST_F(IppConformance, SettablePrinterAttributesAreKept) {
    // A printer of its own, so that the changed defaults reach no other test.
    // Its device is the wide printer's folder: nothing is printed on it.
    ProgramResult added = app->run_command({"add", "-d", "settable", "-m", "escp24_wide", "-v", "file://" + app->output_folder("wide")});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    ProgramResult run = run_program("ipptool", {"-t", app->printer_uri("settable"), PIXOUT_PRINTERAPP_TESTS "/set-printer-attributes.test"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

// Each document format is listed once, and the device ID's command set is the same list
// of languages, each once.
TEST_F(IppConformance, DocumentFormatsAndDeviceIdListEachFormatOnce) {
    for (const char* printer : {"narrow", "wide"}) {
        SCOPED_TRACE(printer);
        ProgramResult run = run_program("ipptool", {"-tv", app->printer_uri(printer), "get-printer-attributes.test"});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        std::vector<std::string> formats = split(attribute_line(run.out, "document-format-supported"));
        EXPECT_GE(formats.size(), 4u) << run.out;
        EXPECT_TRUE(duplicates_in(formats).empty()) << attribute_line(run.out, "document-format-supported");
        const std::string id = attribute_line(run.out, "printer-device-id");
        std::size_t cmd = id.find("CMD:");
        ASSERT_NE(cmd, std::string::npos) << id;
        std::size_t end = id.find(';', cmd);
        std::vector<std::string> commands = split(id.substr(cmd + 4, end - cmd - 4));
        EXPECT_TRUE(duplicates_in(commands).empty()) << id;
    }
}

// Data of none of those formats, sent as application/octet-stream, is not sent to the
// printer: its job ends with a message that says so.
TEST_F(IppConformance, DataOfNoKnownFormatIsRefusedWithAMessage) {
    std::string text = folder.path() + "/letter.txt";
    const std::string letter = "Dear reader, this is a letter.\n";
    write_file(text, Bytes(letter.begin(), letter.end()));
    JobEnd end = print_and_wait(app->printer_uri("narrow"), text, "application/octet-stream", "unknown");
    EXPECT_EQ(end.state, 8) << end.report;
    EXPECT_NE(end.message.find("no format this printer prints"), std::string::npos) << end.message;
}

// A fax data file sent raw (lp -o raw) through a driverless queue (lpadmin -m everywhere)
// of a private cupsd that knows the fax type gives the printer exactly pixout's bytes at
// its carriage: the printer tells the fax data apart by its content. (Sent without -o
// raw, CUPS 2.4 takes it through PDF and raster, as for any everywhere queue.)
TEST_F(IppConformance, FaxSentRawOnADriverlessQueuePrintsAsPixoutPrintsIt) {
    PrivateSpooler spooler{SpoolerAdditions{{VELMORATOPDF_BINARY},
                                            {PIXOUT_SOURCE_DIR "/cups/pixout.types", PIXOUT_SOURCE_DIR "/cups/pixout.convs"}}};
    if (!spooler.unavailable().empty()) GTEST_SKIP() << spooler.unavailable();
    for (auto [printer, dots] : {std::pair{"narrow", 1440}, std::pair{"wide", 2432}}) {
        SCOPED_TRACE(printer);
        const std::string queue = std::string("fax-") + printer;
        ProgramResult added = run_program("lpadmin", {"-p", queue, "-E", "-v", app->printer_uri(printer), "-m", "everywhere"},
                                          spooler.client_environment());
        ASSERT_EQ(added.status, 0) << added.out << added.err;
        const std::string ppd =
            std::filesystem::path(spooler.files_conf()).parent_path().string() + "/serverroot/ppd/" + queue + ".ppd";
        for (int tries = 0; tries < 100 && !std::filesystem::exists(ppd); ++tries) ::usleep(100 * 1000);
        ASSERT_TRUE(std::filesystem::exists(ppd)) << spooler.log();
        const std::string fax = std::string(PIXOUT_EXAMPLES) + "/fine.fax";
        const std::string job = std::string("driverless-fax-") + printer;
        ProgramResult sent = run_program("lp", {"-d", queue, "-o", "raw", "-t", job, fax}, spooler.client_environment());
        ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
        ASSERT_TRUE(spooler.wait_until_no_job_is_pending()) << spooler.log();
        Bytes printed = wait_for_output(app->job_output(printer, job));
        Bytes expected = pixout_bytes(fax, dots, folder.path());
        EXPECT_TRUE(printed == expected) << printed.size() << " bytes, pixout's " << expected.size() << "\n"
                                         << spooler.log() << app->log();
    }
}

}  // namespace
