/*
 * Makes temporary files that have no name left in the folder, and moves whole blocks to and from a
 * descriptor at given offsets. The transfers use pwrite and pread, so they neither use nor move
 * the file position.
 */
#include "common/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

std::string temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

int make_temporary_file(std::string& failure) {
    const std::string where = temporary_folder();
    int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = where + "/pixout-XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable copy with its own NUL.
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        failure = "cannot make a temporary file in " + where + ": " + std::strerror(errno);
        return -1;
    }
    ::unlink(path.data());
    return fd;
}

bool write_all_at(int fd, const std::uint8_t* data, std::size_t size, long long offset) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so one is supplied for the caller to report.
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        // If 4096 of 10000 bytes went out, the next turn writes 5904 bytes at offset + 4096.
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool read_all_at(int fd, std::uint8_t* data, std::size_t size, long long offset) {
    while (size > 0) {
        ssize_t n = ::pread(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended early, which pread does not count as an error.
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}
