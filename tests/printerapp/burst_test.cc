// Bursts of jobs on one connection to a private printer application: twenty fax data
// files, then fax, PWG raster, PNG and JPEG mixed. The server stays up and every job
// completes with the output a job of its own gives.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "printerapp/private_printer_app.h"
#include "support/fax_files.h"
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

class Bursts : public SharedPrinterAppTest {
protected:
    // Sends the burst, then each document again alone (named NAME-alone), and expects
    // every job to complete with the same bytes as its lone twin.
    void expect_burst_prints(const std::vector<Document>& documents) {
        ProgramResult sent = run_program("ipptool", {"-t", app->printer_uri("narrow"), burst_test(folder.path(), documents)});
        EXPECT_EQ(sent.status, 0) << sent.out << app->log();
        for (const Document& d : documents) {
            SCOPED_TRACE(d.name);
            EXPECT_EQ(ended_job_message(app->printer_uri("narrow"), d.name), "Job completed.") << app->log();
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

}  // namespace
