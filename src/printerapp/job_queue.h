// Each printer's jobs, one at a time and in the order they came. PAPPL 1.3 starts the
// newest waiting job, and looks for one to start after each document arrives and after
// each job ends; a job it starts counts as printing only once its thread runs, so two
// looks close together start the same job twice, or a second job on a device the first
// one still writes to. Two parts answer that:
// - A job prints only in its turn (PrintTurn): one job at a time on each printer, and a
//   job that PAPPL starts a second time waits for the first and ends as that one did.
// - The queue: a job with a document to spool is held (reason job-queued) as soon as
//   PAPPL has it pending, and released, the oldest first, once the job before it has
//   ended and its thread is gone. Jobs held by their user, and raster that streams as it
//   comes (PAPPL refuses it while a job prints), are left to PAPPL.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <pappl/pappl.h>

class JobQueues {
public:
    JobQueues();
    ~JobQueues();
    JobQueues(const JobQueues&) = delete;
    JobQueues& operator=(const JobQueues&) = delete;

    // Takes the system's job events, before it loads its state (the jobs it brings back
    // come as new ones); starts releasing once the system runs, and stops at its shutdown.
    void attach(pappl_system_t* system);

    struct Core;
    struct Gate;
    static std::shared_ptr<Core> core_of(const JobQueues& queues) { return queues.core_; }

private:
    static void on_event(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event,
                         void* data);
    static bool start_once_running(pappl_system_t* system, void* data);
    static bool hand_back_at_shutdown(pappl_system_t* system, void* data);

    friend class PrintTurn;
    std::shared_ptr<Core> core_;
};

// A job's turn at its printer, from when no other job prints there to the end of this
// object. The queues are the printer's driver data extension; a printer without them
// (the sub-commands' own drivers) gives every job its turn at once.
class PrintTurn {
public:
    // A job printing on a thread PAPPL made for it (a spooled document), whose end is the
    // queue's sign that the next job may start; or a stream, on its client's thread.
    enum class Thread { the_jobs_own, the_clients };
    PrintTurn(pappl_job_t* job, Thread thread);  // waits for the turn
    ~PrintTurn();
    PrintTurn(PrintTurn&&) noexcept;
    PrintTurn& operator=(PrintTurn&&) = delete;

    // When PAPPL started this job before and that run has printed it: whether it printed.
    std::optional<bool> printed_before() const;
    // Whether this second start came after the first run had ended (PAPPL then marked the
    // job printing again, and opened the device anew), rather than while it ran.
    bool started_after_the_first_ended() const;
    // Records how this job's printing ended, for a second start of it.
    void printed(bool ok);
    // For a second start that came while the first ran: leaves the turn and parks the
    // thread for good, so that PAPPL does not end the job twice (PAPPL 1.3 would then
    // list it twice among the ended jobs, and free it twice). Returns only when too many
    // threads are parked already.
    void park_for_good();

private:
    std::shared_ptr<JobQueues::Core> core_;
    std::shared_ptr<JobQueues::Gate> gate_;
    std::unique_lock<std::mutex> hold_;
    int printer_id_ = 0;
    int job_id_ = 0;
};

// For a raster stream's job that PAPPL started a second time, as a spooled job: PAPPL
// 1.3 marks a stream's job pending just before the client's thread starts it, and a look
// for the next job in between starts it as well. That start must neither print nor end
// the job while the stream runs: its thread is parked for good, as a second start is.
// When the stream had ended first, whether it printed, for this start to end as it did.
// Nothing when the job has no stream (its start is the only one).
std::optional<bool> end_second_start_of_stream(pappl_job_t* job);

// Prints the job with print() in its turn. A job PAPPL started a second time does not
// print again: a start that came while the first ran is parked, one that came after the
// first ended ends as the first did.
template <class Print>
bool print_in_turn(pappl_job_t* job, Print&& print) {
    PrintTurn turn(job, PrintTurn::Thread::the_jobs_own);
    const std::optional<bool> before = turn.printed_before();
    if (!before) {
        const bool ok = print();
        turn.printed(ok);
        return ok;
    }
    if (!turn.started_after_the_first_ended()) turn.park_for_good();
    return *before;
}
