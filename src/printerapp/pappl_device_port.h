// A printer reached through the device PAPPL opened for the job (usb://, socket://,
// file://, or our own parallel: and usblp: devices): the printer application's back
// end for pixout's print path. Bytes are gathered in a 4 KiB buffer and written with
// papplDeviceWrite when it fills and at the end; the device stays PAPPL's to close. A
// write that waits long shows on the job's printer (printer_reach.h).
#pragma once

#include <array>
#include <cstdint>

#include <pappl/pappl.h>

#include "printer/printer_port.h"
#include "printerapp/printer_reach.h"

class PapplDevicePort : public PrinterPort {
public:
    PapplDevicePort(pappl_device_t* device, pappl_job_t* job) : device_(device), stall_watch_(job) {
        use_buffer(buffer_.data(), buffer_.size());
    }

    // The device is already open: nothing to do.
    void open_printer() override {}
    // Writes what is pending and flushes the device; a failed write ends the run.
    bool drain_and_close() override;
    std::string printer_name() const override { return "the printer's device"; }

protected:
    // Every byte stored so far, written or still pending.
    long long bytes_stored() const { return written_ + static_cast<long long>(pending()); }

private:
    bool hand_on_pending() override;
    // Writes every pending byte; a device that takes none ends the run (fatal_unflushed).
    void write_pending();

    pappl_device_t* device_;
    StallWatch stall_watch_;
    long long written_ = 0;
    std::array<std::uint8_t, 4096> buffer_{};
};
