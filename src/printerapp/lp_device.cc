#include "printerapp/lp_device.h"

#include <fcntl.h>
#include <glob.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "printer/port_device.h"
#include "printer/printer_status.h"

namespace {

struct DeviceScheme {
    const char* scheme;   // as URIs name it: scheme:/dev/...
    const char* pattern;  // the devices it lists
    const char* info;     // how the list describes one
};

constexpr DeviceScheme kSchemes[] = {
    {"parallel", "/dev/lp[0-9]*", "Parallel port printer"},
    {"usblp", "/dev/usb/lp[0-9]*", "USB printer (usblp)"},
};

constexpr pappl_preason_t kStatusReasons = static_cast<pappl_preason_t>(
    PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_OFFLINE | PAPPL_PREASON_OTHER);
constexpr int kPollMillis = 200;

// What each device's status said last, by path: a job's writes keep it current while
// the job holds the device.
std::mutex seen_lock;
std::map<std::string, pappl_preason_t> seen_reasons;

void remember(const std::string& path, pappl_preason_t reasons) {
    std::lock_guard<std::mutex> hold(seen_lock);
    seen_reasons[path] = reasons;
}

struct OpenDevice {
    std::string path;
    int fd = -1;
    bool reports_status = false;
    pappl_preason_t stopped_for = PAPPL_PREASON_NONE;
};

pappl_preason_t reasons_of(PrinterStop stop) {
    switch (stop) {
        case PrinterStop::paper_out: return PAPPL_PREASON_MEDIA_EMPTY;
        case PrinterStop::off_line: return PAPPL_PREASON_OFFLINE;
        case PrinterStop::in_error: return PAPPL_PREASON_OTHER;
        case PrinterStop::none: break;
    }
    return PAPPL_PREASON_NONE;
}

// The path a URI of ours names ("usblp:/dev/usb/lp0" or "usblp:///dev/usb/lp0"), or ""
// when it names none of the devices its scheme stands for.
std::string device_path(const char* uri) {
    for (const DeviceScheme& s : kSchemes) {
        std::size_t n = std::strlen(s.scheme);
        if (std::strncmp(uri, s.scheme, n) != 0 || uri[n] != ':') continue;
        const char* path = uri + n + 1;
        if (std::strncmp(path, "//", 2) == 0) path += 2;
        std::string p = path;
        const char* prefix = std::strcmp(s.scheme, "parallel") == 0 ? "/dev/lp" : "/dev/usb/lp";
        if (p.rfind(prefix, 0) == 0 && resolves_into_dev(p)) return p;
    }
    return "";
}

pappl_preason_t status_now(OpenDevice& d) {
    int status = 0;
    if (!d.reports_status || ::ioctl(d.fd, LPGETSTATUS, &status) != 0) return PAPPL_PREASON_NONE;
    pappl_preason_t reasons = reasons_of(stop_of(status));
    remember(d.path, reasons);
    return reasons;
}

// The IEEE 1284 device ID the kernel has of the printer: usblp asks the printer for it,
// the parallel port driver keeps what it read at boot (one "KEY:value;" a line); "" when
// there is none.
std::string usb_device_id(int fd) {
    char buffer[1024] = {};
    if (::ioctl(fd, _IOC(_IOC_READ, 'P', 1, sizeof buffer), buffer) < 0) return "";
    const std::size_t length = (static_cast<unsigned char>(buffer[0]) << 8) | static_cast<unsigned char>(buffer[1]);
    if (length < 2) return "";
    return std::string(buffer + 2, std::min(length, sizeof buffer) - 2);
}

std::string parallel_device_id(const std::string& path) {
    const std::string number = path.substr(std::strlen("/dev/lp"));
    std::FILE* probe = std::fopen(("/proc/sys/dev/parport/parport" + number + "/autoprobe").c_str(), "r");
    if (probe == nullptr) return "";
    std::string id;
    char line[256];
    while (std::fgets(line, sizeof line, probe) != nullptr) {
        for (const char* c = line; *c != '\0'; ++c)
            if (*c != '\n') id += *c;
    }
    std::fclose(probe);
    return id;
}

std::string device_id_of(const std::string& path, int open_fd) {
    if (path.rfind("/dev/lp", 0) == 0) return parallel_device_id(path);
    if (open_fd >= 0) return usb_device_id(open_fd);
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "";  // another program has it
    std::string id = usb_device_id(fd);
    ::close(fd);
    return id;
}

bool list_devices(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t, void*) {
    for (const DeviceScheme& s : kSchemes) {
        glob_t found{};
        if (::glob(s.pattern, 0, nullptr, &found) == 0) {
            for (std::size_t i = 0; i < found.gl_pathc; ++i) {
                std::string uri = std::string(s.scheme) + ":" + found.gl_pathv[i];
                std::string info = std::string(s.info) + " " + found.gl_pathv[i];
                std::string id = device_id_of(found.gl_pathv[i], -1);
                if (cb(info.c_str(), uri.c_str(), id.c_str(), data)) {
                    ::globfree(&found);
                    return true;
                }
            }
        }
        ::globfree(&found);
    }
    return false;
}

bool open_device(pappl_device_t* device, const char* uri, const char*) {
    std::string path = device_path(uri);
    if (path.empty()) {
        papplDeviceError(device, "%s names no printer device (parallel:/dev/lpN or usblp:/dev/usb/lpN)", uri);
        return false;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        papplDeviceError(device, "cannot open %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st {};
    int status = 0;
    auto* d = new OpenDevice{path, fd, false, PAPPL_PREASON_NONE};
    d->reports_status = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && ::ioctl(fd, LPGETSTATUS, &status) == 0;
    papplDeviceSetData(device, d);
    return true;
}

void close_device(pappl_device_t* device) {
    auto* d = static_cast<OpenDevice*>(papplDeviceGetData(device));
    if (d == nullptr) return;
    ::close(d->fd);
    delete d;
}

ssize_t read_device(pappl_device_t*, void*, std::size_t) { return 0; }

// Waits until the printer's status lets it print, saying a stop once as it begins.
void wait_while_stopped(pappl_device_t* device, OpenDevice& d) {
    for (pappl_preason_t reasons; (reasons = status_now(d)) != PAPPL_PREASON_NONE;) {
        if (reasons != d.stopped_for) {
            papplDeviceError(device, "%s: %s; waiting", d.path.c_str(),
                             reasons == PAPPL_PREASON_MEDIA_EMPTY ? "out of paper"
                             : reasons == PAPPL_PREASON_OFFLINE   ? "off line"
                                                                  : "in error");
        }
        d.stopped_for = reasons;
        ::poll(nullptr, 0, kPollMillis);
    }
    d.stopped_for = PAPPL_PREASON_NONE;
}

ssize_t write_device(pappl_device_t* device, const void* buffer, std::size_t bytes) {
    auto* d = static_cast<OpenDevice*>(papplDeviceGetData(device));
    const auto* next = static_cast<const unsigned char*>(buffer);
    std::size_t left = bytes;
    while (left > 0) {
        wait_while_stopped(device, *d);
        pollfd p{d->fd, POLLOUT, 0};
        if (::poll(&p, 1, kPollMillis) <= 0) continue;  // busy: ask again
        ssize_t n = ::write(d->fd, next, left);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) {
            papplDeviceError(device, "%s: %s", d->path.c_str(), std::strerror(errno));
            return -1;
        }
        next += n;
        left -= static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(bytes);
}

char* device_id(pappl_device_t* device, char* buffer, std::size_t size) {
    auto* d = static_cast<OpenDevice*>(papplDeviceGetData(device));
    if (d == nullptr || size == 0) return nullptr;
    const std::string id = device_id_of(d->path, d->fd);
    if (id.empty()) return nullptr;
    std::snprintf(buffer, size, "%s", id.c_str());
    return buffer;
}

pappl_preason_t device_status(pappl_device_t* device) {
    auto* d = static_cast<OpenDevice*>(papplDeviceGetData(device));
    return d != nullptr ? status_now(*d) : pappl_preason_t{PAPPL_PREASON_NONE};
}

}  // namespace

void add_printer_device_schemes() {
    // PAPPL 1.3 makes its own schemes (file, socket, usb) when it first lists devices,
    // and never once a scheme was added before: a list of file devices comes first.
    papplDeviceList(PAPPL_DEVTYPE_FILE, [](const char*, const char*, const char*, void*) { return true; }, nullptr,
                    nullptr, nullptr);
    for (const DeviceScheme& s : kSchemes) {
        papplDeviceAddScheme(s.scheme, PAPPL_DEVTYPE_CUSTOM_LOCAL, s.scheme == kSchemes[0].scheme ? list_devices : pappl_devlist_cb_t{nullptr},
                             open_device, close_device, read_device, write_device, device_status, device_id);
    }
}

bool reports_printer_device_state(const char* device_uri) { return device_uri != nullptr && !device_path(device_uri).empty(); }

void report_device_state(pappl_printer_t* printer) {
    const char* uri = papplPrinterGetDeviceURI(printer);
    std::string path = uri != nullptr ? device_path(uri) : "";
    if (path.empty()) return;
    // Asked only when no job holds the device; a job's writes keep what was seen current.
    // A device that cannot be opened when no job holds it is a printer unplugged or off.
    if (pappl_device_t* device = papplPrinterOpenDevice(printer)) {
        papplDeviceGetStatus(device);
        papplPrinterCloseDevice(printer);
    } else if (papplPrinterGetState(printer) != IPP_PSTATE_PROCESSING) {
        remember(path, PAPPL_PREASON_OFFLINE);
    }
    pappl_preason_t reasons = PAPPL_PREASON_NONE;
    {
        std::lock_guard<std::mutex> hold(seen_lock);
        if (auto found = seen_reasons.find(path); found != seen_reasons.end()) reasons = found->second;
    }
    papplPrinterSetReasons(printer, reasons, kStatusReasons & ~reasons);
}
