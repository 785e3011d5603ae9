#include "filters/filter_job.h"

#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMostCopies = 9999;  // the spooler's own limit
constexpr std::size_t kMostPpdLine = 4096;  // bytes, its end of line not counted

const char* program_name(const char* argv0) {
    const char* slash = std::strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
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
        std::fprintf(stderr, "ERROR: copies \"%s\" is not a number from 1 to %d\n", argv[4], kMostCopies);
        return false;
    }
    job.copies = static_cast<int>(copies);
    job.options = argv[5];
    job.file = argc == 7 ? argv[6] : nullptr;
    return true;
}

std::string job_choice(const FilterJob& job, const char* name) {
    cups_option_t* options = nullptr;
    int count = cupsParseOptions(job.options.c_str(), 0, &options);
    const char* value = cupsGetOption(name, count, options);
    std::string chosen = value != nullptr ? value : "";
    cupsFreeOptions(count, options);
    if (!chosen.empty()) return chosen;
    const char* ppd = std::getenv("PPD");
    return ppd != nullptr ? ppd_default(ppd, name) : "";
}

std::string ppd_default(const char* path, const char* name) {
    // A main keyword line: *DefaultName: Value, the value up to the end of the line or a
    // comment's slash. A PPD's lines are at most 255 bytes; one longer than kMostPpdLine
    // is passed over a buffer at a time, so that a file of one endless line costs no memory.
    const std::string keyword = std::string("*Default") + name + ":";
    std::FILE* ppd = std::fopen(path, "re");
    if (ppd == nullptr) return "";
    char line[kMostPpdLine + 2];
    bool line_start = true;
    std::string value;
    while (std::fgets(line, sizeof line, ppd) != nullptr) {
        const bool starts_here = line_start;
        std::size_t length = std::strlen(line);
        const bool ended = length > 0 && line[length - 1] == '\n';
        line_start = ended;
        if (!starts_here || !(ended || std::feof(ppd)) || std::strncmp(line, keyword.c_str(), keyword.size()) != 0) continue;
        const std::string text(line, ended ? length - 1 : length);
        std::size_t begin = text.find_first_not_of(" \t", keyword.size());
        if (begin != std::string::npos) {
            std::size_t end = text.find_first_of(" \t\r/", begin);
            value = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        }
        break;
    }
    std::fclose(ppd);
    return value;
}
