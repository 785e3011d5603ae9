// A drawer of files converted N at a time, each file in a worker process of its own,
// with whatever it says kept aside and shown in the order of the files: a file's
// messages appear once it and every file before it are done, so the output reads as if
// the files had been converted one after another. Worker processes rather than threads
// because the decoder keeps its position and page state in a process-wide record.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "convert/progress_line.h"

// Where one file's messages go: standard output's text and standard error's.
struct FileStreams {
    std::FILE* out;
    std::FILE* err;
};

// Converts file index, writing to streams and calling page_done after each page; its
// exit status, 0 clean, 2 lines repaired, 1 failed.
using FileTask = std::function<int(std::size_t index, const FileStreams& streams, const std::function<void()>& page_done)>;

// The worse of two statuses: 1 over 2 over 0.
int worse_status(int a, int b);

// The processors this process may run on (its affinity), at least 1.
int usable_processors();

struct DrawerFile {
    std::string name;  // for the progress line
    long long bytes;   // its size, for the time left (0 when unknown)
};

// Runs task for every file, jobs at once (in this process when jobs is 1), keeping the
// progress line up to date; the worst status of all.
int convert_drawer(const std::vector<DrawerFile>& files, int jobs, const FileTask& task, ProgressLine& progress);
