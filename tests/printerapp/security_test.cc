// The printer application as its systemd unit runs it (packaging/pixout-printer-app.service:
// its user's groups, its environment and its server options, read from the unit), with the
// server as nobody and its folders in a temporary one, against an ordinary local user
// (daemon) and throwaway users with passwords: one in lpadmin, two not. Clients are CUPS's
// ipptool and curl, run as daemon.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "printerapp/device_policy.h"
#include "support/loopback_printer.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr const char* kRequests = PIXOUT_PRINTERAPP_TESTS "/requests/";
// Time enough for any one program here on a loaded machine, under the sanitizers: a
// program that waits for something that never comes fails the test instead of hanging it.
constexpr std::chrono::seconds kProgramLimit{120};

// run_program within kProgramLimit; a program killed at the limit says so in err.
ProgramResult bounded(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {}) {
    ProgramResult r = run_program_within(kProgramLimit, program, args, env);
    if (r.timed_out) r.err += "\n" + program + " was killed after " + std::to_string(kProgramLimit.count()) + " s\n";
    return r;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> all;
    for (std::string w; in >> w;) all.push_back(w);
    return all;
}

// What the unit gives its server: the command line, the environment and the groups.
struct UnitRun {
    std::vector<std::string> command;
    std::map<std::string, std::string> environment;
    std::vector<std::string> groups;
    bool no_new_privileges = false;
};

UnitRun read_unit(const std::string& path) {
    UnitRun run;
    std::istringstream lines(read_text(path));
    for (std::string line; std::getline(lines, line);) {
        std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "ExecStart") run.command = words(value);
        if (key == "SupplementaryGroups") run.groups = words(value);
        if (key == "NoNewPrivileges") run.no_new_privileges = value == "yes";
        if (key == "Environment")
            for (const std::string& pair : words(value))
                if (std::size_t at = pair.find('='); at != std::string::npos)
                    run.environment[pair.substr(0, at)] = pair.substr(at + 1);
    }
    return run;
}

// The unit's folders, moved under root.
std::string moved(std::string text, const std::string& root) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"/var/lib/pixout-printer-app", "/state"},
                                   {"/run/pixout-printer-app", "/run"}}) {
        for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), root + to);
    }
    return text;
}

bool tools_present(std::string& missing) {
    for (const char* tool : {"/usr/bin/ipptool", "/usr/bin/curl", "/usr/bin/setpriv", "/usr/sbin/runuser",
                             "/usr/sbin/useradd", "/usr/sbin/chpasswd", "/usr/sbin/userdel"})
        if (::access(tool, X_OK) != 0) missing = std::string(tool) + " is not installed";
    return missing.empty();
}

// A user that lives as long as the object, with a password, in the given groups.
class ThrowawayUser {
public:
    ThrowawayUser(const std::string& name, const std::string& groups) : name_(name), password_("Pw-" + name + "-7q") {
        std::vector<std::string> args{"-M", "-N", "-s", "/usr/sbin/nologin"};
        if (!groups.empty()) args.insert(args.end(), {"-G", groups});
        args.push_back(name_);
        made_ = bounded("useradd", args).status == 0;
        if (made_) {
            std::ofstream(password_file()) << name_ << ":" << password_ << "\n";
            made_ = run_program_reading(password_file(), "chpasswd", {}).status == 0;
        }
    }
    ~ThrowawayUser() {
        bounded("userdel", {name_});
        std::filesystem::remove(password_file());
    }
    bool made() const { return made_; }
    // user:password@, for a URI
    std::string credentials() const { return name_ + ":" + password_ + "@"; }
    const std::string& name() const { return name_; }

private:
    std::string password_file() const { return temp_base() + "/" + name_ + ".chpasswd"; }
    std::string name_;
    std::string password_;
    bool made_ = false;
};

