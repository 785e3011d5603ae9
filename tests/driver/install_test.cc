// What a user installs: the programs in bin/, their manual pages in share/man/man1/ and
// the copyright and changelog in share/doc/pixout/, which run, render and read as
// installed, by cmake --install and by the Debian package; and for CUPS the filters in
// lib/cups/filter, the MIME files in share/cups/mime and the PPD under share/ppd, which
// cupstestppd passes and CUPS's driver list shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/fax_files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

// A variable of the build's CMake cache (NAME:TYPE=VALUE), empty when it is not set.
std::string cached(const std::string& name) {
    std::ifstream cache(PIXOUT_BUILD_DIR "/CMakeCache.txt");
    for (std::string line; std::getline(cache, line);)
        if (line.rfind(name + ":", 0) == 0) return line.substr(line.find('=') + 1);
    return "";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether readelf's list of dynamic symbols names a checking function of the C library,
// __memcpy_chk, __snprintf_chk and the like, which fortified calls go to.
bool calls_checking_functions(const std::string& symbols) {
    std::istringstream lines(symbols);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);  // Num: Value Size Type Bind Vis Ndx Name
        std::string name;
        for (int i = 0; i < 8; ++i) fields >> name;
        name = name.substr(0, name.find('@'));
        if (name.rfind("__", 0) == 0 && name.size() > 6 && name.ends_with("_chk")) return true;
    }
    return false;
}

// The bytes of a section of an ELF file, as readelf's hex dump shows them ("" when
// the file has no such section).
std::string section_bytes(const std::string& program, const std::string& section) {
    auto dump = run_program("readelf", {"-x", section, program});
    std::string bytes;
    std::istringstream lines(dump.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);  // "  0xADDRESS WORD WORD WORD WORD TEXT"
        std::string field;
        if (!(fields >> field) || field.rfind("0x", 0) != 0) continue;
        for (int i = 0; i < 4 && fields >> field && field.size() % 2 == 0 && field.size() <= 8; ++i)
            for (std::size_t k = 0; k < field.size(); k += 2)
                bytes += static_cast<char>(std::stoi(field.substr(k, 2), nullptr, 16));
    }
    return bytes;
}

// The program declares the one library it opens at run time, the CUPS client library for
// lp:, in a .note.dlopen note as systemd and distribution tools read it, and does not
// link it: readelf lists the note (owner FDO, type 0x407c0c0a), whose text names the
// library's soname.
void expect_spooler_library_declared_not_linked(const std::string& program) {
    SCOPED_TRACE(program);
    auto notes = run_program("readelf", {"-n", "-W", program});
    std::size_t section = notes.out.find("Displaying notes found in: .note.dlopen\n");
    ASSERT_NE(section, std::string::npos) << notes.out;
    const std::string listed = notes.out.substr(section);
    EXPECT_TRUE(has(listed, "FDO ") && has(listed, "0x407c0c0a")) << listed;
    const std::string note = section_bytes(program, ".note.dlopen");
    const std::string json = "[{\"feature\":\"lp\",\"description\":\"printing through the print spooler (lp:)\","
                             "\"priority\":\"recommended\",\"soname\":[\"libcups.so.2\"]}]";
    ASSERT_GE(note.size(), 16u + json.size() + 1);
    auto word = [&](std::size_t at) {  // little-endian, as on this machine
        std::uint32_t value = 0;
        for (std::size_t k = 4; k-- > 0;) value = value << 8 | static_cast<std::uint8_t>(note[at + k]);
        return value;
    };
    EXPECT_EQ(word(0), 4u);                // the owner's size, NUL included
    EXPECT_EQ(word(4), json.size() + 1);   // the text's size, NUL included
    EXPECT_EQ(word(8), 0x407c0c0au);
    EXPECT_EQ(note.substr(12, 4), std::string("FDO\0", 4));
    EXPECT_EQ(note.substr(16, json.size() + 1), json + '\0');
    auto dynamic = run_program("readelf", {"-dW", program});
    EXPECT_FALSE(has(dynamic.out, "libcups")) << dynamic.out;
}

