// Runs a program as its users do: a separate process with its own arguments and
// environment, its standard output and error captured and its exit status returned.
// The child is started with posix_spawn, so this is safe in a test process that runs
// threads (nothing runs between fork and exec).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ProgramResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
    long max_rss_kib = 0;  // the process's peak resident memory
    bool timed_out = false;  // killed at run_program_within's limit
};

// Where the program's standard output goes: captured, closed before it starts, or a
// pipe whose reader has already gone (every write fails with EPIPE).
enum class StandardOutput { Captured, Closed, ReaderGone };

// program is a path, or a name looked up in PATH. env adds to (or replaces in) this
// process's environment, less PIXOUT_PRINTER; dir, when given, is the working folder.
// Sanitizer findings get exit statuses of their own (97 AddressSanitizer, leaks included;
// 98 UBSan), so that they never pass for the program's own status 1.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {},
                          const std::string& dir = "", StandardOutput console = StandardOutput::Captured);

// The same with standard input read from the file input (relative to dir when given).
ProgramResult run_program_reading(const std::string& input, const std::string& program,
                                  const std::vector<std::string>& args,
                                  const std::map<std::string, std::string>& env = {}, const std::string& dir = "");

// The same with standard output and error both read as they come: after each piece,
// watch sees all of each so far (status not yet set), so that a test acts on what the
// program has said, never on a clock. watch must not block.
ProgramResult run_program_watching(const std::string& program, const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env, const std::string& dir,
                                   const std::function<void(const ProgramResult& so_far)>& watch);

// The same, given at most limit: then the program and its process group are killed
// (status 128 + SIGKILL, timed_out set, even when the program itself had ended) and what
// it wrote so far is kept. For programs
// that may wait for something that never comes; a process that leaves a child holding its
// standard output open ends the wait at the limit too.
ProgramResult run_program_within(std::chrono::milliseconds limit, const std::string& program,
                                 const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env = {}, const std::string& dir = "");

// Starts a program as run_program does, its output thrown away, without waiting for it:
// its process id, for a test that signals it.
int start_program(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {}, const std::string& dir = "");

// A program stopped by a signal while it prints: its printer stream is read until taken
// bytes have arrived (the printer then takes nothing, so the program is held where it
// is, whatever the machine's speed), the signal is sent, and the rest is read to the
// end. The printer is the FIFO printer_fifo, or else the program's standard output.
struct StoppedRun {
    std::string printed;  // the whole stream the printer got
    std::string out;      // standard output, when it is not the printer
    std::string err;
    int status = -1;
};
StoppedRun run_program_stopped(const std::string& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env, const std::string& dir,
                               std::size_t taken, int signal_number, const std::string& printer_fifo = "");

// Another user's view of the file system, for tests of permissions: a test running as
// root runs the program as nobody through setpriv. False when that cannot be done: not
// root, no setpriv, or a temporary folder (temp_base()) that the user nobody cannot enter.
bool can_run_as_another_user();
// Why not, in words for a skipped test; empty when it can.
std::string why_not_as_another_user();
// The program and its arguments as setpriv runs them as nobody, without groups.
std::vector<std::string> as_another_user(const std::string& program, const std::vector<std::string>& args);
// Whether the user uid (with the group gid and no others) may pass through every folder
// above path and read it (a file) or enter it (a folder).
bool user_can_reach(uid_t uid, gid_t gid, const std::string& path);
// A copy of the file (a program, a fixture) in folder, readable by everyone (and, for a
// program, runnable): its path. What another user runs or reads comes from the test's own temporary folder,
// since the build and the sources may lie where only their owner may go (a clone in a
// home folder of mode 0700). folder itself must let that user in.
std::string copy_for_another_user(const std::string& file, const std::string& folder);
