/*
 * Decodes header bytes by masking, so every byte value gives a result, even without the magic.
 */
#include "driver/fax_header.h"

namespace {
constexpr std::int16_t kWidthOfCode[4] = {1728, 2048, 2432, 1728};
}

bool has_magic(const FaxHeader& header) { return header[0] == 'V' && header[1] == 'L'; }

std::int16_t width_of(const FaxHeader& header) { return kWidthOfCode[header[10] & 3]; }

std::int16_t fine_of(const FaxHeader& header) { return header[9] & kFineBit; }
