#include "pagefiles/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "common/signal_handlers.h"

// A hidden temporary name in use, on a list that the signal handler walks. The list is
// the process's by nature: a signal is delivered to the process, and its handler can
// reach nothing but what is global. It holds only the names a run has not yet put in
// place, changed with the signals held.
struct NamedTemporary {
    std::vector<char> name;  // with its terminating zero
    NamedTemporary* next = nullptr;
    NamedTemporary* previous = nullptr;
};

namespace {

NamedTemporary* volatile named_temporaries = nullptr;
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes every hidden temporary name, then dies of the signal as it would have.
void remove_named_temporaries(int signal_number) {
    for (NamedTemporary* t = named_temporaries; t != nullptr; t = t->next) ::unlink(t->name.data());
    std::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Keeps SIGINT, SIGTERM and SIGHUP from arriving while it lives, so that the list is
// never seen half changed.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : kCleanedSignals) sigaddset(&held, s);
        ::sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

// Installs the handler once.
void install_cleanup_handler() {
    // Made once, under the compiler's guard for a local static, and never changed after.
    [[maybe_unused]] static const bool installed = [] {
        handle_signals_not_ignored(kCleanedSignals, remove_named_temporaries, false);
        return true;
    }();
}

// Puts t on the list; the caller holds the signals.
void register_named(NamedTemporary* t) {
    install_cleanup_handler();
    t->next = named_temporaries;
    if (t->next != nullptr) t->next->previous = t;
    named_temporaries = t;
}

void unregister_named(NamedTemporary* t) {
    if (t->previous != nullptr) t->previous->next = t->next;
    else named_temporaries = t->next;
    if (t->next != nullptr) t->next->previous = t->previous;
}

// folder/.base.XXXXXX with six random letters; not yet made.
std::string hidden_name_beside(const std::string& path) {
    std::random_device random;
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = folder_of(path) + "/." + path.substr(path.find_last_of('/') + 1) + ".";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

mode_t file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Gives the unnamed file held by fd the name to, which must not exist yet; false with errno.
bool link_unnamed(int fd, const std::string& to) {
    if (::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    // Without CAP_DAC_READ_SEARCH an empty path is refused; the descriptor's entry in
    // /proc links the same file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

std::string folder_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string why_folder_refuses(const std::string& path) {
    std::string folder = folder_of(path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return "the folder " + folder + " does not exist";
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return "the folder " + folder + " cannot be written: " + std::strerror(errno);
    }
    return "";
}

PendingFile::~PendingFile() { discard(); }

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), anchor_(other.anchor_), direct_(other.direct_), named_(other.named_) {
    other.fd_ = -1;
    other.anchor_ = -1;
    other.named_ = nullptr;
}

std::string PendingFile::create(const std::string& path) {
    discard();
    path_ = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        direct_ = true;
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        return fd_ < 0 ? std::strerror(errno) : "";
    }
    direct_ = false;
    const std::string folder = folder_of(path);
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, file_mode());
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) return create_named();
    if (fd_ < 0) return std::strerror(errno);
    anchor_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (anchor_ < 0) {
        std::string failure = std::strerror(errno);
        discard();
        return failure;
    }
    return "";
}

std::string PendingFile::create_named() {
    auto* named = new NamedTemporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = hidden_name_beside(path_);
        named->name.assign(name.begin(), name.end());
        named->name.push_back('\0');
        SignalsHeld held;
        fd_ = ::open(named->name.data(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, file_mode());
        if (fd_ >= 0) {
            register_named(named);
            named_ = named;
            return "";
        }
        if (errno != EEXIST) break;
    }
    std::string failure = std::strerror(errno);
    delete named;
    return failure;
}

void PendingFile::forget_temporary_name() {
    if (named_ == nullptr) return;
    {
        SignalsHeld held;
        ::unlink(named_->name.data());
        unregister_named(named_);
    }
    delete named_;
    named_ = nullptr;
}

std::string PendingFile::link_into_place() {
    if (named_ != nullptr) {
        SignalsHeld held;
        if (::rename(named_->name.data(), path_.c_str()) != 0) return std::strerror(errno);
        unregister_named(named_);
        delete named_;
        named_ = nullptr;
        return "";
    }
    if (link_unnamed(anchor_, path_)) return "";
    if (errno != EEXIST) return std::strerror(errno);
    // An old file of the name is replaced in one step: the new one gets a hidden name
    // (which the signals that remove such names cannot interrupt) and is renamed over it.
    SignalsHeld held;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string hidden = hidden_name_beside(path_);
        if (!link_unnamed(anchor_, hidden)) {
            if (errno == EEXIST) continue;
            return std::strerror(errno);
        }
        if (::rename(hidden.c_str(), path_.c_str()) == 0) return "";
        std::string failure = std::strerror(errno);
        ::unlink(hidden.c_str());
        return failure;
    }
    return std::strerror(EEXIST);
}

std::string PendingFile::commit() {
    std::string failure;
    if (fd_ >= 0 && ::close(fd_) != 0) failure = std::strerror(errno);
    fd_ = -1;
    if (failure.empty() && !direct_) failure = link_into_place();
    discard();
    return failure;
}

void PendingFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (anchor_ >= 0) ::close(anchor_);
    anchor_ = -1;
    forget_temporary_name();
}
