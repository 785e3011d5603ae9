#include "support/run_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, const std::string& dir) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    // Standard error goes to a file, so that neither stream can fill up and block.
    char err_path[] = "/tmp/pixout-stderr-XXXXXX";
    int err_fd = ::mkstemp(err_path);
    if (err_fd < 0) throw std::runtime_error("mkstemp failed");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::dup2(err_fd, STDERR_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        ::unsetenv("PIXOUT_PRINTER");
        // A sanitizer's finding must not pass for the program's own exit status 1.
        ::setenv("ASAN_OPTIONS", "exitcode=97:detect_leaks=0", 1);
        ::setenv("UBSAN_OPTIONS", "exitcode=98:print_stacktrace=1", 1);
        for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    ProgramResult result;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) result.out.append(chunk, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::lseek(err_fd, 0, SEEK_SET);
    while ((got = ::read(err_fd, chunk, sizeof chunk)) > 0) result.err.append(chunk, static_cast<std::size_t>(got));
    ::close(err_fd);
    ::unlink(err_path);
    return result;
}
