// A printer reached through a path: a device such as /dev/usb/lp0, a FIFO, or a regular
// file (created or truncated) that captures the byte stream. A printer device whose
// driver reports its status is also waited for while it is out of paper, off line or in
// error; the reason is said once on standard error when it begins and when it clears.
#pragma once

#include <string>

#include "common/file_identity.h"
#include "printer/fd_port.h"

class DevicePort : public FdPort {
public:
    // data_file: the file the job is read from, which this path must never be;
    // default_printer: the path is the one used when no printer is named, so a missing
    // one gets a hint on naming another.
    DevicePort(std::string path, const FileIdentity& data_file, bool default_printer = false)
        : FdPort(std::move(path)), data_file_(data_file), default_printer_(default_printer) {}

    // Opens the path, refusing it when it is the data file.
    void open_printer() override;
    bool said_why_waiting() const override { return stopped_for_ != nullptr; }

private:
    // A printer device's own word on whether it can print, asked before each offer.
    bool printer_ready() override;
    // Opens the path for writing without truncating it; creates it only where a
    // missing path is a capture file to make, never inside /dev.
    int open_path();
    void refuse_data_file();
    void fail_to_open(int error);

    bool is_data_file(const FileIdentity& file) const { return same_file(file, data_file_); }

    FileIdentity data_file_;
    bool default_printer_;
    bool reports_status_ = false;     // the driver answers LPGETSTATUS
    const char* stopped_for_ = nullptr;  // the reason last reported, until it clears
};

// True when path, once its symbolic links are followed, names an entry of /dev or of
// a folder below it, whether or not that entry exists.
bool resolves_into_dev(const std::string& path);
