#include "printer/port_socket.h"

#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* kScheme = "socket://";
constexpr const char* kRawPort = "9100";

bool is_port_number(const std::string& text) {
    // At most five digits keeps std::stoi from overflowing: "65536" gets past this test and fails
    // the range below, while "00080" passes as 80.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    int port = std::stoi(text);
    return port >= 1 && port <= 65535;
}

}  // namespace

bool parse_socket_target(const std::string& name, SocketTarget& target) {
    // The scheme is cut off by its length alone, so the caller must have checked the prefix, as
    // make_printer_port does.
    std::string rest = name.substr(std::strlen(kScheme));
    if (!rest.empty() && rest.back() == '/') rest.pop_back();  // socket://host:9100/ as CUPS writes it
    std::string port;
    if (!rest.empty() && rest[0] == '[') {
        auto close = rest.find(']');
        if (close == std::string::npos) return false;
        // In "[::1]:9100" the bracket closes at index 4, so the three characters from index 1,
        // "::1", are the host.
        target.host = rest.substr(1, close - 1);
        std::string after = rest.substr(close + 1);
        if (!after.empty() && after[0] != ':') return false;
        port = after.empty() ? kRawPort : after.substr(1);
    } else {
        // The first colon splits, so an IPv6 address without brackets is refused: "fe80::1" gives
        // the port ":1", which is not all digits.
        auto colon = rest.find(':');
        target.host = rest.substr(0, colon);
        port = colon == std::string::npos ? kRawPort : rest.substr(colon + 1);
    }
    if (target.host.empty() || target.host.find_first_of("/[]") != std::string::npos || !is_port_number(port)) {
        return false;
    }
    target.service = port;
    return true;
}

int SocketPort::connect_to(const addrinfo& address) {
    int fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) return -1;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
    int error = errno;
    if (error == EINPROGRESS) {
        pollfd pfd{fd, POLLOUT, 0};
        while (::poll(&pfd, 1, -1) < 0 && errno == EINTR) {
        }
        // Writable only means the attempt is over; SO_ERROR tells whether it succeeded, with 0 for
        // connected.
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        if (error == 0) return fd;
    }
    ::close(fd);
    // close() may change errno, and open_printer reads it for the message.
    errno = error;
    return -1;
}

void SocketPort::open_printer() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int lookup = ::getaddrinfo(target_.host.c_str(), target_.service.c_str(), &hints, &found);
    if (lookup != 0) {
        fail(std::string("cannot find host ") + target_.host + ": " +
             (lookup == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(lookup)));
        return;
    }
    int fd = -1;
    int error = 0;
    for (addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next) {
        fd = connect_to(*address);
        // Saved before freeaddrinfo can disturb errno; when no address connects, the last one's
        // error is reported.
        error = errno;
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        fail(error);
        return;
    }
    take_polled_fd(fd);
}

void SocketPort::fail_closed_early() { fail("the printer closed the connection before taking the whole job"); }

std::string SocketPort::reason_for(int error) {
    // ENOTCONN: the printer reset the connection before the job's end was sent.
    if (error == EPIPE || error == ECONNRESET || error == ENOTCONN) {
        return std::string("the printer closed the connection before taking the whole job (") +
               std::strerror(error) + ")";
    }
    return FdPort::reason_for(error);
}

bool SocketPort::close_when_drained() {
    // A false return asks to be called again, so the shutdown is done once. True means the closing
    // is over, failed or not.
    if (!sending_done_) {
        if (::shutdown(fd(), SHUT_WR) != 0) {
            fail(errno);
            return true;
        }
        sending_done_ = true;
    }
    // The printer's answer, if any, is read and dropped until it closes its side.
    char discard[4096];
    for (;;) {
        ssize_t got = ::read(fd(), discard, sizeof discard);
        if (got > 0) continue;
        if (got == 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            fail(errno);
            return true;
        }
        pollfd pfd{fd(), POLLIN, 0};
        if (::poll(&pfd, 1, kPollMillis) == 0) return false;
    }
    // Its close confirms the job only if it acknowledged every byte sent before it.
    int unsent = 0;
    // SIOCOUTQ counts the bytes not yet acknowledged; if the query itself fails, the job is taken
    // as complete.
    if (::ioctl(fd(), SIOCOUTQ, &unsent) == 0 && unsent > 0) {
        fail_closed_early();
        return true;
    }
    close_fd();
    return true;
}
