// The print spooler through lp:QUEUE and lp:, against a private cupsd whose raw queue
// sends to a printer on the loopback: the job arrives byte for byte, and a queue that
// does not exist, a queue name full of shell characters or a missing lp is a failure
// that runs nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fax_files.h"
#include "support/loopback_printer.h"
#include "support/private_spooler.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_pages.h"

namespace {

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
        env["CUPS_SERVER"] = spooler.socket();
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

TEST_F(Spooler, QueuesThatDoNotExistAreFailuresAndShellCharactersRunNothing) {
    std::string mark = dir + "/ran";
    for (std::string queue : {std::string("nosuch"), "q;touch " + mark, "$(touch " + mark + ")",
                              "`touch " + mark + "`", "q' && touch '" + mark}) {
        SCOPED_TRACE(queue);
        auto r = print_to("lp:" + queue);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("printer lp:" + queue + ": the spooler did not take"), std::string::npos) << tail(r.out);
        EXPECT_NE(r.err.find("lp: "), std::string::npos) << "lp's own reason passes through: " << r.err;
        EXPECT_FALSE(std::filesystem::exists(mark));
    }
}

TEST_F(Spooler, MissingLpIsNamed) {
    auto r = print_to("lp:fax", {{"PATH", dir}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("printer lp:fax: cannot run lp: No such file or directory\n"), std::string::npos) << tail(r.out);
}

}  // namespace
