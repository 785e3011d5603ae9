// The system's print spooler, lp:QUEUE or lp: (the default destination): the job goes
// to the spooler's own client as a raw job, `lp -d QUEUE -o raw`, started directly with
// an argument vector (never through a shell) and fed through a pipe polled like a
// device. lp's messages go to standard error, keeping standard output the program's.
// The job is complete only when lp has taken every byte and exited with status 0.
#pragma once

#include <sys/types.h>

#include <string>

#include "printer/fd_port.h"

class SpoolerPort : public FdPort {
public:
    // queue empty: the spooler's default destination.
    SpoolerPort(std::string name, std::string queue) : FdPort(std::move(name)), queue_(std::move(queue)) {}

    void open_printer() override;

private:
    bool close_when_drained() override;
    std::string reason_for(int error) override;
    // Waits until lp has ended.
    void wait_for_lp();
    // Whether lp has ended, waiting for at most one poll interval.
    bool lp_ended_within_poll();
    // Whether lp has ended, asking every 10 ms; gives up after one poll interval unless
    // told to wait for as long as it takes.
    bool lp_ended_after(bool waiting_forever);
    std::string how_lp_ended() const;

    std::string queue_;
    pid_t lp_ = -1;
    int lp_status_ = 0;
};
