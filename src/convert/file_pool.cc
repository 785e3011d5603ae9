#include "convert/file_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>

#include "common/signal_handlers.h"
#include "common/temporary_file.h"

namespace {

// A file's messages as a worker sends them and the pool keeps them: records of a stream
// byte ('o' or 'e'), a 32-bit length and the text, in the order they were written.
constexpr char kOut = 'o', kErr = 'e';

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Where a stream's text goes: straight to a descriptor, clearing the progress line first,
// or as records into a worker's pipe to the pool.
struct StreamTarget {
    int fd;
    char kept_as;             // 0: written straight to fd
    ProgressLine* progress;   // cleared before text written straight
};

ssize_t write_to_target(void* cookie, const char* data, std::size_t size) {
    auto* target = static_cast<StreamTarget*>(cookie);
    if (target->kept_as == 0) {
        if (target->progress != nullptr) target->progress->clear();
        return write_all(target->fd, data, size) ? static_cast<ssize_t>(size) : -1;
    }
    char head[5] = {target->kept_as};
    const auto length = static_cast<std::uint32_t>(size);
    std::memcpy(head + 1, &length, sizeof length);
    return write_all(target->fd, head, sizeof head) && write_all(target->fd, data, size) ? static_cast<ssize_t>(size) : -1;
}

// A stdio stream onto target: standard output's buffered by line, standard error's not at all.
std::FILE* open_stream(StreamTarget& target, bool line_buffered) {
    std::FILE* stream = ::fopencookie(&target, "w", cookie_io_functions_t{nullptr, write_to_target, nullptr, nullptr});
    if (stream != nullptr) std::setvbuf(stream, nullptr, line_buffered ? _IOLBF : _IONBF, 0);
    return stream;
}

// Runs the task here, its text straight to standard output and error.
int convert_here(std::size_t index, const FileTask& task, ProgressLine& progress) {
    StreamTarget out{STDOUT_FILENO, 0, &progress}, err{STDERR_FILENO, 0, &progress};
    FileStreams streams{open_stream(out, true), open_stream(err, false)};
    if (streams.out == nullptr || streams.err == nullptr) {
        if (streams.out != nullptr) std::fclose(streams.out);
        if (streams.err != nullptr) std::fclose(streams.err);
        streams = {stdout, stderr};
    }
    const int status = task(index, streams, [&] { progress.page_done(); });
    if (streams.out != stdout) std::fclose(streams.out);
    if (streams.err != stderr) std::fclose(streams.err);
    return status;
}

// The workers, for the signal handler: a run that is interrupted ends its workers first,
// so that when it is gone every file it was writing is whole or gone too.
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kMostWorkers = 4096;
volatile pid_t worker_pids[kMostWorkers];

void end_workers_then_die(int signal_number) {
    for (const volatile pid_t& pid : worker_pids) {
        if (pid > 0) ::kill(pid, signal_number);
    }
    for (const volatile pid_t& pid : worker_pids) {
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
    std::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void pass_signals_to_workers() { handle_signals_not_ignored(kCleanedSignals, end_workers_then_die, false); }

void note_worker(pid_t pid) {
    for (volatile pid_t& slot : worker_pids) {
        if (slot == 0) {
            slot = pid;
            return;
        }
    }
}

void forget_worker(pid_t pid) {
    for (volatile pid_t& slot : worker_pids) {
        if (slot == pid) slot = 0;
    }
}

// One file's messages, kept until every file before it has been shown: in memory, and
// past kKeptInMemory in an unnamed file, so that a file that says a great deal costs
// no more memory than one that says little.
class KeptText {
public:
    static constexpr std::size_t kKeptInMemory = 1 << 20;
    ~KeptText() {
        if (fd_ >= 0) ::close(fd_);
    }
    void keep(char stream, const char* data, std::size_t size) {
        char head[5] = {stream};
        const auto length = static_cast<std::uint32_t>(size);
        std::memcpy(head + 1, &length, sizeof length);
        memory_.append(head, sizeof head);
        memory_.append(data, size);
        if (memory_.size() > kKeptInMemory) spill();
    }
    // Writes every record to its stream, clearing the progress line first: those in the
    // file a piece at a time, then those still in memory.
    void show(ProgressLine& progress) {
        progress.clear();
        std::array<std::uint8_t, 1 << 16> piece;
        for (long long at = 0; at + 5 <= in_file_;) {
            std::uint32_t length = 0;
            if (!read_all_at(fd_, piece.data(), 5, at)) return;
            std::memcpy(&length, piece.data() + 1, sizeof length);
            const int to = piece[0] == kOut ? STDOUT_FILENO : STDERR_FILENO;
            at += 5;
            for (std::size_t left = length; left > 0;) {
                const std::size_t n = std::min(left, piece.size());
                if (!read_all_at(fd_, piece.data(), n, at)) return;
                write_all(to, reinterpret_cast<const char*>(piece.data()), n);
                at += static_cast<long long>(n);
                left -= n;
            }
        }
        for (std::size_t at = 0; at + 5 <= memory_.size();) {
            std::uint32_t length = 0;
            std::memcpy(&length, memory_.data() + at + 1, sizeof length);
            if (at + 5 + length > memory_.size()) break;
            write_all(memory_[at] == kOut ? STDOUT_FILENO : STDERR_FILENO, memory_.data() + at + 5, length);
            at += 5 + length;
        }
    }

private:
    void spill() {
        if (memory_.empty()) return;
        std::string failure;
        if (fd_ < 0) fd_ = make_temporary_file(failure);
        if (fd_ < 0) return;  // kept in memory then
        if (write_all_at(fd_, reinterpret_cast<const std::uint8_t*>(memory_.data()), memory_.size(), in_file_)) {
            in_file_ += static_cast<long long>(memory_.size());
            memory_.clear();
        }
    }

    std::string memory_;
    int fd_ = -1;
    long long in_file_ = 0;
};

// A worker's records to the pool: text of a stream ('o', 'e'), a page done ('p') and the
// file done ('d', its status in the text), each a kind byte, a 32-bit length and the text.
constexpr char kPage = 'p', kDone = 'd';

// A worker process: it converts the files it is sent (their index, 8 bytes at a time)
// one after another, and ends when that pipe closes.
struct Worker {
    pid_t pid = -1;
    int orders = -1;    // indices to the worker
    int records = -1;   // its records back
    std::string pending;  // records read but not yet whole
    long long file = -1;  // the file at hand, or -1
};

struct FileState {
    KeptText text;
    bool done = false;
    int status = 0;
};

class Pool {
public:
    Pool(const std::vector<DrawerFile>& files, int jobs, const FileTask& task, ProgressLine& progress)
        : files_(files), task_(task), progress_(progress) {
        const int wanted = std::min<long long>(std::min(jobs, kMostWorkers), static_cast<long long>(files.size()));
        pass_signals_to_workers();
        for (int i = 0; i < wanted; ++i) {
            if (!start_worker()) break;
        }
    }
    ~Pool() {
        for (Worker& worker : workers_) stop(worker);
    }

    int run() {
        while (shown_ < files_.size()) {
            hand_out_files();
            if (workers_.empty()) {
                // No worker is left (or none could be started): the rest here.
                progress_.file_started(files_[shown_].name);
                status_ = worse_status(status_, convert_here(shown_, task_, progress_));
                progress_.file_done(files_[shown_].bytes);
                next_ = ++shown_;
                continue;
            }
            read_records();
            show_finished();
        }
        return status_;
    }

private:
    std::size_t window() const { return std::max<std::size_t>(16, 4 * workers_.size()); }

    bool start_worker() {
        int orders[2], records[2];
        if (::pipe2(orders, O_CLOEXEC) != 0) return false;
        if (::pipe2(records, O_CLOEXEC) != 0) {
            ::close(orders[0]);
            ::close(orders[1]);
            return false;
        }
        std::fflush(nullptr);  // nothing buffered here is written twice
        const pid_t parent = ::getpid();
        // A signal between the fork and the note of the worker would miss the worker.
        sigset_t cleaned, before;
        sigemptyset(&cleaned);
        for (int s : kCleanedSignals) sigaddset(&cleaned, s);
        ::sigprocmask(SIG_BLOCK, &cleaned, &before);
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int s : kCleanedSignals) {
                struct sigaction now {};
                if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler == end_workers_then_die) std::signal(s, SIG_DFL);
            }
            ::sigprocmask(SIG_SETMASK, &before, nullptr);
            ::close(orders[1]);
            ::close(records[0]);
            for (Worker& other : workers_) {
                ::close(other.orders);
                ::close(other.records);
            }
            work(orders[0], records[1], parent);
        }
        if (pid > 0) note_worker(pid);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        ::close(orders[0]);
        ::close(records[1]);
        if (pid < 0) {
            ::close(orders[1]);
            ::close(records[0]);
            return false;
        }
        workers_.push_back({pid, orders[1], records[0], "", -1});
        return true;
    }