class ServiceServer : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: the server runs as nobody, users are made for the test";
        std::string missing;
        if (!tools_present(missing)) GTEST_SKIP() << missing;
        root_ = folder_.path();
        const std::string tag = std::to_string(::getpid());
        admin_ = std::make_unique<ThrowawayUser>("pxsa" + tag, "lpadmin");
        owner_ = std::make_unique<ThrowawayUser>("pxso" + tag, "");
        other_ = std::make_unique<ThrowawayUser>("pxsu" + tag, "");
        ASSERT_TRUE(admin_->made() && owner_->made() && other_->made()) << "useradd/chpasswd failed";
        if (!can_run_as_another_user()) GTEST_SKIP() << why_not_as_another_user();
        make_folders();
        copy_what_others_read();
        ASSERT_TRUE(start_server()) << "the server did not start:\n" << log();
        ProgramResult added = as_server({"add", "-d", "sec", "-m", "escp24_narrow", "-v",
                                         "socket://127.0.0.1:" + std::to_string(refusing_.port())});
        ASSERT_EQ(added.status, 0) << added.out << added.err << log();
    }

    void TearDown() override { stop_server(); }

    void make_folders() {
        namespace fs = std::filesystem;
        ::chmod(root_.c_str(), 0755);
        for (const char* sub : {"state/.config", "state/spool", "run", "outside"}) fs::create_directories(root_ + "/" + sub);
        std::ofstream(root_ + "/outside/victim.txt") << "untouched\n";
        for (const auto& entry : fs::recursive_directory_iterator(root_))
            if (::chown(entry.path().c_str(), kNobody, kNobody) != 0) FAIL() << "chown " << entry.path();
        ::chmod((root_ + "/state").c_str(), 0700);
        ::chmod((root_ + "/run").c_str(), 0700);
    }

    // The program, the suppressions and what ipptool sends, from the test's own folder: the
    // build and the sources may lie where only their owner may go.
    void copy_what_others_read() {
        namespace fs = std::filesystem;
        for (const char* sub : {"bin", "requests"}) fs::create_directories(root_ + "/" + sub);
        program_ = copy_for_another_user(PRINTER_APP_BINARY, root_ + "/bin");
        suppressions_ = copy_for_another_user(PIXOUT_PRINTERAPP_TESTS "/pappl.supp", root_);
        for (const auto& entry : fs::directory_iterator(kRequests)) copy_for_another_user(entry.path().string(), root_ + "/requests");
        fax_ = copy_for_another_user(PIXOUT_EXAMPLES "/fine.fax", root_);
        print_and_wait_ = copy_for_another_user(PIXOUT_PRINTERAPP_TESTS "/print-and-wait.test", root_);
    }

    std::map<std::string, std::string> environment() const {
        std::map<std::string, std::string> env{{"LSAN_OPTIONS", "suppressions=" + suppressions_}};
        for (const auto& [name, value] : unit_.environment) env[name] = moved(value, root_);
        return env;
    }

    // setpriv's arguments for the unit's user: nobody with the unit's groups.
    std::vector<std::string> as_unit_user(const std::vector<std::string>& command) const {
        std::string gids;
        for (const std::string& name : unit_.groups)
            if (const ::group* g = ::getgrnam(name.c_str())) gids += (gids.empty() ? "" : ",") + std::to_string(g->gr_gid);
        std::vector<std::string> all{"--reuid=65534", "--regid=65534"};
        all.push_back(gids.empty() ? "--clear-groups" : "--groups=" + gids);
        if (unit_.no_new_privileges) all.push_back("--no-new-privs");
        all.insert(all.end(), command.begin(), command.end());
        return all;
    }

    // A sub-command as the server's user. Only while the server answers on the socket the
    // sub-command looks for: else the sub-command would start a server of its own, leave
    // it running and wait on it.
    ProgramResult as_server(const std::vector<std::string>& args) {
        if (!answering(subcommand_socket())) {
            ProgramResult gone;
            gone.err = "the server does not answer on " + subcommand_socket() + ":\n" + log();
            return gone;
        }
        std::vector<std::string> command{program_};
        command.insert(command.end(), args.begin(), args.end());
        return bounded("setpriv", as_unit_user(command), environment());
    }

    // Where a sub-command run as the server's user looks for the server (PAPPL's mainloop:
    // $TMPDIR/NAMEUID.sock). The server listens there only after its log says it listens on
    // its port.
    std::string subcommand_socket() const {
        const auto env = environment();
        const auto tmpdir = env.find("TMPDIR");
        return (tmpdir != env.end() ? tmpdir->second : "/tmp") + "/pixout-printer-app" + std::to_string(kNobody) + ".sock";
    }

    // The unit's control socket, moved.
    std::string control_socket() const {
        for (const std::string& arg : unit_.command)
            if (arg.rfind("control-socket=", 0) == 0) return moved(arg.substr(15), root_);
        return "";
    }

    // Whether the server is still running and answers HTTP on the socket at path, waiting
    // while the server starts (a socket left by a server tried before refuses).
    bool answering(const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (pid_ <= 0 || ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            struct stat st{};
            if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
                bounded("curl", {"-s", "-o", "/dev/null", "-m", "30", "--unix-socket", path, "http://localhost/"})
                        .status == 0)
                return true;
            ::usleep(50 * 1000);
        }
        return false;
    }

    // The unit's command with this test's port and its log in a file: tried on a few
    // ports of this process's own, as another test may hold one.
    bool start_server() {
        unit_ = read_unit(PIXOUT_SOURCE_DIR "/packaging/pixout-printer-app.service");
        if (unit_.command.empty()) return false;
        for (int attempt = 0; attempt < 8; ++attempt) {
            port_ = 20000 + static_cast<int>(::getpid() % 2000) * 8 + attempt;
            std::vector<std::string> command{program_};
            for (std::size_t i = 1; i < unit_.command.size(); ++i) {
                std::string arg = moved(unit_.command[i], root_);
                if (arg.rfind("server-port=", 0) == 0) arg = "server-port=" + std::to_string(port_);
                if (arg == "log-file=-") arg = "log-file=" + root_ + "/state/server.log";
                command.push_back(arg);
            }
            pid_ = start_program("setpriv", as_unit_user(command), environment());
            if (pid_ > 0 && listening()) return answering(subcommand_socket()) && (control_socket().empty() || answering(control_socket()));
            stop_server();
        }
        return false;
    }

    bool listening() {
        const std::string said = "Listening for connections on 'localhost:" + std::to_string(port_) + "'";
        for (int waited = 0; waited < 10000; waited += 50) {
            if (log().find(said) != std::string::npos) return true;
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            ::usleep(50 * 1000);
        }
        return false;
    }

    void stop_server() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int waited = 0; waited < 10000; waited += 50) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            // PAPPL sees the signal when its wait for clients ends: a request ends it now.
            bounded("curl", {"-s", "-o", "/dev/null", "-m", "1", base_url() + "/"});
            ::usleep(50 * 1000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string log() const { return read_text(root_ + "/state/server.log"); }
    std::string base_url() const { return "http://localhost:" + std::to_string(port_); }
    std::string system_uri(const std::string& credentials = "") const {
        return "ipp://" + credentials + "localhost:" + std::to_string(port_) + "/ipp/system";
    }
    std::string printer_uri(const std::string& name, const std::string& credentials = "") const {
        return "ipp://" + credentials + "localhost:" + std::to_string(port_) + "/ipp/print/" + name;
    }

    // ipptool run by daemon: one request file with its variables; requesting-user-name
    // is daemon unless owner is given.
    ProgramResult ipp(const std::string& uri, const std::string& request,
                             std::map<std::string, std::string> vars = {}) const {
        vars.emplace("owner", "daemon");
        std::vector<std::string> args{"-u", "daemon", "--", "ipptool", "-T", "20", "-tv"};
        for (const auto& [name, value] : vars) args.insert(args.end(), {"-d", name + "=" + value});
        args.insert(args.end(), {uri, root_ + "/requests/" + request});
        return bounded("runuser", args);
    }

    // curl run by daemon: the page's HTTP status, its text in body.
    int web_page(const std::string& path, const std::string& user_password = "", std::string* body = nullptr) const {
        std::vector<std::string> args{"-u", "daemon", "--", "curl", "-s", "-m", "20", "-w", "%{http_code}", "-o", "-"};
        if (!user_password.empty()) args.insert(args.end(), {"--basic", "-u", user_password});
        args.push_back(base_url() + path);
        ProgramResult r = bounded("runuser", args);
        if (r.out.size() < 3) return 0;
        if (body != nullptr) *body = r.out.substr(0, r.out.size() - 3);
        return std::atoi(r.out.substr(r.out.size() - 3).c_str());
    }

    static std::string pair_of(const ThrowawayUser& user) {
        std::string c = user.credentials();
        return c.substr(0, c.size() - 1);
    }

    // The printer's attributes as daemon sees them (printer-state, printer-location).
    std::string printer_attributes(const std::string& name) const { return ipp(printer_uri(name), "get-printer.test").out; }

    // The printer's id among the system's printers (PAPPL 1.3 says 0 in printer-id of
    // the printer itself); empty when there is no such printer.
    std::string printer_id(const std::string& name) const {
        const std::string listed = ipp(system_uri(), "system-printers.test").out;
        std::size_t at = listed.find(" printer-name=" + name + " ");
        if (at == std::string::npos) return "";
        std::size_t id = listed.rfind("printer-id=", at);
        return id == std::string::npos ? "" : listed.substr(id + 11, listed.find(' ', id) - id - 11);
    }

    static std::string displayed(const std::string& report, const std::string& name) {
        std::size_t at = report.find(name + " (");
        if (at == std::string::npos) return "";
        std::size_t equals = report.find(" = ", at);
        std::size_t end = report.find('\n', equals);
        return report.substr(equals + 3, end - equals - 3);
    }

    std::string job_created_by(const std::string& owner, const std::string& job_name) const {
        return displayed(ipp(printer_uri("sec"), "create-job.test", {{"owner", owner}, {"jobname", job_name}}).out,
                         "job-id");
    }

    TempFolder folder_;
    std::string root_;
    UnitRun unit_;
    int port_ = 0;
    RefusingPort refusing_;
    std::string program_, suppressions_, fax_, print_and_wait_;
    pid_t pid_ = -1;
    std::unique_ptr<ThrowawayUser> admin_, owner_, other_;
};

