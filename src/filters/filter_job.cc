#include "filters/filter_job.h"

#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filters/filter_console.h"

namespace {

constexpr int kMostCopies = 9999;  // the spooler's own limit
constexpr std::size_t kMostPpdLine = 4096;  // bytes, its end of line not counted

const char* program_name(const char* argv0) {
    const char* slash = std::strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
}

// Hands each line of the PPD at path to take (without its end of line) until take
// says to stop. A PPD's lines are at most 255 bytes; one longer than kMostPpdLine is
// passed over a buffer at a time, so that a file of one endless line costs no memory.
template <typename Take>
void read_ppd_lines(const char* path, Take take) {
    std::FILE* ppd = std::fopen(path, "re");
    if (ppd == nullptr) return;
    char buffer[kMostPpdLine + 2];
    bool line_start = true;
    while (std::fgets(buffer, sizeof buffer, ppd) != nullptr) {
        const bool starts_here = line_start;
        const std::size_t length = std::strlen(buffer);
        const bool ended = length > 0 && buffer[length - 1] == '\n';
        line_start = ended;
        if (!starts_here || !(ended || std::feof(ppd))) continue;
        if (!take(std::string(buffer, ended ? length - 1 : length))) break;
    }
    std::fclose(ppd);
}

}  // namespace

bool read_filter_job(int argc, char** argv, FilterJob& job) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", program_name(argv[0]));
        return false;
    }
    job.job_id = argv[1];
    job.user = argv[2];
    job.title = argv[3];
    char* end = nullptr;
    long copies = std::strtol(argv[4], &end, 10);
    if (end == argv[4] || *end != '\0' || copies < 1 || copies > kMostCopies) {
        filter_error("copies \"%s\" is not a number from 1 to %d", argv[4], kMostCopies);
    }
    job.copies = static_cast<int>(copies);
    job.options = argv[5];
    job.file = argc == 7 ? argv[6] : nullptr;
    return true;
}

std::string job_option(const FilterJob& job, const char* name) {
    cups_option_t* options = nullptr;
    int count = cupsParseOptions(job.options.c_str(), 0, &options);
    const char* value = cupsGetOption(name, count, options);
    std::string chosen = value != nullptr ? value : "";
    cupsFreeOptions(count, options);
    return chosen;
}

std::string job_choice(const FilterJob& job, const char* name) {
    std::string chosen = job_option(job, name);
    if (!chosen.empty()) return chosen;
    const char* ppd = std::getenv("PPD");
    return ppd != nullptr ? ppd_default(ppd, name) : "";
}

std::string ppd_default(const char* path, const char* name) {
    // A choice's name ends at a blank or at the slash before its translation.
    std::string value = ppd_value(path, std::string("Default") + name);
    return value.substr(0, value.find_first_of(" \t/"));
}

std::string ppd_value(const char* path, const std::string& keyword) {
    // A main keyword line: *Keyword: Value, the value to the end of the line.
    const std::string start = "*" + keyword + ":";
    std::string value;
    read_ppd_lines(path, [&](const std::string& line) {
        if (line.compare(0, start.size(), start) != 0) return true;
        std::size_t begin = line.find_first_not_of(" \t", start.size());
        if (begin != std::string::npos) value = line.substr(begin, line.find_last_not_of(" \t\r") + 1 - begin);
        return false;
    });
    return value;
}

bool ppd_filter_takes(const char* path, const std::string& type) {
    // *cupsFilter: "source cost program", *cupsFilter2: "source destination cost program".
    bool takes = false;
    read_ppd_lines(path, [&](const std::string& line) {
        for (const std::string keyword : {"*cupsFilter:", "*cupsFilter2:"}) {
            if (line.compare(0, keyword.size(), keyword) != 0) continue;
            std::size_t quote = line.find('"', keyword.size());
            if (quote != std::string::npos && line.compare(quote + 1, type.size() + 1, type + " ") == 0) takes = true;
        }
        return !takes;
    });
    return takes;
}

namespace {

// "Narrow (8 inches, 1440 dots) or Wide (13.6 inches, 2432 dots)"
std::string carriage_choices() {
    std::string said;
    for (std::size_t i = 0; i < kCarriageCount; ++i) {
        const Carriage& c = kCarriages[i];
        if (i > 0) said += i + 1 == kCarriageCount ? " or " : ", ";
        said += std::string(c.choice) + " (" + c.inches + ", " + std::to_string(c.dots) + " dots)";
    }
    return said;
}

}  // namespace

const Carriage& chosen_carriage(const FilterJob& job) {
    const std::string choice = job_choice(job, "PixoutCarriage");
    if (choice.empty()) return kCarriages[0];
    for (const Carriage& c : kCarriages)
        if (choice == c.choice) return c;
    filter_error("PixoutCarriage=%s: the carriage is %s", choice.c_str(), carriage_choices().c_str());
}
