// pixout's print path keeps its state in one record (the job, the band, the port that the
// prn_ functions drive) and ends a failed run through fatal. In the printer application
// each printer prints in a thread of its own, so a job takes the path for itself while it
// prints, and fatal ends that job (its message kept for job-state-message) instead of
// the process.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

// Makes fatal end the step that PrintPathUse::run runs, for the rest of the process.
void end_print_path_steps_on_fatal();

class PrintPathUse {
public:
    // Waits until no other job uses the path, then takes its console text: each line
    // that ends in a line feed goes to on_line; only the last line is kept.
    explicit PrintPathUse(std::function<void(const std::string& line)> on_line = {});
    // Gives the path back, its console on standard output again and its exit hook gone.
    ~PrintPathUse();
    PrintPathUse(const PrintPathUse&) = delete;
    PrintPathUse& operator=(const PrintPathUse&) = delete;

    // Runs step unless an earlier one failed; false when this or an earlier step ended
    // through fatal.
    bool run(const std::function<void()>& step);
    bool failed() const { return failed_; }
    // The failed step's message: the last line it wrote on the console, cut to a length
    // a job-state-message can show.
    const std::string& failure() const { return failure_; }

private:
    static ssize_t take_console_text(void* cookie, const char* text, std::size_t size);
    std::string last_line() const;

    std::unique_lock<std::mutex> lock_;
    std::function<void(const std::string&)> on_line_;
    std::string line_;       // the line being written, up to kLineLength characters
    std::string last_;       // the last one ended
    std::FILE* console_ = nullptr;
    bool failed_ = false;
    std::string failure_;
};
