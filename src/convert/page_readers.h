// Pages read on several threads at once, one reader (one Tesseract engine) per thread.
// A thread and its engine start only when a page waits and every engine is busy, up
// to the number asked for, so a one-page file starts one engine. Pages come back as
// futures, in whatever order the threads finish them; the caller keeps the order.
#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert/page_reader.h"

class PageReaders {
public:
    // threads: at most this many engines (at least 1).
    PageReaders(std::string languages, std::string folder, int threads);
    ~PageReaders();
    PageReaders(const PageReaders&) = delete;
    PageReaders& operator=(const PageReaders&) = delete;

    int threads() const { return most_; }
    // Reads the page on the next free thread; the page is kept until it is read.
    std::future<PageReading> read(std::shared_ptr<const PageImage> page);

private:
    struct Job {
        std::shared_ptr<const PageImage> page;
        std::promise<PageReading> reading;
    };
    void work();

    std::string languages_;
    std::string folder_;
    int most_;
    std::mutex lock_;
    std::condition_variable waiting_;
    std::deque<Job> jobs_;
    int idle_ = 0;
    bool ending_ = false;
    std::vector<std::thread> workers_;
};
