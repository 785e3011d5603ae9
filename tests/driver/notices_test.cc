// What pixout adds for the user on standard error, beside the progress text that standard
// output keeps exactly: what maxprt was read as, hints, the wait for a printer, and on a
// terminal notes that never overwrite a status line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "support/fax_files.h"
#include "support/pseudo_terminal.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"

namespace {

class Notices : public ::testing::Test {
protected:
    TempFolder folder;
    const std::string dir = folder.path();
    void SetUp() override { write_file(dir + "/fax.dat", fax_file(true, 0, encode_mh(test_chart(1728, 60, 3)))); }
    ProgramResult pixout(const std::vector<std::string>& args, const std::string& printer = "printer.prn") {
        return run_program(PIXOUT_BINARY, args, {{"PIXOUT_PRINTER", printer}}, dir);
    }
};

// The width used stays what it always was; the user is told when maxprt may not be what
// was meant. A plain number in range, and -nc as the usage line shows it, say nothing.
TEST_F(Notices, MaxprtThatMayNotBeMeantIsSaidAndKeepsItsWidth) {
    write_file(dir + "/b.fax", Bytes{});
    struct Case {
        std::string maxprt;
        std::string said;  // empty: nothing
        bool reduced;
    } cases[] = {
        {"1440", "", true},
        {" 1440", "", true},
        {"-nc", "", false},
        {"1e3", "pixout: maxprt \"1e3\" is not a plain number of dots: it is read as 1, outside 500 to 2432, so the full width, 2432 dots, is used\n", false},
        {"1440x", "pixout: maxprt \"1440x\" is not a plain number of dots: it is read as 1440\n", true},
        {"3000", "pixout: maxprt 3000 is outside 500 to 2432: the full width, 2432 dots, is used\n", false},
        {"499", "pixout: maxprt 499 is outside 500 to 2432: the full width, 2432 dots, is used\n", false},
        {"b.fax", "pixout: b.fax is taken as maxprt, not as a second file to print (pixout prints one file per run); it is read as 0, outside 500 to 2432, so the full width, 2432 dots, is used\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxprt);
        ProgramResult r = pixout({"fax.dat", c.maxprt});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.said);
        EXPECT_EQ(r.out.find("PRT width") != std::string::npos, c.reduced) << r.out;
    }
}

TEST_F(Notices, MissingDefaultPrinterGetsAHintAfterItsMessage) {
    if (std::filesystem::exists("/dev/usb/lp0")) GTEST_SKIP() << "this machine has a printer at /dev/usb/lp0";
    ProgramResult r = run_program(PIXOUT_BINARY, {"fax.dat"}, {}, dir);  // PIXOUT_PRINTER unset
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("printer /dev/usb/lp0: No such file or directory\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "pixout: there is no printer at /dev/usb/lp0; PIXOUT_PRINTER names another (pixout --help lists the forms)\n");
    // Another missing device is only itself.
    ProgramResult other = pixout({"fax.dat"}, "/dev/pixout-no-such-lp");
    EXPECT_EQ(other.err, "");
}

// A printer that takes nothing for a few seconds is named once, and its going on said.
// The readers start on pixout's word, never after a delay.
TEST_F(Notices, WaitingForAPrinterIsSaidOnceAndItsGoingOn) {
    std::string fifo = dir + "/lp0";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto drain = [](int fd) {
        char chunk[65536];
        while (::read(fd, chunk, sizeof chunk) > 0) {
        }
        ::close(fd);
    };
    auto run_reading_after = [&](const std::string& word, const std::function<void()>& start_reading) {
        std::thread reader;
        ProgramResult r = run_program_watching(PIXOUT_BINARY, {"fax.dat"}, {{"PIXOUT_PRINTER", fifo}}, dir,
                                               [&](const ProgramResult& so_far) {
                                                   if (!reader.joinable() && so_far.err.find(word) != std::string::npos)
                                                       reader = std::thread(start_reading);
                                               });
        if (reader.joinable()) reader.join();
        return r;
    };
    // No reader at first: the open waits, and says so.
    ProgramResult r = run_reading_after("nothing reads from it yet", [&] { drain(::open(fifo.c_str(), O_RDONLY)); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "printer " + fifo + ": nothing reads from it yet; waiting\nprinter " + fifo + ": taking data\n");
    // A reader that stops reading a job longer than the pipe holds: after three seconds
    // of nothing taken.
    write_file(dir + "/fax.dat", fax_file(true, 0, encode_mh(test_chart(1728, 600, 3))));
    int idle_reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(idle_reader, 0);
    ProgramResult stalled = run_reading_after("it has taken nothing for 3 seconds", [&] {
        ::fcntl(idle_reader, F_SETFL, ::fcntl(idle_reader, F_GETFL) & ~O_NONBLOCK);
        drain(idle_reader);
    });
    EXPECT_EQ(stalled.status, 0);
    EXPECT_EQ(stalled.err, "printer " + fifo + ": it has taken nothing for 3 seconds; waiting\nprinter " + fifo +
                               ": taking data again\n");
}

// On a terminal, the virtual printer's lines come after the status line they follow,
// never over it, and the run ends on a fresh line without an empty one.
TEST_F(Notices, NotesOnATerminalNeverOverwriteAStatusLine) {
    TerminalRun run = run_on_terminal(PIXOUT_BINARY, {"fax.dat"}, {"PIXOUT_PRINTER=png:page-%d.png"}, dir, true);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.screen.find("dot\r\nvirtual printer: page 1: page-1.png (1728 x 72 dots)\n"), std::string::npos)
        << run.screen;
    EXPECT_EQ(run.screen.substr(run.screen.size() - 2), ")\n") << run.screen;
    EXPECT_EQ(run.screen.find("\n\n"), std::string::npos) << run.screen;
}

// A folder that exists but cannot be written is refused before anything is printed.
TEST_F(Notices, UnwritableFolderIsRefusedBeforePrinting) {
    if (!can_run_as_another_user()) GTEST_SKIP() << "needs root and setpriv to run the program as another user";
    ::chmod(dir.c_str(), 0755);
    ::chmod((dir + "/fax.dat").c_str(), 0644);
    std::filesystem::create_directories(dir + "/ro");
    ::chmod((dir + "/ro").c_str(), 0555);
    const std::string program = copy_for_another_user(PIXOUT_BINARY, dir);
    for (std::string printer : {"pdf:ro/x.pdf", "png:ro/p-%d.png"}) {
        SCOPED_TRACE(printer);
        ProgramResult r = run_program("/usr/bin/setpriv", as_another_user(program, {"fax.dat"}),
                                      {{"PIXOUT_PRINTER", printer}}, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("printer " + printer + ": the folder ro cannot be written: Permission denied\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Line"), std::string::npos) << "nothing was printed";
    }
}

}  // namespace
