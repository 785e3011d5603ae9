// The server's state across a crash, and its end: a private printer application killed
// (SIGKILL) while a job prints and others wait, then started again; and one ended by
// shutdown or SIGTERM while jobs are in flight.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "printerapp/private_printer_app.h"
#include "support/fax_files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

std::string text_of(const std::string& path) {
    Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

void submit(const PrivatePrinterApp& app, const std::string& printer, const std::string& file, const std::string& format,
            const std::string& job_name) {
    run_program("ipptool", {"-f", file, "-d", "filetype=" + format, "-d", "jobname=" + job_name, app.printer_uri(printer),
                            PIXOUT_PRINTERAPP_TESTS "/print-only.test"});
}

// Waits until the server's `jobs` list for the printer says what.
bool jobs_show(const PrivatePrinterApp& app, const std::string& printer, const std::string& what) {
    for (int tries = 0; tries < 300; ++tries) {
        if (app.run_command({"jobs", "-d", printer}).out.find(what) != std::string::npos) return true;
        ::usleep(100 * 1000);
    }
    return false;
}

// The value of key in the state file's line of the job named job_name, or "".
std::string job_value_in_state(const PrivatePrinterApp& app, const std::string& job_name, const std::string& key) {
    const std::string state = text_of(app.state_file());
    const std::size_t at = state.find(" name=\"" + job_name + "\"");
    if (at == std::string::npos) return "";
    const std::size_t start = state.rfind('\n', at) + 1;
    const std::string line = state.substr(start, state.find('\n', at) - start);
    const std::string quoted = " " + key + "=\"";
    const std::size_t value = line.find(quoted);
    if (value == std::string::npos) return "";
    return line.substr(value + quoted.size(), line.find('"', value + quoted.size()) - value - quoted.size());
}

// The spool file of the job named job_name in the state file, or "".
std::string document_in_state(const PrivatePrinterApp& app, const std::string& job_name) {
    return job_value_in_state(app, job_name, "filename");
}

// Waits until the state file names the job, and holds its document when with_document.
bool state_holds_job(const PrivatePrinterApp& app, const std::string& job_name, bool with_document) {
    for (int tries = 0; tries < 300; ++tries) {
        if (with_document ? !document_in_state(app, job_name).empty()
                          : text_of(app.state_file()).find(" name=\"" + job_name + "\"") != std::string::npos)
            return true;
        ::usleep(100 * 1000);
    }
    return false;
}

class ServerRestarts : public testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<PrivatePrinterApp>(PRINTER_APP_BINARY);
        if (app->cannot_run_here()) GTEST_SKIP() << app->unavailable();
        ASSERT_TRUE(app->unavailable().empty()) << app->unavailable();
    }
    std::unique_ptr<PrivatePrinterApp> app;
    TempFolder folder;
};

// Killed while a job prints (its device cannot be opened) and two wait: the state file is
// whole, with every printer; started again, the interrupted job ends aborted with a
// message, the waiting ones print at once, and the other printers print.
TEST_F(ServerRestarts, SurvivesAKillWhileAJobPrints) {
    const std::string blocked = app->output_folder("blocked");
    std::filesystem::create_directories(blocked);
    ::chmod(blocked.c_str(), 0777);
    ProgramResult added = app->run_command({"add", "-d", "blocked", "-m", "escp24_narrow", "-v", "file://" + blocked});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    ::chmod(blocked.c_str(), 0555);  // the server's user can no longer write there: the device does not open
    const std::string fax = std::string(PIXOUT_EXAMPLES) + "/fine.fax";
    for (const char* name : {"stuck-1", "stuck-2", "stuck-3"}) submit(*app, "blocked", fax, "application/x-velmora-fax", name);
    ASSERT_TRUE(jobs_show(*app, "blocked", "processing")) << app->log();
    ASSERT_TRUE(state_holds_job(*app, "stuck-3", true)) << text_of(app->state_file());

    app->kill_hard();
    const std::string state = text_of(app->state_file());
    EXPECT_EQ(count_of(state, "<Printer "), 3) << state;
    EXPECT_EQ(count_of(state, "</Printer>\n"), 3) << state;
    EXPECT_EQ(state.substr(state.size() - 11), "</Printer>\n") << state;
    EXPECT_NE(state.find("stuck-3"), std::string::npos) << state;

    ::chmod(blocked.c_str(), 0777);
    ASSERT_TRUE(app->restart()) << app->log();
    EXPECT_NE(ended_job_message(app->printer_uri("blocked"), "stuck-1").find("the server stopped while this job printed"),
              std::string::npos)
        << app->log();
    for (const char* name : {"stuck-2", "stuck-3"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ended_job_message(app->printer_uri("blocked"), name), "Job completed.") << app->log();
        EXPECT_FALSE(read_file(blocked + "/" + name + ".prn").empty());
    }
    EXPECT_LT(std::filesystem::last_write_time(blocked + "/stuck-2.prn"),
              std::filesystem::last_write_time(blocked + "/stuck-3.prn"));
    JobEnd wide = print_and_wait(app->printer_uri("wide"), fax, "application/x-velmora-fax", "after-restart");
    EXPECT_EQ(wide.state, 9) << wide.report;
}

