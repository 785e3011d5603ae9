#include "printer/port_device.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/console.h"
#include "printer/print_run.h"
#include "printer/printer_status.h"

namespace {

std::string parent_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a chain of symbolic links ends at (the path itself when it is none).
std::string follow_links(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        char target[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) break;
        target[n] = '\0';
        path = target[0] == '/' ? std::string(target) : parent_of(path) + "/" + target;
    }
    return path;
}

}  // namespace

bool resolves_into_dev(const std::string& path) {
    // The folders that exist are resolved through their links; any missing rest is
    // taken as written.
    std::error_code error;
    std::string folder = std::filesystem::weakly_canonical(parent_of(follow_links(path)), error);
    return !error && (folder == "/dev" || folder.rfind("/dev/", 0) == 0);
}

void DevicePort::refuse_data_file() {
    fail("this is the fax data file itself; refusing to write over it");
}

int DevicePort::open_path() {
    // The open blocks until a FIFO has a reader, as a user piping to a viewer expects;
    // that the program waits for one is said first.
    struct stat st {};
    if (::stat(name().c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        int fd = ::open(name().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO) {
            return fd;  // a reader is there; non-blocking is how every polled printer is written
        }
        say_aside(run().console, "printer %s: nothing reads from it yet; waiting\n", name().c_str());
        fd = ::open(name().c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) say_aside(run().console, "printer %s: taking data\n", name().c_str());
        return fd;
    }
    int fd = ::open(name().c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) {
        return fd;
    }
    // A missing device (a printer switched off) must fail, not become a new file that
    // swallows the job; everywhere else a missing path is a capture file to create.
    if (resolves_into_dev(name())) {
        errno = ENOENT;
        return -1;
    }
    return ::open(name().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}

void DevicePort::fail_to_open(int error) {
    std::string reason = std::strerror(error);
    struct stat st {};
    bool device = ::stat(name().c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
    if (error == ENOENT && default_printer_) {
        set_fatal_hint(run(), "pixout: there is no printer at /dev/usb/lp0; PIXOUT_PRINTER names another (pixout --help lists "
                       "the forms)");
    }
    if (error == EACCES && (device || resolves_into_dev(name()))) {
        reason += " (printer devices usually belong to the group lp: add yourself with "
                  "'sudo usermod -aG lp $USER' and log in again)";
    }
    fail(reason);
}

bool DevicePort::printer_ready() {
    int status = 0;
    if (!reports_status_ || ::ioctl(fd(), LPGETSTATUS, &status) != 0) {
        return true;  // poll() alone judges
    }
    const char* reason = stop_reason(status);
    if (reason != stopped_for_) {
        // Standard output belongs to the program's progress; this goes to standard error.
        if (reason != nullptr) {
            say_aside(run().console, "printer %s: %s; waiting\n", name().c_str(), reason);
        } else {
            say_aside(run().console, "printer %s: ready again\n", name().c_str());
        }
        stopped_for_ = reason;
    }
    return reason == nullptr;
}

void DevicePort::open_printer() {
    // Checked before the open as well, so that a data file we may not write is still
    // refused for what it is rather than for its permissions.
    if (is_data_file(identity_of_path(name().c_str()))) {
        refuse_data_file();
        return;
    }
    int fd = open_path();
    if (fd < 0) {
        fail_to_open(errno);
        return;
    }
    take_fd(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        fail(errno);
        return;
    }
    if (is_data_file({st.st_dev, st.st_ino, true})) {
        refuse_data_file();
        return;
    }
    if (S_ISREG(st.st_mode)) {
        if (::ftruncate(fd, 0) != 0) {
            fail(errno);
        }
        return;
    }
    take_polled_fd(fd);  // devices and FIFOs are polled
    if (!taking()) return;
    int status = 0;
    reports_status_ = S_ISCHR(st.st_mode) && ::ioctl(fd, LPGETSTATUS, &status) == 0;
}
