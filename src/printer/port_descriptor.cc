/*
 * Borrows an open descriptor: open_printer notes its flags before polling changes them, and
 * give_back restores them.
 */
#include "printer/port_descriptor.h"

#include <fcntl.h>

#include <cerrno>

// Runs before the base destructor, which would close a descriptor still held.
DescriptorPort::~DescriptorPort() { give_back(); }

void DescriptorPort::open_printer() {
    flags_ = ::fcntl(given_fd_, F_GETFL);
    if (flags_ < 0) {
        fail(errno);
        return;
    }
    if (same_file(identity_of_fd(given_fd_), data_file_)) {
        fail("this is the fax data file itself; refusing to write over it");
        return;
    }
    take_polled_fd(given_fd_);
}

bool DescriptorPort::close_when_drained() {
    give_back();
    return true;
}

void DescriptorPort::give_back() {
    // A second call finds -1 and restores nothing.
    if (fd() >= 0 && flags_ >= 0) {
        ::fcntl(fd(), F_SETFL, flags_);
    }
    take_fd(-1);  // the descriptor stays open: it was never this port's to close
}
