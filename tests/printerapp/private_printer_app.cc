/*
 * Runs the printer application as a child process in a folder of its own and gives tests the means
 * to print to it and read back what came out. Construction prepares the folders, starts the server
 * on a port that only its own log can confirm, then adds a narrow and a wide printer through the
 * program's own sub-commands. The child's process ID is the shared state: it is positive while
 * there is a child to end and -1 once that child has been reaped, and the methods that end the
 * server check it first. The free functions below drive jobs through ipptool and work by searching
 * its printed report.
 */
#include "printerapp/private_printer_app.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kPortTries = 20;

// Makes one connection to the loopback port and closes it at once. stop() wants only the
// connection itself and ignores the answer.
bool accepts_connections(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A port to try: below the kernel's range for the local ends of outgoing connections
// (ip_local_port_range), so that only listeners compete for it. Another test may hold
// it: the server's log tells.
int candidate_port(std::mt19937& random) {
    // Stands when the file cannot be opened; otherwise the first of the file's two numbers
    // replaces it.
    int first_outgoing = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first_outgoing;
    // The max keeps the range valid where outgoing ports start low: 32768 gives 10000 to 32767,
    // while 1024 gives 10000 to 10999.
    std::uniform_int_distribution<int> pick(10000, std::max(first_outgoing, 11000) - 1);
    return pick(random);
}

// The folders the server writes, made its own, and the files it reads.
void make_folders(const std::string& root, bool as_nobody) {
    namespace fs = std::filesystem;
    for (const char* sub : {"bin", "home/.config", "tmp", "spool", "out/narrow", "out/wide"}) fs::create_directories(root + "/" + sub);
    ::chmod(root.c_str(), 0755);
    if (!as_nobody) return;
    // The iterator visits what is inside root but not root itself, which keeps its owner; mode
    // 0755 is what lets the other user pass through it.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (::chown(entry.path().c_str(), kNobody, kNobody) != 0) return;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The value ipptool printed for an attribute, or an empty string if the report has none. The space
// added to the name keeps "job-state" from matching "job-state-message". A later line replaces an
// earlier one, so a report that shows a job several times yields its last state: "job-state (enum)
// = completed" gives "completed".
std::string display_value(const std::string& report, const std::string& name) {
    std::istringstream lines(report);
    std::string line;
    std::string value;
    const std::string key = name + " ";
    while (std::getline(lines, line)) {
        std::size_t at = line.find(key);
        if (at == std::string::npos) continue;
        std::size_t equals = line.find(" = ", at);
        if (equals != std::string::npos) value = line.substr(equals + 3);
    }
    return value;
}

}  // namespace

// Failures are told through unavailable_, not thrown. cannot_run_here_ is set as well only when
// the machine lacks something the test needs, so that a caller can skip then and still fail when
// the server itself does not start.
PrivatePrinterApp::PrivatePrinterApp(const std::string& binary, int first_port) : root_(folder_.path()) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) {
        unavailable_ = "ipptool is not installed (Debian's cups-ipp-utils)";
        cannot_run_here_ = true;
        return;
    }
    as_nobody_ = ::geteuid() == 0;
    if (as_nobody_ && !can_run_as_another_user()) {
        unavailable_ = "a root test runs the server as another user: " + why_not_as_another_user();
        cannot_run_here_ = true;
        return;
    }
    make_folders(root_, as_nobody_);
    // Copied after make_folders(), which creates the bin folder it goes into.
    program_ = copy_for_another_user(binary, root_ + "/bin");
    suppressions_ = copy_for_another_user(PIXOUT_PRINTERAPP_TESTS "/pappl.supp", root_);
    std::mt19937 random(std::random_device{}());
    Start started = Start::PortTaken;
    // Only a taken port is worth another try; any other failure ends the loop. A given first_port
    // is tried once, then random ones follow. A server that is not listening may still be running,
    // so it is ended before the next start overwrites pid_.
    for (int tries = 0; tries < kPortTries && started == Start::PortTaken; ++tries) {
        port_ = tries == 0 && first_port != 0 ? first_port : candidate_port(random);
        started = start_server();
        if (started != Start::Listening) end_server_at_once();
    }
    if (started != Start::Listening) {
        unavailable_ = started == Start::PortTaken
                           ? "the printer application found every port it tried taken (" + std::to_string(kPortTries) +
                                 " tries)"
                           : "the printer application did not start:\n" + log();
        return;
    }
    for (const char* carriage : {"narrow", "wide"}) {
        ProgramResult added = run_command({"add", "-d", carriage, "-m", std::string("escp24_") + carriage, "-v",
                                           "file://" + output_folder(carriage)});
        if (added.status != 0) {
            unavailable_ = std::string("cannot add the printer ") + carriage + " (status " +
                           std::to_string(added.status) + "): " + added.out + added.err;
            return;
        }
    }
    // A printer's printer-up-time counts whole seconds from its start, and clients (CUPS
    // among them) take 0 for a printer that is not up: the printers get their first one.
    ::usleep(1100 * 1000);
}

