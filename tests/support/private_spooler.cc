/*
 * Runs a private cupsd out of a temporary folder and drives it with the ordinary CUPS command line
 * clients, pointed at its socket by client_environment(). The constructor checks for the programs
 * and the user lp, lays out the folders, writes the two configuration files, fills the ServerBin
 * folder, starts cupsd and polls until it answers. A missing program or user, or a failed start,
 * leaves its reason in unavailable_. Queue changes first wait for the queue's jobs, and the
 * destructor ends the process before the folder goes.
 */
#include "support/private_spooler.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/fax_files.h"
#include "support/run_program.h"

extern char** environ;

namespace {

// Tries a fixed list of folders and ignores PATH; the sbin ones are there because administration
// programs such as cupsd are commonly installed in them.
bool on_path(const std::string& program) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        if (::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace

namespace {

// ServerBin: links to every entry of the system's, but the filter folder is a folder of
// links to every system filter, and copies of the added filters.
void make_server_bin(const std::string& server_bin, const std::vector<std::string>& filters) {
    namespace fs = std::filesystem;
    // This makes server_bin itself as well, which the links below need.
    fs::create_directories(server_bin + "/filter");
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups")) {
        // The name filter is already taken by the real folder made above, so linking it would
        // throw; being a real folder, it can also take added files.
        if (entry.path().filename() == "filter") continue;
        fs::create_symlink(entry.path(), server_bin + "/" + entry.path().filename().string());
    }
    if (fs::is_directory("/usr/lib/cups/filter")) {
        for (const auto& entry : fs::directory_iterator("/usr/lib/cups/filter"))
            fs::create_symlink(entry.path(), server_bin + "/filter/" + entry.path().filename().string());
    }
    for (const std::string& filter : filters) {
        std::string copy = server_bin + "/filter/" + fs::path(filter).filename().string();
        fs::copy_file(filter, copy, fs::copy_options::overwrite_existing);
        ::chmod(copy.c_str(), 0755);  // as CUPS wants a filter: written by its owner only
    }
}

}  // namespace

// root_ is built from folder_ and socket_ from root_, so the members must stay declared in that
// order. A return before the spawn leaves pid_ at -1, and the destructor then has no process to
// stop.
PrivateSpooler::PrivateSpooler(const SpoolerAdditions& additions)
    : root_(folder_.path()), socket_(root_ + "/run/cups.sock") {
    for (const char* program : {"cupsd", "lpadmin", "lp", "lpstat", "setpriv"}) {
        if (!on_path(program)) {
            unavailable_ = std::string(program) + " is not installed (Debian's cups, cups-client and util-linux)";
            return;
        }
    }
    passwd* lp = ::getpwnam("lp");
    if (lp == nullptr) {
        unavailable_ = "there is no user lp for cupsd to run its back ends as";
        return;
    }
    // The back ends run as lp and open the spooled files themselves.
    ::chmod(root_.c_str(), 0755);
    // Asked only as root, because only root can put the question to the kernel as lp.
    if (::geteuid() == 0 && !user_can_reach(lp->pw_uid, lp->pw_gid, root_)) {
        unavailable_ = "the user lp, as whom cupsd runs its back ends, may not enter " + root_ + " (TMPDIR is " +
                       temp_base() + ")";
        return;
    }
    for (const char* sub : {"run", "serverroot", "log"}) ::mkdir((root_ + "/" + sub).c_str(), 0755);
    // These four are given to lp, the user that cups-files.conf names for cupsd's child processes;
    // the three above stay with the user running the test.
    for (const char* sub : {"spool", "tmp", "cache", "state"}) {
        std::string path = root_ + "/" + sub;
        ::mkdir(path.c_str(), 0755);
        // Without root the call fails and the folder stays with the test's own user, so the result
        // is not looked at.
        [[maybe_unused]] int given = ::chown(path.c_str(), lp->pw_uid, lp->pw_gid);  // root only
    }
    // The open locations and policy let lpadmin and lp work without a password, and the debug
    // level fills the log that log() returns. The stream is a temporary, so the file is complete
    // and closed when the statement ends, before cupsd reads it.
    std::ofstream(root_ + "/cupsd.conf") << "Listen " << socket_ << "\n"
                                         << "WebInterface No\nBrowsing No\nLogLevel debug\n"
                                         << "<Location />\n  Allow all\n</Location>\n"
                                         << "<Location /admin>\n  Allow all\n</Location>\n"
                                         << "<Policy default>\n  <Limit All>\n    Allow all\n  </Limit>\n</Policy>\n";
    make_server_bin(root_ + "/serverbin", additions.filters);
    for (const std::string& file : additions.mime_files) {
        std::filesystem::copy_file(file, root_ + "/serverroot/" + std::filesystem::path(file).filename().string());
    }
    // page_log() and log() read the files named here for PageLog and ErrorLog, so the paths must
    // agree with theirs.
    std::ofstream(root_ + "/cups-files.conf") << "ServerRoot " << root_ << "/serverroot\n"
                                              << "ServerBin " << root_ << "/serverbin\n"
                                              << "Printcap " << root_ << "/run/printcap\n"
                                              << "RequestRoot " << root_ << "/spool\n"
                                              << "CacheDir " << root_ << "/cache\n"
                                              << "StateDir " << root_ << "/state\n"
                                              << "TempDir " << root_ << "/tmp\n"
                                              << "ErrorLog " << root_ << "/log/error_log\n"
                                              << "AccessLog " << root_ << "/log/access_log\n"
                                              << "PageLog " << root_ << "/log/page_log\n"
                                              << "User lp\nGroup lp\n";
    std::string conf = root_ + "/cupsd.conf", files = root_ + "/cups-files.conf", log_path = root_ + "/log/cupsd.out";
    // cupsd dies with the test (SIGKILL, which also ends a cupsd a test had stopped), so a
    // test that crashes leaves no spooler behind.
    std::vector<std::string> args{"setpriv", "--pdeathsig", "KILL", "cupsd", "-f", "-c", conf, "-s", files};
    // The pointers lead into the strings of args, which must not change until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in order: standard output is opened first, then standard error joins it in
    // the same file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // setpriv replaces itself with cupsd, and -f keeps cupsd in the foreground, so pid_ is cupsd's
    // own process id for the signals and waits below.
    int failed = ::posix_spawnp(&pid_, "setpriv", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        pid_ = -1;
        unavailable_ = "cannot start cupsd";
        return;
    }
    // Up to 300 rounds of 50 ms; the time lpstat takes is not counted.
    for (int waited = 0; waited < 15000; waited += 50) {
        if (running()) return;
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // The process has been reaped and its id may be reused, so the destructor must not
            // signal it.
            pid_ = -1;
            unavailable_ = "cupsd stopped at once: " + log();
            return;
        }
        ::usleep(50 * 1000);
    }
    // pid_ stays set here, so a cupsd that runs but does not answer is still stopped by the
    // destructor.
    unavailable_ = "cupsd did not answer within 15 s: " + log();
}

