#include "printer/port_spooler.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kClient = "lp";

// Starts lp with its standard input on read_end and its standard output on our
// standard error; returns posix_spawn's result.
int start_lp(pid_t& pid, const std::string& queue, int read_end) {
    std::vector<std::string> args{kClient};
    if (!queue.empty()) args.insert(args.end(), {"-d", queue});
    args.insert(args.end(), {"-o", "raw"});
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, read_end, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    // lp gets the default SIGPIPE back: ours is ignored only for our own writes.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    int result = ::posix_spawnp(&pid, kClient, &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

}  // namespace

void SpoolerPort::open_printer() {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        fail(errno);
    }
    int started = start_lp(lp_, queue_, pipe_fds[0]);
    ::close(pipe_fds[0]);
    if (started != 0) {
        ::close(pipe_fds[1]);
        fail(std::string("cannot run ") + kClient + ": " + std::strerror(started));
    }
    take_polled_fd(pipe_fds[1]);
}

void SpoolerPort::wait_for_lp() { lp_ended_after(true); }

bool SpoolerPort::lp_ended_within_poll() { return lp_ended_after(false); }

bool SpoolerPort::lp_ended_after(bool waiting_forever) {
    // Asked every 10 ms, so that the run ends as soon as lp does.
    for (int waited = 0; lp_ >= 0; waited += 10) {
        pid_t done = ::waitpid(lp_, &lp_status_, WNOHANG);
        if (done == lp_ || (done < 0 && errno != EINTR)) {
            lp_ = -1;
            break;
        }
        if (!waiting_forever && waited >= kPollMillis) {
            return false;
        }
        ::poll(nullptr, 0, 10);
    }
    return true;
}

std::string SpoolerPort::how_lp_ended() const {
    if (WIFEXITED(lp_status_)) {
        return std::string(kClient) + " exited with status " + std::to_string(WEXITSTATUS(lp_status_));
    }
    if (WIFSIGNALED(lp_status_)) {
        return std::string(kClient) + " was ended by signal " + std::to_string(WTERMSIG(lp_status_)) + " (" +
               ::strsignal(WTERMSIG(lp_status_)) + ")";
    }
    return std::string(kClient) + " ended";
}

std::string SpoolerPort::reason_for(int error) {
    if (error == EPIPE) {
        wait_for_lp();
        return "the spooler did not take the whole job: " + how_lp_ended();
    }
    return FdPort::reason_for(error);
}

bool SpoolerPort::close_when_drained() {
    close_fd();  // lp's end of file: it now hands the job to the spooler
    if (!lp_ended_within_poll()) {
        return false;
    }
    if (!WIFEXITED(lp_status_) || WEXITSTATUS(lp_status_) != 0) {
        fail("the spooler did not take the job: " + how_lp_ended());
    }
    return true;
}
