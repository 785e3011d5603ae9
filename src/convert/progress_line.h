// A long run's progress on a terminal: one line on standard error, redrawn in place, with
// the files and pages done, the file at hand and an estimate of the time left (from the
// bytes of input done so far). Off, it writes nothing at all.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

class ProgressLine {
public:
    // On only when enabled and err is a terminal.
    ProgressLine(std::FILE* err, bool enabled, long long files, long long bytes);
    bool on() const { return on_; }

    void file_started(const std::string& name);
    void page_done(long long pages = 1);
    void file_done(long long bytes);
    // Removes the line, so that other text can be written where it was; the next event
    // draws it again.
    void clear();

private:
    void draw(bool now);
    std::string time_left() const;

    std::FILE* err_;
    bool on_;
    bool showing_ = false;
    long long files_, bytes_;
    long long files_done_ = 0, pages_done_ = 0, bytes_done_ = 0;
    std::string at_hand_;
    std::chrono::steady_clock::time_point start_, drawn_;
};
