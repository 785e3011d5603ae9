// SIGTERM and SIGINT stop pixout where the printer is: the band being sent is finished,
// the page fed out, and the run ends with status 1 and a word on standard error. The
// printer (a FIFO) takes a given number of bytes and then nothing until the signal has
// been sent, so each stop lands at that point of the stream whatever the machine's speed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

#include "support/escp_reader.h"
#include "support/fax_files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"

namespace {

// Whether stream is where a stop leaves it: the initialisation, then whole bands of the
// full stream, then one form feed; read whole by the ESC/P reader. A stop before the
// first band leaves the initialisation alone, feeding no blank sheet.
void expect_stopped_between_commands(const std::string& stream, const std::string& full) {
    if (stream.size() == 5) {
        EXPECT_EQ(stream, full.substr(0, 5));
        return;
    }
    ASSERT_GE(stream.size(), 6u);
    EXPECT_LT(stream.size(), full.size());  // stopped, not run to the end
    EXPECT_EQ(stream.back(), '\f');
    const std::string before = stream.substr(0, stream.size() - 1);
    EXPECT_EQ(full.compare(0, before.size(), before), 0) << "the stream is not the full one up to the stop";
    const bool after_band = before.size() >= 2 && before.compare(before.size() - 2, 2, "\r\n") == 0;
    EXPECT_TRUE(after_band) << "the stop is not at a band's end";
    EXPECT_NO_THROW(read_escp_pages(Bytes(stream.begin(), stream.end())));
}

TEST(Stop, SignalFinishesTheBandFeedsThePageOutAndEndsWithStatusOne) {
    TempFolder folder;
    const std::string dir = folder.path();
    // Three fine pages, about 1.4 MB of bands: far more than the pipe and the port's
    // buffer hold after any of the stop points below.
    Bytes code;
    for (unsigned seed : {11u, 12u, 13u}) {
        Bytes page = encode_mh(test_chart(1728, 2200, seed));
        code.insert(code.end(), page.begin(), page.end());
    }
    write_file(dir + "/fax.dat", fax_file(true, 0, code));
    auto whole = run_program(PIXOUT_BINARY, {"fax.dat"}, {{"PIXOUT_PRINTER", dir + "/whole.prn"}}, dir);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const Bytes full_bytes = read_file(dir + "/whole.prn");
    const std::string full(full_bytes.begin(), full_bytes.end());
    ASSERT_GT(full.size(), 1000000u);

    const std::string fifo = dir + "/lp0";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::size_t taken;
        int signal_number;
    } stops[] = {{0, SIGTERM}, {1, SIGINT}, {5, SIGTERM}, {4001, SIGINT}, {250000, SIGTERM}, {700003, SIGINT}};
    for (const auto& stop : stops) {
        SCOPED_TRACE("signal " + std::to_string(stop.signal_number) + " after " + std::to_string(stop.taken) + " bytes");
        StoppedRun r = run_program_stopped(PIXOUT_BINARY, {"fax.dat"}, {{"PIXOUT_PRINTER", fifo}}, dir, stop.taken,
                                           stop.signal_number, fifo);
        EXPECT_EQ(r.status, 1) << r.err;
        // Beside notices of the FIFO's reader, which come when they come, the word on the stop.
        const std::string said = "pixout: stopped by a signal; the page was fed out\n";
        EXPECT_TRUE(r.err.size() >= said.size() && r.err.compare(r.err.size() - said.size(), said.size(), said) == 0)
            << r.err;
        expect_stopped_between_commands(r.printed, full);
    }
}

}  // namespace
