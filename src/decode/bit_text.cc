/*
 * Keeps the packed bit buffer that decoding reads: each block from the file is shifted in behind
 * the bits still pending, the decoder's leftover is moved back to the front, and bits become
 * characters only on request. The job's bit_count marks the end of the pending bits for all of
 * these steps: appending starts there and then advances it. So the leftover must lie at the start
 * of bit_bytes, with bit_count its length, before the next block is read.
 */
#include "decode/bit_text.h"

#include <cerrno>
#include <cstring>

#include "common/print_job.h"
#include "decode/fax_header.h"

namespace {

// The eight bit characters of every byte value, bit 0 first: turning a byte into its
// text is one 8-byte copy.
struct ByteTexts {
    char text[256][8];
    constexpr ByteTexts() : text() {
        for (int byte = 0; byte < 256; ++byte) {
            for (int i = 0; i < 8; ++i) text[byte][i] = (byte >> i) & 1 ? '1' : '0';
        }
    }
};
constexpr ByteTexts kByteTexts;

void store_le64(std::uint8_t* p, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &word, sizeof word);
    } else {
        for (int i = 0; i < 8; ++i, word >>= 8) p[i] = static_cast<std::uint8_t>(word);
    }
}

// Puts the got bytes of the block into bit_bytes after the bit_count pending bits, eight
// at a time, each shifted to the pending bits' offset in their last byte.
void append_block_bits(PrintRun& run, std::size_t got) {
    std::uint8_t* block = run.data.block.data();
    const std::size_t words = (got + 7) / 8;
    // Zeroes the block's tail up to a whole word, so a short read brings in no stale bytes: with
    // got 13, words is 2 and three bytes are cleared.
    std::memset(block + got, 0, 8 * words - got);
    std::uint8_t* out = run.bit_bytes.data() + run.job.bit_count / 8;
    const int shift = run.job.bit_count % 8;
    // With bit_count 11, out is byte 1 and shift is 3: carry starts as that byte's low 3 bits, and
    // each word's top 3 bits carry into the next.
    std::uint64_t carry = out[0] & ((1U << shift) - 1);
    for (std::size_t k = 0; k < words; ++k) {
        const std::uint64_t word = load_le64(block + 8 * k);
        store_le64(out + 8 * k, carry | word << shift);
        // Shifting a 64-bit word by 64 is undefined, hence the separate case for shift 0.
        carry = shift != 0 ? word >> (64 - shift) : 0;
    }
    out[8 * words] = static_cast<std::uint8_t>(carry);
}

char bit_char_at(const BitBytes& bit_bytes, int at) { return (bit_bytes[static_cast<std::size_t>(at / 8)] >> (at % 8)) & 1 ? '1' : '0'; }

}  // namespace

void bits_of_byte(std::uint8_t byte, char out[9]) {
    std::memcpy(out, kByteTexts.text[byte], 8);
    out[8] = '\0';
}

void keep_pending_bits(BitBytes& bit_bytes, int at) {
    // The word is loaded whole before it is stored, so the two places may overlap.
    store_le64(bit_bytes.data(), bits_at(bit_bytes, at));
}

void append_bit_chars(PrintRun& run, const char* chars, int n) {
    PrintJob& job = run.job;
    for (int i = 0; i < n; ++i) {
        const int at = job.bit_count + i;
        const auto bit = static_cast<std::uint8_t>(1U << (at % 8));
        auto& byte = run.bit_bytes[static_cast<std::size_t>(at / 8)];
        // Clears as well as sets, since the byte may hold old bits past the pending ones.
        byte = static_cast<std::uint8_t>(chars[i] == '1' ? byte | bit : byte & ~bit);
    }
    job.bit_count = wrap16(job.bit_count + n);
}

const char* bit_text_of(PrintRun& run, int at, int n) {
    const BitBytes& bit_bytes = run.bit_bytes;
    char* out = run.bit_text.data();
    int i = 0;
    // For at 5 and n 14: three single bits reach the byte boundary, one whole byte is copied, and
    // three single bits remain.
    for (; i < n && (at + i) % 8 != 0; ++i) out[i] = bit_char_at(bit_bytes, at + i);
    for (; i + 8 <= n; i += 8) {  // from a byte's first bit on, a byte at a time
        std::memcpy(out + i, kByteTexts.text[bit_bytes[static_cast<std::size_t>((at + i) / 8)]], 8);
    }
    for (; i < n; ++i) out[i] = bit_char_at(bit_bytes, at + i);
    out[n] = '\0';
    return out;
}

std::size_t append_next_block(PrintRun& run, std::FILE* file, int& error) {
    PrintJob& job = run.job;
    job.block_no = wrap16(job.block_no + 1);
    errno = 0;
    std::size_t got = std::fread(run.data.block.data(), 1, kBlockBytes, file);
    error = got < kBlockBytes && std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
    append_block_bits(run, got);
    job.bit_count = wrap16(job.bit_count + 8 * static_cast<std::int32_t>(got));
    return got;
}

void attach_data_file(PrintRun& run, std::FILE* file, const char* name) {
    run.data.file = file;
    run.data.name = name;
}

std::int16_t read_block(PrintRun& run) {
    int error = 0;
    std::size_t got = append_next_block(run, run.data.file, error);
    if (error != 0) {
        fatal(run, "%s\n", read_error_message(run.data.name, error).c_str());
        return 1;
    }
    // Data ending exactly on a block boundary gives 0 for its last full block; the empty read
    // after it gives 1.
    return got < kBlockBytes ? 1 : 0;
}
