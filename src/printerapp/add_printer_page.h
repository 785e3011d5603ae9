// The web interface's "Add Printer" page, in place of PAPPL 1.3's own: that one browses
// the network through DNS-SD for its list of devices, and with no DNS-SD daemon running
// (no avahi-daemon) avahi's client library aborts the whole server. This one offers the
// printer devices attached here (USB, the kernel's parallel and usblp devices) and
// the two drivers; other devices (socket://) are added with the add sub-command.
#pragma once

#include <pappl/pappl.h>

// Puts the page in place of PAPPL's; once the system runs (PAPPL adds its own then).
void replace_add_printer_page(pappl_system_t* system);
