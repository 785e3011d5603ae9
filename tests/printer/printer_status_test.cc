#include "printer/printer_status.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/pseudo_terminal.h"

namespace {

// The status bits as USB and parallel printer drivers report them. The busy bit never
// stops the print (USB printers always leave it 0).
TEST(PrinterStatus, ReasonsToStopAreReadFromTheStatusBits) {
    struct Case {
        int status;
        const char* reason;
    } cases[] = {
        {0x18, nullptr},             // selected, no error: a USB printer ready to print
        {0x98, nullptr},             // the same with the parallel port's not-busy bit
        {0x38, "out of paper"},      //
        {0x30, "out of paper"},      // paper out wins over the error it also signals
        {0x20, "out of paper"},      //
        {0x08, "off line"},          // select dropped
        {0x10, "in error"},          // not-error dropped
        {0x00, "off line"},          //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const char* got = stop_reason(c.status);
        EXPECT_EQ(std::string(got != nullptr ? got : "ready"), std::string(c.reason != nullptr ? c.reason : "ready"));
    }
}

// A pseudo-terminal does not answer the printer status request, so a device like it is
// judged by poll() alone (the partial-write test prints through one).
TEST(PrinterStatus, PseudoTerminalDoesNotAnswerTheStatusRequest) {
    PseudoTerminal terminal;
    int status = 0;
    EXPECT_NE(::ioctl(terminal.terminal(), LPGETSTATUS, &status), 0);
}

}  // namespace
