/*
 * Drives the prn_ calls against the fixture's scripted printer and checks the bytes sent, the
 * polls made and the console output.
 */
#include "printer/prn.h"

#include <gtest/gtest.h>

#include "support/fresh_job.h"
#include "support/hex.h"

namespace {

class Prn : public FreshJob {};

TEST_F(Prn, WaitsForTheBytePrintingACarriageReturnPerNotReadyPoll) {
    // Three false answers print three carriage returns; the fourth poll answers true and lets the
    // byte go, hence four polls.
    printer.script = {false, false, false, true};
    ::testing::internal::CaptureStdout();
    prn_putc(run, 0x41);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\r\r\r");
    EXPECT_EQ(printer.bytes, hex("41"));
    EXPECT_EQ(printer.polls, 4);
}

TEST_F(Prn, OpenInitialisesThenSendsResetAndLineSpacing) {
    prn_open(run);
    EXPECT_EQ(printer.opened, 1);
    EXPECT_EQ(printer.bytes, hex("1B 40 1B 33 18"));
}

TEST_F(Prn, WriteOfNothingDoesNotPoll) {
    prn_write(run, seq_reset.bytes, 0);
    EXPECT_EQ(printer.polls, 0);
    EXPECT_TRUE(printer.bytes.empty());
}

}  // namespace
