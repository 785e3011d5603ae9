// Whole files only: every program's output file appears under its name only when it is
// complete. Runs killed at random points with each signal leave nothing half-made, no
// hidden temporary file, and an old output as it was (or replaced by a whole new one);
// so does a full disk. The same holds where the file system has no unnamed files
// (played by a preloaded library) for the signals a program can catch.
#include "pagefiles/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "support/fax_files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"

namespace {

using Listing = std::map<std::string, Bytes>;

Listing listing(const std::string& dir) {
    Listing files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files[entry.path().filename().string()] = read_file(entry.path().string());
    }
    return files;
}

void put_files(const std::string& dir, const Listing& files) {
    for (const auto& [name, bytes] : files) write_file(dir + "/" + name, bytes);
}

TEST(PendingFile, AppearsOnlyWhenCommittedAndReplacesTheOldFileWhole) {
    TempFolder folder;
    const std::string path = folder.path() + "/out.pbm";
    {
        PendingFile dropped;
        ASSERT_EQ(dropped.create(path), "");
        ASSERT_EQ(::write(dropped.fd(), "P4\n", 3), 3);
        EXPECT_TRUE(listing(folder.path()).empty()) << "an unfinished file has no name";
    }
    EXPECT_TRUE(listing(folder.path()).empty()) << "a dropped file leaves nothing";
    for (const char* content : {"first", "second"}) {  // the second replaces the first
        PendingFile file;
        ASSERT_EQ(file.create(path), "");
        ASSERT_EQ(::write(file.fd(), content, std::strlen(content)), static_cast<ssize_t>(std::strlen(content)));
        if (std::string(content) == "second") {
            EXPECT_EQ(listing(folder.path()), (Listing{{"out.pbm", {'f', 'i', 'r', 's', 't'}}}));
        }
        ASSERT_EQ(file.commit(), "");
        const Bytes want(content, content + std::strlen(content));
        EXPECT_EQ(listing(folder.path()), (Listing{{"out.pbm", want}}));
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    // A device is written in place, never replaced.
    PendingFile device;
    ASSERT_EQ(device.create("/dev/null"), "");
    ASSERT_EQ(::write(device.fd(), "x", 1), 1);
    ASSERT_EQ(device.commit(), "");
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A program run that writes output files, with its input and the old outputs it may
// replace.
struct ProgramRun {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    Listing inputs;
    Listing old_outputs;
};

// A fax data file of many pages, long enough to be interrupted.
Bytes long_fax() {
    Bytes code;
    const Bytes page = encode_mh(test_chart(1728, 600, 3));
    for (int p = 0; p < 40; ++p) code.insert(code.end(), page.begin(), page.end());
    return fax_file(true, 0, code);
}

// A printer stream of many pages of bit image.
Bytes long_stream() {
    Bytes stream = {0x1B, 0x40};
    for (int page = 0; page < 60; ++page) {
        for (int band = 0; band < 40; ++band) {
            stream.insert(stream.end(), {0x1B, 0x2A, 39, 0xE8, 0x03});  // 1000 columns
            for (int c = 0; c < 1000; ++c) stream.insert(stream.end(), {static_cast<std::uint8_t>(c * 7 + band), 0x5A, 0xA5});
            stream.insert(stream.end(), {0x0D, 0x0A});
        }
        stream.push_back(0x0C);
    }
    return stream;
}

std::vector<ProgramRun> runs() {
    const Bytes fax = long_fax(), stream = long_stream();
    const Bytes old = {'o', 'l', 'd'};
    return {
        {"pixconv TIFF", PIXCONV_BINARY, {"-o", "out.tif", "in.fax"}, {}, {{"in.fax", fax}}, {{"out.tif", old}}},
        {"pixconv PNG", PIXCONV_BINARY, {"-o", "p-%d.png", "in.fax"}, {}, {{"in.fax", fax}}, {{"p-1.png", old}, {"p-40.png", old}}},
        {"pixconv PBM", PIXCONV_BINARY, {"-o", "p-%d.pbm", "in.fax"}, {}, {{"in.fax", fax}}, {{"p-2.pbm", old}}},
        {"pixconv drawer, 3 at once", PIXCONV_BINARY, {"-j", "3", "-o", "%s-%d.pbm", "a.fax", "b.fax", "c.fax", "d.fax"}, {},
         {{"a.fax", fax}, {"b.fax", fax}, {"c.fax", fax}, {"d.fax", fax}}, {{"b-2.pbm", old}, {"d-40.pbm", old}}},
        {"escp2png PNG", ESCP2PNG_BINARY, {"in.prn", "e-%d.png"}, {}, {{"in.prn", stream}}, {{"e-1.png", old}, {"e-60.png", old}}},
        {"escp2png PDF", ESCP2PNG_BINARY, {"in.prn", "out.pdf"}, {}, {{"in.prn", stream}}, {{"out.pdf", old}}},
        {"pixout png:", PIXOUT_BINARY, {"in.fax"}, {{"PIXOUT_PRINTER", "png:v-%d.png"}}, {{"in.fax", fax}}, {{"v-3.png", old}}},
    };
}

// The output that the hidden name .NAME.XXXXXX stands for, or "".
std::string hidden_for(const std::string& name) {
    if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.') return "";
    return name.substr(1, name.size() - 8);
}

// Every file of the folder is an input as it was, an old output as it was, or an output
// exactly as an uninterrupted run writes it: nothing half-made, nothing hidden. The one
// exception is SIGKILL (killed_outright) in the instant an old output is replaced: the
// new output, whole, gets a hidden name and is then renamed over the old one, and no
// system call makes an unnamed file take an existing name in one step.
void expect_old_or_whole(const Listing& now, const ProgramRun& run, const Listing& complete, bool killed_outright = false) {
    int hidden_whole = 0;
    for (const auto& [name, bytes] : now) {
        SCOPED_TRACE(name);
        const std::string stands_for = hidden_for(name);
        if (run.inputs.count(name) != 0) {
            EXPECT_TRUE(bytes == run.inputs.at(name)) << "the input changed";
        } else if (run.old_outputs.count(name) != 0 && bytes == run.old_outputs.at(name)) {
            continue;
        } else if (killed_outright && run.old_outputs.count(stands_for) != 0 && complete.count(stands_for) != 0) {
            EXPECT_TRUE(bytes == complete.at(stands_for)) << "a hidden output that is not whole";
            EXPECT_EQ(++hidden_whole, 1) << "more than the one output being replaced";
        } else {
            ASSERT_EQ(complete.count(name), 1u) << "a file no complete run leaves";
            EXPECT_TRUE(bytes == complete.at(name)) << bytes.size() << " of " << complete.at(name).size() << " bytes";
        }
    }
}

// The run's files as a complete, uninterrupted run leaves them, and how long it takes.
Listing complete_run(const ProgramRun& run, const std::map<std::string, std::string>& env, double& seconds) {
    TempFolder folder;
    put_files(folder.path(), run.inputs);
    auto start = std::chrono::steady_clock::now();
    ProgramResult r = run_program(run.program, run.args, env, folder.path());
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    return listing(folder.path());
}

class KilledRun : public ::testing::TestWithParam<bool> {};

TEST_P(KilledRun, LeavesOldOrWholeFilesAndNothingHidden) {
    const bool unnamed_files = GetParam();
    std::mt19937 random(unnamed_files ? 21 : 22);
    for (const ProgramRun& run : runs()) {
        SCOPED_TRACE(run.name);
        std::map<std::string, std::string> env = run.env;
        if (!unnamed_files) {
            env["LD_PRELOAD"] = NO_UNNAMED_FILES;
            env["ASAN_OPTIONS"] = "exitcode=97:detect_leaks=1:verify_asan_link_order=0";
        }
        double seconds = 0;
        const Listing complete = complete_run(run, env, seconds);
        ASSERT_GT(complete.size(), run.inputs.size()) << "the run writes files";
        std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP};
        if (unnamed_files) signals.push_back(SIGKILL);  // a hidden name cannot outlive SIGKILL
        for (int signal_number : signals) {
            for (int attempt = 0; attempt < 3; ++attempt) {
                const auto delay = std::chrono::microseconds(random() % static_cast<unsigned>(seconds * 1.1e6 + 1));
                SCOPED_TRACE("signal " + std::to_string(signal_number) + " after " + std::to_string(delay.count()) + " us");
                TempFolder folder;
                put_files(folder.path(), run.inputs);
                put_files(folder.path(), run.old_outputs);
                pid_t pid = start_program(run.program, run.args, env, folder.path());
                ASSERT_GT(pid, 0);
                std::this_thread::sleep_for(delay);
                ::kill(pid, signal_number);
                int status = 0;
                ASSERT_EQ(::waitpid(pid, &status, 0), pid);
                EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) >= 97) << "a sanitizer's finding";
                expect_old_or_whole(listing(folder.path()), run, complete, signal_number == SIGKILL);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, KilledRun, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "with_unnamed_files" : "without_unnamed_files"; });

// A full disk: the run fails, and leaves the old outputs as they were and nothing else.
TEST(FullDisk, LeavesTheOldOutputsAndNothingElse) {
    TempFolder folder;
    const std::string small = folder.path() + "/small";
    std::filesystem::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{small};
    for (const ProgramRun& run : runs()) {
        SCOPED_TRACE(run.name);
        for (const auto& entry : std::filesystem::directory_iterator(small)) std::filesystem::remove(entry.path());
        put_files(small, run.old_outputs);
        std::vector<std::string> args = run.args;
        std::map<std::string, std::string> env = run.env;
        // The inputs stay in the big folder; the outputs go to the small one.
        for (std::string& arg : args) {
            if (arg.find('%') != std::string::npos || arg.rfind("out.", 0) == 0) arg = "small/" + arg;
        }
        if (env.count("PIXOUT_PRINTER") != 0) env["PIXOUT_PRINTER"] = "png:small/v-%d.png";
        put_files(folder.path(), run.inputs);
        ProgramResult r = run_program(run.program, args, env, folder.path());
        EXPECT_EQ(r.status, 1) << r.err << r.out;
        EXPECT_NE((r.err + r.out).find("No space left on device"), std::string::npos) << r.err << r.out;
        double seconds = 0;
        const Listing complete = complete_run(run, run.env, seconds);
        // pixconv writes a document whole or not at all; the virtual printer keeps the
        // pages it finished before the disk filled.
        if (run.program == PIXCONV_BINARY) {
            EXPECT_EQ(listing(small), run.old_outputs);
        } else {
            expect_old_or_whole(listing(small), run, complete);
        }
    }
}

}  // namespace
