// The fixed ESC/P command sequences the program sends, as data.
#pragma once

#include <cstdint>

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t FF = 0x0C;

struct PrnSeq {
    std::uint8_t bytes[6];
    std::int16_t count;  // leading bytes that are sent
};

constexpr PrnSeq seq_reset = {{ESC, '@'}, 2};              // initialise the printer
constexpr PrnSeq seq_spacing = {{ESC, '3', 24}, 3};        // line spacing 24/180 inch: one band
constexpr PrnSeq seq_home = {{ESC, '$', 0, 0}, 4};         // absolute horizontal position 0
constexpr PrnSeq seq_image = {{ESC, '*', 39 /*24-pin 180 dpi*/}, 3};  // count and columns follow
constexpr PrnSeq seq_line_end = {{CR, LF}, 2};             // carriage return, next band line
constexpr PrnSeq seq_feed = {{ESC, 'J'}, 2};               // paper on by n/180 inch; n follows
