// What the print system gives a filter (man filter): it is run as
//   FILTER job user title copies options [file]
// with the document in file, or on standard input when there is none; options holds the
// job's options as name=value pairs, and $PPD names the queue's PPD file, whose
// *DefaultNAME lines give the queue's own choices.
#pragma once

#include <string>

#include "common/carriages.h"

struct FilterJob {
    std::string job_id;
    std::string user;
    std::string title;
    int copies = 1;
    std::string options;
    const char* file = nullptr;  // nullptr: the document is on standard input
};

// Reads the arguments; false, with the usage line said on standard error, when they are
// not of that form. Copies that are not a number from 1 to 9999 end the filter
// (filter_error).
bool read_filter_job(int argc, char** argv, FilterJob& job);

// The job's own value for the option name; "" when it gives none.
std::string job_option(const FilterJob& job, const char* name);

// The job's value for the option name, or else the PPD's default for it; "" when
// neither gives one.
std::string job_choice(const FilterJob& job, const char* name);

// The default that the PPD file at path gives the option name (*Default<name>: value);
// "" when it gives none or cannot be read.
std::string ppd_default(const char* path, const char* name);

// The value of the PPD file's main keyword line *keyword: value, quotes kept; "" when
// it has none or cannot be read.
std::string ppd_value(const char* path, const std::string& keyword);

// Whether one of the PPD file's own filters (*cupsFilter, *cupsFilter2) takes documents
// of the MIME type type.
bool ppd_filter_takes(const char* path, const std::string& type);

// The carriage the job or else the queue chooses (PixoutCarriage, whose choices are
// those of common/carriages.h; the first when neither chooses); a choice that names none
// ends the filter (filter_error).
const Carriage& chosen_carriage(const FilterJob& job);
