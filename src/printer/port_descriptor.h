// A printer reached through a descriptor the process was given open: the print system
// runs its filter with the printer stream on standard output, a pipe to the back end.
// The descriptor is polled as any printer is, and left open at the end, its flags as
// they were (a terminal shared with the shell must not stay non-blocking).
#pragma once

#include "common/file_identity.h"
#include "printer/fd_port.h"

class DescriptorPort : public FdPort {
public:
    // name: the printer as messages name it; data_file: which the descriptor must not be.
    DescriptorPort(std::string name, int fd, const FileIdentity& data_file)
        : FdPort(std::move(name)), given_fd_(fd), data_file_(data_file) {}
    ~DescriptorPort() override;

    void open_printer() override;

private:
    bool close_when_drained() override;
    void give_back();

    int given_fd_;
    FileIdentity data_file_;
    int flags_ = -1;  // the descriptor's own status flags, put back at the end
};
