#include "printerapp/job_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How often the queue looks again for a job whose document is still coming in: very soon
// at first (between the document's arrival and the queue's hold, the job may start out
// of turn), then seldom (a Create-Job whose document may never come).
struct Look {
    Clock::duration age, every;
} constexpr kDocumentLooks[] = {{std::chrono::milliseconds(100), std::chrono::milliseconds(2)},
                                {std::chrono::seconds(1), std::chrono::milliseconds(10)},
                                {Clock::duration::max(), std::chrono::milliseconds(250)}};

Clock::duration look_again_at(Clock::duration age) {
    for (const Look& look : kDocumentLooks)
        if (age < look.age) return look.every;
    return kDocumentLooks[std::size(kDocumentLooks) - 1].every;
}
// How many ended jobs a printer's gate remembers, for a second start of one.
constexpr std::size_t kRememberedJobs = 32;

bool streams_as_it_comes(const char* format) {
    return format != nullptr && (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0);
}

Clock::duration sooner(std::optional<Clock::duration> a, Clock::duration b) { return a ? std::min(*a, b) : b; }

}  // namespace

struct JobQueues::Gate {
    std::mutex printing;
    std::deque<std::pair<int, bool>> ended;  // job id, printed; under printing
};

struct JobQueues::Core {
    struct Waiting {
        int job_id;
        Clock::time_point queued;
        bool held;  // by the queue, for its turn
    };
    struct Queue {
        std::deque<Waiting> waiting;  // oldest first
        int turn = 0;                 // the job the queue released last, until it is done
        bool ended = false;           // PAPPL ended it
        int threads = 0;              // of PAPPL's, printing it (two when it started it twice)
        // Done once PAPPL has ended it and its threads are gone: a job's thread looks for
        // the next job to start after the job has ended, and a release before that look
        // could start the next job twice.
        bool done() const { return turn == 0 || (ended && threads == 0); }
    };
    struct Work {
        int printer_id;
        std::vector<Waiting> waiting;
        bool free;  // no job the queue released is printing
    };

    std::mutex lock;
    std::condition_variable changed;
    unsigned long long changes = 0;
    std::map<int, Queue> queues;
    std::map<int, std::shared_ptr<Gate>> gates;
    pappl_system_t* system = nullptr;
    bool stopping = false;
    std::thread releaser;

    void note_change() {
        ++changes;
        changed.notify_one();
    }

    std::shared_ptr<Gate> gate_of(int printer_id) {
        std::lock_guard<std::mutex> hold(lock);
        std::shared_ptr<Gate>& gate = gates[printer_id];
        if (!gate) gate = std::make_shared<Gate>();
        return gate;
    }

    void add_waiting(int printer_id, int job_id, bool held) {
        std::lock_guard<std::mutex> hold(lock);
        queues[printer_id].waiting.push_back({job_id, Clock::now(), held});
        note_change();
    }

    void job_ended(int printer_id, int job_id) {
        std::lock_guard<std::mutex> hold(lock);
        auto found = queues.find(printer_id);
        if (found == queues.end()) return;
        Queue& q = found->second;
        if (q.turn == job_id) q.ended = true;
        std::erase_if(q.waiting, [job_id](const Waiting& w) { return w.job_id == job_id; });
        note_change();
    }

    void thread_started(int printer_id, int job_id) {
        std::lock_guard<std::mutex> hold(lock);
        if (auto found = queues.find(printer_id); found != queues.end() && found->second.turn == job_id)
            ++found->second.threads;
    }

    void thread_ended(int printer_id, int job_id) {
        std::lock_guard<std::mutex> hold(lock);
        auto found = queues.find(printer_id);
        if (found == queues.end() || found->second.turn != job_id || found->second.threads == 0) return;
        --found->second.threads;
        note_change();
    }

    void printer_gone(int printer_id) {
        std::lock_guard<std::mutex> hold(lock);
        queues.erase(printer_id);
        gates.erase(printer_id);
        note_change();
    }

    Waiting* waiting_job(int printer_id, int job_id) {
        auto found = queues.find(printer_id);
        if (found == queues.end()) return nullptr;
        for (Waiting& w : found->second.waiting)
            if (w.job_id == job_id) return &w;
        return nullptr;
    }

    void forget(int printer_id, int job_id) {
        std::lock_guard<std::mutex> hold(lock);
        if (auto found = queues.find(printer_id); found != queues.end())
            std::erase_if(found->second.waiting, [job_id](const Waiting& w) { return w.job_id == job_id; });
    }

