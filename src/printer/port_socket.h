// A network printer's raw port, socket://HOST[:PORT] (PORT 9100 unless given): the form
// print servers and CUPS use. The connection is non-blocking and polled like a device.
// At the end the sending side is shut down and the job counts as printed only once the
// printer has closed its side in turn, with everything sent taken.
#pragma once

#include <string>

#include "printer/fd_port.h"

struct SocketTarget {
    std::string host;     // a name, an IPv4 address or an IPv6 address without brackets
    std::string service;  // the port number
};

// Reads socket://HOST[:PORT]; false when the host is missing, a bracket is not closed,
// or the port is not a number from 1 to 65535.
bool parse_socket_target(const std::string& name, SocketTarget& target);

class SocketPort : public FdPort {
public:
    SocketPort(std::string name, SocketTarget target) : FdPort(std::move(name)), target_(std::move(target)) {}

    void open_printer() override;

private:
    bool close_when_drained() override;
    std::string reason_for(int error) override;
    // Connects to one address, waiting as long as the kernel lets a connection try;
    // returns the descriptor, or -1 with errno set.
    int connect_to(const struct addrinfo& address);
    void fail_closed_early();

    SocketTarget target_;
    bool sending_done_ = false;
};
