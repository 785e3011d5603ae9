// Which printer PIXOUT_PRINTER names: values that name no printer this program can
// reach are refused with the forms it knows, before anything is opened or created.
#include "driver/printer_choice.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fax_files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

TEST(PrinterForms, UnknownAndMalformedTargetsAreRefusedBeforeAnythingIsCreated) {
    TempFolder folder;
    // A header with no page data is enough, but it must be valid: the summary is printed from it
    // before the printer is refused.
    write_file(folder.path() + "/fax.dat", fax_header(false, 0));
    const std::string summary = "PIXOUT Ver 1.2 97/02/25\nmode=0\nQuality   : Normal\nFAX width : 1728\n";
    const std::string forms =
        "PIXOUT_PRINTER takes a path (a device such as /dev/usb/lp0, a FIFO or a file), socket://HOST[:PORT], "
        "lp:QUEUE, lp: (the default destination), png:PATTERN, pbm:PATTERN or pdf:FILE.pdf\n";
    // The ports 0 and 65536 in the table lie just outside this range on either side.
    const std::string malformed = "a network printer is socket://HOST[:PORT], with PORT from 1 to 65535; ";
    const std::string unknown = "not a kind of printer this program can reach; ";
    struct Case {
        const char* target;
        // Refers to one of the two strings above, which outlive the table.
        const std::string& why;
    } cases[] = {
        {"http://printer/ipp", unknown}, {"ipp://printer/queue", unknown}, {"usb://EPSON/LQ-590", unknown},
        {"file:///tmp/x", unknown},      {"socket://", malformed},         {"socket://:9100", malformed},
        {"socket://p:0", malformed},     {"socket://p:65536", malformed},  {"socket://p:abc", malformed},
        {"socket://[::1", malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = run_program(PIXOUT_BINARY, {"fax.dat"}, {{"PIXOUT_PRINTER", c.target}}, folder.path());
        EXPECT_EQ(r.status, 1);
        // Compares the whole output, so a status line or page message after the refusal would fail
        // too.
        EXPECT_EQ(r.out, summary + "printer " + c.target + ": " + c.why + forms);
        int entries = 0;
        for ([[maybe_unused]] auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) ++entries;
        // The one entry is fax.dat. The program runs in this folder, so a target wrongly taken as
        // a relative path would leave its file here. The folder is shared by the cases, so a
        // leftover also fails those after it.
        EXPECT_EQ(entries, 1) << "something was created";
    }
}

}  // namespace