    void mark_held(int printer_id, int job_id) {
        std::lock_guard<std::mutex> hold(lock);
        if (Waiting* w = waiting_job(printer_id, job_id)) w->held = true;
    }

    void give_turn(int printer_id, int job_id) {
        std::lock_guard<std::mutex> hold(lock);
        Queue& q = queues[printer_id];
        q.turn = job_id;
        q.ended = false;
        q.threads = 0;
        std::erase_if(q.waiting, [job_id](const Waiting& w) { return w.job_id == job_id; });
    }

    void take_turn_back(int printer_id, int job_id) {
        std::lock_guard<std::mutex> hold(lock);
        if (auto found = queues.find(printer_id); found != queues.end() && found->second.turn == job_id)
            found->second.turn = 0;
    }

    // Every queue with waiting jobs, under the lock.
    std::vector<Work> work() {
        std::vector<Work> all;
        for (auto& [printer_id, q] : queues)
            if (!q.waiting.empty()) all.push_back({printer_id, {q.waiting.begin(), q.waiting.end()}, q.done()});
        return all;
    }

    // PAPPL 1.3 shows job-state-reasons without job-hold-until-specified, and none at all
    // for a job that has only that reason: the job is job-queued first.
    static bool hold(pappl_job_t* job) {
        papplJobSetReasons(job, PAPPL_JREASON_JOB_QUEUED, PAPPL_JREASON_NONE);
        if (papplJobHold(job, nullptr, "indefinite", 0)) return true;
        papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_JOB_QUEUED);
        return false;
    }

    // Takes a job of the queue's that has come in: held (waiting for its turn) once PAPPL
    // has it pending, or left to PAPPL when it started the job (an idle printer's, which
    // waits at the gate all the same), when its user holds it, or when it is gone. A job
    // the state brought back held by the queue (reason job-queued) stays held. Whether
    // the job is still coming in (its document not yet there).
    bool take_in(pappl_printer_t* printer, int printer_id, int job_id) {
        pappl_job_t* job = papplPrinterFindJob(printer, job_id);
        const ipp_jstate_t state = job != nullptr ? papplJobGetState(job) : IPP_JSTATE_ABORTED;
        const pappl_jreason_t reasons = job != nullptr ? papplJobGetReasons(job) : pappl_jreason_t{PAPPL_JREASON_NONE};
        const bool on_hold = (reasons & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) != 0;
        if (state == IPP_JSTATE_HELD && !on_hold) return true;  // its document is still coming
        if (state == IPP_JSTATE_HELD && (reasons & PAPPL_JREASON_JOB_QUEUED) != 0) {
            mark_held(printer_id, job_id);
        } else if (state == IPP_JSTATE_PENDING && hold(job)) {
            mark_held(printer_id, job_id);
        } else {
            forget(printer_id, job_id);
        }
        return false;
    }

    // Takes in the queue's new jobs and, when no job it released prints, releases the
    // oldest it holds; how soon to look again for a job still coming in.
    std::optional<Clock::duration> serve(const Work& work) {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, work.printer_id, nullptr);
        if (printer == nullptr) {
            printer_gone(work.printer_id);
            return std::nullopt;
        }
        std::optional<Clock::duration> again;
        const Clock::time_point now = Clock::now();
        for (const Waiting& w : work.waiting)
            if (!w.held && take_in(printer, work.printer_id, w.job_id))
                again = sooner(again, look_again_at(now - w.queued));
        if (work.free) release_oldest(printer, work.printer_id);
        return again;
    }

    void release_oldest(pappl_printer_t* printer, int printer_id) {
        for (int job_id : held_jobs(printer_id)) {
            pappl_job_t* job = papplPrinterFindJob(printer, job_id);
            if (job == nullptr || papplJobGetState(job) != IPP_JSTATE_HELD) {  // ended, or released by its user
                forget(printer_id, job_id);
                continue;
            }
            give_turn(printer_id, job_id);
            const bool released = papplJobRelease(job, nullptr);
            papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_JOB_QUEUED);
            if (released) return;
            take_turn_back(printer_id, job_id);
        }
    }

    std::vector<int> held_jobs(int printer_id) {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<int> held;
        if (auto found = queues.find(printer_id); found != queues.end())
            for (const Waiting& w : found->second.waiting)
                if (w.held) held.push_back(w.job_id);
        return held;
    }

    void release_in_turn() {
        std::unique_lock<std::mutex> hold(lock);
        while (!stopping) {
            const unsigned long long seen = changes;
            const std::vector<Work> all = work();
            hold.unlock();
            std::optional<Clock::duration> again;
            if (!papplSystemIsShutdown(system))
                for (const Work& w : all)
                    if (auto soon = serve(w)) again = sooner(again, *soon);
            hold.lock();
            if (stopping || changes != seen) continue;
            if (again)
                changed.wait_for(hold, *again);
            else
                changed.wait(hold);
        }
    }
};

