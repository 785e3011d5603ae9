/*
 * Decodes one character: the lead byte gives the length, each further byte adds six bits, and the
 * finished value is checked.
 */
#include "common/utf8.h"

std::size_t utf8_character_at(std::string_view text, std::size_t at, char32_t& code_point) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // C0 and C1 could only begin overlong forms, so two-byte characters need no check for shortest
    // form below.
    const std::size_t length = lead < 0x80                  ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    if (length == 0 || at + length > text.size()) return 0;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        // For E2 82 AC, c goes from 0x2 to 0x82 to 0x20AC.
        c = c << 6 | (next & 0x3Fu);
    }
    const bool shortest = length < 3 || (length == 3 ? c >= 0x800 : c >= 0x10000);
    if (!shortest || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return 0;
    code_point = c;
    return length;
}
