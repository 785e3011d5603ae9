// A real pseudo-terminal in raw mode, for tests: the bytes written to its terminal side
// are read from its master side as they were written (no newline translation, no echo).
// The test's own descriptor of the terminal side stays open as long as the object, so
// that the master never sees the terminal hung up while a program opens and closes it.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        path_ = ::ptsname(master_);
        terminal_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
        termios mode{};
        if (terminal_ < 0 || ::tcgetattr(terminal_, &mode) != 0) throw std::runtime_error("cannot open " + path_);
        ::cfmakeraw(&mode);
        ::tcsetattr(terminal_, TCSANOW, &mode);
    }
    ~PseudoTerminal() {
        if (terminal_ >= 0) ::close(terminal_);
        ::close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    int terminal() const { return terminal_; }
    // The terminal side's path, as a program opens it (/dev/pts/N).
    const std::string& path() const { return path_; }
    // Closes the test's descriptor of the terminal side: once every program has closed
    // it too, reading the master ends.
    void close_terminal() {
        ::close(terminal_);
        terminal_ = -1;
    }

private:
    int master_ = -1;
    int terminal_ = -1;
    std::string path_;
};