// The package's Depends, each package with its version ("" when it has none): "a (>= 1),
// b" gives {a: ">= 1", b: ""}. A package may stand more than once.
std::multimap<std::string, std::string> package_depends(const std::string& deb) {
    auto field = run_program("dpkg-deb", {"-f", deb, "Depends"});
    EXPECT_EQ(field.status, 0) << field.err;
    std::multimap<std::string, std::string> depends;
    std::istringstream entries(field.out);
    for (std::string entry; std::getline(entries, entry, ',');) {
        std::istringstream words(entry);
        std::string package, version;
        words >> package;
        std::getline(words >> std::ws, version);
        if (version.size() >= 2 && version.front() == '(') version = version.substr(1, version.find(')') - 1);
        if (!package.empty()) depends.emplace(package, version);
    }
    return depends;
}

// The least version of libcups2 that has every function lp: looks up in it (named in
// src/printer/port_spooler.cc), from the symbols file of the libcups2 installed here.
std::string cups_version_lp_needs() {
    std::ifstream source(PIXOUT_EXAMPLES "/../src/printer/port_spooler.cc");
    std::set<std::string> functions;
    const std::string lookup = "function<decltype(::";
    for (std::string line; std::getline(source, line);) {
        std::size_t at = line.find(lookup);
        if (at != std::string::npos) functions.insert(line.substr(at + lookup.size(), line.find(')', at) - at - lookup.size()));
    }
    EXPECT_GT(functions.size(), 10u);
    auto path = run_program("dpkg-query", {"--control-path", "libcups2", "symbols"});
    std::ifstream symbols(path.out.substr(0, path.out.find('\n')));
    std::string needed = "0";
    std::size_t found = 0;
    for (std::string line; std::getline(symbols, line);) {  // " NAME@Base VERSION"
        std::istringstream fields(line);
        std::string symbol, version;
        if (!(fields >> symbol >> version) || !functions.count(symbol.substr(0, symbol.find('@')))) continue;
        ++found;
        if (run_program("dpkg", {"--compare-versions", version, "gt", needed}).status == 0) needed = version;
    }
    EXPECT_EQ(found, functions.size()) << "not every function lp: looks up is in libcups2's symbols file";
    return needed;
}

// A setting of the build's CPack configuration (set(NAME "VALUE")), "" when unset.
std::string cpack_setting(const std::string& name) {
    std::ifstream config(PIXOUT_BUILD_DIR "/CPackConfig.cmake");
    const std::string start = "set(" + name + " \"";
    for (std::string line; std::getline(config, line);)
        if (line.rfind(start, 0) == 0) return line.substr(start.size(), line.rfind('"') - start.size());
    return "";
}

// A gzip file's text, and whether it was made as Debian wants it (gzip -n -9): the best
// compression, and neither a file name nor a time stamp stored, so that the same text
// always gives the same bytes.
struct Gzipped {
    bool as_debian_wants = false;
    std::string text;
};

Gzipped read_gzipped(const std::string& path) {
    Bytes bytes = read_file(path);
    Gzipped out;
    if (bytes.size() < 10 || bytes[0] != 0x1f || bytes[1] != 0x8b) return out;
    bool no_name = (bytes[3] & 0x08) == 0;
    bool no_time = bytes[4] == 0 && bytes[5] == 0 && bytes[6] == 0 && bytes[7] == 0;
    bool best = bytes[8] == 2;  // XFL: the slowest, best compression
    out.as_debian_wants = no_name && no_time && best;
    auto unpacked = run_program("gzip", {"-dc", path});
    EXPECT_EQ(unpacked.status, 0) << path << ": " << unpacked.err;
    out.text = unpacked.out;
    return out;
}

// A compressed manual page as groff renders it with -ww, which warns about every
// questionable construct; the pages give it none.
void expect_manual_page_renders(const std::string& page) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(std::filesystem::exists(page));
    Gzipped source = read_gzipped(page);
    EXPECT_TRUE(source.as_debian_wants);
    TempFolder dir;
    write_file(dir.path() + "/page.1", Bytes(source.text.begin(), source.text.end()));
    auto rendered = run_program("groff", {"-man", "-ww", "-Tutf8", "-P-cbou", dir.path() + "/page.1"});
    EXPECT_EQ(rendered.status, 0);
    EXPECT_EQ(rendered.err, "");
    EXPECT_NE(rendered.out.find("EXIT STATUS"), std::string::npos);
    EXPECT_TRUE(has(source.text.substr(0, source.text.find('\n')), "\"pixout " PIXOUT_VERSION "\""))
        << "the title line names the project's version";
}

