// What a printer application server allows, from its options: which devices its printers
// may have (file-device-folder) and who may administer it (auth-service, admin-group).
// The control socket at a path of its own (control-socket), for a service whose root
// reaches it through /run/pixout-printer-app.sock, is a listener the server adds as it
// adds its network ones (printer_app_main.cc).
#pragma once

#include <pappl/pappl.h>

#include "printerapp/access_policy.h"
#include "printerapp/device_policy.h"

struct ServerPolicy {
    DevicePolicy devices;
    AccessPolicy access;
    bool authenticates = false;
};

// Reads the options into policy and makes system keep to it. policy outlives system.
void apply_server_policy(pappl_system_t* system, int num_options, cups_option_t* options, ServerPolicy& policy);

// Whether a printer may have the device: every new printer, whatever made it (IPP, a web
// form, the state file), is asked about (papplSystemSetPrinterDrivers's callback); a
// device the policy refuses is logged and makes no printer.
bool device_is_permitted(pappl_system_t* system, const ServerPolicy& policy, const char* device_uri);
// What every new printer gets: our home page (printer_page.h), which names no job on a
// server that authenticates.
pappl_pr_create_cb_t printer_created_callback(const ServerPolicy& policy);
