#include "printer/port_spooler.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/console.h"
#include "common/loaded_library.h"
#include "common/temporary_file.h"
#include "printer/prn.h"

// The CUPS client library, by the soname of its ABI; the program is built against that
// ABI's header, so no other soname would do.
#define PIXOUT_LIBCUPS "libcups.so.2"

PIXOUT_DLOPEN_NOTE(kCupsNote, "[{\"feature\":\"lp\",\"description\":\"printing through the print spooler (lp:)\","
                              "\"priority\":\"recommended\",\"soname\":[\"" PIXOUT_LIBCUPS "\"]}]");

namespace {

// The client library's functions this back end uses, looked up when lp: is used.
struct Cups {
    LoadedLibrary library{PIXOUT_LIBCUPS};
    decltype(&::cupsServer) server = library.function<decltype(::cupsServer)>("cupsServer");
    decltype(&::ippPort) port = library.function<decltype(::ippPort)>("ippPort");
    decltype(&::cupsEncryption) encryption = library.function<decltype(::cupsEncryption)>("cupsEncryption");
    decltype(&::httpConnect2) connect = library.function<decltype(::httpConnect2)>("httpConnect2");
    decltype(&::httpClose) close = library.function<decltype(::httpClose)>("httpClose");
    decltype(&::httpSetTimeout) set_timeout = library.function<decltype(::httpSetTimeout)>("httpSetTimeout");
    decltype(&::cupsUser) user = library.function<decltype(::cupsUser)>("cupsUser");
    decltype(&::cupsGetNamedDest) named_dest = library.function<decltype(::cupsGetNamedDest)>("cupsGetNamedDest");
    decltype(&::cupsGetOption) option = library.function<decltype(::cupsGetOption)>("cupsGetOption");
    decltype(&::cupsFreeDests) free_dests = library.function<decltype(::cupsFreeDests)>("cupsFreeDests");
    decltype(&::httpAssembleURIf) assemble_uri = library.function<decltype(::httpAssembleURIf)>("httpAssembleURIf");
    decltype(&::ippNewRequest) new_request = library.function<decltype(::ippNewRequest)>("ippNewRequest");
    decltype(&::ippAddString) add_string = library.function<decltype(::ippAddString)>("ippAddString");
    decltype(&::ippLength) length = library.function<decltype(::ippLength)>("ippLength");
    decltype(&::ippDelete) delete_ipp = library.function<decltype(::ippDelete)>("ippDelete");
    decltype(&::cupsSendRequest) send_request = library.function<decltype(::cupsSendRequest)>("cupsSendRequest");
    decltype(&::cupsWriteRequestData) write_data = library.function<decltype(::cupsWriteRequestData)>("cupsWriteRequestData");
    decltype(&::cupsGetResponse) get_response = library.function<decltype(::cupsGetResponse)>("cupsGetResponse");
    decltype(&::ippGetStatusCode) status_code = library.function<decltype(::ippGetStatusCode)>("ippGetStatusCode");
    decltype(&::ippFindAttribute) find_attribute = library.function<decltype(::ippFindAttribute)>("ippFindAttribute");
    decltype(&::ippGetInteger) get_integer = library.function<decltype(::ippGetInteger)>("ippGetInteger");
    decltype(&::cupsLastError) last_status = library.function<decltype(::cupsLastError)>("cupsLastError");
    decltype(&::cupsLastErrorString) last_error = library.function<decltype(::cupsLastErrorString)>("cupsLastErrorString");
};

// Loaded once for the process, on first use (a function-local static is made once, under
// the compiler's own guard), and never changed after: immutable state, not a run's.
Cups& cups() {
    static Cups loaded;
    return loaded;
}

// Called by the library each time a write has waited one poll interval: the wait is
// reported as any printer's is, and the library goes on waiting.
int report_wait(http_t*, void* run) {
    prn_report_not_ready(*static_cast<PrintRun*>(run));
    return 1;
}

}  // namespace

SpoolerPort::SpoolerPort(std::string name, std::string queue, std::string job_name)
    : name_(std::move(name)), queue_(std::move(queue)), job_name_(std::move(job_name)) {}

SpoolerPort::~SpoolerPort() { drop_job(); }

void SpoolerPort::fail(const std::string& reason) {
    drop_job();
    drop_sent(pending());
    stop_taking();
    // "lp:" alone is named as it is written, without a second colon.
    fatal_unflushed(run(), "printer %s%s %s\n", name_.c_str(), name_.back() == ':' ? "" : ":", reason.c_str());
}

void SpoolerPort::drop_job() {
    // A request cut before its end makes no job; the kept file goes with its descriptor.
    if (http_ != nullptr) cups().close(http_);
    http_ = nullptr;
    if (kept_fd_ >= 0) ::close(kept_fd_);
    kept_fd_ = -1;
}

bool SpoolerPort::connect_to_spooler() {
    Cups& c = cups();
    http_ = c.connect(c.server(), c.port(), nullptr, AF_UNSPEC, c.encryption(), 1, 30000, nullptr);
    // The library's own words here ("Host is down", for a refused local socket) hide the usual cause.
    if (http_ == nullptr) fail(std::string("the print spooler at ") + c.server() + " does not answer: is cupsd running?");
    return http_ != nullptr;
}

