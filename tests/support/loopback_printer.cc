/*
 * Plays a network printer on a thread of its own: the constructor opens the listening socket, and
 * serve() takes one connection, reads it in the chosen manner and closes it. The received bytes
 * belong to that thread until it is joined, so received() joins before it returns them. A flag
 * under a mutex holds a slow printer back until take_again(). RefusingPort is separate and merely
 * occupies a port.
 */
#include "support/loopback_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

int listen_on_loopback(int family, int& port) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int small = 4096;  // inherited by the accepted connection
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // The zeroed address leaves the port at 0, so bind picks a free one, and getsockname below
    // tells which.
    sockaddr_storage address{};
    socklen_t size = 0;
    if (family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        size = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof *in4;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return fd;
}

}  // namespace

LoopbackPrinter::LoopbackPrinter(int family, Manner manner, std::size_t limit)
    : family_(family), manner_(manner), limit_(limit) {
    listener_ = listen_on_loopback(family, port_);
    // No thread is started here, so received() returns an empty result at once and the destructor
    // has nothing to join.
    if (listener_ < 0) {
        unavailable_ = std::string("cannot listen on the loopback: ") + std::strerror(errno);
        return;
    }
    server_ = std::thread([this] { serve(); });
}

LoopbackPrinter::~LoopbackPrinter() {
    if (server_.joinable()) {
        ::shutdown(listener_, SHUT_RDWR);  // a printer nobody called stops waiting
        // Joined before the listener is closed, since serve() may still be using that descriptor.
        // A connection already taken is waited for until it ends.
        server_.join();
    }
    if (listener_ >= 0) ::close(listener_);
}

std::string LoopbackPrinter::uri() const {
    return family_ == AF_INET6 ? "socket://[::1]:" + std::to_string(port_) : "socket://127.0.0.1:" + std::to_string(port_);
}

Bytes LoopbackPrinter::received() {
    // Joining also makes the thread's writes to got_ visible here. A second call finds nothing to
    // join and returns the same bytes.
    if (server_.joinable()) server_.join();
    return got_;
}

Bytes LoopbackPrinter::received_without_waiting_for_a_call() {
    // Shutting the listener down wakes the poll in serve(). Once a call has been taken this is
    // skipped, and received() waits for its end.
    if (!called_) ::shutdown(listener_, SHUT_RDWR);
    return received();
}

void LoopbackPrinter::take_again() {
    {
        // Changed under the lock, so the change cannot fall between the waiting thread's test of
        // jammed_ and its going to sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> lock(jam_lock_);
        jammed_ = false;
    }
    jam_cleared_.notify_all();
}

void LoopbackPrinter::serve() {
    pollfd pfd{listener_, POLLIN, 0};
    // With no call in 30 seconds the thread ends and got_ stays empty.
    if (::poll(&pfd, 1, 30000) <= 0 || (pfd.revents & POLLIN) == 0) return;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    called_ = true;
    if (manner_ == Manner::Slow) {  // paper jam; the limit counts only for a test that never clears it
        std::unique_lock<std::mutex> lock(jam_lock_);
        jam_cleared_.wait_for(lock, std::chrono::minutes(2), [this] { return !jammed_; });
    }
    std::uint8_t chunk[65536];
    std::size_t sip = manner_ == Manner::Slow ? 2000 : sizeof chunk;
    bool stops = manner_ == Manner::Closes || manner_ == Manner::Resets || manner_ == Manner::ClosesEarly;
    for (;;) {
        // Never asks for more than is left: with a limit of 5000 and 3000 bytes taken, the next
        // read asks for at most 2000. A limit of 0 stops before the first read.
        std::size_t want = stops ? std::min(sip, limit_ - got_.size()) : sip;
        if (want == 0) break;
        ssize_t got = ::read(fd, chunk, want);
        // Zero means the sender has closed; a negative result is an error. What arrived before
        // either is kept.
        if (got <= 0) break;
        got_.insert(got_.end(), chunk, chunk + got);
        if (manner_ == Manner::Slow) ::usleep(1000);
    }
    if (manner_ == Manner::Resets) {
        linger abort{1, 0};  // close with RST
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    if (manner_ == Manner::ClosesEarly) {
        ::shutdown(fd, SHUT_WR);
        ::usleep(500 * 1000);  // stays without reading while the sender finishes
    }
    ::close(fd);
}

RefusingPort::RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // If a step fails, port_ stays 0. Otherwise the socket stays open, and the port occupied,
    // until the destructor.
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port_ = ntohs(address.sin_port);
    }
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}
