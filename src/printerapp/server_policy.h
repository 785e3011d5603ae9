// What a printer application server allows, from its options: which devices its printers
// may have (file-device-folder), who may administer it (auth-service, admin-group), and a
// control socket at a path of its own (control-socket), for a service whose root reaches
// it through /run/pixout-printer-app.sock.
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

// papplSystemSetPrinterDrivers's callbacks with the policy as their data: every new
// printer, whatever made it (IPP, a web form, the state file), passes through them.
// A device the policy refuses makes no printer; the rest is driver_setup's.
bool setup_permitted_printer(pappl_system_t* system, const char* driver_name, const char* device_uri,
                             const char* device_id, pappl_pr_driver_data_t* data, ipp_t** attrs, void* policy);
// Null when the server does not authenticate.
pappl_pr_create_cb_t printer_created_callback(const ServerPolicy& policy);
