// Network printers through socket://, against a real printer on the loopback: the job
// arrives byte for byte, a slow printer is waited for, and a printer that gives up
// mid-job, or is not there, is a failure with its reason.
#include "printer/port_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/console_text.h"
#include "support/fax_files.h"
#include "support/loopback_printer.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"

namespace {

// Checks the target parser by itself, then runs the built program against printers on the
// loopback. The fixture first prints a fax to a file, and those bytes are what the socket runs
// must deliver. A test that needs a printer starts it before the program, because the printer's
// URI goes into the program's environment. After the run come the exit status, the console text
// and the bytes received.
TEST(SocketTarget, HostAndPortAreReadAsPrintServersWriteThem) {
    struct Case {
        const char* name;
        bool valid;
        const char* host;
        const char* port;
    } cases[] = {
        {"socket://printer", true, "printer", "9100"},
        {"socket://printer:9101", true, "printer", "9101"},
        {"socket://192.168.1.20:9100/", true, "192.168.1.20", "9100"},
        {"socket://[::1]", true, "::1", "9100"},
        {"socket://[fe80::1%eth0]:1", true, "fe80::1%eth0", "1"},
        {"socket://printer:65535", true, "printer", "65535"},
        {"socket://", false, "", ""},
        {"socket://:9100", false, "", ""},
        {"socket://printer:", false, "", ""},
        {"socket://printer:0", false, "", ""},
        {"socket://printer:65536", false, "", ""},
        {"socket://printer:99999999999", false, "", ""},
        {"socket://printer:91x", false, "", ""},
        {"socket://printer:-1", false, "", ""},
        {"socket://[::1", false, "", ""},
        {"socket://[::1]x", false, "", ""},
        {"socket://::1", false, "", ""},
        {"socket://printer/queue", false, "", ""},
    };
    // A target without a port gets 9100, and a given port must lie in 1 to 65535, so 65535 passes
    // while 0 and 65536 fail. Host and port are compared for valid rows only; the empty strings in
    // the others are never looked at.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketTarget target;
        ASSERT_EQ(parse_socket_target(c.name, target), c.valid);
        if (c.valid) {
            EXPECT_EQ(target.host, c.host);
            EXPECT_EQ(target.service, c.port);
        }
    }
}

class SocketPrinter : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir + "/fax.dat", fax_file(true, 0, encode_mh(test_chart(1728, 1200, 8))));
        auto captured = run_program(PIXOUT_BINARY, {"fax.dat"}, {{"PIXOUT_PRINTER", dir + "/job.prn"}}, dir);
        ASSERT_EQ(captured.status, 0);
        job = read_file(dir + "/job.prn");
        // The reference stays in memory, so the folder is left with just the fax data for the runs
        // that follow.
        std::filesystem::remove(dir + "/job.prn");
    }
    ProgramResult print_to(const std::string& printer) {
        return run_program(PIXOUT_BINARY, {"fax.dat"}, {{"PIXOUT_PRINTER", printer}}, dir);
    }
    TempFolder folder;
    // Must stay declared after folder: members are initialised in declaration order, and this one
    // calls folder.path().
    const std::string dir = folder.path();
    Bytes job;
};

TEST_F(SocketPrinter, JobArrivesByteForByteOverIPv4) {
    LoopbackPrinter printer(AF_INET);
    ASSERT_EQ(printer.unavailable(), "");
    auto r = print_to(printer.uri());
    // Shows the last 300 characters: 1000 characters start at 700, and shorter output starts at 0,
    // since the unsigned subtraction would otherwise wrap.
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(printer.received(), job);
}

TEST_F(SocketPrinter, JobArrivesByteForByteOverIPv6) {
    LoopbackPrinter printer(AF_INET6);
    // A machine may lack IPv6, so this skips where the IPv4 test fails.
    if (!printer.unavailable().empty()) GTEST_SKIP() << "no IPv6 on the loopback: " << printer.unavailable();
    auto r = print_to(printer.uri());
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(printer.received(), job);
}

TEST_F(SocketPrinter, SlowPrinterIsWaitedForAndGetsEverything) {
    LoopbackPrinter printer(AF_INET, LoopbackPrinter::Manner::Slow);
    ASSERT_EQ(printer.unavailable(), "");
    // The jam lasts until the console shows the program waiting for the printer.
    auto r = run_program_watching(PIXOUT_BINARY, {"fax.dat"}, {{"PIXOUT_PRINTER", printer.uri()}}, dir,
                                  [&](const ProgramResult& so_far) {
                                      if (not_ready_polls(so_far.out) >= 1) printer.take_again();
                                  });
    printer.take_again();  // a run that never waited ends the jam too, and fails below
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(printer.received(), job);
    // Without this check, a run that never met the jam would still pass on its status and bytes.
    EXPECT_GE(not_ready_polls(r.out), 1u) << "the paper jam was never waited for";
}

TEST_F(SocketPrinter, PrinterThatGivesUpMidJobIsAFailure) {
    using Manner = LoopbackPrinter::Manner;
    for (Manner manner : {Manner::Closes, Manner::Resets, Manner::ClosesEarly}) {
        SCOPED_TRACE(static_cast<int>(manner));
        // Whatever the manner, exactly 20000 bytes must have been received at the end, so the
        // fixture's job has to be longer than that.
        LoopbackPrinter printer(AF_INET, manner, 20000);
        ASSERT_EQ(printer.unavailable(), "");
        auto r = print_to(printer.uri());
        EXPECT_EQ(r.status, 1);
        std::string want = "printer " + printer.uri() + ": the printer closed the connection before taking the whole job";
        EXPECT_NE(r.out.find(want), std::string::npos) << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
        EXPECT_EQ(printer.received().size(), 20000u);
    }
}

TEST_F(SocketPrinter, RefusedAndUnknownPrintersAreNamedWithTheReason) {
    RefusingPort nothing_listens;
    ASSERT_NE(nothing_listens.port(), 0);
    std::string refused = "socket://127.0.0.1:" + std::to_string(nothing_listens.port());
    auto r = print_to(refused);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("printer " + refused + ": Connection refused\n"), std::string::npos) << r.out;
    r = print_to("socket://no-such-printer.invalid");
    EXPECT_EQ(r.status, 1);
    // The match stops after the colon because the resolver's own wording follows and can differ
    // between systems. Names under .invalid are reserved and never resolve.
    EXPECT_NE(r.out.find("printer socket://no-such-printer.invalid: cannot find host no-such-printer.invalid: "),
              std::string::npos) << r.out;
}

}  // namespace
