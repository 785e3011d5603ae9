/*
 * Spreads pages over worker threads through one queue. read() queues a job and returns its future;
 * a worker takes the oldest job, reads it with its own reader while the lock is released, and
 * fulfils the promise. lock_ guards the queue, the idle count and the ending flag.
 */
#include "convert/page_readers.h"

#include <algorithm>

// At least one worker must be allowed, or a queued page would wait for good.
PageReaders::PageReaders(std::string languages, std::string folder, int threads)
    : languages_(std::move(languages)), folder_(std::move(folder)), most_(std::max(1, threads)) {}

PageReaders::~PageReaders() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    waiting_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

std::future<PageReading> PageReaders::read(std::shared_ptr<const PageImage> page) {
    std::future<PageReading> reading;
    {
        std::lock_guard<std::mutex> hold(lock_);
        jobs_.push_back(Job{std::move(page), {}});
        reading = jobs_.back().reading.get_future();
        // A new worker counts as idle only once its engine has started, so a page queued meanwhile
        // may start another.
        if (idle_ < static_cast<int>(jobs_.size()) && static_cast<int>(workers_.size()) < most_) {
            workers_.emplace_back([this] { work(); });
        }
    }
    waiting_.notify_one();
    return reading;
}

void PageReaders::work() {
    PageReader reader(languages_, folder_);
    const std::string failure = reader.start();
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
        ++idle_;
        waiting_.wait(hold, [this] { return ending_ || !jobs_.empty(); });
        --idle_;
        // Reached with an empty queue only when ending: jobs still queued are read first, so their
        // futures are fulfilled before the destructor's join() returns.
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        hold.unlock();
        PageReading reading;
        if (failure.empty()) reading = reader.read(*job.page);
        else reading.failure = failure;
        job.reading.set_value(std::move(reading));
        hold.lock();
    }
}
