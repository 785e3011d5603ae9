// A CUPS spooler of the test's own: cupsd in the foreground with its configuration,
// spool, state and logs in a temporary folder and a Unix socket there, never the
// system's spooler. Clients reach it through CUPS_SERVER=socket(). Stopped by its
// process id when the object goes.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

#include "support/temp_folder.h"

class PrivateSpooler {
public:
    PrivateSpooler();
    ~PrivateSpooler();

    // Empty when the spooler runs; otherwise why it could not be started.
    const std::string& unavailable() const { return unavailable_; }
    const std::string& socket() const { return socket_; }
    std::map<std::string, std::string> client_environment() const { return {{"CUPS_SERVER", socket_}}; }
    // A raw queue (no model) sending to device_uri; true when lpadmin accepted it.
    bool add_raw_queue(const std::string& name, const std::string& device_uri);
    // Waits (up to 20 s) until no job is pending or printing; false if one still is.
    bool wait_until_no_job_is_pending() const;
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
