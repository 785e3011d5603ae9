/*
 * Reads and checks the header of a fax data file, picks the page settings out of its bytes, and
 * words the messages for files that fail.
 */
#include "decode/fax_header.h"

#include <cerrno>
#include <cstring>

#include "common/page_geometry.h"
namespace {
constexpr std::int16_t kWidthOfCode[4] = {kFaxWidthA4, kFaxWidthB4, kFaxWidthA3, kFaxWidthA4};
}

bool has_magic(const FaxHeader& header) { return header[0] == 'V' && header[1] == 'L'; }

// The mask keeps the index within the four entries: a byte of 6 gives index 2, the A3 width.
std::int16_t width_of(const FaxHeader& header) { return kWidthOfCode[header[10] & 3]; }

std::int16_t fine_of(const FaxHeader& header) { return header[9] & kFineBit; }

std::string read_fax_header(std::FILE* file, const std::string& name, FaxHeader& header) {
    errno = 0;
    if (std::fread(header.data(), 1, header.size(), file) == header.size() && has_magic(header)) return "";
    // A short file sets no stream error, so it falls through to the message below.
    if (std::ferror(file) != 0) return read_error_message(name, errno != 0 ? errno : EIO);
    return name + " is not velmora data file.";
}

std::string read_error_message(const std::string& name, int error) {
    return name + ": read error: " + std::strerror(error);
}
