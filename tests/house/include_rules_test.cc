// The house rules on includes, over every file of src/: a folder includes only the
// folders below it, and no two units (a .h with its .cc) include each other, however
// many units lie between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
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

// Every #include "..." of every source file under src/.
std::vector<Include> project_includes() {
    std::vector<Include> found;
    const fs::path src = fs::path(PIXOUT_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cc")) continue;
        std::ifstream in(entry.path());
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            const std::size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line.compare(start, 10, "#include \"") != 0) continue;
            const std::size_t end = line.find('"', start + 10);
            if (end == std::string::npos) continue;
            found.push_back({fs::relative(entry.path(), src).string(), number, line.substr(start + 10, end - start - 10)});
        }
    }
    return found;
}

std::string folder_of(const std::string& path) { return path.substr(0, path.find('/')); }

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
