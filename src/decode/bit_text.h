// The code stream as text: every bit becomes one character, '0' or '1', appended to the
// bit text in stream order. Bytes are taken least significant bit first.
#pragma once

#include <cstdint>
#include <cstdio>

// The open fax data file, positioned after its header, and the name it was opened by.
void attach_data_file(std::FILE* file, const char* name);

// Writes the eight bit characters of byte, bit 0 first, and a NUL to out.
void bits_of_byte(std::uint8_t byte, char out[9]);

// Reads the next 1024 bytes and appends their bits to the bit text (bit_count grows by
// 8 per byte, NUL after the last). Returns 1 when the read came back short (end of the
// file), 0 otherwise. A read error ends the run with a message naming the file.
std::int16_t read_block();