// Members are destroyed after this body, so waiting here means cupsd has ended before folder_
// goes.
PrivateSpooler::~PrivateSpooler() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

// The socket file is a quick first test that saves starting lpstat; it can exist before cupsd
// answers, so lpstat has the last word.
bool PrivateSpooler::running() const {
    struct stat st {};
    if (::stat(socket_.c_str(), &st) != 0) return false;
    return run_program("lpstat", {"-r"}, client_environment()).out.find("is running") != std::string::npos;
}

bool PrivateSpooler::add_raw_queue(const std::string& name, const std::string& device_uri) {
    wait_until_no_job_is_pending(name);
    // The place of -E matters: after -p it enables the queue and lets it accept jobs, while before
    // it would ask for encryption.
    return run_program("lpadmin", {"-p", name, "-E", "-v", device_uri}, client_environment()).status == 0;
}

bool PrivateSpooler::add_ppd_queue(const std::string& name, const std::string& device_uri, const std::string& ppd,
                                   const std::vector<std::string>& options) {
    wait_until_no_job_is_pending(name);
    std::vector<std::string> args{"-p", name, "-E", "-v", device_uri, "-P", ppd};
    for (const std::string& option : options) {
        args.push_back("-o");
        args.push_back(option);
    }
    return run_program("lpadmin", args, client_environment()).status == 0;
}

std::string PrivateSpooler::page_log() const {
    Bytes text = read_file(root_ + "/log/page_log");
    return std::string(text.begin(), text.end());
}

// Puts what cupsd wrote to its standard streams first, as start-up complaints can land there, and
// the error log after it.
std::string PrivateSpooler::log() const {
    Bytes text = read_file(root_ + "/log/error_log");
    Bytes out = read_file(root_ + "/log/cupsd.out");
    return std::string(out.begin(), out.end()) + std::string(text.begin(), text.end());
}

void PrivateSpooler::pause() const { ::kill(pid_, SIGSTOP); }

void PrivateSpooler::resume() const { ::kill(pid_, SIGCONT); }

bool PrivateSpooler::wait_until_no_job_is_pending(const std::string& queue) const {
    std::vector<std::string> args{"-o"};
    // Without a name lpstat lists the jobs of all queues. A failure then proves nothing and is
    // tried again, whereas for a named queue a failure with no output counts as no job.
    if (!queue.empty()) args.push_back(queue);
    for (int waited = 0; waited < 20000; waited += 100) {
        ProgramResult jobs = run_program("lpstat", args, client_environment());
        // A queue not made yet has no job (lpstat then fails, saying nothing on stdout).
        if (jobs.out.empty() && (jobs.status == 0 || !queue.empty())) return true;
        ::usleep(100 * 1000);
    }
    return false;
}
