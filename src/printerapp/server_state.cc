/*
 * Mends the saved state text before PAPPL loads it, and afterwards saves the state through a
 * second file renamed over the first. Loading rewrites the lines of jobs that cannot go on, then
 * finds those jobs in the loaded system to give them their messages. From then on a save callback
 * and a one-second timer share saved_documents_, the jobs known to have had a document at the last
 * save; the timer saves again when a job outside that set has one.
 */
#include "printerapp/server_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kInterruptedMessage = "the server stopped while this job printed; it did not finish";
constexpr const char* kUnknownFormat = "application/octet-stream";
// load_mending_jobs knows this case by the pointer, not the text, so why_job_ends has to return
// this very constant.
constexpr const char* kDocumentNotStoredMessage =
    "the server stopped before this job's document was stored; send the document again";
constexpr const char* kDocumentGoneMessage = "this job's document is no longer in the spool; send the document again";

// The value of NAME="..." in a line of the state file, and where it stands; npos if none.
std::size_t value_at(const std::string& line, const char* name, std::string& value) {
    // The leading space keeps a name from matching the tail of a longer one. In Job id="7" the key
    // is found at 3 and is 5 long, so the value stands at 8 and ends before the quote at 9.
    const std::string key = std::string(" ") + name + "=\"";
    std::size_t at = line.find(key);
    if (at == std::string::npos) return at;
    at += key.size();
    std::size_t end = line.find('"', at);
    if (end == std::string::npos) return std::string::npos;
    value = line.substr(at, end - at);
    return at;
}

// Only the text between the quotes is replaced, so the rest of the line stays as PAPPL wrote it; a
// name the line lacks is added at its end.
void set_value(std::string& line, const char* name, const std::string& value) {
    std::string old;
    std::size_t at = value_at(line, name, old);
    if (at == std::string::npos)
        line += std::string(" ") + name + "=\"" + value + "\"";
    else
        line.replace(at, old.size(), value);
}

// fsync works on the file, not on what one descriptor wrote, so opening it again by name after the
// writer has closed it is enough. A folder can be flushed the same way.
bool flush_to_disk(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}


// Why the job of a Job line cannot go on once the state is loaded, or nullptr.
const char* why_job_ends(const std::string& line) {
    std::string value;
    if (value_at(line, "state", value) == std::string::npos) return nullptr;
    const int job_state = std::atoi(value.c_str());
    if (job_state == IPP_JSTATE_PROCESSING || job_state == IPP_JSTATE_STOPPED) return kInterruptedMessage;
    // Jobs already completed, cancelled or aborted stay as they are; only a pending or held job
    // still needs its document.
    if (job_state != IPP_JSTATE_PENDING && job_state != IPP_JSTATE_HELD) return nullptr;
    if (value_at(line, "filename", value) == std::string::npos) return kDocumentNotStoredMessage;
    struct stat file;
    if (::stat(value.c_str(), &file) != 0) return kDocumentGoneMessage;
    return nullptr;
}

// A document that was coming in when the server stopped: PAPPL had named its spool file
// but not yet recorded the name, so nothing else would ever remove it. The names are
// PAPPL's own, one for each extension it gives.
void remove_partial_documents(pappl_job_t* job) {
    // With mode "x" papplJobOpenFile removes the file instead of opening it, so there is no
    // descriptor to close.
    char name[1024];
    for (const char* extension : {"prn", "png", "jpg", "pwg", "urf", "pdf", "ps"})
        papplJobOpenFile(job, name, sizeof name, nullptr, extension, "x");
}

}  // namespace

// Job lines carry no printer id, so each job belongs to the last Printer line above it. After a
// printer with id 2, a job with id 7 and state 5 (processing) gets state 8 (aborted) and goes to
// ended as 2, 7 and the interrupted message. Lines that need no mending pass through unchanged,
// though a last line without a newline gains one.
std::string mend_state_jobs(const std::string& state, long long now, std::vector<EndedJob>& ended) {
    std::istringstream lines(state);
    std::string line, out, printer_id, value;
    while (std::getline(lines, line)) {
        if (line.rfind("<Printer ", 0) == 0 && value_at(line, "id", value) != std::string::npos) printer_id = value;
        if (line.rfind("Job ", 0) == 0) {
            // PAPPL stops reading a printer's jobs at one without a format (a Create-Job
            // whose document had not come).
            if (value_at(line, "format", value) == std::string::npos) set_value(line, "format", kUnknownFormat);
            if (const char* why = why_job_ends(line)) {
                set_value(line, "state", std::to_string(IPP_JSTATE_ABORTED));
                set_value(line, "state_reasons", std::to_string(PAPPL_JREASON_ABORTED_BY_SYSTEM));
                set_value(line, "completed", std::to_string(now));
                if (value_at(line, "id", value) != std::string::npos)
                    ended.push_back({std::atoi(printer_id.c_str()), std::atoi(value.c_str()), why});
            }
        }
        out += line;
        out += '\n';
    }
    return out;
}

