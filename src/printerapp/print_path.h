// pixout's print path in the printer application. Each job prints through a run of its
// own (PrintRun): its job record, band, buffers, device port and console, made when the
// job starts, so that jobs on different printers share nothing, no lock is held across
// printers, and a stalled printer holds only its own jobs. A failure comes back from the
// run as its message, for job-state-message; a cancelled job (papplJobIsCanceled,
// looked at after each band) stops after the band it is sending.
#pragma once

#include <pappl/pappl.h>

#include <functional>
#include <memory>
#include <string>

#include "printer/print_run.h"

// A job's console: each line that ends in a line feed goes to on_line; what is said
// beside the console goes to the job's log.
class JobConsole : public ConsoleTaker {
public:
    JobConsole(pappl_job_t* job, std::function<void(const std::string& line)> on_line);
    void take(const char* text, std::size_t size) override;
    void take_aside(const char* text, std::size_t size) override;

private:
    pappl_job_t* job_;
    std::function<void(const std::string&)> on_line_;
    std::string line_;  // the line being written, up to kLineLength characters
};

// Ends the job's printing with message in its log and as its job-state-message; with
// document_format_error, its reason also says that the document could not be read.
// False, for the driver callback to return.
bool end_job_with_message(pappl_job_t* job, const std::string& message, bool document_format_error);

// How often each band is struck for the job's darkness: the printer's configured
// darkness (printer-darkness-configured, 0 to 100, 50 as PAPPL starts it) plus the job's
// print-darkness (-100 to 100). Up to the middle prints normally; above it every band
// is struck twice, for a worn ribbon.
int strikes_for_darkness(const pappl_pr_options_t& options);

class JobPrintRun {
public:
    // A run for job, its failures returned, its stop asked by the job's cancellation.
    explicit JobPrintRun(pappl_job_t* job, std::function<void(const std::string& line)> on_line = {});

    PrintRun& run() { return *run_; }
    bool failed() const { return run_->failed(); }
    bool cancelled() const { return run_->stopped(); }
    // The failure's message, cut to a length a job-state-message can show.
    std::string failure() const;

private:
    static bool job_cancelled(void* job);

    JobConsole console_;
    std::unique_ptr<PrintRun> run_;
};
