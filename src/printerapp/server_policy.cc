#include "printerapp/server_policy.h"

#include <string>

#include "printerapp/escp24_driver.h"

namespace {

// A new printer of a server that authenticates shows job names to administrators only.
void make_printer_page_private(pappl_printer_t* printer, void*) { withhold_names_from_printer_page(printer); }

}  // namespace

void apply_server_policy(pappl_system_t* system, int num_options, cups_option_t* options, ServerPolicy& policy) {
    const char* file_folder = cupsGetOption("file-device-folder", num_options, options);
    const char* auth = cupsGetOption("auth-service", num_options, options);
    const char* admin = cupsGetOption("admin-group", num_options, options);
    const char* control_socket = cupsGetOption("control-socket", num_options, options);
    if (file_folder != nullptr) policy.devices.file_folder = file_folder;
    if (auth != nullptr) {
        policy.access = AccessPolicy{auth, admin != nullptr ? admin : "lpadmin"};
        policy.authenticates = true;
        enforce_access_policy(system, &policy.access);
    }
    if (control_socket != nullptr) papplSystemAddListeners(system, control_socket);
}

bool setup_permitted_printer(pappl_system_t* system, const char* driver_name, const char* device_uri,
                             const char* device_id, pappl_pr_driver_data_t* data, ipp_t** attrs, void* policy) {
    std::string refusal = device_uri_refusal(static_cast<const ServerPolicy*>(policy)->devices, device_uri);
    if (!refusal.empty()) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Refused device \"%s\": %s.", device_uri != nullptr ? device_uri : "",
                 refusal.c_str());
        return false;
    }
    return escp24_driver_setup(system, driver_name, device_uri, device_id, data, attrs, nullptr);
}

pappl_pr_create_cb_t printer_created_callback(const ServerPolicy& policy) {
    return policy.authenticates ? make_printer_page_private : nullptr;
}
