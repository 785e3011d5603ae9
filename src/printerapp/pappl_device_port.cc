#include "printerapp/pappl_device_port.h"

#include <cerrno>
#include <cstring>

#include "common/fatal.h"

void PapplDevicePort::write_pending() {
    if (pending() == 0) return;
    // papplDeviceWrite waits for the device itself and says -1 only when it failed; the
    // failed write(2) of PAPPL's device leaves its errno (a full disk for file://).
    errno = 0;
    if (papplDeviceWrite(device_, pending_bytes(), pending()) < 0) {
        const int error = errno;
        fatal_unflushed("printer %s: the write failed%s%s\n", printer_name().c_str(), error != 0 ? ": " : "",
                        error != 0 ? std::strerror(error) : "");
    }
    drop_sent(pending());
}

bool PapplDevicePort::hand_on_pending() {
    write_pending();
    return true;
}

bool PapplDevicePort::drain_and_close() {
    write_pending();
    papplDeviceFlush(device_);
    return true;
}
