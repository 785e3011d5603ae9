/*
 * Moves buffered bytes to the descriptor one offer at a time, so a busy printer holds the caller
 * for about one poll. Filling and draining both go through offer_pending_once, which asks
 * printer_can_take before it writes. A failure empties the buffer and stops the port, so true from
 * these methods can also mean that the run has failed.
 */
#include "printer/fd_port.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "printer/print_run.h"

FdPort::~FdPort() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string FdPort::reason_for(int error) { return std::strerror(error); }

void FdPort::fail(int error) { fail(reason_for(error)); }

void FdPort::fail(const std::string& reason) {
    drop_sent(pending());
    stop_taking();
    fatal_unflushed(run(), "printer %s: %s\n", name_.c_str(), reason.c_str());
}

void FdPort::take_polled_fd(int fd) {
    fd_ = fd;
    polled_ = true;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        fail(errno);
        return;
    }
}

bool FdPort::printer_can_take() {
    if (!printer_ready()) {
        ::poll(nullptr, 0, kPollMillis);  // a stopped printer is asked again one poll later
        return false;
    }
    if (!polled_) return true;
    pollfd pfd{fd_, POLLOUT, 0};
    // An error or hang-up also counts as ready here, so the write goes ahead and its errno gives
    // the reason.
    int ready = ::poll(&pfd, 1, kPollMillis);
    if (ready < 0 && errno != EINTR) {
        fail(errno);
        return false;
    }
    return ready > 0;
}

bool FdPort::offer_pending_once() {
    if (!printer_can_take()) {
        return pending() == 0;
    }
    ssize_t written = ::write(fd_, pending_bytes(), pending());
    if (written < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return pending() == 0;
        }
        fail(errno);
        return true;
    }
    // A printer may take part of what is offered; the rest waits for the next offer.
    drop_sent(static_cast<std::size_t>(written));
    return pending() == 0;
}

bool FdPort::hand_on_pending() {
    offer_pending_once();
    // Any free room is enough: one byte taken from a full buffer gives true.
    return pending() < buffer_.size();
}

bool FdPort::drain_and_close() {
    if (!taking()) return true;
    return (pending() == 0 || offer_pending_once()) && (!taking() || close_when_drained());
}

void FdPort::close_fd() {
    if (fd_ < 0) {
        return;
    }
    // Cleared before the close, so that neither a second call nor the destructor closes a number
    // the system may have reused.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) {
        fail(errno);
    }
}

bool FdPort::close_when_drained() {
    close_fd();
    return true;
}