// The words of a licence text, without the lone "." that stands for an empty line in a
// Debian copyright file.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        if (word != ".") out.push_back(word);
    return out;
}

// The package's documents: the copyright in Debian's machine-readable format, under the
// licence the sources carry (LICENSE, word for word; the web pages' style sheet under
// PAPPL's), and the changelog of a native package, whose newest entry is the package's
// version.
void expect_package_documents(const std::string& root, const std::string& deb) {
    std::string doc = root + "/usr/share/doc/pixout/";
    Bytes copyright_bytes = read_file(doc + "copyright");
    std::string copyright(copyright_bytes.begin(), copyright_bytes.end());
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u)
        << copyright;
    EXPECT_TRUE(has(copyright, "\nFiles: *\nCopyright: 2026 pixout developers\nLicense: Expat\n")) << copyright;
    Bytes license_bytes = read_file(PIXOUT_EXAMPLES "/../LICENSE");
    std::string license(license_bytes.begin(), license_bytes.end());
    ASSERT_TRUE(has(license, "Copyright (c) 2026 pixout developers\n"));
    std::size_t stated = copyright.rfind("\nLicense: Expat\n");
    ASSERT_NE(stated, std::string::npos);
    const std::string expat = copyright.substr(stated + 16);
    EXPECT_EQ(words(expat.substr(0, expat.find("\n\n"))), words(license.substr(license.find("Permission is hereby"))));
    EXPECT_TRUE(has(copyright, "\nFiles: src/printerapp/site_style.cc\nCopyright: 2020-2022 Michael R Sweet\nLicense: Apache-2.0\n"))
        << copyright;
    EXPECT_TRUE(has(copyright, "\nLicense: Apache-2.0\n Licensed under the Apache License, Version 2.0")) << copyright;

    std::string changelog_file = doc + "changelog.gz";
    ASSERT_TRUE(std::filesystem::exists(changelog_file));
    Gzipped changelog = read_gzipped(changelog_file);
    EXPECT_TRUE(changelog.as_debian_wants);
    TempFolder dir;
    write_file(dir.path() + "/changelog", Bytes(changelog.text.begin(), changelog.text.end()));
    auto entry = run_program("dpkg-parsechangelog", {"-l", dir.path() + "/changelog", "-S", "Version"});
    EXPECT_EQ(entry.status, 0) << entry.err;
    EXPECT_EQ(entry.out, run_program("dpkg-deb", {"-f", deb, "Version"}).out);
}

// The print system's parts under root (a DESTDIR or an unpacked package, prefix /usr):
// cupstestppd finds the PPD sound with its filter in place, cups-driverd lists it, and
// the filters run from there.
void expect_print_system_parts(const std::string& root) {
    const std::string filters = root + "/usr/lib/cups/filter/";
    const std::string ppd = root + "/usr/share/ppd/pixout/pixout-escp24.ppd";
    for (const char* filter : {"velmoratoescp", "velmoratopdf", "rastertoescp24"}) {
        SCOPED_TRACE(filter);
        ASSERT_TRUE(std::filesystem::exists(filters + filter));
        auto usage = run_program(filters + filter, {});
        EXPECT_EQ(usage.status, 1);
        EXPECT_NE(usage.err.find("Usage: "), std::string::npos) << usage.err;
    }
    for (const char* mime : {"pixout.types", "pixout.convs"})
        EXPECT_TRUE(std::filesystem::exists(root + "/usr/share/cups/mime/" + mime)) << mime;
    auto tested = run_program("cupstestppd", {"-R", root, ppd});
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    // lpinfo -m asks cups-driverd, which reads share/ppd and $CUPS_DATADIR/model.
    const std::string driverd = "/usr/lib/cups/daemon/cups-driverd";
    if (!std::filesystem::exists(driverd)) return;
    TempFolder data;
    std::filesystem::create_directory(data.path() + "/model");
    std::filesystem::copy_file(ppd, data.path() + "/model/pixout-escp24.ppd");
    auto listed = run_program(driverd, {"list", "1", "0", "0"}, {{"CUPS_DATADIR", data.path()}, {"CUPS_CACHEDIR", data.path()}});
    EXPECT_NE(listed.out.find("Generic 24-pin ESC/P (Epson LQ), pixout"),
              std::string::npos) << listed.err;
}