bool refused(const ProgramResult& r) {
    return r.status != 0 && (r.out.find("client-error-not-authenticated") != std::string::npos ||
                             r.out.find("client-error-forbidden") != std::string::npos);
}

TEST_F(ServiceServer, AnOrdinaryUserCannotAdministerPrintersOrTheSystem) {
    const std::string before = printer_attributes("sec");
    const std::string id = printer_id("sec");
    ASSERT_NE(id, "") << before;
    // daemon as itself, and a user who proves who they are but is not in lpadmin.
    for (const std::string& who : {std::string(), other_->credentials()}) {
        SCOPED_TRACE(who.empty() ? "daemon" : who);
        EXPECT_TRUE(refused(ipp(system_uri(who), "create-printer.test",
                                {{"name", "taken"}, {"driver", "escp24_narrow"}, {"device", "socket://127.0.0.1:9"}})));
        EXPECT_TRUE(refused(ipp(system_uri(who), "delete-printer.test", {{"id", id}})));
        EXPECT_TRUE(refused(ipp(printer_uri("sec", who), "set-printer.test", {{"location", "taken-over"}})));
        EXPECT_TRUE(refused(ipp(system_uri(who), "set-system.test", {{"location", "taken-over"}})));
        for (const char* op : {"Pause-Printer", "Resume-Printer", "Cancel-Jobs"})
            EXPECT_TRUE(refused(ipp(printer_uri("sec", who), "printer-operation.test", {{"op", op}}))) << op;
    }
    // The web forms that add, delete and change printers and set the web password.
    for (const char* page : {"/addprinter", "/security", "/sec/delete", "/sec/config", "/sec/jobs"}) {
        EXPECT_EQ(web_page(page), 401) << page;
        EXPECT_EQ(web_page(page, pair_of(*other_)), 403) << page;
    }
    // Setting the web password by its form (the session check comes after authorization).
    ProgramResult posted = bounded("runuser", {"-u", "daemon", "--", "curl", "-s", "-m", "20", "-o", "/dev/null",
                                                   "-w", "%{http_code}", "-d", "old_password=&new_password=Take0ver&"
                                                   "new_password2=Take0ver", base_url() + "/security"});
    EXPECT_EQ(posted.out, "401");
    EXPECT_EQ(printer_attributes("sec"), before) << "the printer changed";
    EXPECT_EQ(printer_id("taken"), "") << "a printer was added";
    EXPECT_EQ(printer_id("sec"), id) << "the printer went";
    // Every client of the control socket may do anything: daemon cannot open it.
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/run")) {
        ProgramResult r = bounded("runuser", {"-u", "daemon", "--", "curl", "-s", "-m", "5", "--unix-socket",
                                                  entry.path().string(), "http://localhost/"});
        EXPECT_NE(r.status, 0) << entry.path() << " opened by daemon";
    }
}

