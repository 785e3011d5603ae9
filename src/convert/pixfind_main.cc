// pixfind: searches the text index pixconv --index keeps, or lists the files indexed that
// have changed since.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/version.h"
#include "convert/info_report.h"
#include "convert/text_index.h"

namespace {

constexpr const char* kUsage =
    "usage: pixfind [--json] [--limit N] INDEX QUERY...\n"
    "       pixfind --stale [--json] INDEX\n";
constexpr const char* kHelp =
    "Finds pages in an index made by pixconv --index: each match as FILE: page N: snippet,\n"
    "best first. QUERY is FTS5's query syntax (words, \"a phrase\", AND, OR, NOT, prefix*,\n"
    "NEAR(a b, 5)); several QUERY words are searched as one query.\n"
    "\n"
    "  --json      one JSON object per match (file, page, snippet) or stale file\n"
    "  --limit N   at most N matches (default 100)\n"
    "  --stale     the files indexed that have changed or gone since\n"
    "\n"
    "Exit status: 0 something found (or listed); 1 nothing; 2 a bad query, index or option.\n";

struct Options {
    bool json = false;
    bool stale = false;
    int limit = 100;
    std::string index;
    std::string query;
};

// Flushes standard output first, so anything already printed comes before the message when both
// streams share a terminal or file. It does not return, so callers go on as if the check had
// passed: parse relies on this when it calls words.front().
[[noreturn]] void fail(const std::string& message, bool with_usage = false) {
    std::fflush(stdout);
    std::fprintf(stderr, "pixfind: %s\n%s", message.c_str(), with_usage ? kUsage : "");
    std::exit(2);
}

// Collects whatever is not an option in words, wherever it stands, then splits it: the first is
// the index, the rest are joined with single spaces into the query. The arguments a.db red --json
// fox give index a.db, query "red fox" and JSON output.
Options parse(int argc, char** argv) {
    Options options;
    std::vector<std::string> words;
    bool only_words = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An empty argument and a lone - count as words, and after -- everything does, so a query
        // word that begins with a dash can still be given.
        if (only_words || arg.empty() || arg[0] != '-' || arg == "-") {
            words.push_back(arg);
        } else if (arg == "--") {
            only_words = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--stale") {
            options.stale = true;
        } else if (arg == "--limit") {
            if (i + 1 >= argc) fail("--limit needs a number", true);
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            // The whole argument has to be a number: 10x leaves end at the x, and an empty one
            // gives 0, below the range. A number too big for long comes back as LONG_MAX, above
            // it, and the bounds keep the cast to int exact.
            if (*end != '\0' || n < 1 || n > 1'000'000) fail(std::string("--limit ") + argv[i] + ": a number from 1", true);
            options.limit = static_cast<int>(n);
        } else if (arg == "--help") {
            std::printf("%s\n%s", kUsage, kHelp);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("pixfind %s\n", PIXOUT_VERSION);
            std::exit(0);
        } else {
            fail("unknown option " + arg, true);
        }
    }
    if (words.empty()) fail("no index given", true);
    options.index = words.front();
    for (std::size_t i = 1; i < words.size(); ++i) options.query += (i > 1 ? " " : "") + words[i];
    if (options.stale && words.size() > 1) fail("--stale takes no query", true);
    if (!options.stale && options.query.empty()) fail("no query given", true);
    return options;
}

int list_stale(TextIndex& index, const Options& options) {
    std::vector<TextIndex::Stale> files;
    const std::string failed = index.stale(files);
    if (!failed.empty()) fail(failed);
    for (const TextIndex::Stale& file : files) {
        const char* state = file.gone ? "gone" : "changed";
        // The file's quotes are left to json_string; state is one of two fixed words and needs no
        // escaping.
        if (options.json) std::printf("{\"file\": %s, \"state\": \"%s\"}\n", json_string(file.file).c_str(), state);
        else std::printf("%s: %s\n", file.file.c_str(), state);
    }
    return files.empty() ? 1 : 0;
}

int list_matches(TextIndex& index, const Options& options) {
    std::vector<TextIndex::Match> matches;
    // The search is finished before a line is printed, so a query that fails midway prints no
    // partial results.
    const std::string failed = index.search(options.query, options.limit, matches);
    if (!failed.empty()) fail(failed);
    for (const TextIndex::Match& match : matches) {
        if (options.json) {
            std::printf("{\"file\": %s, \"page\": %d, \"snippet\": %s}\n", json_string(match.file).c_str(), match.page,
                        json_string(match.snippet).c_str());
        } else {
            std::printf("%s: page %d: %s\n", match.file.c_str(), match.page, match.snippet.c_str());
        }
    }
    return matches.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    TextIndex index;
    // False opens the index for reading only, so a mistyped path is an error rather than a new,
    // empty index.
    const std::string failed = index.open(options.index, false);
    if (!failed.empty()) fail(failed);
    const int status = options.stale ? list_stale(index, options) : list_matches(index, options);
    std::fflush(stdout);
    return status;
}
