/*
 * Chooses the device a job prints to. When the printer's URI is a file: one for a folder, a
 * regular file or nothing yet, the job gets a device opened here and closed with the object;
 * otherwise it keeps the one passed in.
 */
#include "printerapp/job_device.h"

#include <sys/stat.h>

#include <cstring>

bool is_file_or_folder_uri(const char* device_uri) {
    if (device_uri == nullptr || std::strncmp(device_uri, "file:", 5) != 0) return false;
    char scheme[32], userpass[32], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, device_uri, scheme, sizeof scheme, userpass, sizeof userpass, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return false;
    // stat needs the bare path: /tmp/out?ext=prn is looked up as /tmp/out.
    if (char* options = std::strchr(resource, '?'); options != nullptr) *options = '\0';
    struct stat info;
    // A path that does not exist yet counts as a file; an existing device node or pipe does not.
    if (::stat(resource, &info) != 0) return true;
    return S_ISDIR(info.st_mode) || S_ISREG(info.st_mode);
}

JobDevice::JobDevice(pappl_job_t* job, pappl_device_t* pappl_device) : device_(pappl_device) {
    const char* uri = papplPrinterGetDeviceURI(papplJobGetPrinter(job));
    if (!is_file_or_folder_uri(uri)) return;
    // PAPPL names a folder's file after the job, as it did for its own device.
    own_ = papplDeviceOpen(uri, papplJobGetName(job), take_error, this);
    // Null after a failed open, with no fallback to PAPPL's device, so callers must check before
    // printing.
    device_ = own_;
    // A message take_error stored during the open is kept.
    if (own_ == nullptr && failure_.empty()) failure_ = std::string("cannot open ") + uri;
}

JobDevice::~JobDevice() {
    if (own_ != nullptr) papplDeviceClose(own_);
}

void JobDevice::take_error(const char* message, void* self) {
    static_cast<JobDevice*>(self)->failure_ = message != nullptr ? message : "";
}