TEST_F(ServiceServer, AnAdministratorWhoAuthenticatesMayDoAllOfIt) {
    const std::string admin = admin_->credentials();
    ProgramResult created = ipp(system_uri(admin), "create-printer.test",
                                {{"name", "extra"}, {"driver", "escp24_wide"}, {"device", "socket://127.0.0.1:9"}});
    EXPECT_EQ(created.status, 0) << created.out;
    ProgramResult located = ipp(printer_uri("extra", admin), "set-printer.test", {{"location", "back-office"}});
    EXPECT_EQ(located.status, 0) << located.out;
    EXPECT_EQ(ipp(printer_uri("extra", admin), "printer-operation.test", {{"op", "Pause-Printer"}}).status, 0);
    EXPECT_EQ(displayed(printer_attributes("extra"), "printer-state"), "stopped");
    EXPECT_EQ(ipp(printer_uri("extra", admin), "printer-operation.test", {{"op", "Resume-Printer"}}).status, 0);
    EXPECT_EQ(displayed(printer_attributes("extra"), "printer-state"), "idle");
    EXPECT_EQ(ipp(printer_uri("extra", admin), "printer-operation.test", {{"op", "Cancel-Jobs"}}).status, 0);
    EXPECT_EQ(ipp(system_uri(admin), "set-system.test", {{"location", "second-floor"}}).status, 0);
    const std::string id = printer_id("extra");
    ASSERT_NE(id, "");
    ProgramResult deleted = ipp(system_uri(admin), "delete-printer.test", {{"id", id}});
    EXPECT_EQ(deleted.status, 0) << deleted.out;
    EXPECT_EQ(printer_id("extra"), "") << "still there";
    // (Not /addprinter: PAPPL 1.3 lists DNS-SD printers there, which needs avahi-daemon.)
    for (const char* page : {"/security", "/sec/config", "/sec/jobs"})
        EXPECT_EQ(web_page(page, pair_of(*admin_)), 200) << page;
}

