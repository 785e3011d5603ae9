// The package with the system's own spooler, as a user meets it: cupsd started by its
// init script, the package installed with apt-get while cupsd runs, and the very next
// `lp` of a fax data file to a 24-pin queue gives the printer exactly pixout's bytes
// (the maintainer script made the running cupsd take up the MIME type and filters).
// The machine is left as found: the queue deleted, the package removed, cupsd stopped if
// the test started it. It runs only where it can: as root, with the init script, not
// under systemd, with the package named by PIXOUT_DEB (scripts/test sets it after
// building the package) and pixout not installed already.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/fax_files.h"
#include "support/loopback_printer.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"

namespace {

const std::map<std::string, std::string> kSystemSpooler{{"CUPS_SERVER", "/run/cups/cups.sock"}};

std::string why_not_here() {
    if (::geteuid() != 0) return "not root";
    if (!std::filesystem::exists("/etc/init.d/cups")) return "no /etc/init.d/cups (Debian's cups-daemon)";
    if (std::filesystem::exists("/run/systemd/system")) return "systemd runs here; this test drives the init script";
    const char* deb = std::getenv("PIXOUT_DEB");
    if (deb == nullptr || !std::filesystem::exists(deb)) return "PIXOUT_DEB names no package (scripts/test sets it)";
    if (run_program("dpkg-query", {"-W", "-f", "${Status}", "pixout"}).out == "install ok installed") {
        return "pixout is installed already; the test would remove it";
    }
    return "";
}

bool cupsd_runs() { return run_program("/etc/init.d/cups", {"status"}).status == 0; }

TEST(SystemSpooler, TheNextJobAfterInstallingPrintsExactly) {
    const std::string unavailable = why_not_here();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    TempFolder folder;
    const std::string dir = folder.path();
    write_file(dir + "/letter.fax", fax_file(true, 0, encode_mh(test_chart(1728, 300, 9))));
    ASSERT_EQ(run_program(PIXOUT_BINARY, {"letter.fax", "1440"}, {{"PIXOUT_PRINTER", dir + "/pixout.prn"}}, dir).status, 0);
    const std::string queue = "pixout-test-" + std::to_string(::getpid());

    const bool was_running = cupsd_runs();
    if (!was_running) {
        ASSERT_EQ(run_program("/etc/init.d/cups", {"start"}).status, 0);
    }
    const std::map<std::string, std::string> apt{{"DEBIAN_FRONTEND", "noninteractive"}};
    auto install = run_program("apt-get", {"install", "-y", "--no-install-recommends", std::getenv("PIXOUT_DEB")}, apt);
    EXPECT_EQ(install.status, 0) << install.out << install.err;

    LoopbackPrinter printer;
    auto added = run_program("lpadmin", {"-p", queue, "-E", "-v", printer.uri(), "-m", "lsb/usr/pixout/pixout-escp24.ppd"},
                             kSystemSpooler);
    EXPECT_EQ(added.status, 0) << added.err;
    auto job = run_program("lp", {"-d", queue, dir + "/letter.fax"}, kSystemSpooler);
    EXPECT_EQ(job.status, 0) << job.err;
    if (added.status == 0 && job.status == 0) {
        EXPECT_TRUE(printer.received() == read_file(dir + "/pixout.prn")) << "the fax as pixout prints it";
    }

    // As found: no queue, no package, cupsd as it was. Each step is tried whatever failed.
    run_program("cancel", {"-a", queue}, kSystemSpooler);
    EXPECT_EQ(run_program("lpadmin", {"-x", queue}, kSystemSpooler).status, 0);
    auto removed = run_program("apt-get", {"purge", "-y", "pixout"}, apt);
    EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_TRUE(cupsd_runs()) << "the maintainer scripts left cupsd running";
    if (!was_running) {
        EXPECT_EQ(run_program("/etc/init.d/cups", {"stop"}).status, 0);
    }
    EXPECT_EQ(cupsd_runs(), was_running);
}

// The maintainer scripts leave a cupsd that is not running alone, without a word or a
// failure: it reads the new parts when it starts.
TEST(SystemSpooler, MaintainerScriptsLeaveAStoppedSpoolerAlone) {
    if (std::filesystem::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here";
    if (std::filesystem::exists("/etc/init.d/cups") && cupsd_runs()) GTEST_SKIP() << "the system's cupsd runs";
    struct Script {
        std::string name, action;
    } scripts[] = {{"postinst", "configure"}, {"postrm", "remove"}, {"postrm", "purge"}, {"postrm", "upgrade"}};
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.name + " " + s.action);
        auto r = run_program("sh", {PIXOUT_SOURCE_DIR "/packaging/" + s.name, s.action});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_FALSE(std::filesystem::exists("/etc/init.d/cups") && cupsd_runs()) << "nothing started";
    }
}

}  // namespace