TEST(Install, ProgramsAndManualPagesLandUnderThePrefixAndWork) {
    TempFolder prefix;
    auto install = run_program(PIXOUT_CMAKE, {"--install", PIXOUT_BUILD_DIR, "--prefix", prefix.path()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char* program : {"pixout", "escp2png", "pixconv", "pixfind"}) {
        SCOPED_TRACE(program);
        std::string path = prefix.path() + "/bin/" + program;
        ASSERT_TRUE(std::filesystem::exists(path));
        expect_manual_page_renders(prefix.path() + "/share/man/man1/" + program + ".1.gz");
    }
    EXPECT_TRUE(std::filesystem::exists(prefix.path() + "/share/doc/pixout/copyright"));
    EXPECT_TRUE(std::filesystem::exists(prefix.path() + "/share/doc/pixout/changelog.gz"));
    auto version = run_program(prefix.path() + "/bin/pixout", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "PIXOUT Ver 1.2 97/02/25\npixout " PIXOUT_VERSION "\n");
}

TEST(Install, PrintSystemPartsLandWhereCupsLooks) {
    TempFolder root;
    auto install = run_program(PIXOUT_CMAKE, {"--install", PIXOUT_BUILD_DIR, "--prefix", "/usr"}, {{"DESTDIR", root.path()}});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    expect_print_system_parts(root.path());
}

// The Debian package that scripts/package makes, made here from the test build: it
// declares the libraries the programs need, with versions, carries the copyright, the changelog and the
// compressed manual pages that render, and, unpacked into a folder, runs.
TEST(Install, DebianPackageDeclaresItsDependenciesAndRuns) {
    TempFolder out;
    auto pack = run_program("cpack", {"--config", std::string(PIXOUT_BUILD_DIR) + "/CPackConfig.cmake", "-B", out.path()});
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    std::string deb;
    for (auto& entry : std::filesystem::directory_iterator(out.path()))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_FALSE(deb.empty()) << pack.out;
    EXPECT_EQ(std::filesystem::path(deb).filename().string().rfind("pixout_" PIXOUT_VERSION "_", 0), 0u) << deb;
    const std::multimap<std::string, std::string> depends = package_depends(deb);
    for (const char* library : {"libpng16-16", "libhpdf-2.3.0", "libstdc++6", "libtiff6", "libgs-common", "libcups2",
                                "libtesseract5", "libsqlite3-0", "tesseract-ocr-eng", "fonts-liberation"})
        EXPECT_TRUE(depends.count(library)) << library << " is not among the Depends";
    // Written by dpkg-shlibdeps, each with the least version that has what the programs
    // use. Only what the build names by hand, a data package such as the ICC profile's,
    // lacks one, and in the sanitizer build the sanitizer's own run-time library (Debian's
    // libasan8 states no version), which no shipped package holds.
    const std::string by_hand = cpack_setting("CPACK_DEBIAN_PACKAGE_DEPENDS");
    const bool sanitized = cached("PIXOUT_SANITIZE") == "ON";
    for (const auto& [package, version] : depends) {
        const bool sanitizer_runtime = sanitized && package.rfind("libasan", 0) == 0;
        if (!has(", " + by_hand + ",", ", " + package + ",") && !sanitizer_runtime) {
            EXPECT_NE(version, "") << package << " has no version";
        }
    }
    // libcups2, which pixout opens for lp:, at least in the version that has every
    // function lp: uses, as the spooler probe shows it to dpkg-shlibdeps.
    const std::string needed = cups_version_lp_needs();
    bool covered = false;
    for (auto [at, end] = depends.equal_range("libcups2"); at != end; ++at) {
        const std::string version = at->second.rfind(">= ", 0) == 0 ? at->second.substr(3) : "";
        covered = covered || (!version.empty() && run_program("dpkg", {"--compare-versions", version, "ge", needed}).status == 0);
    }
    EXPECT_TRUE(covered) << "no libcups2 (>= " << needed << ") among the Depends";
    TempFolder root;
    ASSERT_EQ(run_program("dpkg", {"-x", deb, root.path()}).status, 0);
    for (const char* program : {"pixout", "escp2png", "pixconv", "pixfind"})
        expect_manual_page_renders(root.path() + "/usr/share/man/man1/" + program + ".1.gz");
    expect_package_documents(root.path(), deb);
    expect_spooler_library_declared_not_linked(root.path() + "/usr/bin/pixout");
    expect_print_system_parts(root.path());
    auto printed = run_program(root.path() + "/usr/bin/pixout", {PIXOUT_EXAMPLES "/normal.fax"},
                               {{"PIXOUT_PRINTER", "pbm:" + root.path() + "/page-%d.pbm"}});
    EXPECT_EQ(printed.status, 0) << printed.out;
    EXPECT_TRUE(std::filesystem::exists(root.path() + "/page-2.pbm"));
    auto converted = run_program(root.path() + "/usr/bin/pixconv", {"-o", root.path() + "/%s.tif", PIXOUT_EXAMPLES "/normal.fax"});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_TRUE(std::filesystem::exists(root.path() + "/normal.tif"));
    auto rendered = run_program(root.path() + "/usr/bin/escp2png", {"--help"});
    EXPECT_EQ(rendered.status, 0);
    EXPECT_NE(rendered.out.find("usage: escp2png"), std::string::npos);
}

// The programs have Debian's hardening, which scripts/build asks dpkg-buildflags for: a
// flag that the linker or a target's own options undid, or that never reached the build,
// would leave them without it, and nothing else would notice. The sanitizer build has all
// of it but _FORTIFY_SOURCE, whose checking functions get in AddressSanitizer's way. A
// build configured by hand without any of the flags is skipped, unless
// PIXOUT_REQUIRE_HARDENING is set (scripts/test sets it).
TEST(Install, PixoutDeclaresTheLibraryItOpensAtRunTime) { expect_spooler_library_declared_not_linked(PIXOUT_BINARY); }

TEST(Install, ProgramsHaveDebiansHardening) {
    std::string flags = cached("CMAKE_CXX_FLAGS") + " " + cached("CMAKE_EXE_LINKER_FLAGS");
    bool given = has(flags, "_FORTIFY_SOURCE") || has(flags, "-fstack-protector") || has(flags, "-z,relro") ||
                 has(flags, "-z,now");
    if (!given && std::getenv("PIXOUT_REQUIRE_HARDENING") == nullptr)
        GTEST_SKIP() << "built without hardening flags (scripts/build gives Debian's)";
    bool sanitized = cached("PIXOUT_SANITIZE") == "ON";
    for (std::string program : {std::string(PIXOUT_BINARY), std::string(PIXOUT_BUILD_DIR "/escp2png"),
                                std::string(PIXOUT_BUILD_DIR "/pixconv"), std::string(PIXOUT_BUILD_DIR "/velmoratoescp"),
                                std::string(PIXOUT_BUILD_DIR "/velmoratopdf")}) {
        SCOPED_TRACE(program);
        auto header = run_program("readelf", {"-hW", program});
        auto dynamic = run_program("readelf", {"-dW", program});
        auto segments = run_program("readelf", {"-lW", program});
        auto symbols = run_program("readelf", {"--dyn-syms", "-W", program});
        ASSERT_EQ(header.status + dynamic.status + segments.status + symbols.status, 0) << header.err;
        EXPECT_TRUE(has(header.out, "DYN (Position-Independent Executable")) << header.out;
        EXPECT_TRUE(has(segments.out, "GNU_RELRO")) << segments.out;
        EXPECT_TRUE(has(dynamic.out, "BIND_NOW")) << dynamic.out;
        EXPECT_TRUE(has(symbols.out, " __stack_chk_fail@")) << symbols.out;
        EXPECT_EQ(calls_checking_functions(symbols.out), !sanitized) << symbols.out;
    }
}

}  // namespace
