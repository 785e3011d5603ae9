// Printer states that say when a printer cannot be reached or takes no data, which PAPPL
// 1.3 shows only as "stopped" or "processing" with the cause in its log:
// - StallWatch: while a write to a job's device has waited more than a few seconds (a
//   network printer that stopped reading, a device that blocks), the printer shows the
//   reason offline, and the job's log says so once; it goes when the write goes through.
// - UnreachablePrinters: a printer that PAPPL stopped because the device of the job it
//   starts cannot be opened (a refused connection, a folder gone) shows offline until
//   the device opens.
// PAPPL keeps printer-state-message to its state ("Printing.", "Stopped."); the reason is
// what clients and the web page show. Printers on the kernel's printer devices report
// their own state (lp_device.h) and are left alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <pappl/pappl.h>

class StallWatch {
public:
    // Watches writes for the job's printer; one whose state its device reports, or a
    // null job, is not watched.
    explicit StallWatch(pappl_job_t* job);
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    void write_started();
    void write_ended();

private:
    using Clock = std::chrono::steady_clock;
    void watch();

    pappl_job_t* job_ = nullptr;
    pappl_printer_t* printer_ = nullptr;
    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> writing_since_;  // under lock_
    bool shown_ = false;                              // under lock_
    bool ending_ = false;                             // under lock_
    std::thread watcher_;
};

class UnreachablePrinters {
public:
    // Looks at the system's printers every second, on its own thread.
    void attach(pappl_system_t* system);

private:
    static bool look(pappl_system_t* system, void* self);
    std::set<int> shown_;  // printer ids; touched only on the system's timer thread
};
