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
#pragma once

#include <array>
#include <cstdint>

using FaxHeader = std::array<std::uint8_t, 16>;

constexpr std::uint8_t kFineBit = 0x40;

// True when the header begins with the magic "VL".
bool has_magic(const FaxHeader& header);
// Dots per scan line from the width code.
std::int16_t width_of(const FaxHeader& header);
// 64 for fine resolution, 0 for normal.
std::int16_t fine_of(const FaxHeader& header);
