#include "printer/port_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "printer/prn.h"
#include "support/fatal_output.h"
#include "support/fax_files.h"

namespace {

class DevicePortTest : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Sends count bytes 0, 1, 2, ... through the prn_ functions, then waits them out.
    static void print_numbers(PrinterPort& port, int count) {
        prn_attach(&port);
        prn_reset();
        for (int i = 0; i < count; ++i) prn_putc(static_cast<std::uint8_t>(i));
        prn_close();
    }
    static Bytes numbers(int count) {
        Bytes out;
        for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(i));
        return out;
    }
    std::string dir;
};

TEST_F(DevicePortTest, RegularFileIsCreatedOrTruncatedAndGetsEveryByte) {
    std::string path = dir + "/printer.prn";
    write_file(path, Bytes(50000, 0xEE));
    DevicePort port(path);
    print_numbers(port, 10000);  // more than one buffer's worth
    EXPECT_EQ(read_file(path), numbers(10000));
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
        DevicePort port(path);
        print_numbers(port, 200000);  // several times what a pipe holds
    }  // closing the printer ends the reader's stream
    reader.join();
    EXPECT_EQ(received, numbers(200000));
}

TEST_F(DevicePortTest, PrinterThatCannotBeOpenedIsNamedWithTheReason) {
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            DevicePort port(dir + "/no/such/lp0");
            prn_attach(&port);
            prn_reset();
        },
        ::testing::ExitedWithCode(1), literally("printer " + dir + "/no/such/lp0: No such file or directory\n"));
}

TEST_F(DevicePortTest, MissingDeviceIsNotCreatedAsAFile) {
    const std::string device = "/dev/pixout-test-no-such-printer";
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            DevicePort port(device);
            prn_attach(&port);
            prn_reset();
        },
        ::testing::ExitedWithCode(1), literally("printer " + device + ": No such file or directory\n"));
    EXPECT_NE(::access(device.c_str(), F_OK), 0);
}

TEST_F(DevicePortTest, FullDeviceIsAFailureNotASilentLoss) {
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            DevicePort port("/dev/full");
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
                (void)::read(fd, chunk, sizeof chunk);
                ::close(fd);
            });
            reader.detach();
            DevicePort port(path);
            print_numbers(port, 1000000);
        },
        ::testing::ExitedWithCode(1), literally("printer " + path + ": Broken pipe\n"));
}

}  // namespace
