// The kernel's printer devices as PAPPL devices: parallel:/dev/lpN (the lp driver) and
// usblp:/dev/usb/lpN (the usblp driver), for a printer the application reaches the way
// pixout does. A write waits while the printer's status (LPGETSTATUS) says it cannot
// print; the status becomes the printer's printer-state-reasons (media-empty, offline,
// other).
#pragma once

#include <pappl/pappl.h>

// Registers both schemes with PAPPL; once, before the system runs.
void add_printer_device_schemes();

// For a printer on one of these devices: its state reasons from the device's status, as
// last seen (the device is asked when no job holds it). Other printers are left alone.
void report_device_state(pappl_printer_t* printer);

// Whether the URI names one of these devices, whose status gives the printer's state.
bool reports_printer_device_state(const char* device_uri);
