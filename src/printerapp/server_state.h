// The server's state across its runs: its printers and jobs in the state file PAPPL's
// own server uses (root: /var/lib/NAME.state; other users: $XDG_CONFIG_HOME/NAME.state or
// ~/.config/NAME.state), replaced whole on each save (written aside, flushed to disk,
// then renamed over the old one), so that a crash leaves the old file or the new one,
// never a part. The state is saved within a second of a job's document coming in. A job
// that was printing when the server stopped ends, aborted by the system, with a message
// saying so, and so does a waiting job whose document the state does not hold or the
// spool no longer has (the jobs waiting are the job queue's, job_queue.h). A shutdown (the sub-command or SIGTERM) is seen
// within a second (PAPPL then waits for the jobs that print to end).
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <pappl/pappl.h>

class ServerState {
public:
    explicit ServerState(const char* name) : path_(state_file_for(name)) {}
    const std::string& path() const { return path_; }

    // Loads the state (if there is one), ending the jobs that cannot go on, and takes over the
    // saving and the server's start and end; before the system runs.
    void attach(pappl_system_t* system);

    // Where the state file of the named application is for this user.
    static std::string state_file_for(const char* name);

private:
    static bool save_aside(pappl_system_t* system, void* data);
    // Saves the state when a job's document has come in since the last save: PAPPL
    // saves a job as it is made, and then not until something else changes.
    static bool save_new_documents(pappl_system_t* system, void* data);
    // Every waiting or printing job that has its document: printer id, job id.
    static std::set<std::pair<int, int>> jobs_with_documents(pappl_system_t* system);
    void load_mending_jobs(pappl_system_t* system);

    std::string path_;
    std::set<std::pair<int, int>> saved_documents_;  // jobs_with_documents() at the last save
};

// A job the state ends as it is loaded, and the message that says why.
struct EndedJob {
    int printer_id;
    int job_id;
    const char* message;
};

// The state text with every job that cannot go on made aborted by the system at now:
// one that was printing (processing, processing-stopped), and one waiting whose document
// the state does not hold or the spool no longer has; those jobs go to ended. PAPPL
// would otherwise take a waiting job without its document for aborted but list it
// nowhere, neither among the jobs waiting nor among those ended. A job with no format
// gets one: PAPPL would stop reading the printer's jobs there.
std::string mend_state_jobs(const std::string& state, long long now, std::vector<EndedJob>& ended);
