// A printer reached through a path: a device such as /dev/usb/lp0, a FIFO, or a regular
// file (created or truncated) that captures the byte stream.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "printer/printer_port.h"

class DevicePort : public PrinterPort {
public:
    explicit DevicePort(std::string path);
    ~DevicePort() override;

    void initialise() override;
    bool can_take() override;
    void take(std::uint8_t byte) override;
    bool send_pending() override;

    // How long one poll waits for the printer before it counts as not ready.
    static constexpr int kPollMillis = 200;

private:
    // Offers the buffer to the device once, waiting at most kPollMillis; ends the run
    // on a write error.
    void offer_buffer();
    [[noreturn]] void fail(int error);

    std::string path_;
    int fd_ = -1;
    std::array<std::uint8_t, 4096> buffer_{};
    std::size_t pending_ = 0;
};
