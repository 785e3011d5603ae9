// A drawer of files converted one after another, each file's messages written as it
// goes, the progress line cleared before them.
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

// Runs task for every file, keeping the progress line up to date; the worst status of
// all. jobs is for files at once; one at a time so far.
int convert_drawer(const std::vector<DrawerFile>& files, int jobs, const FileTask& task, ProgressLine& progress);
