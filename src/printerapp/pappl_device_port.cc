#include "printerapp/pappl_device_port.h"

#include "printer/print_run.h"

void PapplDevicePort::write_pending() {
    if (pending() == 0 || !taking()) return;
    // papplDeviceWrite waits for the device itself and says -1 only when it failed.
    if (papplDeviceWrite(device_, pending_bytes(), pending()) < 0) {
        drop_sent(pending());
        stop_taking();
        fatal_unflushed(run(), "printer %s: the write failed\n", printer_name().c_str());
        return;
    }
    drop_sent(pending());
}

bool PapplDevicePort::hand_on_pending() {
    write_pending();
    return true;
}

bool PapplDevicePort::drain_and_close() {
    write_pending();
    if (taking()) papplDeviceFlush(device_);
    return true;
}
