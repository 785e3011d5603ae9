// pixout-printer-app: the 24-pin ESC/P printer as an IPP Everywhere printer of its own,
// built on PAPPL. papplMainloop gives the sub-commands (server, add, devices, drivers,
// status, submit, shutdown, ...), the web interface and DNS-SD; this file wires in the
// drivers, the fax data type and the kernel's printer devices.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "printerapp/add_printer_page.h"
#include "printerapp/document_timeout.h"
#include "printerapp/escp24_driver.h"
#include "printerapp/fax_job.h"
#include "printerapp/icons.h"
#include "printerapp/job_queue.h"
#include "printerapp/lp_device.h"
#include "printerapp/picture_job.h"
#include "printerapp/print_path.h"
#include "printerapp/printer_reach.h"
#include "printerapp/raster_job.h"
#include "printerapp/server_policy.h"
#include "printerapp/server_state.h"
#include "printerapp/site_files.h"
#include "printerapp/test_page.h"

namespace {

constexpr const char* kName = "pixout-printer-app";

// What the server's callbacks share: who may do what, the state file, the queue each
// printer's jobs wait in, and which printers are shown offline for want of a device.
struct ServerParts {
    ServerPolicy policy;
    ServerState state{kName};
    JobQueues queues;
    UnreachablePrinters unreachable;
};
constexpr const char* kFooter = "pixout " PIXOUT_VERSION " &mdash; 24-pin ESC/P printers and fax data files";

const char* option_value(int num_options, cups_option_t* options, const char* name) {
    return cupsGetOption(name, num_options, options);
}

pappl_loglevel_t log_level_named(const char* name) {
    struct Level {
        const char* name;
        pappl_loglevel_t level;
    } constexpr kLevels[] = {{"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR},
                             {"warn", PAPPL_LOGLEVEL_WARN},   {"info", PAPPL_LOGLEVEL_INFO},
                             {"debug", PAPPL_LOGLEVEL_DEBUG}};
    if (name != nullptr)
        for (const Level& l : kLevels)
            if (std::strcmp(name, l.name) == 0) return l.level;
    return PAPPL_LOGLEVEL_WARN;
}

bool setup_printer(pappl_system_t* system, const char* driver_name, const char* device_uri, const char* device_id,
                   pappl_pr_driver_data_t* data, ipp_t** attrs, void* parts) {
    auto& p = *static_cast<ServerParts*>(parts);
    if (!device_is_permitted(system, p.policy, device_uri)) return false;
    return escp24_driver_setup(system, driver_name, device_uri, device_id, data, attrs, &p.queues);
}

// A server that cannot take its address or port (another server holds it, a name that
// does not resolve) or its control socket says so and does not start: PAPPL would run on
// without that listener.
bool listen_for_connections(pappl_system_t* system, const char* listen, const char* port) {
    if (papplSystemAddListeners(system, listen)) return true;
    std::fprintf(stderr, "%s: cannot listen for connections on %s%s%s: %s\n", kName,
                 listen != nullptr ? listen : "every address", port != nullptr ? ", port " : "",
                 port != nullptr ? port : "", cupsLastErrorString());
    return false;
}

// The system for `server`, with PAPPL's own options: server-port, listen-hostname,
// spool-directory, log-file, log-level (and server-name, admin-group, auth-service), and
// the server policy's (server_policy.h).
pappl_system_t* make_system(int num_options, cups_option_t* options, void* data) {
    ServerParts& parts = *static_cast<ServerParts*>(data);
    ServerPolicy& policy = parts.policy;
    const char* port = option_value(num_options, options, "server-port");
    const char* hostname = option_value(num_options, options, "server-name");
    const char* listen = option_value(num_options, options, "listen-hostname");
    const char* spool = option_value(num_options, options, "spool-directory");
    const char* log_file = option_value(num_options, options, "log-file");
    const char* log_level = option_value(num_options, options, "log-level");
    const char* auth = option_value(num_options, options, "auth-service");
    const char* admin = option_value(num_options, options, "admin-group");
    const char* control_socket = option_value(num_options, options, "control-socket");

    pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
                                PAPPL_SOPTIONS_WEB_SECURITY | PAPPL_SOPTIONS_NO_TLS;
    pappl_system_t* system = papplSystemCreate(soptions, kName, port != nullptr ? std::atoi(port) : 0,
                                               "_print,_universal", spool, log_file != nullptr ? log_file : "syslog",
                                               log_level_named(log_level), auth, false);
    if (system == nullptr) return nullptr;
    add_printer_device_schemes();
    if (hostname != nullptr) papplSystemSetHostName(system, hostname);
    if (admin != nullptr) papplSystemSetAdminGroup(system, admin);
    if (!listen_for_connections(system, listen, port) ||
        (control_socket != nullptr && !listen_for_connections(system, control_socket, nullptr))) {
        papplSystemDelete(system);
        return nullptr;
    }
    apply_server_policy(system, num_options, options, policy);
    papplSystemAddMIMEFilter(system, kFaxDataType, "image/pwg-raster", print_fax_document, nullptr);
    for (const char* raster : {"image/pwg-raster", "image/urf"})
        papplSystemAddMIMEFilter(system, raster, kDriverFormat, end_spooled_start_of_raster, nullptr);
    add_picture_filters(system);
    papplSystemSetMIMECallback(system, detect_fax_data, nullptr);
    papplSystemSetPrinterDrivers(system, static_cast<int>(std::size(escp24_drivers)), escp24_drivers, escp24_driver_for_device,
                                 printer_created_callback(policy), setup_printer, &parts);
    parts.queues.attach(system);
    parts.state.attach(system);
    end_jobs_that_wait_too_long_for_a_document(system);
    parts.unreachable.attach(system);
    replace_add_printer_page(system);
    add_site_files(system);
    replace_icons_of_printers(system);
    return system;
}

int run_mainloop(int argc, char** argv, ServerParts& parts);

// PAPPL's help, with the sub-command and the server options of our own.
void show_usage(void*) {
    std::fputs("Usage: pixout-printer-app SUB-COMMAND [OPTIONS] [FILENAME]\n"
               "       pixout-printer-app [OPTIONS] [FILENAME]\n"
               "       pixout-printer-app [OPTIONS] -\n"
               "\n"
               "Sub-commands:\n"
               "  add PRINTER      Add a printer.\n"
               "  autoadd          Automatically add supported printers.\n"
               "  cancel           Cancel one or more jobs.\n"
               "  default          Set the default printer.\n"
               "  delete           Delete a printer.\n"
               "  devices          List devices.\n"
               "  drivers          List drivers.\n"
               "  jobs             List jobs.\n"
               "  modify           Modify a printer.\n"
               "  options          List printer options.\n"
               "  pause            Pause printing for a printer.\n"
               "  printers         List printers.\n"
               "  resume           Resume printing for a printer.\n"
               "  server           Run a server.\n"
               "  shutdown         Shutdown a running server.\n"
               "  status           Show server/printer/job status.\n"
               "  submit           Submit a file for printing.\n"
               "  testpage         Print the printer's test page.\n"
               "\n"
               "Options:\n"
               "  -a               Cancel all jobs (cancel).\n"
               "  -d PRINTER       Specify printer.\n"
               "  -j JOB-ID        Specify job ID (cancel).\n"
               "  -m DRIVER-NAME   Specify driver (add/modify); auto chooses by the device ID.\n"
               "  -n COPIES        Specify number of copies (submit).\n"
               "  -o NAME=VALUE    Specify option (add,modify,server,submit).\n"
               "  -u URI           Specify ipp: or ipps: printer/server.\n"
               "  -v DEVICE-URI    Specify socket: or usb: device (add/modify).\n"
               "\n"
               "Server options (-o): server-port, listen-hostname, spool-directory, log-file, log-level,\n"
               "server-name, auth-service, admin-group, file-device-folder, control-socket;\n"
               "see pixout-printer-app(1).\n",
               stdout);
}

// `testpage [-d PRINTER | -u PRINTER-URI]`: the printer's test page, whose request goes
// through the `submit` sub-command, so that it reaches the server as any job does; the
// server draws the page for the printer's carriage and paper.
int submit_test_page(const char* base_name, int num_options, cups_option_t* options, int num_files, char**, void* data) {
    if (num_files > 0) {
        std::fprintf(stderr, "%s: testpage takes no files\n", base_name);
        return 1;
    }
    const std::string path = test_page_request_path();
    std::string failure;
    if (!write_test_page_request(path, failure)) {
        std::fprintf(stderr, "%s: %s\n", base_name, failure.c_str());
        return 1;
    }
    std::vector<std::string> args = {base_name, "submit", "-t", "Test Page"};
    if (const char* printer = option_value(num_options, options, "printer-name")) args.insert(args.end(), {"-d", printer});
    if (const char* uri = option_value(num_options, options, "printer-uri")) args.insert(args.end(), {"-u", uri});
    args.push_back(path);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = run_mainloop(static_cast<int>(args.size()), argv.data(), *static_cast<ServerParts*>(data));
    ::unlink(path.c_str());
    return status;
}

int run_mainloop(int argc, char** argv, ServerParts& parts) {
    return papplMainloop(argc, argv, PIXOUT_VERSION, kFooter, static_cast<int>(std::size(escp24_drivers)),
                         escp24_drivers, escp24_driver_for_device, escp24_driver_setup, "testpage", submit_test_page,
                         make_system, show_usage, &parts);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ServerParts parts;
    return run_mainloop(argc, argv, parts);
}
