// The code stream as text: every bit becomes one character, '0' or '1', appended to the
// bit text in stream order. Bytes are taken least significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Writes the eight bit characters of byte, bit 0 first, and a NUL to out.
void bits_of_byte(std::uint8_t byte, char out[9]);

// Reads up to 1024 bytes from file and appends their bits to the bit text (bit_count
// grows by 8 per byte, NUL after the last); block_no counts the read, also one that
// reads nothing. Returns the bytes read, fewer than 1024 at the end of the data; on a
// read error, what was read before it, with the error number in error (0 otherwise).
std::size_t append_next_block(std::FILE* file, int& error);

// The open fax data file that read_block reads, positioned after its header, and the
// name it was opened by.
void attach_data_file(std::FILE* file, const char* name);

// Reads the next block of the attached file into the bit text. Returns 1 when the read
// came back short (end of the file), 0 otherwise. A read error ends the run with a
// message naming the file.
std::int16_t read_block();
