// A printer reached through a path: a device such as /dev/usb/lp0, a FIFO, or a regular
// file (created or truncated) that captures the byte stream.
#pragma once

#include <string>

#include "printer/fd_port.h"

class DevicePort : public FdPort {
public:
    explicit DevicePort(std::string path) : FdPort(std::move(path)) {}

    void initialise() override;

private:
    // Opens the path for writing without truncating it; creates it only where a
    // missing path is a capture file to make, never inside /dev.
    int open_path();
    [[noreturn]] void refuse_data_file();
};

// True when path, once its symbolic links are followed, names an entry of /dev or of
// a folder below it, whether or not that entry exists.
bool resolves_into_dev(const std::string& path);
