#include "printerapp/job_device.h"

#include <sys/stat.h>

#include <cstring>

namespace {

// The kind of file a file: URI names: S_IFREG, S_IFDIR, another S_IF* type, S_IFREG for a
// path that does not exist yet, 0 for no file: URI.
mode_t file_kind_of(const char* device_uri) {
    if (device_uri == nullptr || std::strncmp(device_uri, "file:", 5) != 0) return 0;
    char scheme[32], userpass[32], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, device_uri, scheme, sizeof scheme, userpass, sizeof userpass, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return 0;
    if (char* options = std::strchr(resource, '?'); options != nullptr) *options = '\0';
    struct stat info;
    if (::stat(resource, &info) != 0) return S_IFREG;
    return info.st_mode & S_IFMT;
}

}  // namespace

bool is_file_or_folder_uri(const char* device_uri) {
    const mode_t kind = file_kind_of(device_uri);
    return kind == S_IFREG || kind == S_IFDIR;
}

JobDevice::JobDevice(pappl_job_t* job, pappl_device_t* pappl_device) : device_(pappl_device) {
    const char* uri = papplPrinterGetDeviceURI(papplJobGetPrinter(job));
    if (!is_file_or_folder_uri(uri)) return;
    // PAPPL names a folder's file after the job, as it did for its own device.
    own_ = papplDeviceOpen(uri, papplJobGetName(job), take_error, this);
    device_ = own_;
    if (own_ == nullptr && failure_.empty()) failure_ = std::string("cannot open ") + uri;
}

JobDevice::~JobDevice() {
    if (own_ != nullptr) papplDeviceClose(own_);
}

void JobDevice::take_error(const char* message, void* self) {
    static_cast<JobDevice*>(self)->failure_ = message != nullptr ? message : "";
}
