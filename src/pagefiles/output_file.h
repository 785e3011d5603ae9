// Opening output files so that nothing is lost: never the file being read, never a
// half-written file left where a complete one should be.
#pragma once

#include <string>

#include "common/file_identity.h"

// Opens path for writing from its start (created, or truncated if a regular file),
// unless it is the file keep; returns the descriptor, or -1 with the reason in failure.
int open_output_file(const std::string& path, const FileIdentity& keep, std::string& failure);

// The folder a file of this path would be made in ("." for a bare name).
std::string folder_of(const std::string& path);

// Why files cannot be made in the folder of path, or "": it does not exist, is not a
// folder, or this user may not create files there.
[[nodiscard]] std::string why_folder_refuses(const std::string& path);

// A file written under a temporary name in its folder and put in place by commit(), so
// that a failed or interrupted conversion leaves the old file, or none, never a part.
// Dropped without commit(), the temporary file goes.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    PendingFile(PendingFile&& other) noexcept;

    // Creates the temporary file beside path; "" or the reason.
    [[nodiscard]] std::string create(const std::string& path);
    int fd() const { return fd_; }
    // The descriptor is closed by someone else now (a stdio stream, a library).
    void release_fd() { fd_ = -1; }
    const std::string& path() const { return path_; }
    // Closes the file (if still held) and renames it to its path; "" or the reason (the
    // file then goes).
    [[nodiscard]] std::string commit();
    // Closes and removes the temporary file, if it is still there.
    void discard();

private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};
