// Console text: the program's own progress and messages go to its console (standard
// output for pixout); what it adds for the user beside them (warnings, hints, waiting
// notices, the virtual printer's page files) goes beside it, to standard error, through
// say_aside. Each run has a console of its own; nothing here is shared between runs.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

// Takes a console's text where it is not written to a stream: a filter keeps its last
// line for the spooler, the printer application logs it with the job.
class ConsoleTaker {
public:
    virtual ~ConsoleTaker() = default;
    virtual void take(const char* text, std::size_t size) = 0;
    // Text said beside the console; standard error unless the taker puts it elsewhere.
    virtual void take_aside(const char* text, std::size_t size);
};

class Console {
public:
    // Text to stream, flushed at once. On standard output on a terminal, text that
    // follows a status line (which ends in a carriage return) first clears that line, so
    // nothing stale stays on the screen; elsewhere the bytes are exactly the text given.
    explicit Console(std::FILE* stream = stdout);
    // Text to taker, each say at most kLongestText characters.
    explicit Console(ConsoleTaker& taker);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void say_list(const char* format, std::va_list args) __attribute__((format(printf, 2, 0)));
    void say_aside_list(const char* format, std::va_list args) __attribute__((format(printf, 2, 0)));
    // The end of the console text: on a terminal, a last status line is closed with a
    // newline so that the shell's prompt starts on a line of its own.
    void end();

    // Enough for the longest message, a code error that shows the bits of a block.
    static constexpr std::size_t kLongestText = 8448;

private:
    std::FILE* stream_ = nullptr;
    ConsoleTaker* taker_ = nullptr;
    bool terminal_ = false;        // stream_ is standard output on a terminal
    bool aside_terminal_ = false;  // standard error is a terminal
    bool after_status_line_ = false;
    std::array<char, kLongestText> text_{};  // a taker's text, formatted
};

// printf to the console, flushed at once so progress shows live on a terminal.
void say(Console& console, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say_list(Console& console, const char* format, std::va_list args) __attribute__((format(printf, 2, 0)));

// printf beside the console, flushed. On a terminal, a status line showing on standard
// output is first closed with a newline, so that the note never overwrites it.
void say_aside(Console& console, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline void end_console(Console& console) { console.end(); }
