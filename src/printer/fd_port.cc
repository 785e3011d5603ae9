#include "printer/fd_port.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/fatal.h"

FdPort::~FdPort() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string FdPort::reason_for(int error) { return std::strerror(error); }

void FdPort::fail(int error) { fail(reason_for(error)); }

void FdPort::fail(const std::string& reason) {
    failed_ = true;  // nothing more can reach this printer; the exit hook must not retry
    drop_sent(pending());
    fatal("printer %s: %s\n", name_.c_str(), reason.c_str());
}

void FdPort::use_fd(int fd, bool non_blocking) {
    fd_ = fd;
    if (!non_blocking) {
        return;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        fail(errno);
    }
}

void FdPort::offer_buffer() {
    if (!printer_ready()) {
        ::poll(nullptr, 0, kPollMillis);  // a stopped printer is asked again one poll later
        return;
    }
    pollfd pfd{fd_, POLLOUT, 0};
    int ready = ::poll(&pfd, 1, kPollMillis);
    if (ready < 0 && errno != EINTR) {
        fail(errno);
    }
    if (ready <= 0) {
        return;
    }
    ssize_t written = ::write(fd_, pending_bytes(), pending());
    if (written < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return;
        }
        fail(errno);
    }
    // A printer may take part of what is offered; the rest waits for the next offer.
    drop_sent(static_cast<std::size_t>(written));
}

bool FdPort::make_room() {
    offer_buffer();
    return pending() < buffer_.size();
}

bool FdPort::drain() {
    if (pending() > 0) {
        offer_buffer();
    }
    return pending() == 0;
}

bool FdPort::drain_and_close() { return failed_ || (drain() && close_printer()); }

void FdPort::close_fd() {
    if (fd_ < 0) {
        return;
    }
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) {
        fail(errno);
    }
}

bool FdPort::close_printer() {
    close_fd();
    return true;
}
