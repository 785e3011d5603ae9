#include "printerapp/server_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kInterruptedMessage = "the server stopped while this job printed; it did not finish";

// The value of NAME="..." in a line of the state file, and where it stands; npos if none.
std::size_t value_at(const std::string& line, const char* name, std::string& value) {
    const std::string key = std::string(" ") + name + "=\"";
    std::size_t at = line.find(key);
    if (at == std::string::npos) return at;
    at += key.size();
    std::size_t end = line.find('"', at);
    if (end == std::string::npos) return std::string::npos;
    value = line.substr(at, end - at);
    return at;
}

void set_value(std::string& line, const char* name, const std::string& value) {
    std::string old;
    std::size_t at = value_at(line, name, old);
    if (at == std::string::npos)
        line += std::string(" ") + name + "=\"" + value + "\"";
    else
        line.replace(at, old.size(), value);
}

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


}  // namespace

std::string end_interrupted_jobs(const std::string& state, long long now, std::string& interrupted) {
    std::istringstream lines(state);
    std::string line, out, printer_id, value;
    while (std::getline(lines, line)) {
        if (line.rfind("<Printer ", 0) == 0 && value_at(line, "id", value) != std::string::npos) printer_id = value;
        if (line.rfind("Job ", 0) == 0 && value_at(line, "state", value) != std::string::npos &&
            (value == "5" || value == "6")) {
            set_value(line, "state", std::to_string(IPP_JSTATE_ABORTED));
            set_value(line, "state_reasons", std::to_string(PAPPL_JREASON_ABORTED_BY_SYSTEM));
            set_value(line, "completed", std::to_string(now));
            if (value_at(line, "id", value) != std::string::npos) interrupted += printer_id + " " + value + "\n";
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
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name + std::to_string(::getuid()) + ".state";
}

void ServerState::attach(pappl_system_t* system) {
    load_ending_interrupted_jobs(system);
    papplSystemSetSaveCallback(system, save_aside, this);
    // Once a second: PAPPL 1.3's loop otherwise sleeps up to half a minute before it
    // sees a shutdown.
    papplSystemAddTimerCallback(system, 0, 1, tick, nullptr);
}

void ServerState::load_ending_interrupted_jobs(pappl_system_t* system) {
    std::ifstream in(path_);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    std::string interrupted;
    const std::string state = end_interrupted_jobs(text.str(), static_cast<long long>(std::time(nullptr)), interrupted);
    if (interrupted.empty()) {
        papplSystemLoadState(system, path_.c_str());
        return;
    }
    // The state with those jobs ended, loaded from a file aside; if that cannot be
    // written, the state as it is, so that no printer is lost.
    const std::string ended = path_ + ".ended";
    std::ofstream out(ended);
    out << state;
    out.close();
    if (!out) {
        ::unlink(ended.c_str());
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Cannot write %s (%s); the interrupted jobs are left as they were.",
                 ended.c_str(), std::strerror(errno));
        papplSystemLoadState(system, path_.c_str());
        return;
    }
    papplSystemLoadState(system, ended.c_str());
    ::unlink(ended.c_str());
    std::istringstream ids(interrupted);
    int printer_id = 0, job_id = 0;
    while (ids >> printer_id >> job_id) {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printer_id, nullptr);
        pappl_job_t* job = printer != nullptr ? papplPrinterFindJob(printer, job_id) : nullptr;
        if (job == nullptr) continue;
        papplJobSetMessage(job, "%s", kInterruptedMessage);
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", kInterruptedMessage);
    }
}

bool ServerState::save_aside(pappl_system_t* system, void* data) {
    const std::string& path = static_cast<ServerState*>(data)->path_;
    const std::string aside = path + ".new";
    if (!papplSystemSaveState(system, aside.c_str()) || !flush_to_disk(aside, O_RDONLY)) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to write the state to '%s': %s", aside.c_str(), std::strerror(errno));
        ::unlink(aside.c_str());
        return false;
    }
    if (::rename(aside.c_str(), path.c_str()) != 0) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to replace '%s': %s", path.c_str(), std::strerror(errno));
        ::unlink(aside.c_str());
        return false;
    }
    flush_to_disk(folder_of(path), O_RDONLY | O_DIRECTORY);
    return true;
}

bool ServerState::tick(pappl_system_t*, void*) { return true; }
