/*
 * Shows a printer as offline when its device cannot report its own state, in two ways. StallWatch
 * follows one job: write_started and write_ended bracket a write, and a thread sets the reason
 * when the write lasts five seconds. UnreachablePrinters looks at the printers every second for a
 * device that cannot be opened. In StallWatch, lock_ guards the time of the write and the flags
 * that both threads use.
 */
#include "printerapp/printer_reach.h"

#include <utility>
#include <vector>

#include "printerapp/lp_device.h"

namespace {

constexpr std::chrono::seconds kStall{5};

bool reports_its_own_state(pappl_printer_t* printer) {
    return reports_printer_device_state(papplPrinterGetDeviceURI(printer));
}

void note_processing(pappl_job_t* job, void* any) {
    if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) *static_cast<bool*>(any) = true;
}

bool has_a_job_processing(pappl_printer_t* printer) {
    bool any = false;
    papplPrinterIterateActiveJobs(printer, note_processing, &any, 1, 0);
    return any;
}

}  // namespace

StallWatch::StallWatch(pappl_job_t* job) {
    // No thread is started here, and the other methods then return early.
    if (job == nullptr || reports_its_own_state(papplJobGetPrinter(job))) return;
    job_ = job;
    printer_ = papplJobGetPrinter(job);
    watcher_ = std::thread([this] { watch(); });
}

StallWatch::~StallWatch() {
    if (!watcher_.joinable()) return;
    {
        // Set under the lock, so the watcher cannot miss it between testing ending_ and starting
        // to wait. The lock is released before the join because the watcher needs it to wake and
        // leave.
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    watcher_.join();
    if (shown_) papplPrinterSetReasons(printer_, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
}

void StallWatch::write_started() {
    if (printer_ == nullptr) return;
    std::lock_guard<std::mutex> hold(lock_);
    writing_since_ = Clock::now();
    changed_.notify_all();
}

void StallWatch::write_ended() {
    if (printer_ == nullptr) return;
    bool was_shown = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        writing_since_.reset();
        // The flag is taken and cleared in one step under the lock; PAPPL is called after the lock
        // is released.
        was_shown = std::exchange(shown_, false);
    }
    if (was_shown) {
        papplPrinterSetReasons(printer_, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
        papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "The printer takes data again");
    }
}

void StallWatch::watch() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!ending_) {
        // With no write under way, or the stall already shown, there is no deadline to wait for,
        // just a notification.
        if (!writing_since_ || shown_) {
            changed_.wait(hold);
            continue;
        }
        // Worked out afresh on each turn: a write begun at second 0 is due at 5, but if it ends at
        // 3 and another begins at 4, the deadline becomes 9.
        const Clock::time_point due = *writing_since_ + kStall;
        if (Clock::now() < due) {
            changed_.wait_until(hold, due);
            continue;
        }
        shown_ = true;
        // Released so that a write ending now does not wait behind the PAPPL calls, and taken
        // again before the loop tests ending_.
        hold.unlock();
        papplPrinterSetReasons(printer_, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
        papplLogJob(job_, PAPPL_LOGLEVEL_WARN, "The printer has taken no data for %d seconds",
                    static_cast<int>(kStall.count()));
        hold.lock();
    }
}

// The timer keeps this object's address, so the object must last as long as the timer runs.
void UnreachablePrinters::attach(pappl_system_t* system) { papplSystemAddTimerCallback(system, 0, 1, look, this); }

// A printer stopped while a job is printing is one whose device PAPPL cannot open: a
// pause asked while a job prints stops the printer only once that job has ended.
bool UnreachablePrinters::look(pappl_system_t* system, void* data) {
    auto& self = *static_cast<UnreachablePrinters*>(data);
    // Printers are gathered first and their reasons changed after the iteration, so the callback
    // inside it just reads.
    std::vector<std::pair<pappl_printer_t*, bool>> seen;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* list) {
            if (reports_its_own_state(printer)) return;
            const bool unreachable = papplPrinterGetState(printer) == IPP_PSTATE_STOPPED && has_a_job_processing(printer);
            static_cast<std::vector<std::pair<pappl_printer_t*, bool>>*>(list)->emplace_back(printer, unreachable);
        },
        &seen);
    for (auto [printer, unreachable] : seen) {
        const int id = papplPrinterGetID(printer);
        // Remembering the ids means a reason is changed when the condition changes, not every
        // second, and OFFLINE is cleared here just for printers this object marked.
        const bool shown = self.shown_.count(id) > 0;
        if (unreachable && !shown) {
            papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
            self.shown_.insert(id);
        } else if (!unreachable && shown) {
            papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
            self.shown_.erase(id);
        }
    }
    // True keeps the timer running.
    return true;
}
