// The print spooler through lp:QUEUE and lp:, against a private cupsd whose raw queue
// sends to a printer on the loopback: the job arrives byte for byte; a queue that does
// not exist, a queue name full of shell characters, no default destination or no
// spooler stops the run before it prints; a stalled spooler is waited for; and a run
// that does not finish prints nothing. Without the CUPS client library, which pixout
// opens only for lp:, the run stops at once and names the library.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <random>
#include <thread>

#include "support/fax_files.h"
#include "support/loopback_printer.h"
#include "support/private_spooler.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"

namespace {

bool write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

class Spooler : public ::testing::Test {
protected:
    void SetUp() override {
        if (!spooler.unavailable().empty()) GTEST_SKIP() << "no private spooler: " << spooler.unavailable();
        write_file(dir + "/fax.dat", fax_file(false, 0, encode_mh(test_chart(1728, 300, 2))));
        auto captured = run_program(PIXOUT_BINARY, {"fax.dat"}, {{"PIXOUT_PRINTER", dir + "/job.prn"}}, dir);
        ASSERT_EQ(captured.status, 0);
        job = read_file(dir + "/job.prn");
    }
    ProgramResult print_to(const std::string& printer, std::map<std::string, std::string> env = {}) {
        env["PIXOUT_PRINTER"] = printer;
        env.emplace("CUPS_SERVER", spooler.socket());
        return run_program(PIXOUT_BINARY, {"fax.dat"}, env, dir);
    }
    static std::string tail(const std::string& text) { return text.substr(text.size() > 400 ? text.size() - 400 : 0); }

    PrivateSpooler spooler;
    TempFolder folder;
    const std::string dir = folder.path();
    Bytes job;
};

TEST_F(Spooler, RawQueueDeliversTheJobByteForByte) {
    LoopbackPrinter printer;
    ASSERT_EQ(printer.unavailable(), "");
    ASSERT_TRUE(spooler.add_raw_queue("fax", printer.uri())) << spooler.log();
    auto r = print_to("lp:fax");
    ASSERT_EQ(r.status, 0) << tail(r.out) << r.err;
    EXPECT_EQ(r.out.find("request id"), std::string::npos) << "lp's own words belong on standard error";
    EXPECT_NE(r.err.find("request id is fax-"), std::string::npos) << r.err;
    EXPECT_EQ(printer.received(), job) << spooler.log();
}

TEST_F(Spooler, DefaultDestinationIsUsedForABareLp) {
    LoopbackPrinter printer;
    ASSERT_EQ(printer.unavailable(), "");
    ASSERT_TRUE(spooler.add_raw_queue("office", printer.uri())) << spooler.log();
    ASSERT_EQ(run_program("lpadmin", {"-d", "office"}, spooler.client_environment()).status, 0);
    auto r = print_to("lp:");
    ASSERT_EQ(r.status, 0) << tail(r.out) << r.err;
    EXPECT_EQ(printer.received(), job) << spooler.log();
}

TEST_F(Spooler, QueuesThatDoNotExistStopTheRunAtOnceAndShellCharactersRunNothing) {
    std::string mark = dir + "/ran";
    for (std::string queue : {std::string("nosuch"), "q;touch " + mark, "$(touch " + mark + ")",
                              "`touch " + mark + "`", "q' && touch '" + mark}) {
        SCOPED_TRACE(queue);
        auto r = print_to("lp:" + queue);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("printer lp:" + queue + ": the spooler has no queue " + queue + "\n"), std::string::npos)
            << tail(r.out);
        EXPECT_EQ(r.out.find("Line"), std::string::npos) << "refused before printing";
        EXPECT_FALSE(std::filesystem::exists(mark));
    }
}

// lp: alone is named as it is written; a spooler that cannot be reached says where; a
// queue that rejects jobs is named.
TEST_F(Spooler, NoDefaultDestinationOrNoSpoolerStopsTheRunAtOnce) {
    auto none = print_to("lp:");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("printer lp: the spooler has no default destination\n"), std::string::npos) << tail(none.out);
    auto away = print_to("lp:fax", {{"CUPS_SERVER", dir + "/no-such.sock"}});
    EXPECT_EQ(away.status, 1);
    EXPECT_NE(away.out.find("printer lp:fax: the print spooler at " + dir + "/no-such.sock does not answer: is cupsd running?\n"), std::string::npos)
        << tail(away.out);
    ASSERT_TRUE(spooler.add_raw_queue("shut", "socket://127.0.0.1:9")) << spooler.log();
    ASSERT_EQ(run_program("cupsreject", {"shut"}, spooler.client_environment()).status, 0);
    auto shut = print_to("lp:shut");
    EXPECT_EQ(shut.status, 1);
    EXPECT_NE(shut.out.find("printer lp:shut: the queue shut is not accepting jobs\n"), std::string::npos) << tail(shut.out);
    for (const ProgramResult* r : {&none, &away, &shut}) EXPECT_EQ(r->out.find("Line"), std::string::npos);
}

