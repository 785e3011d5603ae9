#include "convert/file_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>

#include "common/temporary_file.h"

namespace {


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

// Where a stream's text goes: a descriptor, the progress line cleared first.
struct StreamTarget {
    int fd;
    ProgressLine* progress;
};

ssize_t write_to_target(void* cookie, const char* data, std::size_t size) {
    auto* target = static_cast<StreamTarget*>(cookie);
    if (target->progress != nullptr) target->progress->clear();
    return write_all(target->fd, data, size) ? static_cast<ssize_t>(size) : -1;
}

// A stdio stream onto target: standard output's buffered by line, standard error's not at all.
std::FILE* open_stream(StreamTarget& target, bool line_buffered) {
    std::FILE* stream = ::fopencookie(&target, "w", cookie_io_functions_t{nullptr, write_to_target, nullptr, nullptr});
    if (stream != nullptr) std::setvbuf(stream, nullptr, line_buffered ? _IOLBF : _IONBF, 0);
    return stream;
}

// Runs the task here, its text straight to standard output and error.
int convert_here(std::size_t index, const FileTask& task, ProgressLine& progress) {
    StreamTarget out{STDOUT_FILENO, &progress}, err{STDERR_FILENO, &progress};
    FileStreams streams{open_stream(out, true), open_stream(err, false)};
    if (streams.out == nullptr || streams.err == nullptr) streams = {stdout, stderr};
    const int status = task(index, streams, [&] { progress.page_done(); });
    if (streams.out != stdout) std::fclose(streams.out);
    if (streams.err != stderr) std::fclose(streams.err);
    return status;
}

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
    return convert_drawer(files, 1, task, progress);
}
