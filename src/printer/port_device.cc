#include "printer/port_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "common/fatal.h"

DevicePort::DevicePort(std::string path) : path_(std::move(path)) {}

DevicePort::~DevicePort() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void DevicePort::fail(int error) {
    pending_ = 0;  // nothing more can reach this printer; the exit hook must not retry
    fatal("printer %s: %s\n", path_.c_str(), std::strerror(error));
}

void DevicePort::initialise() {
    // A reader that goes away must show up as EPIPE from write, not kill us silently.
    std::signal(SIGPIPE, SIG_IGN);
    // A missing device (a printer switched off) must fail, not become a new file that
    // swallows the job; everywhere else a missing path is a capture file to create.
    int create = path_.rfind("/dev/", 0) == 0 ? 0 : O_CREAT;
    // The open blocks until a FIFO has a reader, as a user piping to a viewer expects.
    fd_ = ::open(path_.c_str(), O_WRONLY | create | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        fail(errno);
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) {
        // Devices and FIFOs are polled; a write must never block past the poll.
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
}

void DevicePort::offer_buffer() {
    pollfd pfd{fd_, POLLOUT, 0};
    int ready = ::poll(&pfd, 1, kPollMillis);
    if (ready < 0 && errno != EINTR) {
        fail(errno);
    }
    if (ready <= 0) {
        return;
    }
    ssize_t written = ::write(fd_, buffer_.data(), pending_);
    if (written < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return;
        }
        fail(errno);
    }
    auto done = static_cast<std::size_t>(written);
    std::memmove(buffer_.data(), buffer_.data() + done, pending_ - done);
    pending_ -= done;
}

bool DevicePort::can_take() {
    if (pending_ < buffer_.size()) {
        return true;
    }
    offer_buffer();
    return pending_ < buffer_.size();
}

void DevicePort::take(std::uint8_t byte) { buffer_[pending_++] = byte; }

bool DevicePort::send_pending() {
    if (pending_ > 0) {
        offer_buffer();
    }
    if (pending_ > 0) {
        return false;
    }
    // Some file systems report a failed write only when the file is closed.
    if (fd_ >= 0) {
        int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && errno != EINTR) {
            fail(errno);
        }
    }
    return true;
}