    static void send(int fd, char kind, const char* data, std::size_t size) {
        char head[5] = {kind};
        const auto length = static_cast<std::uint32_t>(size);
        std::memcpy(head + 1, &length, sizeof length);
        write_all(fd, head, sizeof head);
        if (size > 0) write_all(fd, data, size);
    }

    // The worker's side: converts each file it is sent, its records into the pipe.
    [[noreturn]] void work(int orders, int records, pid_t parent) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        StreamTarget out{records, kOut, nullptr}, err{records, kErr, nullptr};
        FileStreams streams{open_stream(out, true), open_stream(err, false)};
        if (streams.out == nullptr || streams.err == nullptr) ::_exit(1);
        std::uint64_t index = 0;
        while (read_all(orders, &index, sizeof index)) {
            const int status = task_(index, streams, [records] { send(records, kPage, nullptr, 0); });
            std::fflush(streams.out);
            const char said = static_cast<char>(status);
            send(records, kDone, &said, 1);
        }
        ::_exit(0);
    }

    static bool read_all(int fd, void* data, std::size_t size) {
        auto* at = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t n = ::read(fd, at, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            at += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    void hand_out_files() {
        for (Worker& worker : workers_) {
            if (worker.file >= 0 || next_ >= files_.size() || next_ >= shown_ + window()) continue;
            const std::uint64_t index = next_;
            if (!write_all(worker.orders, reinterpret_cast<const char*>(&index), sizeof index)) continue;
            worker.file = static_cast<long long>(next_);
            states_[next_];
            progress_.file_started(files_[next_].name);
            ++next_;
        }
    }

    // Waits for records from any worker and takes them.
    void read_records() {
        std::vector<pollfd> watched;
        for (const Worker& worker : workers_) watched.push_back({worker.records, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), -1) < 0) return;
        for (std::size_t i = workers_.size(); i-- > 0;) {
            if (watched[i].revents == 0) continue;
            char chunk[1 << 16];
            const ssize_t n = ::read(workers_[i].records, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                lose(i);
                continue;
            }
            workers_[i].pending.append(chunk, static_cast<std::size_t>(n));
            take_records(workers_[i]);
        }
    }

    void take_records(Worker& worker) {
        std::size_t at = 0;
        std::string& pending = worker.pending;
        while (at + 5 <= pending.size()) {
            std::uint32_t length = 0;
            std::memcpy(&length, pending.data() + at + 1, sizeof length);
            if (at + 5 + length > pending.size()) break;
            const char kind = pending[at];
            const char* text = pending.data() + at + 5;
            if (worker.file >= 0) {
                FileState& state = states_[static_cast<std::size_t>(worker.file)];
                if (kind == kPage) {
                    progress_.page_done();
                } else if (kind == kDone) {
                    state.done = true;
                    state.status = length > 0 ? text[0] : 1;
                    worker.file = -1;
                } else {
                    state.text.keep(kind, text, length);
                }
            }
            at += 5 + length;
        }
        pending.erase(0, at);
    }

    // A worker that ended of itself: its file failed, and another worker takes its place.
    void lose(std::size_t i) {
        Worker worker = workers_[i];
        workers_.erase(workers_.begin() + static_cast<long>(i));
        int wait_status = 0;
        ::close(worker.orders);
        ::close(worker.records);
        forget_worker(worker.pid);
        while (::waitpid(worker.pid, &wait_status, 0) < 0 && errno == EINTR) {
        }
        if (worker.file >= 0) {
            FileState& state = states_[static_cast<std::size_t>(worker.file)];
            const std::string said = "pixconv: " + files_[static_cast<std::size_t>(worker.file)].name +
                                     ": its conversion ended " +
                                     (WIFSIGNALED(wait_status) ? "by signal " + std::to_string(WTERMSIG(wait_status))
                                                               : std::string("early")) +
                                     "; nothing written for it\n";
            state.text.keep(kErr, said.data(), said.size());
            state.done = true;
            state.status = 1;
        }
        start_worker();
    }

    static void stop(Worker& worker) {
        ::close(worker.orders);
        ::close(worker.records);
        forget_worker(worker.pid);  // idle: it ends as soon as it sees no more orders
        while (::waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

    // Shows the messages of every finished file whose files before it are shown too.
    void show_finished() {
        for (auto at = states_.find(shown_); at != states_.end() && at->second.done; at = states_.find(shown_)) {
            at->second.text.show(progress_);
            status_ = worse_status(status_, at->second.status);
            progress_.file_done(files_[shown_].bytes);
            states_.erase(at);
            ++shown_;
        }
    }

    const std::vector<DrawerFile>& files_;
    const FileTask& task_;
    ProgressLine& progress_;
    std::vector<Worker> workers_;
    std::map<std::size_t, FileState> states_;  // files handed out and not yet shown, by index
    std::size_t next_ = 0, shown_ = 0;
    int status_ = 0;
};

}  // namespace

int worse_status(int a, int b) {
    if (a == 1 || b == 1) return 1;
    return a == 2 || b == 2 ? 2 : 0;
}

int usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

int convert_drawer(const std::vector<DrawerFile>& files, int jobs, const FileTask& task, ProgressLine& progress) {
    if (jobs <= 1 || files.size() <= 1) {
        int status = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            progress.file_started(files[i].name);
            status = worse_status(status, convert_here(i, task, progress));
            progress.file_done(files[i].bytes);
        }
        progress.clear();
        return status;
    }
    Pool pool(files, jobs, task, progress);
    const int status = pool.run();
    progress.clear();
    return status;
}
