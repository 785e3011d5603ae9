#include "decode/bit_text.h"

#include <cerrno>
#include <cstring>

#include "common/fatal.h"
#include "common/print_job.h"
#include "decode/fax_header.h"

namespace {

std::FILE* data_file = nullptr;
const char* data_file_name = "";
std::uint8_t block[kBlockBytes];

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

}  // namespace

void bits_of_byte(std::uint8_t byte, char out[9]) {
    std::memcpy(out, kByteTexts.text[byte], 8);
    out[8] = '\0';
}

std::size_t append_next_block(std::FILE* file, int& error) {
    job.block_no = wrap16(job.block_no + 1);
    errno = 0;
    std::size_t got = std::fread(block, 1, kBlockBytes, file);
    error = got < kBlockBytes && std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
    char* text = &bit_text[static_cast<std::size_t>(job.bit_count)];
    for (std::size_t i = 0; i < got; ++i) {
        std::memcpy(text + 8 * i, kByteTexts.text[block[i]], 8);
    }
    job.bit_count = wrap16(job.bit_count + 8 * static_cast<std::int32_t>(got));
    bit_text[static_cast<std::size_t>(job.bit_count)] = '\0';
    return got;
}

void attach_data_file(std::FILE* file, const char* name) {
    data_file = file;
    data_file_name = name;
}

std::int16_t read_block() {
    int error = 0;
    std::size_t got = append_next_block(data_file, error);
    if (error != 0) {
        fatal("%s\n", read_error_message(data_file_name, error).c_str());
    }
    return got < kBlockBytes ? 1 : 0;
}
