// The code stream's pending bits. Bytes are read 1024 at a time and their bits kept packed
// in bit_bytes in stream order, each byte least significant bit first, as the file holds
// them; the decoder finds its codes there. The bits are written out as text, one
// character '0' or '1' per bit, only where they are shown: the code-error message.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/print_job.h"
#include "printer/print_run.h"

// The eight bytes at p as one word, the first byte lowest.
inline std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, p, sizeof word);
    } else {
        for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
    }
    return word;
}

// The bits of bit_bytes from bit at on, the first lowest; the low 57 are the buffer's.
inline std::uint64_t bits_at(const BitBytes& bit_bytes, int at) {
    return load_le64(bit_bytes.data() + (at >> 3)) >> (at & 7);
}

// Writes the eight bit characters of byte, bit 0 first, and a NUL to out.
void bits_of_byte(std::uint8_t byte, char out[9]);

// Reads up to 1024 bytes from file and appends their bits to the pending ones (bit_count
// grows by 8 per byte); block_no counts the read, also one that reads nothing. Returns
// the bytes read, fewer than 1024 at the end of the data; on a read error, what was read
// before it, with the error number in error (0 otherwise).
std::size_t append_next_block(PrintRun& run, std::FILE* file, int& error);

// Appends n bits given as characters, each '0' or '1', to the pending ones, as a block's
// would be: bit_count grows by n.
void append_bit_chars(PrintRun& run, const char* chars, int n);

// Moves the pending bits from bit at on to the start of bit_bytes, at most 56 of them:
// what decoding leaves pending for the next block.
void keep_pending_bits(BitBytes& bit_bytes, int at);

// Writes the n bits of bit_bytes from bit at on as characters into bit_text, a NUL after
// them, and returns its start.
const char* bit_text_of(PrintRun& run, int at, int n);

// The pending bits as text (bit_text_of the bit_count bits at the start).
inline const char* pending_bit_text(PrintRun& run) { return bit_text_of(run, 0, run.job.bit_count); }

// The open fax data file that read_block reads, positioned after its header, and the
// name it was opened by.
void attach_data_file(PrintRun& run, std::FILE* file, const char* name);

// Reads the next block of the attached file into the pending bits. Returns 1 when the
// read came back short (end of the file), 0 otherwise. A read error ends the run with a
// message naming the file (fatal), and says 1.
std::int16_t read_block(PrintRun& run);
