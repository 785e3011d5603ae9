// Output files that appear under their names only when complete, for every program that
// writes one: a failed, interrupted or killed run leaves the old file, or none, never a
// part of one, and no hidden temporary file either.
//
// A file is written unnamed (O_TMPFILE) in the folder it will live in and linked to
// its name when complete: straight to the name when there is no file of that name yet,
// else to a temporary name renamed over the old file, so that it is replaced whole. A
// file system without unnamed files gets a hidden temporary name instead (.NAME.XXXXXX
// beside it), which SIGINT, SIGTERM and SIGHUP remove before the program ends; only a
// SIGKILL there can leave it. A path that is not a regular file (a device such as
// /dev/stdout) is written directly.
#pragma once

#include <string>

// The folder a file of this path would be made in ("." for a bare name).
std::string folder_of(const std::string& path);

// Why files cannot be made in the folder of path, or "": it does not exist, is not a
// folder, or this user may not create files there.
[[nodiscard]] std::string why_folder_refuses(const std::string& path);

class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    PendingFile(PendingFile&& other) noexcept;

    // Starts the file that is to become path, open for reading and writing (libtiff reads
    // back what it wrote); "" or the reason.
    [[nodiscard]] std::string create(const std::string& path);
    // Where to write it.
    int fd() const { return fd_; }
    // The descriptor is closed by someone else now (a stdio stream, a library); the file
    // stays held until commit() or discard().
    void release_fd() { fd_ = -1; }
    const std::string& path() const { return path_; }
    // Closes the file (if still held) and gives it its name; "" or the reason (the file
    // then goes, and an old file of that name stays as it was).
    [[nodiscard]] std::string commit();
    // Drops the file, leaving nothing of it.
    void discard();

private:
    [[nodiscard]] std::string create_named();
    [[nodiscard]] std::string link_into_place();
    void forget_temporary_name();

    std::string path_;
    int fd_ = -1;      // for the writer
    int anchor_ = -1;  // holds the unnamed file until it is linked
    bool direct_ = false;  // path is no regular file: written in place
    struct NamedTemporary* named_ = nullptr;  // the hidden name, where one is used
};
