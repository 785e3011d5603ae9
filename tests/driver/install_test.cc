// What a user installs: the programs in bin/ and their manual pages in share/man/man1/,
// which run and render as installed.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

TEST(Install, ProgramsAndManualPagesLandUnderThePrefixAndWork) {
    TempFolder prefix;
    auto install = run_program(PIXOUT_CMAKE, {"--install", PIXOUT_BUILD_DIR, "--prefix", prefix.path()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char* program : {"pixout", "escp2png"}) {
        SCOPED_TRACE(program);
        std::string path = prefix.path() + "/bin/" + program;
        ASSERT_TRUE(std::filesystem::exists(path));
        std::string page = prefix.path() + "/share/man/man1/" + program + ".1";
        ASSERT_TRUE(std::filesystem::exists(page));
        // groff -ww warns about every questionable construct; the pages give it none.
        auto rendered = run_program("groff", {"-man", "-ww", "-Tutf8", "-P-cbou", page});
        EXPECT_EQ(rendered.status, 0);
        EXPECT_EQ(rendered.err, "");
        EXPECT_NE(rendered.out.find("EXIT STATUS"), std::string::npos);
    }
    auto version = run_program(prefix.path() + "/bin/pixout", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "PIXOUT Ver 1.2 97/02/25\n");
}

}  // namespace
