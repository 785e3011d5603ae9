#include "printerapp/fax_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/print_job.h"
#include "common/temporary_file.h"
#include "convert/repaired_fax.h"
#include "driver/pixout.h"
#include "printer/printer_commands.h"
#include "printerapp/carriages.h"
#include "printerapp/picture_job.h"
#include "printerapp/job_device.h"
#include "printerapp/job_queue.h"
#include "printerapp/pappl_device_port.h"
#include "printerapp/print_path.h"

namespace {

// A fax job's device port. Each sheet fed out counts as one of the job's impressions
// when it is fed, and the sheet of a page that the data ended inside (a document cut
// short) is fed out at the end, so that the next job starts on a sheet of its own.
class FaxSheetsPort : public PapplDevicePort {
public:
    FaxSheetsPort(pappl_device_t* device, pappl_job_t* job, int& sheets)
        : PapplDevicePort(device, job), job_(job), sheets_(sheets) {}

    // For the run's page_fed hook: a page's form feed has been stored.
    static void count_sheet(void* port) { static_cast<FaxSheetsPort*>(port)->sheet_fed(); }

    bool drain_and_close() override {
        // This port hands bytes on whenever its buffer fills, so there is always room.
        if (taking() && bytes_stored() > fed_through_ && ensure_room()) {
            store(FF);
            sheet_fed();
        }
        return PapplDevicePort::drain_and_close();
    }

private:
    void sheet_fed() {
        fed_through_ = bytes_stored();
        ++sheets_;
        papplJobSetImpressionsCompleted(job_, 1);
    }

    pappl_job_t* job_;
    int& sheets_;
    long long fed_through_ = seq_reset.count + seq_spacing.count;  // the initialisation feeds no sheet
};

// As the print system's printable(): control characters other than backspace, tab, line
// feed, form feed, carriage return and escape are not.
bool is_printable(unsigned char c) { return c >= 32 || c == 8 || c == 9 || c == 10 || c == 12 || c == 13 || c == 27; }

// What the job asks of each copy: how many, and how dark.
struct FaxSettings {
    int copies = 1;
    int strikes = 1;
};

FaxSettings settings_of(pappl_job_t* job) {
    FaxSettings settings;
    if (pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, false)) {
        settings.copies = std::max(1, options->copies);
        settings.strikes = strikes_for_darkness(*options);
        papplJobDeletePrintOptions(options);
    }
    return settings;
}

// The descriptor to print from: the job's file, or its repair when lines are damaged
// (each repair a warning in the job's log, as the print system's filter says it); -1
// with message set when the document cannot be read, is no fax data file, or holds no
// page.
int document_to_print(pappl_job_t* job, const std::string& name, std::string& message) {
    const char* file_name = papplJobGetFilename(job);
    int document = file_name != nullptr ? ::open(file_name, O_RDONLY | O_CLOEXEC) : -1;
    std::string failure;
    int repaired = document >= 0 ? make_temporary_file(failure) : -1;
    std::FILE* in = repaired >= 0 ? ::fdopen(::dup(document), "rb") : nullptr;
    if (in == nullptr) {
        message = "cannot read " + name + ": " + (failure.empty() ? std::strerror(errno) : failure);
        if (document >= 0) ::close(document);
        if (repaired >= 0) ::close(repaired);
        return -1;
    }
    RepairResult result = repair_fax_file(in, name, repaired, [job](const std::string& repair) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", repair.c_str());
    });
    std::fclose(in);
    if (!result.failure.empty() || result.pages == 0) {
        // The repair's own failure names the document already.
        message = !result.failure.empty() ? result.failure : name + ": it holds no page";
        ::close(document);
        ::close(repaired);
        return -1;
    }
    if (result.damaged_lines == 0) {
        ::close(repaired);
        return document;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%lld damaged %s repaired; the printer gets the repaired pages",
                result.damaged_lines, result.damaged_lines == 1 ? "line" : "lines");
    ::close(document);
    return repaired;
}

// One copy of the document from fd's start through pixout's print path, on the job's
// run; the sheets it fed out, or -1 when the run failed (message then says why). A
// cancelled copy stops after its band, its page fed out.
int print_copy(int fd, const std::string& name, pappl_job_t* job, pappl_device_t* device, int carriage,
               JobPrintRun& path, std::string& message) {
    int copy_fd = ::dup(fd);
    std::FILE* file = copy_fd >= 0 && ::lseek(copy_fd, 0, SEEK_SET) == 0 ? ::fdopen(copy_fd, "rb") : nullptr;
    if (file == nullptr) {
        message = "cannot read " + name + ": " + std::strerror(errno);
        if (copy_fd >= 0) ::close(copy_fd);
        return -1;
    }
    PrintRun& run = path.run();
    reset_job(run);
    run.job.prt_width = static_cast<std::int16_t>(carriage);
    int sheets = 0;
    PrinterChoice printer{[device, job, &run, &sheets](const JobFacts&) {
                              auto port = std::make_unique<FaxSheetsPort>(device, job, sheets);
                              run.page_fed = FaxSheetsPort::count_sheet;
                              run.page_fed_context = port.get();
                              return port;
                          },
                          ""};
    print_fax_file(run, file, name.c_str(), printer);
    run.page_fed = nullptr;
    run.page_fed_context = nullptr;
    if (path.failed()) {
        message = path.failure();
        return -1;
    }
    return sheets;
}

bool print_fax_in_turn(pappl_job_t* job, pappl_device_t* pappl_device) {
    if (job_was_canceled_before_it_started(job)) return false;
    JobDevice job_device(job, pappl_device);
    pappl_device_t* device = job_device.device();
    if (device == nullptr) return end_job_with_message(job, job_device.failure(), false);
    const int carriage = carriage_dots_of(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    const FaxSettings settings = settings_of(job);
    const int copies = settings.copies;
    const std::string name = papplJobGetName(job) != nullptr ? papplJobGetName(job) : "the document";
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Printing fax data on the %d-dot carriage, %d %s", carriage, copies,
                copies == 1 ? "copy" : "copies");
    std::string message;
    const int document = document_to_print(job, name, message);
    if (document < 0) return end_job_with_message(job, message, false);
    JobPrintRun path(job, [job](const std::string& line) { papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "pixout: %s", line.c_str()); });
    path.run().strikes = settings.strikes;
    for (int copy = 0; copy < copies && !path.cancelled(); ++copy) {
        int sheets = print_copy(document, name, job, device, carriage, path, message);
        if (sheets < 0) {
            ::close(document);
            return end_job_with_message(job, message, false);
        }
        if (copy == 0) papplJobSetImpressions(job, sheets * copies);
    }
    ::close(document);
    return true;
}

}  // namespace

const char* detect_fax_data(const unsigned char* header, std::size_t size, void*) {
    if (size < 16 || header[0] != 'V' || header[1] != 'L') return nullptr;
    for (std::size_t i = 2; i < 16; ++i)
        if (!is_printable(header[i])) return kFaxDataType;
    return nullptr;
}

bool print_fax_document(pappl_job_t* job, pappl_device_t* device, void*) {
    return print_in_turn(job, [job, device] { return print_fax_in_turn(job, device); });
}