std::string ServerState::state_file_for(const char* name) {
    if (::getuid() == 0) return std::string("/var/lib/") + name + ".state";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && ::access(xdg, X_OK) == 0) return std::string(xdg) + "/" + name + ".state";
    if (const char* home = std::getenv("HOME"); home != nullptr) {
        const std::string config = std::string(home) + "/.config";
        if (::access(config.c_str(), X_OK) == 0 || ::mkdir(config.c_str(), 0700) == 0) return config + "/" + name + ".state";
    }
    const char* tmp = std::getenv("TMPDIR");
    // The temporary folder may be shared between users, so the user id goes into the name: for
    // user 1000, /tmp/NAME1000.state.
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name + std::to_string(::getuid()) + ".state";
}

void ServerState::attach(pappl_system_t* system) {
    load_mending_jobs(system);
    // Both callbacks keep this pointer, so the ServerState must stay where it is for as long as
    // the system runs.
    papplSystemSetSaveCallback(system, save_aside, this);
    // Once a second: PAPPL 1.3's loop otherwise sleeps up to half a minute before it
    // sees a shutdown; and PAPPL saves a job as it is made, not when its document is in.
    papplSystemAddTimerCallback(system, 0, 1, save_new_documents, this);
}

std::set<std::pair<int, int>> ServerState::jobs_with_documents(pappl_system_t* system) {
    std::set<std::pair<int, int>> jobs;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* data) {
            papplPrinterIterateActiveJobs(
                printer,
                [](pappl_job_t* job, void* data) {
                    if (papplJobGetFilename(job) != nullptr)
                        static_cast<std::set<std::pair<int, int>>*>(data)->emplace(
                            papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job));
                },
                data, 1, INT_MAX);
        },
        &jobs);
    return jobs;
}

void ServerState::load_mending_jobs(pappl_system_t* system) {
    std::ifstream in(path_);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    std::vector<EndedJob> ended_jobs;
    const std::string state = mend_state_jobs(text.str(), static_cast<long long>(std::time(nullptr)), ended_jobs);
    // Nothing was mended, so the file is loaded directly and no second one is written.
    if (state == text.str()) {
        papplSystemLoadState(system, path_.c_str());
        return;
    }
    // The state mended, loaded from a file aside; if that cannot be written, the state
    // as it is, so that no printer is lost.
    const std::string ended = path_ + ".ended";
    std::ofstream out(ended);
    out << state;
    out.close();
    // Checked after close, because a full disk may show only when the buffered text is written
    // out.
    if (!out) {
        ::unlink(ended.c_str());
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Cannot write %s (%s); the interrupted jobs are left as they were.",
                 ended.c_str(), std::strerror(errno));
        papplSystemLoadState(system, path_.c_str());
        return;
    }
    papplSystemLoadState(system, ended.c_str());
    ::unlink(ended.c_str());
    // The messages wait until now because the jobs exist in the system only once the state is
    // loaded.
    for (const EndedJob& e : ended_jobs) {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, e.printer_id, nullptr);
        pappl_job_t* job = printer != nullptr ? papplPrinterFindJob(printer, e.job_id) : nullptr;
        if (job == nullptr) continue;
        papplJobSetMessage(job, "%s", e.message);
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", e.message);
        if (e.message == kDocumentNotStoredMessage) remove_partial_documents(job);
    }
}

bool ServerState::save_aside(pappl_system_t* system, void* data) {
    auto& self = *static_cast<ServerState*>(data);
    const std::string aside = self.path_ + ".new";
    // Taken before the state is written: a document that comes in during the save is missing from
    // the set, so the timer saves once more rather than taking it for saved.
    self.saved_documents_ = jobs_with_documents(system);
    // The contents must be on disk before the rename; otherwise a crash could leave the new name
    // on a file not fully written.
    if (!papplSystemSaveState(system, aside.c_str()) || !flush_to_disk(aside, O_RDONLY)) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to write the state to '%s': %s", aside.c_str(), std::strerror(errno));
        ::unlink(aside.c_str());
        // With the set empty, the next tick tries again if any active job has a document.
        self.saved_documents_.clear();
        return false;
    }
    if (::rename(aside.c_str(), self.path_.c_str()) != 0) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to replace '%s': %s", self.path_.c_str(), std::strerror(errno));
        ::unlink(aside.c_str());
        self.saved_documents_.clear();
        return false;
    }
    // Flushing the folder makes the rename itself last through a crash. The new file is already in
    // place, so a failure here does not fail the save.
    flush_to_disk(folder_of(self.path_), O_RDONLY | O_DIRECTORY);
    return true;
}

bool ServerState::save_new_documents(pappl_system_t* system, void* data) {
    auto& self = *static_cast<ServerState*>(data);
    const std::set<std::pair<int, int>> now = jobs_with_documents(system);
    // Only additions count: with (1,4) and (1,5) saved, finding just (1,5) saves nothing, while
    // finding (1,5) and (1,6) does. Both sets are sorted, as std::includes needs.
    if (!std::includes(self.saved_documents_.begin(), self.saved_documents_.end(), now.begin(), now.end()))
        save_aside(system, data);
    // True keeps the timer going, even after a failed save.
    return true;
}