namespace {

// Tells the queue, as a job's thread ends, that it is gone.
struct JobThreadEnd {
    JobThreadEnd(const std::shared_ptr<JobQueues::Core>& core, int printer_id, int job_id)
        : core(core), printer_id(printer_id), job_id(job_id) {}
    JobThreadEnd(const JobThreadEnd&) = delete;
    JobThreadEnd& operator=(const JobThreadEnd&) = delete;
    std::weak_ptr<JobQueues::Core> core;
    int printer_id;
    int job_id;
    ~JobThreadEnd() {
        if (auto c = core.lock()) c->thread_ended(printer_id, job_id);
    }
};

thread_local std::optional<JobThreadEnd> job_thread_end;

}  // namespace

JobQueues::JobQueues() : core_(std::make_shared<Core>()) {}

JobQueues::~JobQueues() {
    {
        std::lock_guard<std::mutex> hold(core_->lock);
        core_->stopping = true;
        core_->changed.notify_one();
    }
    if (core_->releaser.joinable()) core_->releaser.join();
}

void JobQueues::attach(pappl_system_t* system) {
    core_->system = system;
    papplSystemSetEventCallback(system, on_event, this);
    papplSystemAddTimerCallback(system, 0, 0, start_once_running, this);
}

bool JobQueues::start_once_running(pappl_system_t*, void* data) {
    auto* self = static_cast<JobQueues*>(data);
    self->core_->releaser = std::thread([core = self->core_] { core->release_in_turn(); });
    return false;
}

// PAPPL sends the events with the job and printer locked (for reading as a job is
// created, for writing as it ends): this only notes them, and the releaser acts.
void JobQueues::on_event(pappl_system_t*, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event,
                         void* data) {
    Core& core = *static_cast<JobQueues*>(data)->core_;
    if (event == PAPPL_EVENT_JOB_COMPLETED && job != nullptr) {
        core.job_ended(papplPrinterGetID(printer), papplJobGetID(job));
    } else if (event == PAPPL_EVENT_PRINTER_DELETED && printer != nullptr) {
        core.printer_gone(papplPrinterGetID(printer));
    } else if (event == PAPPL_EVENT_JOB_CREATED && job != nullptr) {
        if (streams_as_it_comes(papplJobGetFormat(job))) return;
        if ((papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) != 0) return;  // its user's hold
        core.add_waiting(papplPrinterGetID(printer), papplJobGetID(job), false);
    }
}

PrintTurn::PrintTurn(pappl_job_t* job, Thread thread) : job_id_(papplJobGetID(job)) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    pappl_pr_driver_data_t data;
    if (papplPrinterGetDriverData(printer, &data) == nullptr || data.extension == nullptr) return;
    const std::shared_ptr<JobQueues::Core>& core = static_cast<JobQueues*>(data.extension)->core_;
    const int printer_id = papplPrinterGetID(printer);
    if (thread == Thread::the_jobs_own) {
        core->thread_started(printer_id, job_id_);
        job_thread_end.emplace(core, printer_id, job_id_);
    }
    gate_ = core->gate_of(printer_id);
    hold_ = std::unique_lock<std::mutex>(gate_->printing);
}

PrintTurn::~PrintTurn() = default;
PrintTurn::PrintTurn(PrintTurn&&) noexcept = default;

std::optional<bool> PrintTurn::printed_before() const {
    if (!gate_) return std::nullopt;
    for (const auto& [job_id, ok] : gate_->ended)
        if (job_id == job_id_) return ok;
    return std::nullopt;
}

void PrintTurn::printed(bool ok) {
    if (!gate_) return;
    gate_->ended.emplace_back(job_id_, ok);
    if (gate_->ended.size() > kRememberedJobs) gate_->ended.pop_front();
}
