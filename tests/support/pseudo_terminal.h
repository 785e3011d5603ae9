// A real pseudo-terminal in raw mode, for tests: the bytes written to its terminal side
// are read from its master side as they were written (no newline translation, no echo).
// The test's own descriptor of the terminal side stays open as long as the object, so
// that the master never sees the terminal hung up while a program opens and closes it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        path_ = ::ptsname(master_);
        terminal_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
        termios mode{};
        if (terminal_ < 0 || ::tcgetattr(terminal_, &mode) != 0) throw std::runtime_error("cannot open " + path_);
        ::cfmakeraw(&mode);
        ::tcsetattr(terminal_, TCSANOW, &mode);
    }
    ~PseudoTerminal() {
        if (terminal_ >= 0) ::close(terminal_);
        ::close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    int terminal() const { return terminal_; }
    // The terminal side's path, as a program opens it (/dev/pts/N).
    const std::string& path() const { return path_; }
    // Closes the test's descriptor of the terminal side: once every program has closed
    // it too, reading the master ends.
    void close_terminal() {
        ::close(terminal_);
        terminal_ = -1;
    }

private:
    int master_ = -1;
    int terminal_ = -1;
    std::string path_;
};

// What a program shows on a terminal: it runs with its standard output, and with
// standard_error_too its standard error, on a pseudo-terminal in raw mode, with only the
// environment given ("NAME=value"), in dir.
struct TerminalRun {
    std::string screen;
    int status = -1;
};

inline TerminalRun run_on_terminal(const std::string& program, std::vector<std::string> args,
                                   std::vector<std::string> env, const std::string& dir, bool standard_error_too) {
    PseudoTerminal terminal;
    args.insert(args.begin(), program);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, terminal.terminal(), STDOUT_FILENO);
    if (standard_error_too) posix_spawn_file_actions_adddup2(&actions, terminal.terminal(), STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    TerminalRun run;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    terminal.close_terminal();
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(terminal.master(), chunk, sizeof chunk)) > 0) run.screen.append(chunk, static_cast<std::size_t>(got));
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}
