// The record of a print run's state and the fixed buffers it works in; a run holds one
// of each (printer/print_run.h).
#pragma once

#include <array>
#include <cstdint>

#include "common/page_geometry.h"

// Positions and counters are 16-bit signed, as on the machine this format comes from;
// arithmetic on them wraps at 16 bits (see wrap16), scaling products are 32-bit.
struct PrintJob {
    std::int16_t fax_width = kFaxWidthA4;  // dots per fax scan line: 1728, 2048 or 2432
    std::int16_t prt_width = kWideCarriageDots;  // usable printer width in dots, 500 to 2432
    std::int16_t fine = 0;          // 64 for fine vertical resolution, 0 for normal
    std::int16_t band_lines = kNormalBandLines;  // fax lines per band: 24 fine, 12 normal
    std::int16_t line_no = -1;      // fax line of the page; -1 before its first EOL
    std::int16_t page_no = 0;       // pages started so far
    std::int16_t eol_count = 0;     // EOLs since the last run
    std::int16_t color = 0;         // colour of the next run: 0 white, 1 black
    std::int16_t x_pos = 0;         // dot column where the next run starts
    std::int16_t band_dots = 0;     // columns in use in the band
    std::uint32_t dot_mask = 0;     // pin bits of the current line in a band column
    std::int16_t block_no = 0;      // 1024-byte reads made so far
    std::int16_t bit_count = 0;     // bits pending, not yet decoded
};

constexpr int kBandColumns = kWideCarriageDots;
constexpr int kBlockBytes = 1024;
constexpr int kBitTextSize = 8208;  // one block's bits, the carried rest and the NUL

// A band column holds the 24 pins of one dot column: bit 23 is the top pin, bit 0 the bottom.
using BandColumn = std::uint32_t;
using Band = std::array<BandColumn, kBandColumns>;
// The pending bits written out as characters, '0' or '1', and a NUL, where they are shown.
using BitText = std::array<char, kBitTextSize>;

// The pending bits, as the stream holds them: bit i is bit i % 8 of byte i / 8. What lies
// past the pending bits is never taken for them. Room for reading 8 bytes at any pending
// bit.
constexpr int kBitBytesSize = kBitTextSize / 8 + 16;
using BitBytes = std::array<std::uint8_t, kBitBytesSize>;

// The value a 16-bit signed integer holds after storing v (two's-complement wrap).
constexpr std::int16_t wrap16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// Whether the page is shrunk to the printer: the fax line is wider than the printer.
inline bool reducing(const PrintJob& job) { return job.prt_width < job.fax_width; }
