#include "printerapp/print_path.h"

#include "common/console.h"
#include "common/fatal.h"

namespace {

std::mutex print_path;

// Longer lines (a fatal code error shows the bits it could not read) are cut.
constexpr std::size_t kLineLength = 200;

struct StepEnded {};

[[noreturn]] void end_step(int) { throw StepEnded{}; }

}  // namespace

void end_print_path_steps_on_fatal() { set_fatal_stop(end_step); }

PrintPathUse::PrintPathUse(std::function<void(const std::string& line)> on_line)
    : lock_(print_path), on_line_(std::move(on_line)) {
    cookie_io_functions_t io{nullptr, take_console_text, nullptr, nullptr};
    console_ = ::fopencookie(this, "w", io);
    if (console_ != nullptr) {
        std::setvbuf(console_, nullptr, _IONBF, 0);
        set_console(console_);
    }
}

PrintPathUse::~PrintPathUse() {
    set_fatal_hook(nullptr);
    set_console(stdout);
    if (console_ != nullptr) std::fclose(console_);
}

ssize_t PrintPathUse::take_console_text(void* cookie, const char* text, std::size_t size) {
    auto* use = static_cast<PrintPathUse*>(cookie);
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r') {
            if (use->line_.size() < kLineLength) use->line_ += c;
            continue;
        }
        if (use->line_.empty()) continue;
        if (c == '\n' && use->on_line_) use->on_line_(use->line_);
        use->last_.swap(use->line_);
        use->line_.clear();
    }
    return static_cast<ssize_t>(size);
}

std::string PrintPathUse::last_line() const {
    const std::string& line = line_.empty() ? last_ : line_;
    if (line.empty()) return "the print failed";
    return line.size() < kLineLength ? line : line.substr(0, kLineLength - 3) + "...";
}

bool PrintPathUse::run(const std::function<void()>& step) {
    if (failed_) return false;
    try {
        step();
    } catch (const StepEnded&) {
        failed_ = true;
        failure_ = last_line();
    }
    return !failed_;
}
