/*
 * Starts programs with posix_spawn and collects their output, their exit status and, in most
 * forms, their peak memory. The entry points differ in how they wait: to the end, up to a limit,
 * with a callback as output arrives, with a signal after a given number of bytes, or not at all.
 * They prepare file actions and hand them to spawn_program, which adds arguments, folder and
 * environment and destroys the actions. Callers with a pipe close their own write end after the
 * spawn and read the output before reaping the child. The remaining functions prepare runs as
 * another user through setpriv.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/temp_folder.h"

extern char** environ;

namespace {

// Serves as both the user and the group id given to setpriv.
constexpr uid_t kNobody = 65534;

using Clock = std::chrono::steady_clock;

// Builds the child's environment from three sources: env wins over the sanitizer defaults, and
// both win over what the test inherited. The separate exit codes 97 and 98 let a test tell a
// sanitizer report from the program's own failure.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all{{"ASAN_OPTIONS", "exitcode=97:detect_leaks=1"},
                                           {"UBSAN_OPTIONS", "exitcode=98:print_stacktrace=1"}};
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        // An inherited PIXOUT_PRINTER is dropped, so a setting in the tester's shell does not
        // reach the program; one given in env still does. Keys set below are left out here, so
        // that no name appears twice.
        if (key != "PIXOUT_PRINTER" && all.count(key) == 0 && env.count(key) == 0) out.push_back(entry);
    }
    // Runs after the defaults are in place, so an ASAN_OPTIONS in env replaces the default whole
    // instead of adding to it.
    for (const auto& [key, value] : env) all[key] = value;
    for (const auto& [key, value] : all) out.push_back(key + "=" + value);
    return out;
}

// Makes the null-terminated array that posix_spawn takes. The pointers lead into strings, which
// must outlive the array and stay unchanged while it is used.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Reads from the descriptor's current position, so a file that was just written must be rewound
// first.
std::string read_all(int fd) {
    std::string out;
    char chunk[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(got));
    return out;
}

// Milliseconds left until deadline for poll: -1 (no end) for Clock::time_point::max().
int poll_timeout(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max()) return -1;
    // Rounding up turns 0.4 ms left into 1, where 0 would make the caller's loop spin until the
    // deadline. Long waits are cut to 60 s, which keeps the value within an int; the caller's loop
    // asks again.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60 * 1000));
}

// Appends what fd gives to out until its end: false when the deadline came first.
bool read_all_until(int fd, Clock::time_point deadline, std::string& out) {
    char chunk[65536];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        int n = ::poll(&ready, 1, poll_timeout(deadline));
        if (n < 0 && errno == EINTR) continue;
        // A poll that times out may only have reached the 60 s cut, so the clock decides whether
        // the deadline has come.
        if (n == 0 && Clock::now() >= deadline) return false;
        if (n <= 0) continue;
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        // A read error other than an interruption is taken as the end, like 0 bytes.
        if (got <= 0) return true;
        out.append(chunk, static_cast<std::size_t>(got));
    }
}

// Reaps pid: false when the deadline came first.
bool wait_until(pid_t pid, Clock::time_point deadline, int& status, rusage& usage) {
    if (deadline == Clock::time_point::max()) return ::wait4(pid, &status, 0, &usage) == pid;
    for (;;) {
        pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        // Any error but an interruption also ends the wait, since asking again could not bring a
        // status; status and usage then keep the caller's values.
        if (done == pid || (done < 0 && errno != EINTR)) return true;
        if (Clock::now() >= deadline) return false;
        ::usleep(10 * 1000);
    }
}

// Starts program with the file actions given, its arguments and environment as
// run_program's; the process id, or -1 when it could not be started.
pid_t spawn_program(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::string& dir,
                    posix_spawn_file_actions_t& actions, const posix_spawnattr_t* attributes = nullptr) {
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<std::string> env_strings = child_environment(env);
    std::vector<char*> argv = pointers_to(argv_strings);
    std::vector<char*> envp = pointers_to(env_strings);
    // File actions run in the order they were added, so this change of folder comes after the
    // redirections the caller prepared: a relative path among those is still taken from the test's
    // own folder.
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    // A name without a slash is looked up in PATH, as a shell would do; one with a slash is used
    // as a path.
    auto spawn = program.find('/') == std::string::npos ? ::posix_spawnp : ::posix_spawn;
    int failed = spawn(&pid, program.c_str(), &actions, attributes, argv.data(), envp.data());
    // Destroyed whether or not the start succeeded, so callers must neither reuse nor destroy
    // their actions after this call.
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// The common body of the captured runs. An empty input leaves the child with the test's own
// standard input, and a limit of zero means no deadline.
ProgramResult run(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& dir, StandardOutput console,
                  const std::string& input, std::chrono::milliseconds limit = {}) {
    const bool bounded = limit.count() > 0;
    const Clock::time_point deadline = bounded ? Clock::now() + limit : Clock::time_point::max();
    int out_pipe[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child, which gets only the copy
    // that adddup2 makes. A stray write end in another process would hold back the end of the
    // output.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Standard error goes to a file, so that neither stream can fill up and block.
    std::string err_path = temp_base() + "/pixout-stderr-XXXXXX";
    int err_fd = ::mkostemp(err_path.data(), O_CLOEXEC);
    if (err_fd < 0) throw std::runtime_error("mkstemp failed in " + temp_base());
    ::unlink(err_path.c_str());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (console == StandardOutput::Closed) {
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    }
    // With the read end closed before the start, even the program's first write to standard output
    // meets a broken pipe.
    if (console == StandardOutput::ReaderGone) {
        ::close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    // A relative input is in the child's working folder, as a shell's < would take it.
    const std::string input_path = input.empty() || input[0] == '/' || dir.empty() ? input : dir + "/" + input;
    if (!input.empty()) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input_path.c_str(), O_RDONLY, 0);
    // A bounded program leads a process group of its own, so that its children go with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (bounded) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group numbered by the child's own process id, which is what lets the
        // kill below address it as -pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = spawn_program(program, args, env, dir, actions, &attributes);
    posix_spawnattr_destroy(&attributes);
    ::close(out_pipe[1]);
    if (pid < 0) {
        if (out_pipe[0] >= 0) ::close(out_pipe[0]);
        ::close(err_fd);
        throw std::runtime_error("cannot start " + program);
    }
    ProgramResult result;
    bool in_time = true;
    if (out_pipe[0] >= 0) {
        // The output is drained before the child is reaped, because a child blocked on a full pipe
        // would never exit. The end comes only when the last write end is closed, including those
        // inherited by the program's own children.
        in_time = read_all_until(out_pipe[0], deadline, result.out);
        ::close(out_pipe[0]);
    }
    int status = 0;
    rusage usage{};
    // If the output did not end in time, wait_until is not called, so the child is not yet reaped
    // and its id still names the group to kill.
    if (!in_time || !wait_until(pid, deadline, status, usage)) {
        result.timed_out = true;
        ::kill(-pid, SIGKILL);
        ::wait4(pid, &status, 0, &usage);
    }
    result.max_rss_kib = usage.ru_maxrss;
    // Follows the shell's convention: an exit code stands as it is, and death by signal 11 gives
    // 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Killed at the limit, even when the program itself had ended: a child held its output.
    if (result.timed_out) result.status = 128 + SIGKILL;
    ::lseek(err_fd, 0, SEEK_SET);
    // The child wrote through a duplicate that shares this file offset, so without the seek the
    // read would begin behind its last write.
    result.err = read_all(err_fd);
    ::close(err_fd);
    return result;
}

}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, const std::string& dir,
                          StandardOutput console) {
    return run(program, args, env, dir, console, "");
}

ProgramResult run_program_within(std::chrono::milliseconds limit, const std::string& program,
                                 const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                                 const std::string& dir) {
    return run(program, args, env, dir, StandardOutput::Captured, "", limit);
}

ProgramResult run_program_reading(const std::string& input, const std::string& program,
                                  const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                                  const std::string& dir) {
    return run(program, args, env, dir, StandardOutput::Captured, input);
}

// Gives both streams a pipe, so that watch can see standard error as it arrives too. Both are
// polled together; reading one to its end first could leave the child blocked on the other.
ProgramResult run_program_watching(const std::string& program, const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env, const std::string& dir,
                                   const std::function<void(const ProgramResult& so_far)>& watch) {
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    pid_t pid = spawn_program(program, args, env, dir, actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (pid < 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error("cannot start " + program);
    }
    ProgramResult result;
    pollfd ends[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    while (ends[0].fd >= 0 || ends[1].fd >= 0) {
        if (::poll(ends, 2, -1) < 0) continue;  // EINTR
        for (int i = 0; i < 2; ++i) {
            // Tests for any event, not just POLLIN: a closed pipe may report only a hang-up, and
            // the read must still happen to find its end.
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            char chunk[65536];
            ssize_t got = ::read(ends[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                texts[i]->append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(ends[i].fd);
                ends[i].fd = -1;  // poll skips it
            }
        }
        // Called after each round of reading, also when a round only found an end. The status and
        // peak memory in result are not filled in until the child is reaped below.
        watch(result);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.max_rss_kib = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Answers false as well when setpriv or test is missing. A folder is tested for entering and
// anything else for reading.
bool user_can_reach(uid_t uid, gid_t gid, const std::string& path) {
    if (::access("/usr/bin/setpriv", X_OK) != 0 || ::access("/usr/bin/test", X_OK) != 0) return false;
    // The question is put to the kernel as that user: the test runs after setpriv has
    // given up root's rights, which setpriv itself still has when it starts a program.
    return run_program("/usr/bin/setpriv", {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                            "--clear-groups", "/usr/bin/test",
                                            std::filesystem::is_directory(path) ? "-x" : "-r", path})
               .status == 0;
}

// Gives the first obstacle found, or an empty string when there is none. The check for setpriv
// comes before user_can_reach, which would otherwise answer false for that reason and put the
// blame on the folder.
std::string why_not_as_another_user() {
    if (::geteuid() != 0) return "needs root to run the program as another user";
    if (::access("/usr/bin/setpriv", X_OK) != 0) return "needs setpriv (util-linux) to run the program as another user";
    if (!user_can_reach(kNobody, kNobody, temp_base()))
        return "the user nobody may not enter the temporary folder " + temp_base() + " (TMPDIR)";
    return "";
}

bool can_run_as_another_user() { return why_not_as_another_user().empty(); }

// Returns arguments for setpriv, not for program: the caller has to run setpriv with this list.
std::vector<std::string> as_another_user(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                                 "--clear-groups", program};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

std::string copy_for_another_user(const std::string& file, const std::string& folder) {
    namespace fs = std::filesystem;
    std::string copy = folder + "/" + fs::path(file).filename().string();
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    // Sets the copy's permissions afresh from the owner's execute bit alone: a file of mode 0700
    // gives 0755, and one of 0600 gives 0644, so the other user can read or run it.
    fs::perms wanted = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    if ((fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none) {
        wanted |= fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    }
    fs::permissions(copy, wanted);
    return copy;
}

// Returns without waiting, with the process id or -1. The caller has to reap the child; its output
// is thrown away.
int start_program(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    return spawn_program(program, args, env, dir, actions);
}

namespace {

// A descriptor on a fresh unnamed file for a child's output.
int unnamed_output_file() {
    // The name is removed as soon as the file is open, so the file lasts only as long as a
    // descriptor on it, the child's copy included.
    std::string path = temp_base() + "/pixout-output-XXXXXX";
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("mkstemp failed in " + temp_base());
    ::unlink(path.c_str());
    return fd;
}

// Reads exactly n bytes from fd into out, fewer only at its end.
void read_exactly(int fd, std::size_t n, std::string& out) {
    char chunk[65536];
    while (n > 0) {
        ssize_t got = ::read(fd, chunk, std::min(n, sizeof chunk));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        out.append(chunk, static_cast<std::size_t>(got));
        n -= static_cast<std::size_t>(got);
    }
}

}  // namespace

// Reads taken bytes of the printer data, sends the signal, then collects what still comes until
// the end. Without a printer_fifo that data is the program's standard output and result.out stays
// empty; with one, the data comes from the FIFO and standard output goes to a file.
StoppedRun run_program_stopped(const std::string& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env, const std::string& dir,
                               std::size_t taken, int signal_number, const std::string& printer_fifo) {
    int out_pipe[2] = {-1, -1};
    if (printer_fifo.empty() && ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int out_fd = printer_fifo.empty() ? -1 : unnamed_output_file();
    const int err_fd = unnamed_output_file();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, printer_fifo.empty() ? out_pipe[1] : out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    pid_t pid = spawn_program(program, args, env, dir, actions);
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
    if (pid < 0) throw std::runtime_error("cannot start " + program);
    // The FIFO opens once the program has opened its side, after it set up its signals.
    const int printer = printer_fifo.empty() ? out_pipe[0] : ::open(printer_fifo.c_str(), O_RDONLY | O_CLOEXEC);
    StoppedRun result;
    // Reads no more than asked, so a program with much left to print can still be writing, or
    // waiting on a full pipe, when the signal arrives.
    read_exactly(printer, taken, result.printed);
    ::kill(pid, signal_number);
    // The largest size_t serves as no limit, so this reads until the writing side is closed.
    read_exactly(printer, static_cast<std::size_t>(-1), result.printed);
    ::close(printer);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read only after the child is reaped, when it can add nothing more; out_fd is -1 when there
    // is no FIFO.
    for (int fd : {out_fd, err_fd}) {
        if (fd < 0) continue;
        ::lseek(fd, 0, SEEK_SET);
        (fd == err_fd ? result.err : result.out) = read_all(fd);
        ::close(fd);
    }
    return result;
}
