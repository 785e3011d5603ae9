// A CUPS spooler of the test's own: cupsd in the foreground with its configuration,
// spool, state and logs in a temporary folder and a Unix socket there, never the
// system's spooler. Clients reach it through CUPS_SERVER=socket(). Stopped by its
// process id when the object goes.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/temp_folder.h"

// What the spooler runs besides the system's own: filters, copied into its filter folder
// (beside links to every system filter), and MIME type and conversion files (.types,
// .convs), copied into its ServerRoot, where cupsd reads them after the system's.
struct SpoolerAdditions {
    std::vector<std::string> filters;
    std::vector<std::string> mime_files;
};

class PrivateSpooler {
public:
    explicit PrivateSpooler(const SpoolerAdditions& additions = {});
    ~PrivateSpooler();

    // Empty when the spooler runs; otherwise why it could not be started.
    const std::string& unavailable() const { return unavailable_; }
    const std::string& socket() const { return socket_; }
    std::map<std::string, std::string> client_environment() const { return {{"CUPS_SERVER", socket_}}; }
    // The two below first wait for the queue's jobs to end: cupsd prints a job again
    // when its queue's device changes while it prints.
    // A raw queue (no model) sending to device_uri; true when lpadmin accepted it.
    bool add_raw_queue(const std::string& name, const std::string& device_uri);
    // A queue with the driver of the PPD file ppd, sending to device_uri, with lpadmin's
    // options (-o NAME=VALUE) given; true when lpadmin accepted it.
    bool add_ppd_queue(const std::string& name, const std::string& device_uri, const std::string& ppd,
                       const std::vector<std::string>& options = {});
    // The configuration file that cupsfilter reads to use the same filters and types.
    std::string files_conf() const { return root_ + "/cups-files.conf"; }
    // The page log: a line per page that a filter reported.
    std::string page_log() const;
    // Waits (up to 20 s) until no job is pending or printing, on the queue named or on
    // any; false if one still is.
    bool wait_until_no_job_is_pending(const std::string& queue = "") const;
    // Stops cupsd where it stands (SIGSTOP), so that clients wait for it, and lets it go on.
    void pause() const;
    void resume() const;
    // The error log, for a failing test to show.
    std::string log() const;

private:
    bool running() const;

    TempFolder folder_;
    std::string root_;
    std::string socket_;
    pid_t pid_ = -1;
    std::string unavailable_;
};
