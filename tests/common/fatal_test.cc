// The rule for ending a run: fatal flushes the printer once; a printer that fails, also
// while that flush runs, says so once and the run ends with status 1.
#include "common/fatal.h"

#include <gtest/gtest.h>

#include "printer/prn.h"
#include "support/fatal_output.h"

namespace {

// A printer that fails as soon as it is asked to hand its bytes on.
class FailingPort : public PrinterPort {
public:
    void open_printer() override { use_buffer(buffer_, sizeof buffer_); }
    bool drain_and_close() override { return hand_on_pending(); }

protected:
    bool hand_on_pending() override { fatal_unflushed("printer broken: no paper tray\n"); }

private:
    std::uint8_t buffer_[16];
};

TEST(Fatal, PrinterThatFailsWhileTheFlushRunsGivesOneMessageForEachFailure) {
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            FailingPort port;
            prn_attach(&port);
            prn_open();  // five bytes stored, none handed on yet
            fatal("MH Code error!!:1-13[0000000000101]\n");
        },
        ::testing::ExitedWithCode(1),
        "^" + literally("MH Code error!!:1-13[0000000000101]\nprinter broken: no paper tray\n") + "$");
}

TEST(Fatal, PrinterThatFailsDuringTheRunIsNotFlushedAgain) {
    EXPECT_EXIT(
        {
            send_stdout_to_stderr();
            FailingPort port;
            prn_attach(&port);
            prn_open();
            for (int i = 0; i < 20; ++i) prn_putc(0x41);  // the buffer fills: the printer fails
        },
        ::testing::ExitedWithCode(1), "^" + literally("printer broken: no paper tray\n") + "$");
}

}  // namespace
