#include "printerapp/print_path.h"

#include <cstdlib>

#include "common/console.h"
#include "common/fatal.h"

namespace {

std::mutex print_path;

struct StepEnded {};

[[noreturn]] void end_step(int) { throw StepEnded{}; }

// The last non-empty line of text, without its line end; a line of code bits is cut.
std::string last_line(const std::string& text) {
    constexpr std::size_t kMessageLength = 200;
    std::size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return "the print failed";
    std::size_t start = text.find_last_of("\r\n", end);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = text.substr(start, end + 1 - start);
    if (line.size() > kMessageLength) line = line.substr(0, kMessageLength - 3) + "...";
    return line;
}

}  // namespace

void end_print_path_steps_on_fatal() { set_fatal_stop(end_step); }

PrintPathUse::PrintPathUse() : lock_(print_path) {
    console_ = ::open_memstream(&text_, &size_);
    if (console_ != nullptr) set_console(console_);
}

PrintPathUse::~PrintPathUse() {
    set_fatal_hook(nullptr);
    set_console(stdout);
    if (console_ != nullptr) std::fclose(console_);
    std::free(text_);
}

bool PrintPathUse::run(const std::function<void()>& step) {
    if (failed_) return false;
    try {
        step();
    } catch (const StepEnded&) {
        failed_ = true;
        failure_ = last_line(console_text());
    }
    return !failed_;
}

std::string PrintPathUse::console_text() {
    if (console_ == nullptr) return {};
    std::fflush(console_);
    return std::string(text_, size_);
}
