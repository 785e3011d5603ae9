#include "printerapp/document_timeout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

namespace {

constexpr time_t kDocumentTimeout = 60;  // PAPPL's multiple-operation-time-out
constexpr int kLookEvery = 5;

using JobsOfPrinters = std::vector<std::pair<int, int>>;  // printer id, job id

// When the job last showed life: its creation, or the last write to the spool file of a
// document still being received (PAPPL names it after the document's format, which is
// known once a document comes, before the document is whole).
time_t last_sign_of_a_document(pappl_job_t* job) {
    time_t last = papplJobGetTimeCreated(job);
    if (papplJobGetFormat(job) == nullptr) return last;
    char name[1024];
    const int fd = papplJobOpenFile(job, name, sizeof name, nullptr, nullptr, "r");
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0) last = std::max(last, st.st_mtime);
        ::close(fd);
    }
    return last;
}

// A job held for its document: it has no file yet, and no one asked to hold it.
bool waits_for_its_document(pappl_job_t* job) {
    return papplJobGetState(job) == IPP_JSTATE_HELD && papplJobGetFilename(job) == nullptr &&
           (papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) == 0;
}

void note_if_overdue(pappl_job_t* job, void* data) {
    if (!waits_for_its_document(job) || std::time(nullptr) - last_sign_of_a_document(job) < kDocumentTimeout) return;
    static_cast<JobsOfPrinters*>(data)->emplace_back(papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job));
}

void note_overdue_jobs(pappl_printer_t* printer, void* data) {
    papplPrinterIterateActiveJobs(printer, note_if_overdue, data, 1, 0);
}

// Cancelled outside PAPPL's iterations, which hold the locks that a cancel takes.
bool end_overdue_jobs(pappl_system_t* system, void*) {
    JobsOfPrinters overdue;
    papplSystemIteratePrinters(system, note_overdue_jobs, &overdue);
    for (auto [printer_id, job_id] : overdue) {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printer_id, nullptr);
        pappl_job_t* job = printer != nullptr ? papplPrinterFindJob(printer, job_id) : nullptr;
        if (job == nullptr || !waits_for_its_document(job)) continue;
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "No document came within %d seconds: the job is cancelled",
                    static_cast<int>(kDocumentTimeout));
        papplJobSetMessage(job, "No document came within %d seconds.", static_cast<int>(kDocumentTimeout));
        papplJobSetReasons(job, PAPPL_JREASON_JOB_DATA_INSUFFICIENT, PAPPL_JREASON_NONE);
        papplJobCancel(job);
    }
    return true;
}

}  // namespace

void end_jobs_that_wait_too_long_for_a_document(pappl_system_t* system) {
    papplSystemAddTimerCallback(system, 0, kLookEvery, end_overdue_jobs, nullptr);
}
