#include "printerapp/pappl_device_port.h"

#include "common/fatal.h"

void PapplDevicePort::write_pending() {
    if (pending() == 0) return;
    // papplDeviceWrite waits for the device itself and says -1 only when it failed.
    if (papplDeviceWrite(device_, pending_bytes(), pending()) < 0) {
        fatal_unflushed("printer %s: the write failed\n", printer_name().c_str());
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
