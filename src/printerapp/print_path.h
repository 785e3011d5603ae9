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
    // Waits until no other job uses the path, then catches its console text.
    PrintPathUse();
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
    // Everything written on the console so far, for the job's log.
    std::string console_text();

private:
    std::unique_lock<std::mutex> lock_;
    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* console_ = nullptr;
    bool failed_ = false;
    std::string failure_;
};
