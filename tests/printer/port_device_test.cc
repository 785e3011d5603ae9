#include "printer/port_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "printer/prn.h"
#include "support/fatal_output.h"
#include "support/fax_files.h"
#include "support/pseudo_terminal.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

class DevicePortTest : public ::testing::Test {
protected:
    TempFolder folder;
    const std::string dir = folder.path();
    PrintRun run{stdout, OnFailure::end_process};

    // Sends count bytes 0, 1, 2, ... through the prn_ functions, then waits them out.
    void print_numbers(PrinterPort& port, int count) {
        prn_attach(run, &port);
        prn_reset(run);
        for (int i = 0; i < count; ++i) prn_putc(run, static_cast<std::uint8_t>(i));
        prn_close(run);
    }
    static Bytes numbers(int count) {
        Bytes out;
        for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(i));
        return out;
    }
};

TEST_F(DevicePortTest, RegularFileIsCreatedOrTruncatedAndGetsEveryByte) {
    std::string path = dir + "/printer.prn";
    write_file(path, Bytes(50000, 0xEE));
    DevicePort port(path, FileIdentity{});
    print_numbers(port, 200000);  // several buffers' worth
    EXPECT_EQ(read_file(path), numbers(200000));
}

// Console text kept as it comes; the first carriage return (a poll that found the
// printer not ready) starts what waits on it.
class WatchedConsole : public ConsoleTaker {
public:
    explicit WatchedConsole(std::function<void()> on_first_wait) : on_first_wait_(std::move(on_first_wait)) {}
    void take(const char* text, std::size_t size) override {
        const bool first = seen.find('\r') == std::string::npos;
        seen.append(text, size);
        if (first && seen.find('\r') != std::string::npos) on_first_wait_();
    }
    std::string seen;

private:
    std::function<void()> on_first_wait_;
};

// A device that cannot take a byte when the job starts (a FIFO whose pipe another
// writer has filled) is waited for, a carriage return per poll, before any byte of the
// job is written; once its reader drains it every byte arrives, after the filler.
TEST_F(DevicePortTest, PrinterNotReadyBeforeTheFirstByteIsWaitedFor) {
    std::string path = dir + "/printer.fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    int reader_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader_fd, 0);
    int filler_fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler_fd, 0);
    const Bytes chunk(4096, 0xEE);  // whole pages, so that not even a short write fits after them
    std::size_t filled = 0;
    for (ssize_t n; (n = ::write(filler_fd, chunk.data(), chunk.size())) > 0;) filled += static_cast<std::size_t>(n);
    ASSERT_EQ(errno, EAGAIN);
    ::close(filler_fd);

    Bytes received;
    std::thread reader;
    WatchedConsole console([&] {
        reader = std::thread([&] {
            ::fcntl(reader_fd, F_SETFL, ::fcntl(reader_fd, F_GETFL) & ~O_NONBLOCK);
            std::uint8_t part[4096];
            for (ssize_t got; (got = ::read(reader_fd, part, sizeof part)) > 0;) received.insert(received.end(), part, part + got);
            ::close(reader_fd);
        });
    });
    PrintRun watched{console, OnFailure::return_failure};
    {
        DevicePort port(path, FileIdentity{});
        prn_attach(watched, &port);
        prn_open(watched);
        prn_close(watched);
        ASSERT_FALSE(watched.failed()) << watched.failure();
        ASSERT_TRUE(reader.joinable()) << "the job was written without waiting for the printer";
    }
    reader.join();
    // Each carriage return is a poll of up to FdPort::kPollMillis; written without its
    // poll, the port would spin through thousands before the reader got going.
    EXPECT_NE(console.seen.find('\r'), std::string::npos);
    EXPECT_LT(console.seen.size(), 100u);
    EXPECT_EQ(console.seen.find_first_not_of('\r'), std::string::npos) << console.seen;
    Bytes expected(filled, 0xEE);
    expected.insert(expected.end(), {0x1B, 0x40, 0x1B, 0x33, 0x18});
    EXPECT_EQ(received, expected);
}

TEST_F(DevicePortTest, FifoReaderGetsEveryByteEvenWhenItReadsSlowly) {
    std::string path = dir + "/printer.fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    Bytes received;
    std::thread reader([&] {
        int fd = ::open(path.c_str(), O_RDONLY);
        std::uint8_t chunk[1000];
        ssize_t got = 0;
        while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
            received.insert(received.end(), chunk, chunk + got);
            ::usleep(2000);
        }
        ::close(fd);
    });
    {
        DevicePort port(path, FileIdentity{});
        print_numbers(port, 200000);  // several times what a pipe holds
    }  // closing the printer ends the reader's stream
    reader.join();
    EXPECT_EQ(received, numbers(200000));
}

TEST_F(DevicePortTest, PrinterThatCannotBeOpenedIsNamedWithTheReason) {
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            DevicePort port(dir + "/no/such/lp0", FileIdentity{});
            prn_attach(run, &port);
            prn_reset(run);
        },
        ::testing::ExitedWithCode(1), literally("printer " + dir + "/no/such/lp0: No such file or directory\n"));
}

