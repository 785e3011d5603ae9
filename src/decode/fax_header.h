// The 16-byte header at the start of a fax data file:
//
//   offset  0  1   2 .. 8    9        10       11 .. 15
//          'V''L'  (unused)  quality  width    (unused)
//
//   quality, bit 6 (40 hex): fine vertical resolution; other bits unused
//   width, bits 0-1: scan-line width code 0 = 1728, 1 = 2048, 2 = 2432, 3 = 1728 dots
//
// Bytes 9 and 10 hold octets 2 and 3 of the T.30 DCS frame that set up the call, each
// stored with its first-transmitted bit as the least significant bit.
//
// Every program reads the header here, and says here why a file is not one it can read.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

using FaxHeader = std::array<std::uint8_t, 16>;

constexpr std::uint8_t kFineBit = 0x40;

// True when the header begins with the magic "VL".
bool has_magic(const FaxHeader& header);
// Dots per scan line from the width code.
std::int16_t width_of(const FaxHeader& header);
// 64 for fine resolution, 0 for normal.
std::int16_t fine_of(const FaxHeader& header);

// Reads the header from the start of file, named name in messages. "" when it is a fax
// data file's header; otherwise what to tell the user, naming the file: "NAME: read
// error: REASON" when it cannot be read (a folder, a failing disk), "NAME is not velmora
// data file." when it is short or lacks the magic. Leaves file open either way.
std::string read_fax_header(std::FILE* file, const std::string& name, FaxHeader& header);

// The message for a read error at any point of the file named name: "NAME: read error:
// REASON", REASON from the error number.
std::string read_error_message(const std::string& name, int error);
