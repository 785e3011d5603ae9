// The server's state across its runs: its printers and jobs in the state file PAPPL's
// own server uses (root: /var/lib/NAME.state; other users: $XDG_CONFIG_HOME/NAME.state or
// ~/.config/NAME.state), replaced whole on each save (written aside, flushed to disk,
// then renamed over the old one), so that a crash leaves the old file or the new one,
// never a part. A job that was printing when the server stopped ends, aborted by the
// system, with a message saying so (the jobs waiting are the job queue's, job_queue.h),
// and a shutdown (the sub-command or SIGTERM) is seen within a second (PAPPL then waits
// for the jobs that print to end).
#pragma once

#include <string>

#include <pappl/pappl.h>

class ServerState {
public:
    explicit ServerState(const char* name) : path_(state_file_for(name)) {}
    const std::string& path() const { return path_; }

    // Loads the state (if there is one), ending its interrupted jobs, and takes over the
    // saving and the server's start and end; before the system runs.
    void attach(pappl_system_t* system);

    // Where the state file of the named application is for this user.
    static std::string state_file_for(const char* name);

private:
    static bool save_aside(pappl_system_t* system, void* data);
    static bool tick(pappl_system_t* system, void* data);
    void load_ending_interrupted_jobs(pappl_system_t* system);

    std::string path_;
};

// The state text with every job that was printing (processing, processing-stopped) made
// aborted by the system at now; the ids of those jobs as "PRINTER-ID JOB-ID" pairs go to
// interrupted.
std::string end_interrupted_jobs(const std::string& state, long long now, std::string& interrupted);