// The server is ended before the members are destroyed, folder_ among them, so it does not outlive
// the folder it writes to.
PrivatePrinterApp::~PrivatePrinterApp() { stop(); }

// Ends the server with no chance to save or tidy up, as a crash would. The wait reaps it, so that
// its port is free when this returns.
void PrivatePrinterApp::kill_hard() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// Starts again on the same port and in the same folders, so the new server finds the state and
// spool the killed one left. No other port is tried, and a false result can leave a child running,
// which stop() ends later.
bool PrivatePrinterApp::restart() {
    kill_hard();
    return start_server() == Start::Listening;
}

// Returns the server's exit status, or 128 plus the signal that ended it (SIGABRT, 6, gives 134).
// -1 means that there was no server to end, and -2 that it was still running after about 20
// seconds and had to be killed.
int PrivatePrinterApp::end_and_wait(bool by_sigterm) {
    if (pid_ <= 0) return -1;
    if (by_sigterm) ::kill(pid_, SIGTERM); else run_command({"shutdown"});
    int status = 0;
    for (int waited = 0; waited < 20000; waited += 50) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        ::usleep(50 * 1000);
    }
    kill_hard();
    return -2;
}

std::string PrivatePrinterApp::state_file() const { return root_ + "/home/.config/pixout-printer-app.state"; }

std::string PrivatePrinterApp::printer_uri(const std::string& printer) const {
    return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/" + printer;
}

std::string PrivatePrinterApp::job_output(const std::string& printer, const std::string& job_name) const {
    return output_folder(printer) + "/" + job_name + ".prn";
}

std::map<std::string, std::string> PrivatePrinterApp::environment() const {
    return {{"HOME", root_ + "/home"},
            {"TMPDIR", root_ + "/tmp"},
            {"LSAN_OPTIONS", "suppressions=" + suppressions_}};
}

// Runs a sub-command as the same user and with the same HOME and TMPDIR as the server, so that
// both look in the same places.
ProgramResult PrivatePrinterApp::run_command(const std::vector<std::string>& args) const {
    std::map<std::string, std::string> env = environment();
    return as_nobody_ ? run_program("setpriv", as_another_user(program_, args), env) : run_program(program_, args, env);
}

// The log and, before it, the part PAPPL rotated out last (server.log.O).
std::string PrivatePrinterApp::log() const {
    std::stringstream text;
    for (const char* name : {"/home/server.log.O", "/home/server.log"}) {
        std::ifstream in(root_ + name);
        if (in) text << in.rdbuf();
    }
    return text.str();
}

PrivatePrinterApp::Start PrivatePrinterApp::start_server() {
    // wait_until_started() judges by what the log says, so lines left by an earlier server would
    // be taken for this one's.
    std::filesystem::remove(root_ + "/home/server.log");
    std::filesystem::remove(root_ + "/home/server.log.O");
    // 127.0.0.1 alone: for localhost PAPPL 1.3 listens on ::1 only when 127.0.0.1 is
    // taken, and clients of localhost may reach another server on either.
    std::vector<std::string> args{"server", "-o", "server-port=" + std::to_string(port_), "-o",
                                  "listen-hostname=127.0.0.1", "-o", "spool-directory=" + root_ + "/spool", "-o",
                                  "log-file=" + root_ + "/home/server.log", "-o", "log-level=debug",
                                  "-o", "file-device-folder=" + root_ + "/out"};
    std::map<std::string, std::string> env = environment();
    pid_ = as_nobody_ ? start_program("setpriv", as_another_user(program_, args), env) : start_program(program_, args, env);
    return pid_ > 0 ? wait_until_started() : Start::Failed;
}

// PAPPL logs each listener it makes before it starts the system, and a server that
// cannot bind its port logs that and ends; a server that logs neither has not started.
PrivatePrinterApp::Start PrivatePrinterApp::wait_until_started() {
    // The closing quote is part of the search: without it port 1234 would also match a line about
    // port 12345.
    const std::string listening = "Listening for connections on '127.0.0.1:" + std::to_string(port_) + "'";
    const std::string taken = "Unable to create listener socket for '127.0.0.1:" + std::to_string(port_) + "'";
    for (int waited = 0; waited < 60000; waited += 50) {
        std::string text = log();
        // By this line the listeners have been tried, so the log can settle the result. The server
        // can get this far without its listener, which is why the start of the system alone does
        // not count as Listening.
        if (contains(text, "Starting system.")) {
            return contains(text, listening) ? Start::Listening : contains(text, taken) ? Start::PortTaken : Start::Failed;
        }
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            // The log is read afresh, since the server may have written its last lines after text
            // was taken.
            return contains(log(), taken) ? Start::PortTaken : Start::Failed;
        }
        ::usleep(50 * 1000);
    }
    // After about a minute the child is still running and pid_ still names it; ending it is left
    // to the caller.
    return Start::Failed;
}

