// A network printer for tests: a raw port on the loopback (127.0.0.1 or ::1) that takes
// one connection and records every byte of it, with a small receive buffer so that a
// slow printer really keeps the sender waiting. It can also misbehave mid-job.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/fax_files.h"

class LoopbackPrinter {
public:
    enum class Manner {
        TakesAll,    // reads until the sender closes, then closes
        Slow,        // takes nothing until take_again(), then reads in small sips
        Closes,      // closes after `limit` bytes
        Resets,      // resets the connection (RST) after `limit` bytes
        ClosesEarly  // closes its side after `limit` bytes, reads nothing more
    };

    explicit LoopbackPrinter(int family = AF_INET, Manner manner = Manner::TakesAll, std::size_t limit = 0);
    ~LoopbackPrinter();

    // Empty when the printer is listening; otherwise why it could not be set up.
    const std::string& unavailable() const { return unavailable_; }
    int port() const { return port_; }
    // socket://127.0.0.1:PORT or socket://[::1]:PORT
    std::string uri() const;
    // Waits for the connection to end and returns what arrived.
    Bytes received();
    // The same once nobody can be calling any more: a printer that was never called
    // stops waiting at once and has received nothing.
    Bytes received_without_waiting_for_a_call();
    // Ends a Slow printer's paper jam: a test calls it once it has seen the sender wait.
    void take_again();

private:
    void serve();

    int family_;
    Manner manner_;
    std::size_t limit_;
    int listener_ = -1;
    int port_ = 0;
    std::string unavailable_;
    Bytes got_;
    std::atomic<bool> called_{false};
    std::mutex jam_lock_;
    std::condition_variable jam_cleared_;
    bool jammed_ = true;
    std::thread server_;
};

// A loopback port (127.0.0.1) on which nothing listens, so that a connection there is
// refused: bound without listening and without SO_REUSEADDR, so that no other process
// can take it to listen on while the object lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};
