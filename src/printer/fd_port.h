// The part every printer reached through a file descriptor shares: a 64 KiB buffer that
// is offered to the descriptor whenever it fills. A printer that may be busy (a device,
// FIFO, socket or pipe) is polled before each offer, waiting at most one poll, so that a
// busy printer is told apart from a write that would block; a regular file takes every
// byte at once and is written without a poll. The back ends open the descriptor and say
// how it ends.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "printer/printer_port.h"

class FdPort : public PrinterPort {
public:
    ~FdPort() override;

    bool drain_and_close() override;
    std::string printer_name() const override { return name_; }

    // How long one poll waits for the printer before it counts as not ready.
    static constexpr int kPollMillis = 200;

protected:
    explicit FdPort(std::string name) : name_(std::move(name)) { use_buffer(buffer_.data(), buffer_.size()); }

    bool hand_on_pending() override;

    // Takes fd as the printer, written as it is, never polled (a regular file).
    void take_fd(int fd) {
        fd_ = fd;
        polled_ = false;
    }
    // Takes fd as a printer that is polled (a device, FIFO, socket or pipe): it is made
    // non-blocking, so that a write never waits past its poll.
    void take_polled_fd(int fd);
    // Offers the pending bytes once, waiting at most kPollMillis; true when none are left.
    bool offer_pending_once();
    // Ends the run with "printer NAME: reason" (fatal_unflushed); nothing more is
    // offered to the printer. Returns when the run's failures return to its caller.
    void fail(int error);
    void fail(const std::string& reason);
    // Whether the printer can take bytes now beyond what poll says; a device that
    // reports its status overrides this.
    virtual bool printer_ready() { return true; }
    // The words for a failed write or close; a back end that knows more says more.
    virtual std::string reason_for(int error);
    // Called once the buffer is empty; closes the descriptor. Returns false to be
    // called again after a not-ready poll.
    virtual bool close_when_drained();

    const std::string& name() const { return name_; }
    int fd() const { return fd_; }
    // Closes the descriptor and reports a failed close (some file systems report a
    // failed write only then).
    void close_fd();

private:
    // Whether the printer can take bytes now, waiting at most one poll; false also after
    // a failed poll, which ends the run.
    bool printer_can_take();

    std::string name_;
    int fd_ = -1;
    bool polled_ = false;
    // Large enough that a page goes out in a few writes; a device takes what it can of
    // each and the rest waits for the next offer. Not cleared: only pending bytes are read.
    std::array<std::uint8_t, 65536> buffer_;
};