bool SpoolerPort::check_queue_takes_jobs() {
    Cups& c = cups();
    cups_dest_t* dest = c.named_dest(http_, queue_.empty() ? nullptr : queue_.c_str(), nullptr);
    if (dest == nullptr && c.last_status() >= IPP_STATUS_ERROR_INTERNAL) {
        fail(std::string("cannot reach the spooler at ") + c.server() + ": " + c.last_error());
        return false;
    }
    if (dest == nullptr) {
        fail(queue_.empty() ? "the spooler has no default destination" : "the spooler has no queue " + queue_);
        return false;
    }
    queue_ = dest->name;
    resource_ = "/printers/" + queue_;
    const char* accepting = c.option("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool refuses = accepting != nullptr && std::strcmp(accepting, "false") == 0;
    c.free_dests(1, dest);
    if (refuses) {
        fail("the queue " + queue_ + " is not accepting jobs");
        return false;
    }
    return true;
}

void SpoolerPort::open_printer() {
    Cups& c = cups();
    if (!c.library.open() || !c.library.failure().empty()) {
        set_fatal_hint(run(), "pixout: lp: needs the CUPS client library, " PIXOUT_LIBCUPS "; install it, or name another "
                       "printer in PIXOUT_PRINTER (pixout --help lists the forms)");
        fail(c.library.failure());
        return;
    }
    if (!connect_to_spooler() || !check_queue_takes_jobs()) return;
    // The connection is not held through the run, which may outlast the spooler's
    // patience with an idle client.
    c.close(http_);
    http_ = nullptr;
    std::string failure;
    if ((kept_fd_ = make_temporary_file(failure)) < 0) {
        fail(failure);
        return;
    }
    kept_size_ = 0;
    use_buffer(buffer_, sizeof buffer_);
}

bool SpoolerPort::hand_on_pending() {
    if (!write_all_at(kept_fd_, pending_bytes(), pending(), kept_size_)) {
        fail(std::string("cannot keep the job in a temporary file: ") + std::strerror(errno));
        return true;
    }
    kept_size_ += static_cast<long long>(pending());
    drop_sent(pending());
    return true;
}

bool SpoolerPort::submit_kept_job() {
    Cups& c = cups();
    char uri[1024];
    c.assemble_uri(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s", queue_.c_str());
    ipp_t* request = c.new_request(IPP_OP_PRINT_JOB);
    c.add_string(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    c.add_string(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, c.user());
    c.add_string(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job_name_.c_str());
    // Raw: the bytes go to the printer as they are, as `lp -o raw` sends them.
    c.add_string(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/vnd.cups-raw");
    // The length is said up front: a request that stops short of it is no job.
    auto length = static_cast<std::size_t>(kept_size_) + c.length(request);
    c.set_timeout(http_, kPollSeconds, report_wait, &run());
    http_status_t status = c.send_request(http_, request, resource_.c_str(), length);
    c.delete_ipp(request);
    if (status != HTTP_STATUS_CONTINUE) {
        fail(std::string("the spooler did not take the job: ") + c.last_error());
        return false;
    }
    for (long long sent = 0; sent < kept_size_;) {
        auto part = static_cast<std::size_t>(std::min<long long>(sizeof buffer_, kept_size_ - sent));
        if (!read_all_at(kept_fd_, buffer_, part, sent)) {
            fail(std::string("cannot read back the job from its temporary file: ") + std::strerror(errno));
            return false;
        }
        if (c.write_data(http_, reinterpret_cast<const char*>(buffer_), part) != HTTP_STATUS_CONTINUE) {
            fail(std::string("the spooler stopped taking the job: ") + c.last_error());
            return false;
        }
        sent += static_cast<long long>(part);
    }
    prn_report_ready(run());
    return true;
}

bool SpoolerPort::drain_and_close() {
    if (kept_fd_ < 0 || !taking()) return true;
    hand_on_pending();
    if (!taking() || !connect_to_spooler() || !submit_kept_job()) return true;
    Cups& c = cups();
    ipp_t* response = c.get_response(http_, resource_.c_str());
    int job = 0;
    if (ipp_attribute_t* id = response != nullptr ? c.find_attribute(response, "job-id", IPP_TAG_INTEGER) : nullptr) {
        job = c.get_integer(id, 0);
    }
    ipp_status_t status = response != nullptr ? c.status_code(response) : IPP_STATUS_ERROR_INTERNAL;
    if (response != nullptr) c.delete_ipp(response);
    if (status > IPP_STATUS_OK_CONFLICTING || job == 0) {
        fail(std::string("the spooler did not take the job: ") + c.last_error());
        return true;
    }
    drop_job();  // the job is the spooler's now
    say_aside(run().console, "request id is %s-%d (1 file(s))\n", queue_.c_str(), job);
    return true;
}

void SpoolerPort::close_after_failure() { drop_job(); }