void PrivatePrinterApp::end_server_at_once() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// Asks for an orderly shutdown once, then polls for about ten seconds before killing the server.
// With no child it does nothing, so it can follow any of the other ways to end the server.
void PrivatePrinterApp::stop() {
    if (pid_ <= 0) return;
    run_command({"shutdown"});
    for (int waited = 0; waited < 10000; waited += 50) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        // PAPPL 1.3 sees the shutdown when its wait for clients next ends (up to half a
        // minute): a connection ends it now.
        accepts_connections(port_);
        ::usleep(50 * 1000);
    }
    end_server_at_once();
}

// Sends one file as a job and sums up ipptool's report of it. The whole report is kept in the
// result, so that a failed check can show it.
JobEnd print_and_wait(const std::string& uri, const std::string& file, const std::string& format,
                      const std::string& job_name, int print_darkness) {
    ProgramResult run = run_program("ipptool", {"-t", "-f", file, "-d", "filetype=" + format, "-d", "jobname=" + job_name,
                                                "-d", "darkness=" + std::to_string(print_darkness), uri,
                                                PIXOUT_PRINTERAPP_TESTS "/print-and-wait.test"});
    JobEnd end;
    end.report = run.out + run.err;
    std::string state = display_value(end.report, "job-state");
    // The numbers are IPP's own job-state values; 0 stands for a report with none of these three
    // end states.
    end.state = state.find("completed") != std::string::npos ? 9
                : state.find("aborted") != std::string::npos ? 8
                : state.find("canceled") != std::string::npos ? 7
                                                               : 0;
    end.message = display_value(end.report, "job-state-message");
    const std::string impressions = display_value(end.report, "job-impressions-completed");
    // -1 tells a count that was not reported from a job that printed 0 sheets.
    end.impressions = impressions.empty() ? -1 : std::atoi(impressions.c_str());
    return end;
}

// The job-state-message of the ended job of that name, once there is one.
std::string ended_job_message(const std::string& uri, const std::string& job_name) {
    for (int tries = 0; tries < 600; ++tries) {
        ProgramResult got = run_program("ipptool", {"-t", uri, PIXOUT_PRINTERAPP_TESTS "/ended-jobs.test"});
        // The newline ends the name, so "next-1" does not match "next-10".
        const std::string key = "job-name (nameWithoutLanguage) = " + job_name + "\n";
        std::size_t at = got.out.find(key);
        if (at != std::string::npos) {
            std::size_t message = got.out.find("job-state-message (textWithoutLanguage) = ", at);
            std::size_t end = got.out.find('\n', message);
            // 42 is the length of the label searched for above, so the text runs from just after "
            // = " to the end of the line. The search starts at the job's name, so the message must
            // come after the name in the report.
            if (message != std::string::npos) return got.out.substr(message + 42, end - message - 42);
        }
        ::usleep(100 * 1000);
    }
    return "";
}

// True once some ended job of that name has completed. Several jobs may share a name, so each
// match is looked at, and a job that ended otherwise does not stop the wait, which gives up after
// at least a minute.
bool ended_completed(const std::string& uri, const std::string& job_name) {
    const std::string key = "job-name (nameWithoutLanguage) = " + job_name + "\n";
    for (int tries = 0; tries < 600; ++tries) {
        ProgramResult got = run_program("ipptool", {"-t", uri, PIXOUT_PRINTERAPP_TESTS "/ended-jobs.test"});
        for (std::size_t at = got.out.find(key); at != std::string::npos; at = got.out.find(key, at + 1)) {
            std::size_t message = got.out.find("job-state-message (textWithoutLanguage) = ", at);
            // The 15 characters include the newline, so a longer message that merely begins this
            // way does not count.
            if (message != std::string::npos && got.out.compare(message + 42, 15, "Job completed.\n") == 0) return true;
        }
        ::usleep(100 * 1000);
    }
    return false;
}

// Counts matches that do not overlap: "aa" is found once in "aaa". The word must not be empty, or
// the search would never move on.
int count_of(const std::string& text, const std::string& word) {
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
    return n;
}

// The bytes `pixout FILE DOTS` sends to a printer.
Bytes pixout_bytes(const std::string& fax, int dots, const std::string& folder) {
    // The name depends on the width alone, so calls with the same folder and width share this file
    // and must not run at once.
    std::string out = folder + "/pixout-" + std::to_string(dots) + ".prn";
    run_program(PIXOUT_BINARY, {fax, std::to_string(dots)}, {{"PIXOUT_PRINTER", out}});
    return read_file(out);
}

// Waits until the file has stopped growing, then reads it. Five readings in a row, 100 ms apart,
// must repeat the size before them: after 800 and 1600, five more of 1600 end the wait. A missing
// or empty file never counts as steady, and after about 20 seconds whatever is there is read.
Bytes wait_for_output(const std::string& path) {
    std::error_code error;
    std::uintmax_t size = 0;
    for (int waited = 0, steady = 0; waited < 20000 && steady < 500; waited += 100) {
        std::uintmax_t now = std::filesystem::file_size(path, error);
        steady = !error && now == size && now > 0 ? steady + 100 : 0;
        size = error ? 0 : now;
        ::usleep(100 * 1000);
    }
    return read_file(path);
}
