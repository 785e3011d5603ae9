// A new empty folder under $TMPDIR (or /tmp), removed with everything in it when the
// test that owns it ends.
#pragma once

#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The temporary folder the tests use: $TMPDIR when set, /tmp otherwise.
std::string temp_base();