// Jobs that cannot go on after a kill are listed after the restart among the ended
// jobs, aborted, each with a message, not lost from every list: one whose document had
// not come in (the part of it that had come is removed from the spool), and one held by
// its user whose spool file is gone. The printer's older jobs are still listed after them.
TEST_F(ServerRestarts, JobsThatCannotGoOnAfterAKillEndWithAMessage) {
    const std::string fax = std::string(PIXOUT_EXAMPLES) + "/normal.fax";
    const std::string uri = app->printer_uri("narrow");
    ASSERT_EQ(print_and_wait(uri, fax, "application/x-velmora-fax", "printed-before").state, 9);
    ProgramResult held = run_program("ipptool", {"-t", "-f", fax, "-d", "filetype=application/x-velmora-fax", "-d",
                                                 "jobname=held-document", uri, PIXOUT_PRINTERAPP_TESTS "/requests/print-held.test"});
    ASSERT_EQ(held.status, 0) << held.out;
    ASSERT_TRUE(state_holds_job(*app, "held-document", true)) << text_of(app->state_file());
    ProgramResult created = run_program("ipptool", {"-t", "-d", "owner=user", "-d", "jobname=no-document-yet", uri,
                                                    PIXOUT_PRINTERAPP_TESTS "/requests/create-job.test"});
    ASSERT_EQ(created.status, 0) << created.out;
    ASSERT_TRUE(state_holds_job(*app, "no-document-yet", false)) << text_of(app->state_file());
    app->kill_hard();
    const std::string state = text_of(app->state_file());
    const std::string held_document = document_in_state(*app, "held-document");
    ASSERT_EQ(::unlink(held_document.c_str()), 0);
    // Where PAPPL would have spooled the document that was coming in: the held job's
    // name with the other job's id.
    const std::size_t job_part = held_document.rfind('j');
    ASSERT_NE(job_part, std::string::npos) << held_document;
    char id[16];
    std::snprintf(id, sizeof id, "j%09d", std::atoi(job_value_in_state(*app, "no-document-yet", "id").c_str()));
    const std::string partial = held_document.substr(0, job_part) + id + "-no-document-yet.prn";
    write_file(partial, Bytes(4096, 0x5a));
    ASSERT_TRUE(app->restart()) << app->log();
    EXPECT_FALSE(std::filesystem::exists(partial)) << partial;
    EXPECT_EQ(ended_job_message(uri, "no-document-yet"),
              "the server stopped before this job's document was stored; send the document again")
        << state;
    EXPECT_EQ(ended_job_message(uri, "held-document"), "this job's document is no longer in the spool; send the document again")
        << state;
    EXPECT_EQ(ended_job_message(uri, "printed-before"), "Job completed.") << state;
}

// Shutdown and SIGTERM end the server with status 0, jobs in flight on both printers:
// the jobs waiting then print before it ends.
TEST_F(ServerRestarts, EndsWithStatusZeroWithJobsInFlight) {
    const std::string png = folder.path() + "/big.png";
    ASSERT_EQ(run_program("sh", {"-c", "pgmramp -tb 4000 4000 | pnmtopng > " + png}).status, 0);
    const std::string fax = std::string(PIXOUT_EXAMPLES) + "/fine.fax";
    for (bool by_sigterm : {false, true}) {
        SCOPED_TRACE(by_sigterm ? "SIGTERM" : "shutdown");
        if (by_sigterm) {
            ASSERT_TRUE(app->restart()) << app->log();
        }
        for (int n = 0; n < 4; ++n) {
            submit(*app, "narrow", png, "image/png", "picture-" + std::to_string(n));
            submit(*app, "wide", fax, "application/x-velmora-fax", "fax-" + std::to_string(n));
        }
        EXPECT_EQ(app->end_and_wait(by_sigterm), 0) << app->log();
    }
}

}  // namespace