TEST_F(ServiceServer, JobsAreTheirOwnersToCancelAndToName) {
    const std::string secret = "payroll-" + std::to_string(::getpid());
    const std::string first = job_created_by(owner_->name(), secret);
    const std::string second = job_created_by(owner_->name(), secret);
    ASSERT_NE(first, "");
    ASSERT_NE(second, "");
    // Nobody sees the name or the owner: daemon, another user, and the web page.
    ProgramResult listed = ipp(printer_uri("sec"), "get-jobs.test", {{"job", first}});
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_NE(listed.out.find("job-id (integer) = " + first), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find(secret), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find(owner_->name()), std::string::npos) << listed.out;
    std::string page;
    EXPECT_EQ(web_page("/sec", "", &page), 200);
    EXPECT_NE(page.find("<td>" + first + "</td>"), std::string::npos) << page;
    EXPECT_NE(page.find("</html>"), std::string::npos) << page;
    EXPECT_EQ(page.find(secret), std::string::npos);
    EXPECT_EQ(page.find(owner_->name()), std::string::npos);
    // The administrator's jobs page names them.
    EXPECT_EQ(web_page("/sec/jobs", pair_of(*admin_), &page), 200);
    EXPECT_NE(page.find(secret), std::string::npos);
    // Only the owner or an administrator cancels.
    EXPECT_TRUE(refused(ipp(printer_uri("sec"), "cancel-job.test", {{"job", first}, {"owner", owner_->name()}})));
    EXPECT_TRUE(refused(ipp(printer_uri("sec", other_->credentials()), "cancel-job.test", {{"job", first}})));
    // PAPPL 1.3 cancels every job for Cancel-My-Jobs: an administrator's.
    EXPECT_TRUE(refused(ipp(printer_uri("sec", other_->credentials()), "printer-operation.test",
                            {{"op", "Cancel-My-Jobs"}, {"owner", owner_->name()}})));
    EXPECT_EQ(ipp(printer_uri("sec", owner_->credentials()), "cancel-job.test", {{"job", first}}).status, 0);
    EXPECT_EQ(ipp(printer_uri("sec", admin_->credentials()), "cancel-job.test", {{"job", second}}).status, 0);
}