// A spooler that stops taking data during the hand-over at the end of the run is
// waited for as any printer is: a carriage return per poll on the console, a word on
// standard error after a few seconds, and then the whole job.
TEST_F(Spooler, AStalledSpoolerIsWaitedForWithACarriageReturnPerPoll) {
    std::signal(SIGPIPE, SIG_IGN);  // a run that failed early must fail the test, not end it
    LoopbackPrinter printer;
    ASSERT_TRUE(spooler.add_raw_queue("fax", printer.uri())) << spooler.log();
    Bytes data = fax_file(true, 0, encode_mh(test_chart(1728, 2000, 4)));
    write_file(dir + "/slow.prn.fax", data);
    auto whole = run_program(PIXOUT_BINARY, {"slow.prn.fax"}, {{"PIXOUT_PRINTER", dir + "/slow.prn"}}, dir);
    ASSERT_EQ(whole.status, 0);
    // The data file arrives through a pipe, all but its end. A band on the console means
    // the queue has been checked: then cupsd stops, the end comes, and cupsd goes on once
    // pixout has said that the spooler takes nothing. Only events order the steps; the
    // limit counts only when something is broken.
    std::string fifo = dir + "/slow.fax";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::size_t held_back = 400;
    std::promise<void> checked;
    std::thread feeder([&, checked_seen = checked.get_future()] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(write_all(fd, data.data(), data.size() - held_back));
        if (checked_seen.wait_for(std::chrono::minutes(2)) == std::future_status::ready) {
            spooler.pause();
            EXPECT_TRUE(write_all(fd, data.data() + data.size() - held_back, held_back));
        }
        ::close(fd);
    });
    bool banded = false, resumed = false;
    auto r = run_program_watching(PIXOUT_BINARY, {"slow.fax"}, {{"PIXOUT_PRINTER", "lp:fax"}, {"CUPS_SERVER", spooler.socket()}},
                                  dir, [&](const ProgramResult& so_far) {
                                      if (!banded && so_far.out.find("Line ") != std::string::npos) {
                                          banded = true;
                                          checked.set_value();
                                      }
                                      if (!resumed && so_far.err.find("it has taken nothing for 3 seconds") != std::string::npos) {
                                          resumed = true;
                                          spooler.resume();
                                      }
                                  });
    if (!banded) checked.set_value();  // a run that ended early: the feeder ends too
    feeder.join();
    spooler.resume();
    ASSERT_EQ(r.status, 0) << tail(r.out) << r.err << spooler.log();
    EXPECT_EQ(printer.received(), read_file(dir + "/slow.prn")) << spooler.log();
    // The run's last status line, then only the carriage returns of the wait.
    std::string last_status = whole.out.substr(whole.out.rfind('\r', whole.out.size() - 2) + 1);
    std::size_t end_of_run = r.out.rfind(last_status);
    ASSERT_NE(end_of_run, std::string::npos) << tail(r.out);
    std::string wait = r.out.substr(end_of_run + last_status.size());
    EXPECT_EQ(wait, std::string(wait.size(), '\r'));
    EXPECT_GE(wait.size(), 15u) << r.err;
    EXPECT_NE(r.err.find("printer lp:fax: it has taken nothing for 3 seconds; waiting\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("printer lp:fax: taking data again\n"), std::string::npos) << r.err;
}

// A job that pixout does not finish never prints: killed by any signal at any moment,
// or ended by an error, it leaves either the whole job printed or nothing, and nothing
// waiting in the queue.
TEST_F(Spooler, UnfinishedJobsNeverPrintPartOfTheStream) {
    write_file(dir + "/big.fax", fax_file(true, 0, encode_mh(test_chart(1728, 9000, 4))));
    auto whole_run = run_program(PIXOUT_BINARY, {"big.fax"}, {{"PIXOUT_PRINTER", dir + "/big.prn"}}, dir);
    ASSERT_EQ(whole_run.status, 0);
    const Bytes whole = read_file(dir + "/big.prn");
    std::map<std::string, std::string> env = spooler.client_environment();
    env["PIXOUT_PRINTER"] = "lp:fax";
    // How long a whole run to the spooler takes, so that the signals fall anywhere in
    // it, the hand-over to the spooler at its end included.
    int run_ms = 0;
    {
        LoopbackPrinter printer;
        ASSERT_TRUE(spooler.add_raw_queue("fax", printer.uri())) << spooler.log();
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(run_program(PIXOUT_BINARY, {"big.fax"}, env, dir).status, 0);
        run_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start).count());
        ASSERT_EQ(printer.received(), whole) << spooler.log();
    }
    std::mt19937 random(17);
    int printed = 0, dropped = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        for (int trial = 0; trial < 5; ++trial) {
            SCOPED_TRACE(std::string(strsignal(sig)) + " trial " + std::to_string(trial));
            LoopbackPrinter printer;
            ASSERT_TRUE(spooler.add_raw_queue("fax", printer.uri())) << spooler.log();
            pid_t pid = start_program(PIXOUT_BINARY, {"big.fax"}, env, dir);
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % (run_ms + run_ms / 5 + 1)));
            ::kill(pid, sig);
            ::waitpid(pid, nullptr, 0);
            EXPECT_TRUE(spooler.wait_until_no_job_is_pending()) << spooler.log();
            Bytes got = printer.received_without_waiting_for_a_call();
            EXPECT_TRUE(got.empty() || got == whole) << got.size() << " of " << whole.size() << " bytes printed";
            (got.empty() ? dropped : printed)++;
        }
    }
    // An error in the middle of the data ends the run: nothing of it prints.
    std::string bits = page_bits(test_chart(1728, 3000, 5), 0) + "0000000011" + std::string(30, '1');
    write_file(dir + "/bad.fax", fax_file(true, 0, from_bits(bits)));
    LoopbackPrinter printer;
    ASSERT_TRUE(spooler.add_raw_queue("fax", printer.uri())) << spooler.log();
    auto failed = run_program(PIXOUT_BINARY, {"bad.fax"}, {{"PIXOUT_PRINTER", "lp:fax"}, {"CUPS_SERVER", spooler.socket()}}, dir);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find("MH Code error!!"), std::string::npos);
    EXPECT_TRUE(spooler.wait_until_no_job_is_pending());
    EXPECT_TRUE(printer.received_without_waiting_for_a_call().empty());
    std::cout << "[ INFO     ] killed runs: " << printed << " printed whole, " << dropped << " left nothing\n";
}

