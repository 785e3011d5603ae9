/*
 * Reads the server's options into a policy, then answers from it which devices a printer may have
 * and which home page a new printer gets. The other functions only read the policy, so
 * apply_server_policy has to run before them.
 */
#include "printerapp/server_policy.h"

#include <string>

#include "printerapp/printer_page.h"

namespace {

// A new printer's home page is ours; on a server that authenticates, it names no job.
void use_private_printer_page(pappl_printer_t* printer, void*) { use_printer_page(printer, true); }
void use_public_printer_page(pappl_printer_t* printer, void*) { use_printer_page(printer, false); }

}  // namespace

void apply_server_policy(pappl_system_t* system, int num_options, cups_option_t* options, ServerPolicy& policy) {
    const char* file_folder = cupsGetOption("file-device-folder", num_options, options);
    const char* auth = cupsGetOption("auth-service", num_options, options);
    const char* admin = cupsGetOption("admin-group", num_options, options);
    if (file_folder != nullptr) policy.devices.file_folder = file_folder;
    if (auth != nullptr) {
        // admin-group counts only beside auth-service; when no group is named, it is lpadmin.
        policy.access = AccessPolicy{auth, admin != nullptr ? admin : "lpadmin"};
        policy.authenticates = true;
        enforce_access_policy(system, &policy.access);
    }
}

bool device_is_permitted(pappl_system_t* system, const ServerPolicy& policy, const char* device_uri) {
    std::string refusal = device_uri_refusal(policy.devices, device_uri);
    if (refusal.empty()) return true;
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Refused device \"%s\": %s.", device_uri != nullptr ? device_uri : "",
             refusal.c_str());
    return false;
}

pappl_pr_create_cb_t printer_created_callback(const ServerPolicy& policy) {
    // The page is chosen when this is called, not when a printer is made; a later change to policy
    // does not alter the callback returned.
    return policy.authenticates ? use_private_printer_page : use_public_printer_page;
}
