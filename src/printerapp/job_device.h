// The device a job's bytes go to. PAPPL 1.3 closes a file: printer's device as each job
// ends, after it has let the next job start, which may have been handed that same device
// and would then write to one already freed. So a job on a file or a folder opens a
// device of its own, closed when the job ends: the same file, which PAPPL's own device,
// opened first, created (a folder's file, named after the job, emptied) and which nothing
// is written through. Every other device (a character device takes one opener, a socket
// one connection) is PAPPL's, which it keeps open between jobs while jobs wait.
#pragma once

#include <string>

#include <pappl/pappl.h>

class JobDevice {
public:
    JobDevice(pappl_job_t* job, pappl_device_t* pappl_device);
    ~JobDevice();
    JobDevice(const JobDevice&) = delete;
    JobDevice& operator=(const JobDevice&) = delete;

    // Null when the job's own device could not be opened; failure() then says why.
    pappl_device_t* device() const { return device_; }
    const std::string& failure() const { return failure_; }

private:
    static void take_error(const char* message, void* self);

    pappl_device_t* device_ = nullptr;
    pappl_device_t* own_ = nullptr;
    std::string failure_;
};

// Whether the device URI names a file or a folder (a path that does not exist yet is a
// file PAPPL creates).
bool is_file_or_folder_uri(const char* device_uri);
