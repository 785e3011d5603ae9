// Which file an open descriptor or a path is, by device and inode, so that a printer
// target or a page file is never the very file being read: the same name, another path
// to it, a hard link and a symbolic link all come out the same.
#pragma once

#include <sys/stat.h>

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

inline FileIdentity identity_of_fd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}

// Follows symbolic links; a path that does not exist is no known file.
inline FileIdentity identity_of_path(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}

inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}
