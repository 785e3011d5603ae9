// The rule for ending a run: fatal flushes the printer once; a printer that fails, also
// while that flush runs, says so once and the run ends: with status 1 for pixout's run,
// and for every other run with its failure returned, nothing more reaching the printer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "printer/print_run.h"
#include "printer/prn.h"
#include "support/fatal_output.h"

namespace {

// A printer that fails as soon as it is asked to hand its bytes on; it counts the
// offers made to it.
class FailingPort : public PrinterPort {
public:
    void open_printer() override { use_buffer(buffer_, sizeof buffer_); }
    bool drain_and_close() override { return hand_on_pending(); }
    int offers = 0;

protected:
    bool hand_on_pending() override {
        ++offers;
        stop_taking();
        fatal_unflushed(run(), "printer broken: no paper tray\n");
        return true;
    }

private:
    std::uint8_t buffer_[16];
};

TEST(Fatal, PrinterThatFailsWhileTheFlushRunsGivesOneMessageForEachFailure) {
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            PrintRun run(stdout, OnFailure::end_process);
            FailingPort port;
            prn_attach(run, &port);
            prn_open(run);  // five bytes stored, none handed on yet
            fatal(run, "MH Code error!!:1-13[0000000000101]\n");
        },
        ::testing::ExitedWithCode(1),
        "^" + literally("MH Code error!!:1-13[0000000000101]\nprinter broken: no paper tray\n") + "$");
}

TEST(Fatal, PrinterThatFailsDuringTheRunIsNotFlushedAgain) {
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            PrintRun run(stdout, OnFailure::end_process);
            FailingPort port;
            prn_attach(run, &port);
            prn_open(run);
            for (int i = 0; i < 20; ++i) prn_putc(run, 0x41);  // the buffer fills: the printer fails
        },
        ::testing::ExitedWithCode(1), "^" + literally("printer broken: no paper tray\n") + "$");
}

// The same failures in a run that returns them: the process goes on, the run holds the
// last message, the printer was offered its bytes once and is offered nothing after.
TEST(Fatal, RunThatReturnsItsFailureKeepsTheMessageAndStopsThePrinter) {
    {
        auto run = std::make_unique<PrintRun>(stdout, OnFailure::return_failure);
        FailingPort port;
        prn_attach(*run, &port);
        prn_open(*run);
        ::testing::internal::CaptureStdout();
        fatal(*run, "MH Code error!!:1-13[0000000000101]\n");
        const std::string console = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(console, "MH Code error!!:1-13[0000000000101]\nprinter broken: no paper tray\n");
        EXPECT_TRUE(run->failed());
        EXPECT_EQ(run->failures(), 2);
        EXPECT_EQ(run->failure(), "printer broken: no paper tray");
        EXPECT_EQ(port.offers, 1);
        for (int i = 0; i < 100; ++i) prn_putc(*run, 0x41);  // dropped: the printer is not asked again
        prn_close(*run);
        EXPECT_EQ(port.offers, 1);
    }
    {
        auto run = std::make_unique<PrintRun>(stdout, OnFailure::return_failure);
        FailingPort port;
        prn_attach(*run, &port);
        prn_open(*run);
        ::testing::internal::CaptureStdout();
        for (int i = 0; i < 100; ++i) prn_putc(*run, 0x41);
        prn_close(*run);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "printer broken: no paper tray\n");
        EXPECT_EQ(run->failures(), 1);
        EXPECT_EQ(port.offers, 1);
    }
}

}  // namespace