// The file the loader opens for the CUPS client library on this machine, "" if none.
std::string cups_library_file() {
    void* handle = ::dlopen("libcups.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) return "";
    link_map* map = nullptr;
    std::string file = ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr ? map->l_name : "";
    ::dlclose(handle);
    return file;
}

// The library is hidden from pixout as a missing or broken one would be: in a mount
// namespace of its own, the library's file is an empty one (/dev/null bound over it).
TEST(SpoolerLibrary, WithoutItLpStopsTheRunAtOnceNamingTheLibrary) {
    const std::string library = cups_library_file();
    ASSERT_NE(library, "");
    const std::vector<std::string> hide = {"--map-root-user", "--mount", "sh", "-c",
                                           "mount --bind /dev/null \"$0\" && exec \"$@\"", library};
    std::vector<std::string> probe = hide;
    probe.push_back("true");
    if (run_program("unshare", probe).status != 0) GTEST_SKIP() << "no mount namespace to hide " << library << " in";

    TempFolder folder;
    write_file(folder.path() + "/fax.dat", fax_file(false, 0, encode_mh(test_chart(1728, 30, 2))));
    std::vector<std::string> args = hide;
    args.insert(args.end(), {PIXOUT_BINARY, "fax.dat"});
    auto r = run_program("unshare", args, {{"PIXOUT_PRINTER", "lp:fax"}}, folder.path());
    EXPECT_EQ(r.status, 1);
    const std::string summary = "PIXOUT Ver 1.2 97/02/25\nmode=0\nQuality   : Normal\nFAX width : 1728\n";
    EXPECT_EQ(r.out.rfind(summary + "printer lp:fax: libcups.so.2 cannot be loaded: " + library + ": ", 0), 0u)
        << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
    EXPECT_EQ(r.err, "pixout: lp: needs the CUPS client library, libcups.so.2; install it, or name another printer "
                     "in PIXOUT_PRINTER (pixout --help lists the forms)\n");
}

}  // namespace
