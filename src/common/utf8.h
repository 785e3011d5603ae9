// UTF-8 as text from outside arrives: any bytes, of which only well-formed characters
// are taken as characters.
#pragma once

#include <cstddef>
#include <string_view>

// The length (1 to 4) of the well-formed UTF-8 character that starts at text[at], its
// value in code_point; 0 when the bytes there begin none: a continuation byte, an
// overlong form, a surrogate, a value past U+10FFFF or a character the end cuts off.
std::size_t utf8_character_at(std::string_view text, std::size_t at, char32_t& code_point);
