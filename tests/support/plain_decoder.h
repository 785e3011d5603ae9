// A plain MH decoder, written for clarity and nothing else, to check the program's fast
// one against: the same tables walked entry by entry with string compares over a text of
// bit characters, block by block as the program reads the file. Both report what they
// decode as the same list of events, so the two can be compared run by run.
#pragma once

#include <string>
#include <vector>

#include "support/fax_files.h"

struct DecodeEvent {
    enum Kind { Run, Eol, PageEnd, CodeError, Rest } kind;
    int color = 0;      // Run: 0 white, 1 black
    int run = 0;        // Run: its length
    int block = 0;      // CodeError: blocks read so far
    std::string text;   // CodeError: the pending text; Rest: what was pending at the end

    bool operator==(const DecodeEvent&) const = default;

    static DecodeEvent run_of(int color, int run) { return {Run, color, run, 0, ""}; }
    static DecodeEvent eol() { return {Eol, 0, 0, 0, ""}; }
    static DecodeEvent page_end() { return {PageEnd, 0, 0, 0, ""}; }
    static DecodeEvent code_error(int block, std::string text) { return {CodeError, 0, 0, block, std::move(text)}; }
    static DecodeEvent rest(std::string text) { return {Rest, 0, 0, 0, std::move(text)}; }
};

std::string describe(const DecodeEvent& event);

// Decodes a code stream (the bytes after the header) as the program reads it: 1024
// bytes a block, everything decodable decoded after each block, and up to the first
// code error. The list ends with the error, or with the rest left pending.
std::vector<DecodeEvent> plain_decode(const Bytes& code);

// The same through the program's own block reader and decoder.
std::vector<DecodeEvent> program_decode(const Bytes& code);

// "" when a and b are equal; otherwise where they first differ, with some context.
std::string first_difference(const std::vector<DecodeEvent>& a, const std::vector<DecodeEvent>& b);
