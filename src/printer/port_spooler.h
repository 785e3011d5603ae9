// The system's print spooler, lp:QUEUE or lp: (the default destination), reached through
// the CUPS client library as a raw job.
//
// A job that the run does not finish must never print, and the spooler would print a
// cut one: it takes the end of a streamed (chunked) request for its end. So the stream
// is kept in an unnamed temporary file while the run goes, and handed over at the end as
// one IPP Print-Job request of known length. A run that stops before then (an error, a
// signal, even SIGKILL) has sent the spooler nothing; one that stops during the hand-over
// leaves a request shorter than it said, which the spooler drops. A queue that does not
// exist, or no default destination, stops the run when the printer is opened. During the
// hand-over, a spooler that takes no data is reported one poll interval at a time.
#pragma once

#include <string>

#include "printer/printer_port.h"

struct _http_s;

class SpoolerPort : public PrinterPort {
public:
    // queue empty: the spooler's default destination; job_name: the job's title.
    SpoolerPort(std::string name, std::string queue, std::string job_name);
    ~SpoolerPort() override;

    void open_printer() override;
    bool drain_and_close() override;
    void close_after_failure() override;
    std::string printer_name() const override { return name_; }

    // How long one wait for the spooler lasts before it counts as not ready.
    static constexpr double kPollSeconds = 0.2;

private:
    bool hand_on_pending() override;
    // Ends the run with "printer lp:QUEUE: reason" (or "printer lp: reason"), the job
    // dropped.
    void fail(const std::string& reason);
    bool connect_to_spooler();  // false: failed
    bool check_queue_takes_jobs();
    bool submit_kept_job();
    void drop_job();

    std::string name_;
    std::string queue_;
    std::string job_name_;
    std::string resource_;  // the queue's path on the server
    _http_s* http_ = nullptr;
    int kept_fd_ = -1;        // the job so far
    long long kept_size_ = 0;
    std::uint8_t buffer_[65536];
};