TEST_F(DevicePortTest, MissingDeviceIsNotCreatedAsAFile) {
    const std::string device = "/dev/pixout-test-no-such-printer";
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            DevicePort port(device, FileIdentity{});
            prn_attach(run, &port);
            prn_reset(run);
        },
        ::testing::ExitedWithCode(1), literally("printer " + device + ": No such file or directory\n"));
    EXPECT_NE(::access(device.c_str(), F_OK), 0);
}

TEST_F(DevicePortTest, FullDeviceIsAFailureNotASilentLoss) {
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            DevicePort port("/dev/full", FileIdentity{});
            print_numbers(port, 10);
        },
        ::testing::ExitedWithCode(1), literally("printer /dev/full: No space left on device\n"));
}

TEST_F(DevicePortTest, FifoWhoseReaderGoesAwayIsABrokenPipe) {
    std::string path = dir + "/printer.fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            std::thread reader([&] {
                int fd = ::open(path.c_str(), O_RDONLY);
                std::uint8_t chunk[100];
                [[maybe_unused]] ssize_t got = ::read(fd, chunk, sizeof chunk);
                ::close(fd);
            });
            reader.detach();
            std::signal(SIGPIPE, SIG_IGN);  // as the program's main does
            DevicePort port(path, FileIdentity{});
            print_numbers(port, 1000000);
        },
        ::testing::ExitedWithCode(1), literally("printer " + path + ": Broken pipe\n"));
}

// A pseudo-terminal takes part of a large write when its buffer fills, as a real USB
// printer does: every byte must still arrive, in order, none twice.
TEST_F(DevicePortTest, PartialWritesLoseNothing) {
    PseudoTerminal terminal;
    int master = terminal.master();
    const int count = 300000;
    Bytes received;
    std::thread reader([&] {
        std::uint8_t chunk[777];  // an odd size, so reads and writes never line up
        while (received.size() < static_cast<std::size_t>(count)) {
            pollfd pfd{master, POLLIN, 0};
            if (::poll(&pfd, 1, 5000) <= 0) break;
            ssize_t got = ::read(master, chunk, sizeof chunk);
            if (got <= 0) break;
            received.insert(received.end(), chunk, chunk + got);
        }
    });
    {
        DevicePort port(terminal.path(), FileIdentity{});
        print_numbers(port, count);
    }
    reader.join();
    EXPECT_EQ(received, numbers(count));
}

// A printer device the user may not write gets a hint about the group that owns such
// devices. Run as the user nobody against a device node only root may open.
TEST_F(DevicePortTest, PermissionDeniedOnADeviceGivesTheGroupHint) {
    if (!can_run_as_another_user()) GTEST_SKIP() << "needs root and setpriv to run the program as another user";
    ::chmod(dir.c_str(), 0755);
    write_file(dir + "/fax.dat", fax_header(false, 0));
    ::chmod((dir + "/fax.dat").c_str(), 0644);
    std::string device = dir + "/lp0";
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);  // a /dev/null only root may open
    auto r = run_program("/usr/bin/setpriv", as_another_user(copy_for_another_user(PIXOUT_BINARY, dir), {"fax.dat"}),
                         {{"PIXOUT_PRINTER", device}}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("printer " + device +
                         ": Permission denied (printer devices usually belong to the group lp: add yourself with "
                         "'sudo usermod -aG lp $USER' and log in again)\n"),
              std::string::npos)
        << r.out << r.err;
}

// Whether a missing path may be created is decided by where it resolves to, not by how
// it is spelt: every spelling of a place in /dev is refused, every other place is not.
TEST_F(DevicePortTest, MissingPathsResolvingIntoDevAreRecognisedHoweverSpelt) {
    std::filesystem::create_symlink("/dev", dir + "/devices");
    std::filesystem::create_symlink("/dev/pixout-no-such-lp", dir + "/dangling-printer");
    std::filesystem::create_symlink(dir + "/capture.prn", dir + "/capture-link");
    struct Case {
        std::string path;
        bool in_dev;
    } cases[] = {
        {"/dev/usb/lp0", true},
        {"/dev/pixout-no-such-lp", true},
        {"/dev/../dev/pixout-no-such-lp", true},
        {"//dev/pixout-no-such-lp", true},
        {dir + "/devices/pixout-no-such-lp", true},
        {dir + "/dangling-printer", true},
        {dir + "/capture.prn", false},
        {dir + "/capture-link", false},
        {dir + "/dev/lp0", false},
        {"/devices-not/lp0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolves_into_dev(c.path), c.in_dev) << c.path;
    }
}

TEST_F(DevicePortTest, MissingDeviceThroughALinkOrARelativePathIsNotCreated) {
    std::filesystem::create_symlink("/dev/pixout-test-no-such-printer", dir + "/printer");
    for (std::string path : {dir + "/printer", std::string("dev/pixout-test-no-such-printer")}) {
        EXPECT_EXIT(
            {
                send_stdout_to_stderr();
                std::filesystem::current_path("/");
                DevicePort port(path, FileIdentity{});
                prn_attach(run, &port);
                prn_reset(run);
            },
            ::testing::ExitedWithCode(1), literally("printer " + path + ": No such file or directory\n"));
    }
    EXPECT_NE(::access("/dev/pixout-test-no-such-printer", F_OK), 0);
}

}  // namespace