TEST_F(ServiceServer, NoRequestMakesTheServerWriteOutsideItsFolders) {
    const std::string outside = root_ + "/outside";
    // Even an administrator: file:// devices are not offered, nor options naming a file type.
    for (const std::string& device : {"file://" + outside + "/victim.txt", "file://" + outside + "?ext=sh",
                                      "file://" + outside, "file://" + root_ + "/state/spool",
                                      std::string("socket://127.0.0.1:9?ext=sh")}) {
        ProgramResult r = ipp(system_uri(admin_->credentials()), "create-printer.test",
                              {{"name", "sink"}, {"driver", "escp24_narrow"}, {"device", device}});
        EXPECT_NE(r.status, 0) << device << ": " << r.out;
        EXPECT_EQ(r.out.find("client-error-not-authenticated"), std::string::npos) << r.out;
    }
    ProgramResult through_socket = as_server({"add", "-d", "sink", "-m", "escp24_narrow", "-v", "file://" + outside});
    EXPECT_NE(through_socket.status, 0) << "the control socket added a file:// printer";
    EXPECT_EQ(printer_id("sink"), "");
    EXPECT_EQ(read_text(outside + "/victim.txt"), "untouched\n");
    std::vector<std::string> in_outside;
    for (const auto& entry : std::filesystem::directory_iterator(outside)) in_outside.push_back(entry.path().filename());
    EXPECT_EQ(in_outside, std::vector<std::string>{"victim.txt"});
}

TEST_F(ServiceServer, AnOrdinaryUserPrintsFromIpptool) {
    LoopbackPrinter printer;
    ASSERT_EQ(printer.unavailable(), "");
    ProgramResult added = as_server({"add", "-d", "lq", "-m", "escp24_narrow", "-v", printer.uri()});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    ProgramResult printed = bounded(
        "runuser", {"-u", "daemon", "--", "ipptool", "-T", "60", "-t", "-f", fax_, "-d",
                    "filetype=application/x-velmora-fax", "-d", "jobname=letter", printer_uri("lq"),
                    print_and_wait_});
    EXPECT_EQ(printed.status, 0) << printed.out << log();
    EXPECT_NE(printed.out.find("completed"), std::string::npos) << printed.out;
    EXPECT_GT(printer.received().size(), 1000u);
}

