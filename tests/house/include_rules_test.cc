// The house rules on includes, over every file of src/: a folder includes only the
// folders below it (in quotes or in angle brackets), declares for itself no class or
// function of a folder above it, and no two units (a .h with its .cc) include each
// other, however many units lie between them. (The build enforces the same: each
// folder's library sees only the folders below it, and its calls are checked.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folders from the bottom up: each may include those before it, never one after it
// or beside it. The printer port is below the band that writes to it, the band below the
// decoder that paints it; the driver assembles the program from these and the virtual
// printer, and the print system's filters and the printer application sit on top.
const std::map<std::string, int> kLayer = {
    {"common", 0},   {"printer", 1}, {"band", 2},    {"decode", 3},  {"pagefiles", 4},
    {"vprinter", 5}, {"convert", 5}, {"driver", 6},  {"filters", 7}, {"printerapp", 7},
};

struct Include {
    std::string file;  // the including file, relative to src/
    int line;
    std::string target;  // as written: folder/name.h
};

std::string folder_of(const std::string& path) { return path.substr(0, path.find('/')); }

// Every source file under src/, relative to it, with its lines.
std::map<std::string, std::vector<std::string>> source_files() {
    std::map<std::string, std::vector<std::string>> files;
    const fs::path src = fs::path(PIXOUT_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cc")) continue;
        std::ifstream in(entry.path());
        auto& lines = files[fs::relative(entry.path(), src).string()];
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return files;
}

// Every #include "..." of every source file under src/, and every #include <...> of a
// file in one of its folders.
std::vector<Include> project_includes() {
    std::vector<Include> found;
    static const std::regex include(R"(^\s*#\s*include\s*(["<])([^">]+)[">])");
    for (const auto& [file, lines] : source_files()) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::smatch m;
            if (!std::regex_search(lines[i], m, include)) continue;
            const std::string target = m[2];
            if (m[1] == "<" && (target.find('/') == std::string::npos || !kLayer.count(folder_of(target)))) continue;
            found.push_back({file, static_cast<int>(i + 1), target});
        }
    }
    return found;
}

// A unit: the path without its extension (driver/pixout for pixout.h and pixout.cc).
std::string unit_of(const std::string& path) { return path.substr(0, path.rfind('.')); }

TEST(Includes, EveryFolderIncludesOnlyFoldersBelowIt) {
    const std::vector<Include> includes = project_includes();
    ASSERT_GT(includes.size(), 50u) << "src/ not found at " PIXOUT_SOURCE_DIR;
    for (const Include& include : includes) {
        const std::string from = folder_of(include.file), to = folder_of(include.target);
        SCOPED_TRACE(include.file + ":" + std::to_string(include.line) + ": #include \"" + include.target + "\"");
        ASSERT_TRUE(kLayer.count(from)) << "src/" << from << " has no place in the layers; give it one here";
        ASSERT_TRUE(kLayer.count(to)) << "no folder src/" << to;
        if (from != to) {
            EXPECT_LT(kLayer.at(to), kLayer.at(from)) << from << " includes " << to << ", which is not below it";
        }
    }
}

// Names a folder's headers declare at namespace scope: classes and structs, and free
// functions (a declaration that starts at the line's start).
std::map<std::string, std::set<std::string>> names_declared_by_folder(
    const std::map<std::string, std::vector<std::string>>& files, const std::regex& pattern) {
    std::map<std::string, std::set<std::string>> names;
    for (const auto& [file, lines] : files) {
        if (file.size() < 2 || file.compare(file.size() - 2, 2, ".h") != 0) continue;
        for (const std::string& line : lines) {
            std::smatch m;
            if (std::regex_search(line, m, pattern)) names[folder_of(file)].insert(m[1]);
        }
    }
    return names;
}

// A declaration of another folder's class or function stands in for an include of it:
// the same rule holds.
TEST(Includes, NoFolderDeclaresWhatAFolderAboveItHolds) {
    const auto files = source_files();
    const std::regex type_definition(R"(^(?:class|struct) (\w+)(?: final)?\s*[:{])");
    const std::regex function_declaration(R"(^[A-Za-z_][\w:<>,]*(?: [\w:<>,]+)*[ *&]+(\w+)\([^;{]*\)\s*(?:__attribute__.*)?;)");
    const std::regex type_declaration(R"(^\s*(?:class|struct) (\w+);)");
    const auto types = names_declared_by_folder(files, type_definition);
    const auto functions = names_declared_by_folder(files, function_declaration);
    auto lowest_holder = [](const std::map<std::string, std::set<std::string>>& names, const std::string& name) {
        int lowest = 100;
        for (const auto& [folder, held] : names)
            if (held.count(name) && kLayer.count(folder)) lowest = std::min(lowest, kLayer.at(folder));
        return lowest;
    };
    int declarations = 0;
    for (const auto& [file, lines] : files) {
        const std::string folder = folder_of(file);
        if (!kLayer.count(folder)) continue;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::smatch m;
            int holder = 100;
            if (std::regex_search(lines[i], m, type_declaration)) {
                holder = lowest_holder(types, m[1]);
            } else if (std::regex_search(lines[i], m, function_declaration)) {
                holder = lowest_holder(functions, m[1]);
            } else {
                continue;
            }
            ++declarations;
            if (holder < 100) {
                EXPECT_LE(holder, kLayer.at(folder)) << file << ":" << i + 1 << " declares " << m[1].str()
                                                     << ", which only a folder above " << folder << " holds";
            }
        }
    }
    EXPECT_GT(declarations, 50) << "the declarations were not found";
}

TEST(Includes, NoUnitsIncludeEachOtherInACircle) {
    std::map<std::string, std::set<std::string>> uses;
    for (const Include& include : project_includes()) {
        const std::string from = unit_of(include.file), to = unit_of(include.target);
        if (from != to) uses[from].insert(to);
    }
    // Depth first; a unit met again while it is still on the path closes a circle.
    std::map<std::string, int> state;  // 0 not seen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::vector<std::string> circles;
    auto visit = [&](auto& self, const std::string& unit) -> void {
        state[unit] = 1;
        path.push_back(unit);
        for (const std::string& next : uses[unit]) {
            if (state[next] == 1) {
                std::string circle;
                for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) circle += *at + " -> ";
                circles.push_back(circle + next);
            } else if (state[next] == 0) {
                self(self, next);
            }
        }
        path.pop_back();
        state[unit] = 2;
    };
    std::vector<std::string> units;
    for (const auto& [unit, targets] : uses) units.push_back(unit);
    for (const std::string& unit : units)
        if (state[unit] == 0) visit(visit, unit);
    for (const std::string& circle : circles) ADD_FAILURE() << circle;
}

}  // namespace
