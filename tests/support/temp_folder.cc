/*
 * Makes a uniquely named folder and, on destruction, deletes it, ignoring a failed removal.
 */
#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

std::string temp_base() {
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

TempFolder::TempFolder() {
    std::string pattern = temp_base() + "/pixout-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + temp_base());
    // mkdtemp has replaced the X's in place, so pattern now holds the real name.
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
