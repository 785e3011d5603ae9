#include "pagefiles/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

int open_output_file(const std::string& path, const FileIdentity& keep, std::string& failure) {
    // Opened without truncating, so that the file to keep is found out before it is lost.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        failure = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        failure = std::strerror(errno);
    } else if (same_file({st.st_dev, st.st_ino, true}, keep)) {
        failure = "it is the file being printed; refusing to write over it";
    } else if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        failure = std::strerror(errno);
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

std::string folder_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string why_folder_refuses(const std::string& path) {
    std::string folder = folder_of(path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return "the folder " + folder + " does not exist";
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return "the folder " + folder + " cannot be written: " + std::strerror(errno);
    }
    return "";
}

PendingFile::~PendingFile() { discard(); }

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), temporary_(std::move(other.temporary_)), fd_(other.fd_) {
    other.temporary_.clear();
    other.fd_ = -1;
}

std::string PendingFile::create(const std::string& path) {
    discard();
    path_ = path;
    std::string name = folder_of(path) + "/." + path.substr(path.find_last_of('/') + 1) + ".XXXXXX";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        return std::strerror(errno);
    }
    temporary_ = pattern.data();
    // mkostemp makes the file 0600; the finished file gets the usual mode.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    return "";
}

std::string PendingFile::commit() {
    std::string failure;
    if (fd_ >= 0 && ::close(fd_) != 0) failure = std::strerror(errno);
    fd_ = -1;
    if (failure.empty() && ::rename(temporary_.c_str(), path_.c_str()) != 0) failure = std::strerror(errno);
    if (failure.empty()) {
        temporary_.clear();
    } else {
        discard();
    }
    return failure;
}

void PendingFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}
