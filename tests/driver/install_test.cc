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

// The Debian package that scripts/package makes, made here from the test build: it
// declares the libraries the programs need and, unpacked into a folder, runs.
TEST(Install, DebianPackageDeclaresItsDependenciesAndRuns) {
    TempFolder out;
    auto pack = run_program("cpack", {"--config", std::string(PIXOUT_BUILD_DIR) + "/CPackConfig.cmake", "-B", out.path()});
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    std::string deb;
    for (auto& entry : std::filesystem::directory_iterator(out.path()))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_FALSE(deb.empty()) << pack.out;
    EXPECT_EQ(std::filesystem::path(deb).filename().string().rfind("pixout_1.2.0_", 0), 0u) << deb;
    auto depends = run_program("dpkg-deb", {"-f", deb, "Depends"});
    for (const char* library : {"libpng16-16", "libhpdf-2.3.0", "libstdc++6"})
        EXPECT_NE(depends.out.find(library), std::string::npos) << library << " in " << depends.out;
    TempFolder root;
    ASSERT_EQ(run_program("dpkg", {"-x", deb, root.path()}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(root.path() + "/usr/share/man/man1/pixout.1"));
    auto printed = run_program(root.path() + "/usr/bin/pixout", {PIXOUT_EXAMPLES "/normal.fax"},
                               {{"PIXOUT_PRINTER", "pbm:" + root.path() + "/page-%d.pbm"}});
    EXPECT_EQ(printed.status, 0) << printed.out;
    EXPECT_TRUE(std::filesystem::exists(root.path() + "/page-2.pbm"));
    auto rendered = run_program(root.path() + "/usr/bin/escp2png", {"--help"});
    EXPECT_EQ(rendered.status, 1);
    EXPECT_NE(rendered.err.find("usage: escp2png"), std::string::npos);
}

}  // namespace
