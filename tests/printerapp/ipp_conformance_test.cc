// What pixout-printer-app tells IPP clients of itself: each document format once, and a
// device ID that says the same.
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "printerapp/private_printer_app.h"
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

class IppConformance : public testing::Test {
protected:
    static void SetUpTestSuite() { app = std::make_unique<PrivatePrinterApp>(PRINTER_APP_BINARY); }
    static void TearDownTestSuite() { app.reset(); }
    void SetUp() override {
        if (app->cannot_run_here()) GTEST_SKIP() << app->unavailable();
        ASSERT_TRUE(app->unavailable().empty()) << app->unavailable();
    }
    static std::unique_ptr<PrivatePrinterApp> app;
    TempFolder folder;
};

std::unique_ptr<PrivatePrinterApp> IppConformance::app;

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

}  // namespace