// Anyone may print the test page from the printer's page, as anyone may print: the
// button's form, sent by daemon, prints it on the printer.
TEST_F(ServiceServer, AnOrdinaryUserPrintsTheTestPageFromThePrintersPage) {
    LoopbackPrinter printer;
    ASSERT_EQ(printer.unavailable(), "");
    ProgramResult added = as_server({"add", "-d", "testing", "-m", "escp24_narrow", "-v", printer.uri()});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    std::string page;
    ASSERT_EQ(web_page("/testing", "", &page), 200) << page << log();
    const std::string field = "name=\"session\" value=\"";
    const std::size_t at = page.find(field);
    ASSERT_NE(at, std::string::npos) << page;
    ASSERT_NE(page.find("Print Test Page"), std::string::npos) << page;
    const std::size_t start = at + field.size();
    const std::string session = page.substr(start, page.find('"', start) - start);
    ProgramResult posted = bounded("runuser", {"-u", "daemon", "--", "curl", "-s", "-m", "20", "--data",
                                               "session=" + session + "&action=print-test-page", base_url() + "/testing"});
    EXPECT_NE(posted.out.find("Test page printed."), std::string::npos) << posted.out << log();
    EXPECT_GT(printer.received().size(), 10000u) << log();
}

// The bound on every program above: a program that leaves a child holding its output open
// (as a sub-command leaves the server it starts) ends at the limit, the child with it.
TEST(BoundedProgram, AChildHoldingTheOutputEndsAtTheLimit) {
    ProgramResult r = run_program_within(std::chrono::seconds(2), "sh", {"-c", "sleep 600 & echo $!"});
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.status, 128 + SIGKILL) << "a program that left its output held ended well";
    const pid_t child = std::atoi(r.out.c_str());
    ASSERT_GT(child, 0) << r.out;
    bool gone = false;
    for (int waited = 0; waited < 10000 && !gone; waited += 50) {
        const std::string stat = read_text("/proc/" + std::to_string(child) + "/stat");
        gone = stat.empty() || stat.find(") Z ") != std::string::npos;  // a zombie is gone too
        if (!gone) ::usleep(50 * 1000);
    }
    EXPECT_TRUE(gone) << "the child outlived the limit";
    EXPECT_FALSE(run_program_within(std::chrono::seconds(60), "true", {}).timed_out);
}

// Which device URIs a printer may have, with file:// devices in one folder or none.
TEST(DevicePolicy, FileDevicesOnlyInTheirFolderAndNoDeviceChoosesAFileType) {
    TempFolder folder;
    const std::string dir = folder.path() + "/out";
    std::filesystem::create_directories(dir + "/sub");
    std::filesystem::create_directory_symlink("/etc", dir + "/etc");
    const DevicePolicy none, tests{dir};
    struct Case {
        const DevicePolicy& policy;
        std::string uri;
        bool taken;
    } cases[] = {
        {none, "file://" + dir, false},
        {none, "FILE://" + dir, false},
        {none, "file:///dev/null", false},
        {tests, "file://" + dir, true},
        {tests, "file://" + dir + "/sub", true},
        {tests, "file://" + dir + "/job.prn", true},
        {tests, "file://localhost" + dir + "/job.prn", true},
        {tests, "file://" + dir + "?ext=sh", false},
        {tests, "file://" + dir + "/sub/../../victim.txt", false},
        {tests, "file://" + dir + "/etc/profile", false},
        {tests, "file://" + dir + "x/job.prn", false},
        {tests, "file://otherhost" + dir, false},
        {tests, "file:///etc/profile", false},
        {none, "socket://192.168.1.20:9100", true},
        {none, "usb://EPSON/LQ-590?serial=123", true},
        {none, "usblp:/dev/usb/lp0", true},
        {none, "socket://192.168.1.20:9100?ext=sh", false},
        {none, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(device_uri_refusal(c.policy, c.uri.c_str()).empty(), c.taken) << c.uri;
}

}  // namespace
