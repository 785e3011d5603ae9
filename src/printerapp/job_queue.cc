#include "printerapp/job_queue.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <set>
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
// How many ended jobs a printer's gate remembers, for a second start of one; how many
// jobs' starts and ends the queues remember; how many threads of second starts may be
// parked.
constexpr std::size_t kRememberedJobs = 32;
constexpr std::size_t kRememberedHistories = 256;
constexpr int kMostParkedThreads = 64;
// How long a job started as the job before it ended waits for PAPPL to start it twice.
constexpr auto kSecondStartComes = std::chrono::milliseconds(20);
// How long a raster job's spooled start waits for its stream's start: that one waits
// only for the printer's lock.
constexpr auto kStreamStarts = std::chrono::seconds(5);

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
        bool held;        // by the queue, for its turn
        bool from_state;  // brought back by the state before the server ran: PAPPL starts none of them
    };
    struct Queue {
        std::deque<Waiting> waiting;  // oldest first
        int turn = 0;                 // the job the queue released last, until it is done
        bool ended = false;           // PAPPL ended it
    };
    struct Work {
        int printer_id;
        std::vector<Waiting> waiting;
        bool free;  // no job the queue released is printing
    };

    // When PAPPL last marked a job printing and when it ended it, counted in events.
    struct History {
        unsigned long long last_start = 0;
        unsigned long long ended = 0;
        int starts = 0;
    };

    std::mutex lock;
    std::condition_variable changed;
    std::condition_variable threads_changed;
    std::map<int, std::multiset<int>> live_threads;  // by printer: the jobs of PAPPL's threads in our callbacks
    unsigned long long events = 0;
    std::map<std::pair<int, int>, History> histories;  // by printer and job id
    std::deque<std::pair<int, int>> history_order;
    int parked = 0;
    unsigned long long changes = 0;
    std::map<int, Queue> queues;
    std::map<int, std::shared_ptr<Gate>> gates;
    pappl_system_t* system = nullptr;
    bool stopping = false;
    bool system_runs = false;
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

    // The state brings its jobs back newest first: those wait in the order of their ids,
    // the order they came in.
    void add_waiting(int printer_id, int job_id) {
        std::lock_guard<std::mutex> hold(lock);
        std::deque<Waiting>& waiting = queues[printer_id].waiting;
        const Waiting w{job_id, Clock::now(), false, !system_runs};
        if (system_runs) {
            waiting.push_back(w);
        } else {
            auto later = std::find_if(waiting.begin(), waiting.end(), [job_id](const Waiting& o) { return o.job_id > job_id; });
            waiting.insert(later, w);
        }
        note_change();
    }

    History& history_of(int printer_id, int job_id) {
        const std::pair<int, int> key{printer_id, job_id};
        auto [at, added] = histories.try_emplace(key);
        if (added) {
            history_order.push_back(key);
            if (history_order.size() > kRememberedHistories) {
                histories.erase(history_order.front());
                history_order.pop_front();
            }
        }
        return at->second;
    }

    void job_started(int printer_id, int job_id) {
        std::lock_guard<std::mutex> hold(lock);
        History& h = history_of(printer_id, job_id);
        h.last_start = ++events;
        ++h.starts;
        threads_changed.notify_all();
    }

    bool started_after_it_ended(int printer_id, int job_id) {
        std::lock_guard<std::mutex> hold(lock);
        const History& h = history_of(printer_id, job_id);
        return h.ended != 0 && h.last_start > h.ended;
    }

    bool was_started(int printer_id, int job_id) {
        std::lock_guard<std::mutex> hold(lock);
        return history_of(printer_id, job_id).starts > 0;
    }

    // Whether the job was started twice, or has ended, within a while.
    bool started_twice_or_ended(int printer_id, int job_id, Clock::duration within) {
        std::unique_lock<std::mutex> hold(lock);
        return threads_changed.wait_for(hold, within, [&] {
            const History& h = history_of(printer_id, job_id);
            return h.starts > 1 || h.ended != 0;
        });
    }

    bool may_park() {
        std::lock_guard<std::mutex> hold(lock);
        if (parked >= kMostParkedThreads) return false;
        ++parked;
        return true;
    }

    void job_ended(int printer_id, int job_id) {
        std::lock_guard<std::mutex> hold(lock);
        history_of(printer_id, job_id).ended = ++events;
        threads_changed.notify_all();
        auto found = queues.find(printer_id);
        if (found == queues.end()) return;
        Queue& q = found->second;
        if (q.turn == job_id) q.ended = true;
        drop_waiting(q, job_id);
        note_change();
    }

    void thread_started(int printer_id, int job_id) {
        std::lock_guard<std::mutex> hold(lock);
        live_threads[printer_id].insert(job_id);
    }

    void thread_ended(int printer_id, int job_id) {
        std::lock_guard<std::mutex> hold(lock);
        auto live = live_threads.find(printer_id);
        if (live == live_threads.end()) return;
        if (auto one = live->second.find(job_id); one != live->second.end()) live->second.erase(one);
        threads_changed.notify_all();
        note_change();
    }

    // Waits until no thread is left of another job of the printer that PAPPL has ended
    // (it started this job as it ended). That thread may have started this job a second
    // time as well: then that start is waited for too, for a while, so that it comes
    // while this one prints and can be told apart. The threads of jobs that have not
    // ended are not waited for: those wait for their turn as this one does, and two
    // jobs waiting for each other's thread would wait for good.
    void wait_for_threads_of_ended_jobs(int printer_id, int job_id) {
        std::unique_lock<std::mutex> hold(lock);
        auto ended_ones_live = [&] {
            for (int other : live_threads[printer_id]) {
                if (other == job_id) continue;
                const History& h = history_of(printer_id, other);
                if (h.ended > h.last_start) return true;
            }
            return false;
        };
        if (!ended_ones_live()) return;
        threads_changed.wait(hold, [&] { return !ended_ones_live(); });
        threads_changed.wait_for(hold, kSecondStartComes, [&] { return history_of(printer_id, job_id).starts > 1; });
    }

    void printer_gone(int printer_id) {
        std::lock_guard<std::mutex> hold(lock);
        queues.erase(printer_id);
        gates.erase(printer_id);
        live_threads.erase(printer_id);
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
        if (auto found = queues.find(printer_id); found != queues.end()) drop_waiting(found->second, job_id);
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
        drop_waiting(q, job_id);
    }

    void take_turn_back(int printer_id, int job_id) {
        std::lock_guard<std::mutex> hold(lock);
        if (auto found = queues.find(printer_id); found != queues.end() && found->second.turn == job_id)
            found->second.turn = 0;
    }

    // A turn is done once PAPPL has ended its job and the job's threads are gone: a job's
    // thread looks for the next job to start after the job has ended, and a release
    // before that look could start the next job twice.
    bool turn_done(int printer_id, const Queue& q) {
        return q.turn == 0 || (q.ended && live_threads[printer_id].count(q.turn) == 0);
    }

    static void drop_waiting(Queue& q, int job_id) {
        std::erase_if(q.waiting, [job_id](const Waiting& w) { return w.job_id == job_id; });
    }

    // Every queue with waiting jobs, under the lock.
    std::vector<Work> work() {
        std::vector<Work> all;
        for (auto& [printer_id, q] : queues)
            if (!q.waiting.empty()) all.push_back({printer_id, {q.waiting.begin(), q.waiting.end()}, turn_done(printer_id, q)});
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

    // A pending job is held only while another job prints or the printer is paused: on
    // an idle printer PAPPL has already started a thread for it, and a release after a
    // hold would start a second.
    static bool pappl_started_none(pappl_printer_t* printer, int job_id) {
        if (papplPrinterGetState(printer) == IPP_PSTATE_STOPPED) return true;
        struct Look {
            int job_id;
            bool found = false;
        } look{job_id};
        papplPrinterIterateActiveJobs(
            printer,
            [](pappl_job_t* job, void* data) {
                auto* l = static_cast<Look*>(data);
                if (papplJobGetID(job) != l->job_id && papplJobGetState(job) == IPP_JSTATE_PROCESSING) l->found = true;
            },
            &look, 1, INT_MAX);
        return look.found;
    }

    // Takes a job of the queue's that has come in: held (waiting for its turn) once PAPPL
    // has it pending, or left to PAPPL when it started the job (an idle printer's, which
    // waits at the gate all the same), when its user holds it, or when it is gone. A job
    // the state brought back held by the queue (reason job-queued) stays held. Whether
    // the job is still coming in (its document not yet there).
    bool take_in(pappl_printer_t* printer, int printer_id, const Waiting& w) {
        const int job_id = w.job_id;
        pappl_job_t* job = papplPrinterFindJob(printer, job_id);
        const ipp_jstate_t state = job != nullptr ? papplJobGetState(job) : IPP_JSTATE_ABORTED;
        const pappl_jreason_t reasons = job != nullptr ? papplJobGetReasons(job) : pappl_jreason_t{PAPPL_JREASON_NONE};
        const bool on_hold = (reasons & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) != 0;
        if (state == IPP_JSTATE_HELD && !on_hold) return true;  // its document is still coming
        if (state == IPP_JSTATE_HELD && (reasons & PAPPL_JREASON_JOB_QUEUED) != 0) {
            mark_held(printer_id, job_id);
        } else if (state == IPP_JSTATE_PENDING && (w.from_state || pappl_started_none(printer, job_id)) && hold(job)) {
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
            if (!w.held && take_in(printer, work.printer_id, w))
                again = sooner(again, look_again_at(now - w.queued));
        if (work.free) release_oldest(printer, work.printer_id);
        return again;
    }

    void release_oldest(pappl_printer_t* printer, int printer_id) {
        for (int job_id : held_jobs(printer_id)) {
            pappl_job_t* job = papplPrinterFindJob(printer, job_id);
            // Ended, released by its user, or started by a thread PAPPL made before the hold.
            if (job == nullptr || papplJobGetState(job) != IPP_JSTATE_HELD || was_started(printer_id, job_id)) {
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

    void stop_releasing() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
            changed.notify_one();
        }
        if (releaser.joinable()) releaser.join();
    }

    void release_every_held_job() {
        std::vector<int> printers;
        {
            std::lock_guard<std::mutex> hold(lock);
            for (const auto& [printer_id, q] : queues) printers.push_back(printer_id);
        }
        for (int printer_id : printers) {
            pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printer_id, nullptr);
            if (printer == nullptr) continue;
            for (int job_id : held_jobs(printer_id)) {
                pappl_job_t* job = papplPrinterFindJob(printer, job_id);
                if (job == nullptr) continue;
                papplJobRelease(job, nullptr);
                papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_JOB_QUEUED);
            }
        }
    }

    void release_in_turn() {
        std::unique_lock<std::mutex> hold(lock);
        while (!stopping) {
            const unsigned long long seen = changes;
            const std::vector<Work> all = work();
            hold.unlock();
            std::optional<Clock::duration> again;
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

JobQueues::~JobQueues() { core_->stop_releasing(); }

void JobQueues::attach(pappl_system_t* system) {
    core_->system = system;
    papplSystemSetEventCallback(system, on_event, this);
    papplSystemAddTimerCallback(system, 0, 0, start_once_running, this);
    papplSystemAddTimerCallback(system, 0, 1, hand_back_at_shutdown, this);
}

// PAPPL ends the server once every printer's jobs have ended, and frees it after: at a
// shutdown the queue stops, in the server's own thread while it still runs, and its
// held jobs go back to PAPPL, which prints them (the newest first) before it ends.
bool JobQueues::hand_back_at_shutdown(pappl_system_t* system, void* data) {
    if (!papplSystemIsShutdown(system)) return true;
    Core& core = *static_cast<JobQueues*>(data)->core_;
    core.stop_releasing();
    core.release_every_held_job();
    return false;
}

bool JobQueues::start_once_running(pappl_system_t*, void* data) {
    auto* self = static_cast<JobQueues*>(data);
    {
        std::lock_guard<std::mutex> hold(self->core_->lock);
        self->core_->system_runs = true;
    }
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
    } else if (event == PAPPL_EVENT_JOB_STATE_CHANGED && job != nullptr && papplJobGetState(job) == IPP_JSTATE_PROCESSING) {
        core.job_started(papplPrinterGetID(printer), papplJobGetID(job));
    } else if (event == PAPPL_EVENT_PRINTER_DELETED && printer != nullptr) {
        core.printer_gone(papplPrinterGetID(printer));
    } else if (event == PAPPL_EVENT_JOB_CREATED && job != nullptr) {
        if (streams_as_it_comes(papplJobGetFormat(job))) return;
        if ((papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) != 0) return;  // its user's hold
        core.add_waiting(papplPrinterGetID(printer), papplJobGetID(job));
    }
}

namespace {

std::shared_ptr<JobQueues::Core> queues_of(pappl_printer_t* printer) {
    pappl_pr_driver_data_t data;
    if (papplPrinterGetDriverData(printer, &data) == nullptr || data.extension == nullptr) return nullptr;
    return JobQueues::core_of(*static_cast<JobQueues*>(data.extension));
}

[[noreturn]] void park_thread() {
    for (;;) ::pause();
}

}  // namespace

std::optional<bool> end_second_start_of_stream(pappl_job_t* job) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const std::shared_ptr<JobQueues::Core> core = queues_of(printer);
    if (!core) return std::nullopt;
    const int printer_id = papplPrinterGetID(printer);
    const int job_id = papplJobGetID(job);
    if (!core->started_twice_or_ended(printer_id, job_id, kStreamStarts)) return std::nullopt;
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Started again as a spooled job while its raster streams: left to the stream.");
    if (core->started_after_it_ended(printer_id, job_id)) {
        const std::shared_ptr<JobQueues::Gate> gate = core->gate_of(printer_id);
        std::lock_guard<std::mutex> hold(gate->printing);
        for (const auto& [id, ok] : gate->ended)
            if (id == job_id) return ok;
        return false;
    }
    if (core->may_park()) park_thread();
    return false;
}

PrintTurn::PrintTurn(pappl_job_t* job, Thread thread) : job_id_(papplJobGetID(job)) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    core_ = queues_of(printer);
    if (!core_) return;
    printer_id_ = papplPrinterGetID(printer);
    if (thread == Thread::the_jobs_own) {
        core_->thread_started(printer_id_, job_id_);
        job_thread_end.emplace(core_, printer_id_, job_id_);
        core_->wait_for_threads_of_ended_jobs(printer_id_, job_id_);
    }
    gate_ = core_->gate_of(printer_id_);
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

bool PrintTurn::started_after_the_first_ended() const {
    return core_ && core_->started_after_it_ended(printer_id_, job_id_);
}

void PrintTurn::printed(bool ok) {
    if (!gate_) return;
    gate_->ended.emplace_back(job_id_, ok);
    if (gate_->ended.size() > kRememberedJobs) gate_->ended.pop_front();
}

void PrintTurn::park_for_good() {
    if (!core_ || !core_->may_park()) return;
    if (hold_.owns_lock()) hold_.unlock();
    job_thread_end.reset();  // the queue sees this thread as gone
    park_thread();
}
