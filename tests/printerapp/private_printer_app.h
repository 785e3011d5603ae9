// A printer application of the test's own: pixout-printer-app's server with its state,
// spool, log and control socket in a temporary folder, listening on a loopback port
// (127.0.0.1 only) that its log shows it has taken itself, run as nobody when the test
// runs as root (a root server would share the system's state file and socket). The
// program and what it reads are copies in that folder, which nobody may enter wherever
// the build lies. Its two printers, narrow and wide, print into folders of the test
// (file:// devices: one file per job, named after the job). Stopped by the shutdown
// sub-command, then by its process id, when the object goes.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fax_files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

class PrivatePrinterApp {
public:
    // first_port, when not 0, is the first port tried (for a test of the choice); the
    // others are drawn at random.
    explicit PrivatePrinterApp(const std::string& binary, int first_port = 0);
    ~PrivatePrinterApp();

    // Empty when the server runs with both printers; otherwise why not.
    const std::string& unavailable() const { return unavailable_; }
    // Whether that is because the tests cannot run here: a tool they need is not
    // installed, or a root test has no other user to run the server as. Then they are
    // skipped; a server that does not start or take its printers is a failure.
    bool cannot_run_here() const { return cannot_run_here_; }
    int port() const { return port_; }
    // ipp://127.0.0.1:PORT/ipp/print/NAME
    std::string printer_uri(const std::string& printer) const;
    // Where the printer's jobs land, and the file a job of that name becomes there.
    std::string output_folder(const std::string& printer) const { return root_ + "/out/" + printer; }
    std::string job_output(const std::string& printer, const std::string& job_name) const;
    // A sub-command (add, status, ...) as the server's user, with its environment.
    ProgramResult run_command(const std::vector<std::string>& args) const;
    // The server's log, for a failing test to show.
    std::string log() const;
    // Ends the server as a crash does (SIGKILL), and starts it again on the same state,
    // spool and port: false when it does not listen again.
    void kill_hard();
    bool restart();
    // Ends the server with SIGTERM, or with the shutdown sub-command: its exit status
    // (128 + signal), -2 when it had not ended after 20 seconds (it is killed then).
    int end_and_wait(bool by_sigterm);
    std::string state_file() const;

private:
    // The server's and its sub-commands' environment: its own HOME and TMPDIR, and the
    // sanitizer build's leak report left to our code (tests/printerapp/pappl.supp).
    std::map<std::string, std::string> environment() const;
    // Starts the server on port_; whether it took the port, found it taken, or did not
    // start at all.
    enum class Start { Listening, PortTaken, Failed };
    Start start_server();
    Start wait_until_started();
    void end_server_at_once();
    void stop();

    TempFolder folder_;
    std::string root_;
    bool as_nobody_ = false;
    std::string program_;       // the copy that runs
    std::string suppressions_;  // the sanitizer build's leak suppressions, copied
    int port_ = 0;
    pid_t pid_ = -1;
    std::string unavailable_;
    bool cannot_run_here_ = false;
};

// The job's end as a print-and-wait request saw it.
struct JobEnd {
    int state = 0;            // job-state: 9 completed, 8 aborted, 7 canceled
    std::string message;      // job-state-message
    int impressions = -1;     // job-impressions-completed, -1 when not shown
    std::string report;       // ipptool's whole output
};

// Prints file as format (document-format), named job_name, at print-darkness, on the
// printer at uri with ipptool, and waits until the job ends.
JobEnd print_and_wait(const std::string& uri, const std::string& file, const std::string& format,
                      const std::string& job_name, int print_darkness = 0);

// The job-state-message of the printer's ended job of that name, once it has ended ("" if
// it does not end).
std::string ended_job_message(const std::string& uri, const std::string& job_name);

// Whether a job of that name has ended completed, once one has (false if none does). For
// raster that PAPPL turned away while the printer was busy and that was sent again:
// PAPPL ends each job it turned away aborted, under the same name.
bool ended_completed(const std::string& uri, const std::string& job_name);

// How often text holds word.
int count_of(const std::string& text, const std::string& word);
// The bytes `pixout FILE DOTS` sends to a printer (its stream kept in folder).
Bytes pixout_bytes(const std::string& fax, int dots, const std::string& folder);
// The printer stream a job leaves in path, once the file is there and has stopped
// growing (CUPS may say a job is done before the printer has written all of it).
Bytes wait_for_output(const std::string& path);

// A suite of tests that share one private server, started before its first test and
// stopped after its last; a test is skipped where the server cannot run.
class SharedPrinterAppTest : public testing::Test {
protected:
    static void SetUpTestSuite() { app = std::make_unique<PrivatePrinterApp>(PRINTER_APP_BINARY); }
    static void TearDownTestSuite() { app.reset(); }
    void SetUp() override {
        if (app->cannot_run_here()) GTEST_SKIP() << app->unavailable();
        ASSERT_TRUE(app->unavailable().empty()) << app->unavailable();
    }
    static inline std::unique_ptr<PrivatePrinterApp> app;
};
