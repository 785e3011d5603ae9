#include "printerapp/pappl_device_port.h"

#include <cerrno>
#include <cstring>

#include "printer/print_run.h"

void PapplDevicePort::write_pending() {
    if (pending() == 0 || !taking()) return;
    // papplDeviceWrite waits for the device itself and says -1 only when it failed; the
    // failed write(2) of PAPPL's device leaves its errno (a full disk for file://).
    errno = 0;
    stall_watch_.write_started();
    const bool written = papplDeviceWrite(device_, pending_bytes(), pending()) >= 0;
    const int error = errno;
    stall_watch_.write_ended();
    written_ += static_cast<long long>(pending());
    drop_sent(pending());
    if (!written) {
        stop_taking();
        fatal_unflushed(run(), "printer %s: the write failed%s%s\n", printer_name().c_str(), error != 0 ? ": " : "",
                        error != 0 ? std::strerror(error) : "");
    }
}

bool PapplDevicePort::hand_on_pending() {
    write_pending();
    return true;
}

bool PapplDevicePort::drain_and_close() {
    write_pending();
    if (taking()) {
        stall_watch_.write_started();
        papplDeviceFlush(device_);
        stall_watch_.write_ended();
    }
    return true;
}
