#include "printerapp/private_printer_app.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr uid_t kNobody = 65534;

// A loopback port nobody listens on now.
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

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

bool as_nobody() { return can_run_as_another_user(); }

// The folders the server writes, made its own.
void make_folders(const std::string& root) {
    namespace fs = std::filesystem;
    for (const char* sub : {"home/.config", "tmp", "spool", "out/narrow", "out/wide"}) fs::create_directories(root + "/" + sub);
    ::chmod(root.c_str(), 0755);
    if (!as_nobody()) return;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (::chown(entry.path().c_str(), kNobody, kNobody) != 0) return;
}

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

PrivatePrinterApp::PrivatePrinterApp(const std::string& binary) : root_(folder_.path()), binary_(binary) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) {
        unavailable_ = "ipptool is not installed (Debian's cups-ipp-utils)";
        tool_missing_ = true;
        return;
    }
    make_folders(root_);
    port_ = free_port();
    if (!start_server()) {
        unavailable_ = "the printer application did not start:\n" + log();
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

PrivatePrinterApp::~PrivatePrinterApp() { stop(); }

bool PrivatePrinterApp::start_server() {
    std::vector<std::string> args{"server", "-o", "server-port=" + std::to_string(port_), "-o",
                                  "listen-hostname=localhost", "-o", "spool-directory=" + root_ + "/spool", "-o",
                                  "log-file=" + root_ + "/home/server.log", "-o", "log-level=debug"};
    std::map<std::string, std::string> env = environment();
    pid_ = as_nobody() ? start_program("setpriv", as_another_user(binary_, args), env) : start_program(binary_, args, env);
    return pid_ > 0 && wait_until_listening();
}

void PrivatePrinterApp::kill_hard() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool PrivatePrinterApp::restart() {
    kill_hard();
    return start_server();
}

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
    return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/" + printer;
}

std::string PrivatePrinterApp::job_output(const std::string& printer, const std::string& job_name) const {
    return output_folder(printer) + "/" + job_name + ".prn";
}

std::map<std::string, std::string> PrivatePrinterApp::environment() const {
    return {{"HOME", root_ + "/home"},
            {"TMPDIR", root_ + "/tmp"},
            {"LSAN_OPTIONS", "suppressions=" PIXOUT_PRINTERAPP_TESTS "/pappl.supp"}};
}

ProgramResult PrivatePrinterApp::run_command(const std::vector<std::string>& args) const {
    std::map<std::string, std::string> env = environment();
    return as_nobody() ? run_program("setpriv", as_another_user(binary_, args), env) : run_program(binary_, args, env);
}

std::string PrivatePrinterApp::log() const {
    std::ifstream in(root_ + "/home/server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PrivatePrinterApp::wait_until_listening() const {
    for (int waited = 0; waited < 10000; waited += 50) {
        if (accepts_connections(port_)) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return false;
        ::usleep(50 * 1000);
    }
    return false;
}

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
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

JobEnd print_and_wait(const std::string& uri, const std::string& file, const std::string& format,
                      const std::string& job_name) {
    ProgramResult run = run_program("ipptool", {"-t", "-f", file, "-d", "filetype=" + format, "-d",
                                                "jobname=" + job_name, uri, PIXOUT_PRINTERAPP_TESTS "/print-and-wait.test"});
    JobEnd end;
    end.report = run.out + run.err;
    std::string state = display_value(end.report, "job-state");
    end.state = state.find("completed") != std::string::npos ? 9
                : state.find("aborted") != std::string::npos ? 8
                : state.find("canceled") != std::string::npos ? 7
                                                               : 0;
    end.message = display_value(end.report, "job-state-message");
    return end;
}

// The job-state-message of the ended job of that name, once there is one.
std::string ended_job_message(const std::string& uri, const std::string& job_name) {
    for (int tries = 0; tries < 600; ++tries) {
        ProgramResult got = run_program("ipptool", {"-t", uri, PIXOUT_PRINTERAPP_TESTS "/ended-jobs.test"});
        const std::string key = "job-name (nameWithoutLanguage) = " + job_name + "\n";
        std::size_t at = got.out.find(key);
        if (at != std::string::npos) {
            std::size_t message = got.out.find("job-state-message (textWithoutLanguage) = ", at);
            std::size_t end = got.out.find('\n', message);
            if (message != std::string::npos) return got.out.substr(message + 42, end - message - 42);
        }
        ::usleep(100 * 1000);
    }
    return "";
}
