/*
 * Serves the web page that adds a printer. add_printer_page answers the path after an
 * authorization check: a POST goes to add_from_form, which checks the fields and creates the
 * printer, and a success redirects to the new printer's own page. A GET, or a POST that failed,
 * gets the form from show_form, with the reason for a failure in a banner. Both sides take the
 * devices from local_devices, so the form offers what a submission is then checked against.
 */
#include "printerapp/add_printer_page.h"

#include <string>
#include <utility>
#include <vector>

#include "printerapp/carriages.h"
#include "printerapp/escp24_driver.h"
#include "printerapp/translations.h"

namespace {

constexpr const char* kPath = "/addprinter";
// Devices attached here: no DNS-SD, SNMP or socket browsing.
constexpr pappl_devtype_t kLocalDevices = static_cast<pappl_devtype_t>(PAPPL_DEVTYPE_USB | PAPPL_DEVTYPE_CUSTOM_LOCAL);

using Devices = std::vector<std::pair<std::string, std::string>>;  // URI, description

bool add_device(const char* info, const char* uri, const char*, void* data) {
    static_cast<Devices*>(data)->emplace_back(uri, info != nullptr ? info : uri);
    // False asks PAPPL to go on listing; true would stop at this device.
    return false;
}

Devices local_devices() {
    Devices devices;
    papplDeviceList(kLocalDevices, add_device, &devices, nullptr, nullptr);
    return devices;
}

bool is_listed(const Devices& devices, const std::string& uri) {
    for (const auto& device : devices)
        if (device.first == uri) return true;
    return false;
}

// The printer the form asks for, or why not ("" and printer set when it was added).
std::string add_from_form(pappl_client_t* client, pappl_printer_t*& printer) {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    std::string why;
    const char* name = cupsGetOption("printer_name", count, form);
    const char* driver = cupsGetOption("driver_name", count, form);
    const char* uri = cupsGetOption("device_uri", count, form);
    // The tests run in order and the first that fails gives the message; the printer is created
    // only in the last, once the others have passed. This one checks the token that
    // papplClientHTMLStartForm put in the form.
    if (!papplClientIsValidForm(client, count, form)) {
        why = "Invalid form submission.";
    } else if (name == nullptr || *name == '\0') {
        why = "Please give the printer a name.";
    } else if (driver == nullptr || carriage_named(driver) == nullptr) {
        why = "Please choose one of the drivers.";
    } else if (uri == nullptr || !is_listed(local_devices(), uri)) {
        why = "Please choose one of the devices (the printer may have been unplugged).";
    } else if ((printer = papplPrinterCreate(papplClientGetSystem(client), 0, name, driver, nullptr, uri)) == nullptr) {
        why = "The printer could not be added (a printer of that name may already be there).";
    }
    // Only now: name, driver and uri point into the form's options, and papplPrinterCreate above
    // still reads them.
    cupsFreeOptions(count, form);
    return why;
}

void show_form(pappl_client_t* client, const std::string& status) {
    const PageWords words(client);
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return;
    papplClientHTMLHeader(client, "Add Printer", 0);
    papplClientHTMLPrintf(client, "<div class=\"content\"><div class=\"row\"><div class=\"col-12\"><h1 class=\"title\">%s</h1>\n",
                          words("Add Printer"));
    if (!status.empty()) papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", words(status.c_str()));
    papplClientHTMLStartForm(client, kPath, false);
    papplClientHTMLPrintf(client,
                          "<table class=\"form\"><tbody>\n"
                          "<tr><th><label for=\"printer_name\">%s</label></th><td><input type=\"text\" "
                          "name=\"printer_name\" placeholder=\"%s\" required></td></tr>\n"
                          "<tr><th><label for=\"driver_name\">%s</label></th><td><select name=\"driver_name\">",
                          words("Name:"), words("Name of printer"), words("Driver:"));
    for (const pappl_pr_driver_t& driver : escp24_drivers)
        papplClientHTMLPrintf(client, "<option value=\"%s\">%s</option>", driver.name, words(driver.description));
    papplClientHTMLPrintf(client, "</select></td></tr>\n<tr><th><label for=\"device_uri\">%s</label></th><td><select name=\"device_uri\">",
                          words("Device:"));
    // Asked for again on each showing, so a refused submission comes back with the devices as they
    // are now.
    for (const auto& [uri, info] : local_devices())
        papplClientHTMLPrintf(client, "<option value=\"%s\">%s</option>", uri.c_str(), info.c_str());
    papplClientHTMLPrintf(client,
                          "</select><br>%s <tt>pixout-printer-app add</tt>.</td></tr>\n"
                          "<tr><th></th><td><input type=\"submit\" value=\"%s\"></td></tr>\n"
                          "</tbody></table></form></div></div></div>\n",
                          words("A network printer (socket://HOST:9100) is added with"), words("Add Printer"));
    papplClientHTMLFooter(client);
}

bool add_printer_page(pappl_client_t* client, void*) {
    // When this says false PAPPL has already sent its answer, so true only reports the request as
    // handled.
    if (!papplClientHTMLAuthorize(client)) return true;
    std::string status;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        pappl_printer_t* printer = nullptr;
        status = add_from_form(client, printer);
        // Non-null only when the create call succeeded; otherwise control falls through to the
        // form, which shows status.
        if (printer != nullptr) {
            char path[256];
            papplClientRespondRedirect(client, HTTP_STATUS_FOUND, papplPrinterGetPath(printer, nullptr, path, sizeof path));
            return true;
        }
    }
    show_form(client, status);
    return true;
}

}  // namespace

void replace_add_printer_page(pappl_system_t* system) {
    // The old resource goes first, so that the path leads to this page alone.
    papplSystemRemoveResource(system, kPath);
    papplSystemAddResourceCallback(system, kPath, "text/html", add_printer_page, nullptr);
}
