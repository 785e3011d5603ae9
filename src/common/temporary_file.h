// Unnamed temporary files, for data that must be kept but not shown: gone when closed,
// and gone too when the process dies however it dies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The folder for temporary files: $TMPDIR, or /tmp when that is unset or empty.
std::string temporary_folder();

// An unnamed file open for reading and writing in temporary_folder(); -1 with failure
// saying why when none can be made.
int make_temporary_file(std::string& failure);

// The whole of size bytes at offset, retried across short transfers and interruptions;
// false on an error (errno says which) or, when reading, an early end of file.
bool write_all_at(int fd, const std::uint8_t* data, std::size_t size, long long offset);
bool read_all_at(int fd, std::uint8_t* data, std::size_t size, long long offset);
