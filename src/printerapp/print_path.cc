/*
 * Ties a print run to its PAPPL job: console text becomes whole lines for a callback, cancellation
 * is asked through a plain function pointer, and a failure becomes a message of limited length.
 */
#include "printerapp/print_path.h"

#include <algorithm>

namespace {
// Longer lines (a code error shows the bits it could not read) are cut.
constexpr std::size_t kLineLength = 200;
}  // namespace

bool end_job_with_message(pappl_job_t* job, const std::string& message, bool document_format_error) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    if (document_format_error) papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
}

// With 50 configured, a job's 0 gives 50 and one strike, and a job's 1 gives 51 and two; 80 with
// -40 gives 40, one strike.
int strikes_for_darkness(const pappl_pr_options_t& options) {
    const int darkness = std::clamp(options.darkness_configured + options.print_darkness, 0, 100);
    return darkness > 50 ? 2 : 1;
}

JobConsole::JobConsole(pappl_job_t* job, std::function<void(const std::string& line)> on_line)
    : job_(job), on_line_(std::move(on_line)) {
    line_.reserve(kLineLength);
}

void JobConsole::take(const char* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        // Either character empties the line, but only a line feed delivers it: "50%", a carriage
        // return, "100%" and a line feed deliver just "100%".
        if (c != '\n' && c != '\r') {
            if (line_.size() < kLineLength) line_ += c;
            continue;
        }
        if (c == '\n' && !line_.empty() && on_line_) on_line_(line_);
        line_.clear();
    }
}

void JobConsole::take_aside(const char* text, std::size_t size) {
    while (size > 0 && text[size - 1] == '\n') --size;
    papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "%.*s", static_cast<int>(size), text);
}

// console_ is declared before run_, so it exists when the run is made and outlives it.
JobPrintRun::JobPrintRun(pappl_job_t* job, std::function<void(const std::string& line)> on_line)
    : console_(job, std::move(on_line)), run_(std::make_unique<PrintRun>(console_, OnFailure::return_failure)) {
    run_->stop_asked = job_cancelled;
    run_->stop_context = job;
}

bool JobPrintRun::job_cancelled(void* job) { return papplJobIsCanceled(static_cast<pappl_job_t*>(job)); }

std::string JobPrintRun::failure() const {
    const std::string& message = run_->failure();
    if (message.empty()) return "the print failed";
    // A message of 200 characters or more keeps its first 197 and gains three dots.
    return message.size() < kLineLength ? message : message.substr(0, kLineLength - 3) + "...";
}
