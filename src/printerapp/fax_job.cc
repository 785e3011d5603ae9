#include "printerapp/fax_job.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/print_job.h"
#include "driver/pixout.h"
#include "printerapp/escp24_driver.h"
#include "printerapp/picture_job.h"
#include "printerapp/pappl_device_port.h"
#include "printerapp/print_path.h"

namespace {

// As the print system's printable(): control characters other than backspace, tab, line
// feed, form feed, carriage return and escape are not.
bool is_printable(unsigned char c) { return c >= 32 || c == 8 || c == 9 || c == 10 || c == 12 || c == 13 || c == 27; }

int copies_of(pappl_job_t* job) {
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, false);
    int copies = options != nullptr && options->copies > 0 ? options->copies : 1;
    papplJobDeletePrintOptions(options);
    return copies;
}

bool fail_job(pappl_job_t* job, const std::string& message) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    return false;
}

// One copy of the document through pixout's print path; the pages it began, or -1 when
// pixout refused it (message then says why).
int print_copy(pappl_job_t* job, pappl_device_t* device, int carriage, std::string& message) {
    const char* file_name = papplJobGetFilename(job);
    std::FILE* file = file_name != nullptr ? std::fopen(file_name, "rbe") : nullptr;
    if (file == nullptr) {
        message = std::string("cannot read the document: ") + std::strerror(errno);
        return -1;
    }
    // Damaged fax data is to be repaired here, as the print system's filter repairs it,
    // once the repair (convert/repaired_fax) is part of the build: until then pixout's
    // path stops at the first code error, as the command does.
    const char* name = papplJobGetName(job) != nullptr ? papplJobGetName(job) : "the document";
    PrinterChoice printer{[device](const JobFacts&) { return std::make_unique<PapplDevicePort>(device); }, ""};
    PrintPathUse path([job](const std::string& line) { papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "pixout: %s", line.c_str()); });
    int pages = -1;
    path.run([&] {
        reset_job();
        ::job.prt_width = static_cast<std::int16_t>(carriage);
        print_fax_file(file, name, printer);
        pages = ::job.page_no;
    });
    if (path.failed()) message = path.failure();
    return pages;
}

}  // namespace

const char* detect_fax_data(const unsigned char* header, std::size_t size, void*) {
    if (size < 16 || header[0] != 'V' || header[1] != 'L') return nullptr;
    for (std::size_t i = 2; i < 16; ++i)
        if (!is_printable(header[i])) return kFaxDataType;
    return nullptr;
}

bool print_fax_document(pappl_job_t* job, pappl_device_t* device, void*) {
    if (job_was_canceled_before_it_started(job)) return false;
    const int carriage = carriage_dots_of(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    const int copies = copies_of(job);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Printing fax data on the %d-dot carriage, %d %s", carriage, copies,
                copies == 1 ? "copy" : "copies");
    for (int copy = 0; copy < copies; ++copy) {
        std::string message;
        int pages = print_copy(job, device, carriage, message);
        if (pages < 0) return fail_job(job, message);
        if (copy == 0) papplJobSetImpressions(job, pages * copies);
        papplJobSetImpressionsCompleted(job, pages);
    }
    return true;
}
