// Measures pixout and pixconv, as scripts/build makes them, against programs that do part
// or all of their job, each on the same code stream, and prints markdown tables for
// bench/README.md:
//   1. instructions per byte of code stream (callgrind: deterministic, counted once each),
//      and the job beyond start-up against efix's decoding beyond its own,
//   2. where pixout's instructions go, by stage,
//   3. time as a ratio to pixout's, every program of a row run round robin in one loop,
//   4. pixconv against efix (PBM) and fax2tiff (TIFF), per page of one page and per page
//      in a batch of ten,
//   5. memory and cost per page of a 1-page and a 100-page document of the same page,
//   6. write() calls to the printer descriptor, against the bytes that went through it,
//   7. a drawer of 1,000 files to PDF and to TIFF: one pixconv run against a loop of
//      fax2tiff (and tiff2pdf) over the same files.
//   8. PDF against fax2tiff -8 (G4) then tiff2pdf, per page in a batch of ten:
//      instructions and bytes; and peak memory of every output for 200,000 pages.
// The pages: the synthetic text page made with faxmake, and real pages that Ghostscript's
// fax device renders from a man page and from a halftoned grey ellipse, in fine and normal
// resolution, 1728, 2048 and 2432 dots wide. Every page a peer gives back must equal
// netpbm's decoding of it dot for dot before it is measured.
//
// usage: bench_tables SOURCE BUILD STATIC-BUILD [RUNS]   (scripts/bench runs it; RUNS
//        rounds per row, 7 unless given; BENCH_KEEP=1 keeps the work folder;
//        BENCH_ONLY=drawer makes the pages and measures only the drawer, BENCH_ONLY=pdf
//        prints table 8 alone, BENCH_ONLY=pixout pixout's job against efix's and its
//        system calls alone)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

std::string source_dir, build_dir, static_dir, work, out_dir;
int runs = 7;

void progress(const std::string& what) { std::fprintf(stderr, "bench: %s\n", what.c_str()); }

[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::exit(1);
}

// A shell command line with each word quoted.
std::string shell_word(const std::string& word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a bash command line in the work folder; its standard output, trailing newline dropped.
std::string sh(const std::string& command, int* status = nullptr) {
    std::string line = "cd " + shell_word(work) + " && " + command;
    std::FILE* pipe = ::popen(("bash -c " + shell_word(line)).c_str(), "r");
    if (pipe == nullptr) give_up("cannot run bash");
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    int s = ::pclose(pipe);
    if (status != nullptr) *status = WIFEXITED(s) ? WEXITSTATUS(s) : 255;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

void must(const std::string& command) {
    int status = 0;
    std::string said = sh("{ " + command + "; } 2>&1", &status);
    if (status != 0) give_up(command + " failed: " + said.substr(0, 2000));
}

// One program run: its arguments, and the file its standard output goes to.
struct Step {
    Args argv;
    std::string stdout_path = "/dev/null";
};

// Runs argv (prefix first) with standard output to a file and standard error to err;
// the exit status.
int run(const Args& prefix, const Step& step, const std::string& err = "/dev/null") {
    Args all = prefix;
    all.insert(all.end(), step.argv.begin(), step.argv.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, step.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) give_up("cannot run " + all[0]);
    posix_spawn_file_actions_destroy(&actions);
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// callgrind's count of one run (children not followed: the first process's count).
long long instructions_of(const Step& step) {
    const std::string log = work + "/callgrind.log";
    run({"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", "--log-file=" + log}, step);
    std::ifstream in(log);
    std::string line, first_pid;
    long long count = -1;
    while (std::getline(in, line)) {
        std::string pid = line.substr(0, line.find(' '));
        if (first_pid.empty()) first_pid = pid;
        auto at = line.find("Collected : ");
        if (pid == first_pid && at != std::string::npos) count = std::stoll(line.substr(at + 12));
    }
    if (count < 0) give_up("no instruction count for " + step.argv[0]);
    return count;
}

void empty_out_dir() {
    fs::remove_all(out_dir);
    fs::create_directory(out_dir);
}

std::string fmt(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "median (min–max)" of the values.
std::string spread(std::vector<double> v) {
    if (v.empty()) return "failed";
    std::sort(v.begin(), v.end());
    return fmt("%.2f", median(v)) + " (" + fmt("%.2f", v.front()) + "–" + fmt("%.2f", v.back()) + ")";
}

long long file_size(const std::string& path) { return static_cast<long long>(fs::file_size(path)); }

// --- the pages --------------------------------------------------------------------------

struct Row {
    std::string name, label;
    int res, width, height;
    std::string fax() const { return work + "/" + name + ".fax"; }
    std::string lsb() const { return work + "/" + name + ".lsb"; }
    std::string msb() const { return work + "/" + name + ".msb"; }
    std::string pbm() const { return work + "/" + name + ".pbm"; }
    long long bytes() const { return file_size(lsb()); }
    // The exact page in inches at the fax resolution: efix's default A4 crops or pads it.
    std::string inches() const { return fmt("%.6f", width / 204.0) + "x" + fmt("%.6f", static_cast<double>(height) / res); }
};
std::vector<Row> rows;
std::string text_source;

// Shell functions the page making uses: lsb_first reverses the bits of every byte
// (Ghostscript and efix are most significant bit first, the data files least significant
// bit first); make_fax OUT RES WIDTH PAGE.g3... writes the header and the pages, each
// followed by two EOLs, the last by return to control (six EOLs).
const char* kShellTools = R"(
lsb_first() { perl -0777 -pe '$_ = pack "b*", unpack "B*", $_'; }
make_fax() {
  local out=$1 res=$2 width=$3 mode='\x00' code; shift 3
  [ "$res" = 196 ] && mode='\x40'
  case $width in 1728) code='\x00' ;; 2048) code='\x01' ;; 2432) code='\x02' ;; esac
  { printf "VL\\x00\\x00\\x00\\x00\\x00\\x00\\x00$mode$code\\x00\\x00\\x00\\x00\\x00"
    { while [ $# -gt 1 ]; do cat "$1"; printf '\x00\x10\x01'; shift; done
      cat "$1"; printf '\x00\x10\x01\x00\x10\x01\x00\x10\x01'; } | lsb_first; } >"$out"
}
)";

void shell_tools_file() {
    std::ofstream(work + "/tools.sh") << kShellTools;
}

// netpbm decodes the row's first page to the size it should have, and pixout prints it.
void add_row(const std::string& name, const std::string& label, int res, int width, int height) {
    Row row{name, label, res, width, height};
    must(". tools.sh; tail -c +17 " + name + ".fax >" + name + ".lsb && lsb_first <" + name + ".lsb >" + name +
         ".msb && g3topbm -reversebits " + name + ".lsb >" + name + ".pbm 2>/dev/null");
    std::string size = sh("pnmfile " + name + ".pbm");
    if (size.find("PBM raw, " + std::to_string(width) + " by " + std::to_string(height)) == std::string::npos) {
        give_up(name + " decodes as '" + size + "'");
    }
    if (run({}, {{build_dir + "/pixout", row.fax()}, work + "/check.txt"}) != 0) give_up("pixout fails on " + name);
    rows.push_back(row);
}

void make_pages() {
    shell_tools_file();
    // The synthetic text page: 4000 fine lines of the bundled letter's text, by faxmake.
    must("for _ in $(seq 20); do cat " + shell_word(source_dir + "/examples/letter.txt") +
         "; done | paste -d' ' - - | cut -c1-118 >text.txt && pbmtext -builtin fixed -space 1 <text.txt | "
         "pamenlarge 2 | pamcut -width 1700 -height 3900 >text.pbm && pbmmake -white 1728 4000 >blank.pbm && "
         "pnmpaste -and text.pbm 14 40 blank.pbm >synth.pbm && " + shell_word(build_dir + "/faxmake") +
         " synth.fax synth.pbm >/dev/null");
    add_row("synth", "text page (faxmake), fine, 1728", 196, 1728, 4000);
    // A man page as PostScript (the project's own when the system has none), and a grey
    // ellipse that Ghostscript halftones.
    int status = 0;
    sh("man -w ls >/dev/null 2>&1", &status);
    if (status == 0) {
        must("man -Tps ls >text.ps");
        text_source = "man ls, page 1";
    } else {
        must("groff -man -Tps " + shell_word(source_dir + "/man/pixout.1") + " >text.ps");
        text_source = "man/pixout.1, page 1 (no system manual pages)";
    }
    must("pgmramp -ellipse 600 800 | pnmtops -noturn -scale 1 >halftone.ps 2>/dev/null");
    for (std::string doc : {"text", "halftone"}) {
        for (int res : {196, 98}) {
            for (int width : {1728, 2048, 2432}) {
                const std::string name = doc + "-" + std::to_string(res) + "-" + std::to_string(width);
                const int height = 842 * res / 72;  // A4's 842 points, in lines
                must("gs -q -dNOPAUSE -dBATCH -sDEVICE=faxg3 -r204x" + std::to_string(res) + " -dDEVICEWIDTH=" +
                     std::to_string(width) + " -dDEVICEHEIGHT=" + std::to_string(height) +
                     " -dFIXEDMEDIA -dAdjustWidth=0 -dLastPage=1 -sOutputFile=" + name + "-%03d.g3 " + doc + ".ps");
                must(". tools.sh; make_fax " + name + ".fax " + std::to_string(res) + " " + std::to_string(width) + " " +
                     name + "-001.g3");
                add_row(name, std::string(doc == "text" ? "man page" : "halftone") + ", " + (res == 196 ? "fine" : "normal") +
                                  ", " + std::to_string(width),
                        res, width, height);
            }
        }
    }
    // Line art: a grid, circles and rays as a technical drawing has them.
    std::ofstream(work + "/lineart.ps") << "%!PS\n0.6 setlinewidth\n"
                                           "50 25 550 { /x exch def x 100 moveto x 750 lineto stroke } for\n"
                                           "100 25 750 { /y exch def 50 y moveto 550 y lineto stroke } for\n"
                                           "1 1 14 { /i exch def 300 425 i 18 mul 0 360 arc stroke } for\n"
                                           "0 6 90 { /a exch def 50 100 moveto a cos 480 mul 50 add a sin 480 mul 100 add lineto stroke } for\n"
                                           "showpage\n";
    must("gs -q -dNOPAUSE -dBATCH -sDEVICE=faxg3 -r204x196 -dDEVICEWIDTH=1728 -dDEVICEHEIGHT=2292 -dFIXEDMEDIA "
         "-dAdjustWidth=0 -sOutputFile=lineart-196-1728-%03d.g3 lineart.ps && . tools.sh && "
         "make_fax lineart-196-1728.fax 196 1728 lineart-196-1728-001.g3 && "
         "make_fax ten-lineart-196-1728.fax 196 1728 $(for _ in $(seq 10); do echo lineart-196-1728-001.g3; done)");
    add_row("lineart-196-1728", "line art, fine, 1728", 196, 1728, 2292);
    must(shell_word(build_dir + "/faxmake") + " ten-synth.fax $(for _ in $(seq 10); do echo synth.pbm; done) >/dev/null");
    // The same real page 10 and 100 times; the code stream alone 10 times for the peers.
    must(". tools.sh; make_fax ten.fax 196 1728 $(for _ in $(seq 10); do echo text-196-1728-001.g3; done) && "
         "make_fax hundred.fax 196 1728 $(for _ in $(seq 100); do echo text-196-1728-001.g3; done)");
    for (const char* n : {"text-98-1728", "halftone-196-1728", "halftone-98-1728"}) {
        const std::string name = n;
        must(". tools.sh; make_fax ten-" + name + ".fax " + name.substr(name.find('-') + 1, name.rfind('-') - name.find('-') - 1) +
             " 1728 $(for _ in $(seq 10); do echo " + name + "-001.g3; done)");
    }
}

const Row& row_named(const std::string& name) {
    for (const Row& r : rows)
        if (r.name == name) return r;
    give_up("no row " + name);
}

// --- the programs -------------------------------------------------------------------------
// Each gives the steps that do its job on a row, every output in out_dir, and how its
// output is checked.

struct Program {
    std::string key, title;
    std::function<std::vector<Step>(const Row&)> steps;
    std::function<bool(const Row&)> check;
};

std::string out(const std::string& file) { return out_dir + "/" + file; }

// The image at path equals the row's page dot for dot; rows below it must be white
// (fax2tiff decodes the EOLs of return to control as white lines).
bool same_page(const Row& row, const std::string& path) {
    int status = 0;
    sh("f=" + shell_word(path) + "; h=" + std::to_string(row.height) +
           "; extra=$(( $(pnmfile \"$f\" | sed -n 's/.* by \\([0-9]*\\).*/\\1/p') - h )); [ \"$extra\" -ge 0 ] && "
           "cmp -s <(pamcut -height $h \"$f\" | pnmtopnm) <(pnmtopnm " + shell_word(row.pbm()) + ") && "
           "{ [ \"$extra\" -eq 0 ] || [ \"$(pamcut -top $h \"$f\" | pamsumm -min -brief)\" = 1 ]; }",
       &status);
    return status == 0;
}
bool tiff_is_page(const Row& row, const std::string& tif) {
    int status = 0;
    sh("tifftopnm " + shell_word(tif) + " >" + shell_word(out("tiff.pbm")) + " 2>/dev/null", &status);
    return status == 0 && same_page(row, out("tiff.pbm"));
}
bool has_bytes(const std::string& path) { return fs::exists(path) && fs::file_size(path) > 0; }

Args efix_in(const Row& row) {
    return {"efix", "-v", "", "-i", "fax", "-R204x" + std::to_string(row.res), "-p", row.inches()};
}
Args with(Args a, const Args& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

std::vector<Program> programs() {
    const std::string pixout = build_dir + "/pixout", pixout_static = static_dir + "/pixout";
    const std::string pixconv = build_dir + "/pixconv", pixconv_static = static_dir + "/pixconv";
    auto prn = [](const Row&) { return has_bytes(out("out.prn")); };
    return {
        {"pixout", "pixout (whole job)", [=](const Row& r) { return std::vector<Step>{{{pixout, r.fax()}, out("console.txt")}}; }, prn},
        {"pixout_static", "pixout, C++ runtime linked in",
         [=](const Row& r) { return std::vector<Step>{{{pixout_static, r.fax()}, out("console.txt")}}; }, prn},
        {"pixout_1440", "pixout, maxprt 1440 (reducing)",
         [=](const Row& r) { return std::vector<Step>{{{pixout, r.fax(), "1440"}, out("console.txt")}}; }, prn},
        {"efix_pbm", "efix -i fax -o pbm (decodes to PBM)",
         [](const Row& r) {
             return std::vector<Step>{{with(efix_in(r), {"-r204x" + std::to_string(r.res), "-o", "pbm", "-n", out("efix.pbm"), r.msb()})}};
         },
         [](const Row& r) { return same_page(r, out("efix.pbm")); }},
        {"g3topbm", "g3topbm -reversebits (decodes to PBM)",
         [](const Row& r) { return std::vector<Step>{{{"g3topbm", "-reversebits", r.lsb()}, out("g3topbm.pbm")}}; },
         [](const Row& r) { return same_page(r, out("g3topbm.pbm")); }},
        // fax2tiff assumes 1728 dots and fine lines unless told.
        {"fax2tiff", "fax2tiff -L -1 (decodes, re-encodes as G3 TIFF)",
         [](const Row& r) {
             return std::vector<Step>{{{"fax2tiff", "-L", "-1", "-X", std::to_string(r.width), "-R", std::to_string(r.res), "-o",
                                        out("fax2tiff.tif"), r.lsb()}}};
         },
         [](const Row& r) { return tiff_is_page(r, out("fax2tiff.tif")); }},
        // The two run one after the other through a file, so their cost is the sum of both.
        {"efix_gs", "efix -o ps, gs -sDEVICE=epson (whole path to a 24-pin stream)",
         [](const Row& r) {
             return std::vector<Step>{{with(efix_in(r), {"-r180", "-o", "ps", "-n", out("efix.ps"), r.msb()})},
                                      {{"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=epson", "-r180x180", "-dEPSCrop",
                                        "-sOutputFile=" + out("gs.prn"), out("efix.ps")}}};
         },
         [](const Row&) { return has_bytes(out("gs.prn")); }},
        {"pixconv_pbm", "pixconv to PBM",
         [=](const Row& r) { return std::vector<Step>{{{pixconv, "-o", out("pixconv-%d.pbm"), r.fax()}, out("pixconv.txt")}}; },
         [](const Row& r) { return same_page(r, out("pixconv-1.pbm")); }},
        {"pixconv_tif", "pixconv to TIFF",
         [=](const Row& r) { return std::vector<Step>{{{pixconv, "-o", out("pixconv.tif"), r.fax()}, out("pixconv.txt")}}; },
         [](const Row& r) { return tiff_is_page(r, out("pixconv.tif")); }},
        {"pixconv_pdf", "pixconv to PDF",
         [=](const Row& r) { return std::vector<Step>{{{pixconv, "-o", out("pixconv.pdf"), r.fax()}, out("pixconv.txt")}}; },
         [](const Row&) { return has_bytes(out("pixconv.pdf")); }},
        {"pixconv_pbm_static", "pixconv to PBM, C++ runtime linked in",
         [=](const Row& r) { return std::vector<Step>{{{pixconv_static, "-o", out("pixconv-%d.pbm"), r.fax()}, out("pixconv.txt")}}; },
         [](const Row& r) { return same_page(r, out("pixconv-1.pbm")); }},
    };
}

// --- measuring ------------------------------------------------------------------------------

std::map<std::string, long long> counted;  // "row/program": instructions
std::map<std::string, std::vector<std::map<std::string, double>>> rounds;  // row: per round, program: µs
std::vector<std::string> notes;

long long count_of(const std::vector<Step>& steps) {
    long long total = 0;
    for (const Step& s : steps) total += instructions_of(s);
    return total;
}

double micros_of(const std::vector<Step>& steps) {
    auto t0 = std::chrono::steady_clock::now();
    for (const Step& s : steps) run({}, s);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// Checks every program's output on the row, counts each once, then times those that
// passed round robin: every round runs each once, outputs removed first, untimed.
void measure_row(const Row& row, const std::vector<Program>& progs) {
    std::vector<const Program*> good;
    for (const Program& p : progs) {
        empty_out_dir();
        const auto steps = p.steps(row);
        bool ok = true;
        for (const Step& s : steps) ok = ok && run({}, s, work + "/" + p.key + ".err") == 0;
        if (ok && p.check(row)) {
            good.push_back(&p);
            counted[row.name + "/" + p.key] = count_of(steps);
        } else {
            notes.push_back(p.title + " failed or gave another page on " + row.label + " (left out of that row)");
        }
    }
    auto& per_round = rounds[row.name];
    for (int r = 0; r < runs; ++r) {
        std::map<std::string, double> times;
        for (const Program* p : good) {
            empty_out_dir();
            times[p->key] = micros_of(p->steps(row));
        }
        per_round.push_back(times);
    }
}

bool has(const std::string& row, const std::string& key) { return counted.count(row + "/" + key) != 0; }
long long ins(const std::string& row, const std::string& key) { return counted.at(row + "/" + key); }

std::string per_byte(const Row& row, const std::string& key) {
    return has(row.name, key) ? fmt("%.0f", static_cast<double>(ins(row.name, key)) / static_cast<double>(row.bytes())) : "failed";
}
std::string ins_ratio(const Row& row, const std::string& a, const std::string& b) {
    return has(row.name, a) && has(row.name, b) ? fmt("%.2f", static_cast<double>(ins(row.name, a)) / static_cast<double>(ins(row.name, b)))
                                                : "failed";
}
// a's time over b's in the same round, median (min–max) over the rounds.
std::string time_ratio(const Row& row, const std::string& a, const std::string& b) {
    std::vector<double> v;
    for (const auto& t : rounds[row.name])
        if (t.count(a) != 0 && t.count(b) != 0) v.push_back(t.at(a) / t.at(b));
    return spread(v);
}
std::string median_ms(const Row& row, const std::string& key) {
    std::vector<double> v;
    for (const auto& t : rounds[row.name])
        if (t.count(key) != 0) v.push_back(t.at(key) / 1000);
    return v.empty() ? "failed" : fmt("%.2f", median(v));
}

long long startup(const std::string& program) { return instructions_of({{program, "--version"}}); }

// efix's start-up: a run on an empty code stream, which loads, reads nothing and writes nothing.
long long efix_startup() {
    std::ofstream(work + "/empty.msb");
    return instructions_of({{"efix", "-v", "", "-i", "fax", "-o", "pbm", "-n", out("empty.pbm"), work + "/empty.msb"}});
}

// --- the tables ------------------------------------------------------------------------------

void table_instructions(long long pixout_start, long long static_start, long long efix_start) {
    std::printf("\n### Instructions per byte of code stream (callgrind, one run each)\n\n");
    std::printf("| page | code bytes | pixout | pixout, runtime linked in | pixout, maxprt 1440 | efix -o pbm (decodes) | g3topbm (decodes) | "
                "fax2tiff (decodes, re-encodes G3) | efix -o ps, gs epson (whole path) | pixout ÷ efix | beyond start-up: pixout ÷ efix |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        std::string beyond = "failed";
        if (has(r.name, "pixout") && has(r.name, "efix_pbm")) {
            beyond = fmt("%.2f", static_cast<double>(ins(r.name, "pixout") - pixout_start) /
                                     static_cast<double>(ins(r.name, "efix_pbm") - efix_start));
        }
        std::printf("| %s | %lld | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", r.label.c_str(), r.bytes(), per_byte(r, "pixout").c_str(),
                    per_byte(r, "pixout_static").c_str(), per_byte(r, "pixout_1440").c_str(), per_byte(r, "efix_pbm").c_str(),
                    per_byte(r, "g3topbm").c_str(), per_byte(r, "fax2tiff").c_str(), per_byte(r, "efix_gs").c_str(),
                    ins_ratio(r, "pixout", "efix_pbm").c_str(), beyond.c_str());
    }
    std::printf("\nStart-up: %lld instructions for `pixout --version` as released, %lld with the runtime linked in; efix's, "
                "a run on an empty code stream, %lld. \"Beyond start-up\" is each program's job less its start-up.\n",
                pixout_start, static_start, efix_start);
}

// Where pixout's instructions go (the build with the runtime linked in, so that start-up
// is the program's own), by source file of callgrind's count per line: the stages are
// inlined into one loop.
void table_stages() {
    std::printf("\n### Where pixout's instructions go (callgrind, runtime linked in, per byte of code stream)\n\n");
    std::printf("| page | reading bits | decoding | placing runs | band output | start-up and the rest | whole job |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        if (!has(r.name, "pixout_static")) continue;
        empty_out_dir();
        const std::string cg = work + "/stages.cg";
        run({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + cg, "--log-file=" + work + "/callgrind.log"},
            {{static_dir + "/pixout", r.fax()}, out("console.txt")});
        std::istringstream lines(sh("callgrind_annotate --threshold=100 " + shell_word(cg) + " 2>/dev/null"));
        double bits = 0, decode = 0, place = 0, output = 0, rest = 0;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string number, percent, where;
            words >> number >> percent;
            if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0])) || line.find("PROGRAM TOTALS") != std::string::npos) continue;
            if (percent.back() != ')') words >> percent;  // "( 1.23%)" may be split in two
            words >> where;
            number.erase(std::remove(number.begin(), number.end(), ','), number.end());
            const double n = std::stod(number);
            auto in = [&](const char* s) { return where.find(s) != std::string::npos; };
            if (in("bit_text.")) {
                bits += n;
            } else if (in("src/decode/") || in("/bit:decode_bits") || in("c++config")) {
                decode += n;
            } else if (in("src/band/placement") || in("stl_algobase.h:decode_bits") || in("print_job.h:decode_bits")) {
                place += n;
            } else if (in("src/band/band.cc") || in("src/printer/") || in(":print_band") || in(":prn_")) {
                output += n;
            } else {
                rest += n;
            }
        }
        const double b = static_cast<double>(r.bytes());
        std::printf("| %s | %.0f | %.0f | %.0f | %.0f | %.0f | %s |\n", r.label.c_str(), bits / b, decode / b, place / b, output / b, rest / b,
                    per_byte(r, "pixout_static").c_str());
    }
}

void table_times() {
    std::printf("\n### Time as a ratio to pixout's in the same round (%d rounds round robin; median (min–max) over the rounds)\n\n", runs);
    std::printf("| page | pixout ms, median | efix's time ÷ pixout's | pixout, maxprt 1440 | g3topbm | fax2tiff | efix -o ps, gs epson |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", r.label.c_str(), median_ms(r, "pixout").c_str(),
                    time_ratio(r, "efix_pbm", "pixout").c_str(), time_ratio(r, "pixout_1440", "pixout").c_str(),
                    time_ratio(r, "g3topbm", "pixout").c_str(), time_ratio(r, "fax2tiff", "pixout").c_str(),
                    time_ratio(r, "efix_gs", "pixout").c_str());
    }
}

void table_pixconv() {
    std::printf("\n### pixconv against the peer doing the same conversion, one page (instructions; time ratio median (min–max))\n\n");
    std::printf("| page | to PBM ÷ efix -o pbm | runtime linked in ÷ efix | time ÷ efix | to TIFF ÷ fax2tiff | time ÷ fax2tiff | PDF instr/byte | PDF time ÷ pixout |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", r.label.c_str(), ins_ratio(r, "pixconv_pbm", "efix_pbm").c_str(),
                    ins_ratio(r, "pixconv_pbm_static", "efix_pbm").c_str(), time_ratio(r, "pixconv_pbm", "efix_pbm").c_str(),
                    ins_ratio(r, "pixconv_tif", "fax2tiff").c_str(), time_ratio(r, "pixconv_tif", "fax2tiff").c_str(),
                    per_byte(r, "pixconv_pdf").c_str(), time_ratio(r, "pixconv_pdf", "pixout").c_str());
    }
    std::printf("\nStart-up: %lld instructions for `pixconv --version` as released.\n", startup(build_dir + "/pixconv"));
}

// Per page in a batch: (the cost of ten pages - the cost of one) / 9, for pixconv (a
// 10-page data file) and for efix and fax2tiff (the page's code stream given ten times,
// which both take as ten pages).
void table_batch() {
    std::printf("\n### Per page in a batch of ten: (ten pages - one page) ÷ 9, instructions\n\n");
    std::printf("| page | pixconv to PBM | efix -o pbm | ÷ (goal ≤ 1) | pixconv to TIFF | fax2tiff | ÷ (goal ≤ 0.5) |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    const std::string pixconv = build_dir + "/pixconv";
    for (const char* name : {"text-196-1728", "text-98-1728", "halftone-196-1728", "halftone-98-1728"}) {
        const Row& r = row_named(name);
        const std::string ten = std::string(name) == "text-196-1728" ? work + "/ten.fax" : work + "/ten-" + name + ".fax";
        Args msb10, lsb10;
        for (int i = 0; i < 10; ++i) {
            msb10.push_back(r.msb());
            lsb10.push_back(r.lsb());
        }
        auto per_page = [](long long one, long long ten_pages) { return static_cast<double>(ten_pages - one) / 9; };
        const Args efix_out = {"-r204x" + std::to_string(r.res), "-o", "pbm", "-n", out("efix-%d.pbm")};
        const double efix = per_page(instructions_of({with(with(efix_in(r), efix_out), {r.msb()})}),
                                     instructions_of({with(with(efix_in(r), efix_out), msb10)}));
        const Args tiff = {"fax2tiff", "-L", "-1", "-X", std::to_string(r.width), "-R", std::to_string(r.res), "-o", out("f.tif")};
        const double fax2tiff = per_page(instructions_of({with(tiff, {r.lsb()})}), instructions_of({with(tiff, lsb10)}));
        const double pbm = per_page(instructions_of({{pixconv, "-o", out("p-%d.pbm"), r.fax()}}),
                                    instructions_of({{pixconv, "-o", out("p-%d.pbm"), ten}}));
        const double tif = per_page(instructions_of({{pixconv, "-o", out("p.tif"), r.fax()}}), instructions_of({{pixconv, "-o", out("p.tif"), ten}}));
        std::printf("| %s | %.0f | %.0f | %.2f | %.0f | %.0f | %.2f |\n", r.label.c_str(), pbm, efix, pbm / efix, tif, fax2tiff, tif / fax2tiff);
    }
}

// The 1-page and the 100-page document of the same page, compared per byte and per page:
// instructions, peak RSS and heap use of each, both timed in one loop.
void table_length() {
    const Row& one = row_named("text-196-1728");
    struct Doc {
        std::string label, fax;
        int pages;
    } docs[] = {{"1 page", one.fax(), 1}, {"100 pages", work + "/hundred.fax", 100}};
    std::vector<double> ratio;
    for (int r = 0; r < runs; ++r) {
        const double t1 = micros_of({{{build_dir + "/pixout", docs[0].fax}, out("console.txt")}});
        const double t100 = micros_of({{{build_dir + "/pixout", docs[1].fax}, out("console.txt")}});
        ratio.push_back(t100 / (100 * t1));
    }
    std::printf("\n### One page and a hundred of the same page (%s): cost per page and memory\n\n", one.label.c_str());
    std::printf("| document | code bytes | instructions per byte | per page ÷ the 1-page file's time, median (min–max) | peak RSS KiB | heap allocations | heap bytes allocated |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Doc& d : docs) {
        const long long bytes = file_size(d.fax) - 16;
        const long long n = instructions_of({{build_dir + "/pixout", d.fax}, out("console.txt")});
        run({"/usr/bin/time", "-f", "%M", "-o", work + "/rss"}, {{build_dir + "/pixout", d.fax}, out("console.txt")});
        const std::string rss = sh("cat rss");
        run({"valgrind", "--log-file=" + work + "/memcheck.log"}, {{build_dir + "/pixout", d.fax}, out("console.txt")});
        const std::string allocs = sh("sed -n 's/.*total heap usage: \\([0-9,]*\\) allocs.*/\\1/p' memcheck.log");
        const std::string heap = sh("sed -n 's/.*total heap usage: .* frees, \\([0-9,]*\\) bytes allocated.*/\\1/p' memcheck.log");
        std::printf("| %s | %lld | %.0f | %s | %s | %s | %s |\n", d.label.c_str(), bytes, static_cast<double>(n) / static_cast<double>(bytes),
                    d.pages == 1 ? "1.00" : spread(ratio).c_str(), rss.c_str(), allocs.c_str(), heap.c_str());
    }
}

// write() calls pixout makes to its printer descriptor on the 100-page document, against
// the bytes that went through it: a regular file, and a FIFO whose reader counts.
void table_writes() {
    auto calls_to = [](const std::string& target) {
        setenv("PIXOUT_PRINTER", target.c_str(), 1);
        run({"strace", "-f", "-qq", "-y", "-e", "trace=write", "-o", work + "/strace.txt"},
            {{build_dir + "/pixout", work + "/hundred.fax"}, out("console.txt")});
        return sh("grep -c -E '^([0-9]+ +)?write\\([0-9]+<" + target + ">' strace.txt || true");
    };
    empty_out_dir();
    const std::string file_calls = calls_to(out("out.prn"));
    const long long file_bytes = file_size(out("out.prn"));
    // The reader's descriptors are its own: it must not hold the pipe sh() reads.
    must("rm -f lp0 && mkfifo lp0 && { { cat lp0 | wc -c >fifo-bytes; } </dev/null >/dev/null 2>&1 & }");
    const std::string fifo_calls = calls_to(work + "/lp0");
    const std::string fifo_bytes = sh("while [ ! -s fifo-bytes ]; do sleep 0.1; done; cat fifo-bytes");
    setenv("PIXOUT_PRINTER", out("out.prn").c_str(), 1);
    std::printf("\n### write() calls to the printer, 100 pages (strace -e trace=write)\n\n");
    std::printf("| printer | bytes through it | write() calls |\n|---|---|---|\n");
    std::printf("| a regular file | %lld | %s |\n", file_bytes, file_calls.c_str());
    std::printf("| a FIFO (the bytes its reader read) | %s | %s |\n", fifo_bytes.c_str(), fifo_calls.c_str());
}

// pixout's whole job against efix's decoding on the real pages alone (the faxmake page
// is left out): instructions, start-up and time, round robin as measure_row times them.
void table_pixout_job(long long pixout_start, long long static_start, long long efix_start) {
    std::printf("\n### pixout's whole job against efix's decoding, one real page (%d rounds round robin)\n\n", runs);
    std::printf("| page | pixout instructions | runtime linked in | efix -o pbm | pixout ÷ efix | linked in ÷ efix | "
                "efix's time ÷ pixout's | ÷ pixout's, runtime linked in |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        if (r.name == "synth" || r.name.rfind("lineart", 0) == 0) continue;
        auto count = [&](const char* key) { return has(r.name, key) ? std::to_string(ins(r.name, key)) : std::string("failed"); };
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", r.label.c_str(), count("pixout").c_str(), count("pixout_static").c_str(),
                    count("efix_pbm").c_str(), ins_ratio(r, "pixout", "efix_pbm").c_str(), ins_ratio(r, "pixout_static", "efix_pbm").c_str(),
                    time_ratio(r, "efix_pbm", "pixout").c_str(), time_ratio(r, "efix_pbm", "pixout_static").c_str());
    }
    std::printf("\nStart-up: %lld instructions for `pixout --version` as released, %lld with the runtime linked in; efix's, "
                "a run on an empty code stream, %lld.\n", pixout_start, static_start, efix_start);
}

// System calls of one one-page job (the fine man page), by strace -c: to a regular file,
// to a character device that is always ready (/dev/null) and to a FIFO whose reader
// takes everything; efix's decoding of the same page beside them.
void table_syscalls() {
    const Row& r = row_named("text-196-1728");
    auto calls = [&](const Step& step) {
        run({"strace", "-f", "-c", "-o", work + "/strace-c.txt"}, step);
        auto column = [&](const char* call) {
            return sh(std::string("awk '$NF == \"") + call + "\" { print $4 }' strace-c.txt | grep . || echo 0");
        };
        return std::vector<std::string>{column("write"), column("poll"), column("read"), sh("awk '$NF == \"total\" { print $4 }' strace-c.txt")};
    };
    std::printf("\n### System calls of a one-page job (%s, strace -c)\n\n", r.label.c_str());
    std::printf("| program, printer | write | poll | read | all calls |\n|---|---|---|---|---|\n");
    auto line = [](const std::string& label, const std::vector<std::string>& c) {
        std::printf("| %s | %s | %s | %s | %s |\n", label.c_str(), c[0].c_str(), c[1].c_str(), c[2].c_str(), c[3].c_str());
    };
    empty_out_dir();
    line("pixout, a regular file", calls({{build_dir + "/pixout", r.fax()}, out("console.txt")}));
    setenv("PIXOUT_PRINTER", "/dev/null", 1);
    line("pixout, a device (/dev/null)", calls({{build_dir + "/pixout", r.fax()}, out("console.txt")}));
    must("rm -f lp0 && mkfifo lp0 && { { cat lp0 >/dev/null; } </dev/null >/dev/null 2>&1 & }");
    setenv("PIXOUT_PRINTER", (work + "/lp0").c_str(), 1);
    line("pixout, a FIFO", calls({{build_dir + "/pixout", r.fax()}, out("console.txt")}));
    setenv("PIXOUT_PRINTER", out("out.prn").c_str(), 1);
    line("efix -o pbm, a regular file",
         calls({with(efix_in(r), {"-r204x" + std::to_string(r.res), "-o", "pbm", "-n", out("efix.pbm"), r.msb()})}));
}

// Wall and processor seconds (user and system, children included) of one run.
struct Spent {
    double wall = 0, cpu = 0;
};

Spent spent_on(const Args& argv) {
    auto cpu_of_children = [] {
        struct rusage usage {};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double cpu_before = cpu_of_children();
    const auto start = std::chrono::steady_clock::now();
    if (run({}, {argv}) != 0) give_up(argv[0] + " failed on the drawer");
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpu_of_children() - cpu_before};
}

// A drawer of 1,000 one-page files, Ghostscript's twelve pages in turn (man page and
// halftone, fine and normal, 1728, 2048 and 2432 dots), to PDF and to TIFF: one pixconv
// run (its default -j, and -j 1) against a shell loop that runs fax2tiff (then tiff2pdf
// for PDF) once per file on the same code stream. Round robin, every program once a round.
void table_drawer() {
    constexpr int kFiles = 1000;
    const std::string drawer = work + "/drawer";
    fs::create_directory(drawer);
    std::vector<const Row*> pages;
    for (const Row& r : rows) {
        if (r.name != "synth") pages.push_back(&r);
    }
    Args names;
    std::ofstream to_tif(work + "/loop-tif.sh"), to_pdf(work + "/loop-pdf.sh");
    for (int i = 0; i < kFiles; ++i) {
        const Row& r = *pages[static_cast<std::size_t>(i) % pages.size()];
        const std::string name = fmt("%04.0f", i) + "-" + r.name;
        fs::copy_file(r.fax(), drawer + "/" + name + ".fax", fs::copy_options::overwrite_existing);
        fs::copy_file(r.lsb(), drawer + "/" + name + ".lsb", fs::copy_options::overwrite_existing);
        names.push_back(drawer + "/" + name + ".fax");
        const std::string fax2tiff = "fax2tiff -L -1 -X " + std::to_string(r.width) + " -R " + std::to_string(r.res) + " -o " +
                                     shell_word(out(name + ".tif")) + " " + shell_word(drawer + "/" + name + ".lsb") + " 2>/dev/null\n";
        to_tif << fax2tiff;
        to_pdf << fax2tiff << "tiff2pdf -o " << shell_word(out(name + ".pdf")) << " " << shell_word(out(name + ".tif")) << "\n";
    }
    to_tif.close();
    to_pdf.close();
    struct Way {
        std::string label;
        Args argv;
        const char* ending;  // of the files it leaves in out_dir
    };
    auto pixconv = [&](const std::string& output, const Args& jobs) {
        Args argv = {build_dir + "/pixconv", "--quiet", "-o", out(output)};
        argv.insert(argv.end(), jobs.begin(), jobs.end());
        argv.insert(argv.end(), names.begin(), names.end());
        return argv;
    };
    const Way ways[] = {
        {"pdf/pixconv", pixconv("%s.pdf", {}), ".pdf"},
        {"pdf/pixconv1", pixconv("%s.pdf", {"-j", "1"}), ".pdf"},
        {"pdf/loop", {"bash", work + "/loop-pdf.sh"}, ".pdf"},
        {"tif/pixconv", pixconv("%s.tif", {}), ".tif"},
        {"tif/pixconv1", pixconv("%s.tif", {"-j", "1"}), ".tif"},
        {"tif/loop", {"bash", work + "/loop-tif.sh"}, ".tif"},
    };
    std::map<std::string, std::vector<double>> wall, cpu;
    const int rounds = std::min(runs, 3);
    for (int r = 0; r < rounds; ++r) {
        progress("drawer, round " + std::to_string(r + 1) + " of " + std::to_string(rounds));
        for (const Way& way : ways) {
            empty_out_dir();
            const Spent spent = spent_on(way.argv);
            int made = 0;
            for (auto& e : fs::directory_iterator(out_dir)) made += e.path().extension() == way.ending ? 1 : 0;
            if (made != kFiles) give_up(way.label + " made " + std::to_string(made) + " files of " + std::to_string(kFiles));
            wall[way.label].push_back(spent.wall);
            cpu[way.label].push_back(spent.cpu);
        }
    }
    std::printf("\n### A drawer of %d one-page files (the twelve man page and halftone pages in turn), %d rounds round robin\n\n",
                kFiles, rounds);
    std::printf("pixconv runs once over the drawer with its default -j (%s processors here) and with -j 1; the peer is a\n"
                "shell loop of fax2tiff -1 (then tiff2pdf) per file. Seconds are medians; the ratios are the loop's ÷ pixconv's,\n"
                "median (min–max) over the rounds.\n\n",
                sh("nproc").c_str());
    std::printf("| output | pixconv, s | pixconv -j 1, s | fax2tiff loop, s | loop ÷ pixconv, wall | loop ÷ pixconv -j 1, wall | "
                "CPU s: pixconv / -j 1 / loop |\n|---|---|---|---|---|---|---|\n");
    for (const char* format : {"pdf", "tif"}) {
        const std::string f = format;
        auto ratio = [&](const std::string& a, const std::string& b) {
            std::vector<double> v;
            for (std::size_t i = 0; i < wall[a].size(); ++i) v.push_back(wall[a][i] / wall[b][i]);
            return spread(v);
        };
        std::printf("| %s | %.2f | %.2f | %.2f | %s | %s | %.1f / %.1f / %.1f |\n",
                    f == "pdf" ? "PDF (loop: fax2tiff, tiff2pdf)" : "TIFF (loop: fax2tiff)", median(wall[f + "/pixconv"]),
                    median(wall[f + "/pixconv1"]), median(wall[f + "/loop"]), ratio(f + "/loop", f + "/pixconv").c_str(),
                    ratio(f + "/loop", f + "/pixconv1").c_str(), median(cpu[f + "/pixconv"]), median(cpu[f + "/pixconv1"]),
                    median(cpu[f + "/loop"]));
    }
}

void table_pages_memory();

// pixconv's PDF against libtiff's way to one: fax2tiff -8 re-encodes the page as G4,
// tiff2pdf puts that code in a PDF as it is. Per page in a batch of ten, as table_batch:
// instructions (the two peers' summed), and bytes of the PDF file. Every page of the
// one-page PDFs must be the row's page.
void table_pdf() {
    std::printf("\n### PDF against fax2tiff -8 then tiff2pdf, per page in a batch of ten: (ten pages - one page) ÷ 9\n\n");
    std::printf("| page | pixconv instructions | fax2tiff + tiff2pdf | ÷ (goal ≤ 1) | pixconv bytes | tiff2pdf bytes | ÷ (goal ≤ 1.02, halftone ≤ 0.5) |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    const std::string pixconv = build_dir + "/pixconv";
    for (const char* name : {"text-196-1728", "text-98-1728", "lineart-196-1728", "halftone-196-1728", "halftone-98-1728", "synth"}) {
        const Row& r = row_named(name);
        const std::string n = name;
        const std::string ten = n == "text-196-1728" ? work + "/ten.fax" : work + "/ten-" + n + ".fax";
        // fax2tiff makes a page of each input file: the page's code stream ten times is ten pages.
        Args lsb10;
        for (int i = 0; i < 10; ++i) lsb10.push_back(r.lsb());
        const Args fax2tiff = {"fax2tiff", "-L", "-1", "-8", "-X", std::to_string(r.width), "-R", std::to_string(r.res), "-o"};
        auto peers = [&](const Args& inputs, const std::string& stem) {
            return instructions_of({with(with(fax2tiff, {out(stem + ".tif")}), inputs)}) +
                   instructions_of({{"tiff2pdf", "-o", out(stem + ".pdf"), out(stem + ".tif")}});
        };
        auto per_page = [](double one, double ten_pages) { return (ten_pages - one) / 9; };
        const double ours = per_page(static_cast<double>(instructions_of({{pixconv, "-o", out("one.pdf"), r.fax()}})),
                                     static_cast<double>(instructions_of({{pixconv, "-o", out("ten.pdf"), ten}})));
        const double theirs = per_page(static_cast<double>(peers({r.lsb()}, "one-t2p")), static_cast<double>(peers(lsb10, "ten-t2p")));
        if (sh("tiffinfo " + shell_word(out("ten-t2p.tif")) + " 2>/dev/null | grep -c 'TIFF Directory'") != "10") give_up("fax2tiff does not make ten pages of " + n);
        if (!tiff_is_page(r, out("one-t2p.tif"))) give_up("fax2tiff -8 does not give back " + n);
        must("pdfimages " + shell_word(out("one.pdf")) + " " + shell_word(out("img")) + " && pnmcat -tb " + out("img") + "-*.pbm >" +
             shell_word(out("one-pdf.pbm")) + " && rm -f " + out("img") + "-*.pbm");
        if (!same_page(r, out("one-pdf.pbm"))) give_up("pixconv's PDF of " + n + " is not its page");
        const double our_bytes = per_page(static_cast<double>(file_size(out("one.pdf"))), static_cast<double>(file_size(out("ten.pdf"))));
        const double their_bytes = per_page(static_cast<double>(file_size(out("one-t2p.pdf"))), static_cast<double>(file_size(out("ten-t2p.pdf"))));
        std::printf("| %s | %.0f | %.0f | %.2f | %.0f | %.0f | %.2f |\n", r.label.c_str(), ours, theirs, ours / theirs, our_bytes, their_bytes,
                    our_bytes / their_bytes);
    }
    table_pages_memory();
}

// Peak memory (/usr/bin/time's maximum resident set) for a document of 200,000 pages of
// two white lines each, to every output pixconv writes, through velmoratopdf, and
// printed by pixout to the pdf: virtual printer.
void table_pages_memory() {
    constexpr int kPages = 200000;
    {
        // A white line is an EOL and white 1728; a page two of them and a page end, with
        // zero fill before the first EOL so that every page is whole bytes.
        const std::string white = "000000000001" "010011011" "00110101";
        std::string bits = white + white + "000000000001" "000000000001";
        bits.insert(0, (8 - bits.size() % 8) % 8, '0');
        std::string page(bits.size() / 8, '\0');
        for (std::size_t i = 0; i < bits.size(); ++i)
            if (bits[i] == '1') page[i / 8] = static_cast<char>(page[i / 8] | (1 << (i % 8)));
        std::ofstream file(work + "/many.fax", std::ios::binary);
        file << std::string("VL\0\0\0\0\0\0\0\x40\0\0\0\0\0\0", 16);
        for (int p = 0; p < kPages; ++p) file << page;
    }
    const std::string many = work + "/many.fax", pixconv = build_dir + "/pixconv";
    struct Case {
        std::string label;
        Step step;
        std::string printer;  // for pixout
    };
    const std::vector<Case> cases = {
        {"pixconv to PDF", {{pixconv, "-o", out("many.pdf"), many}}, ""},
        {"pixconv to TIFF", {{pixconv, "-o", out("many.tif"), many}}, ""},
        {"pixconv to PNG", {{pixconv, "-o", out("m-%d.png"), many}}, ""},
        {"pixconv to PBM", {{pixconv, "-o", out("m-%d.pbm"), many}}, ""},
        {"velmoratopdf", {{build_dir + "/velmoratopdf", "1", "bench", "many", "1", "", many}, out("filter.pdf")}, ""},
        {"pixout to pdf:", {{build_dir + "/pixout", many}, "/dev/null"}, "pdf:" + out("printed.pdf")},
    };
    std::printf("\n### Peak memory for %d pages of two lines each (%lld bytes of fax data)\n\n", kPages, file_size(many));
    std::printf("| output | peak RSS KiB | seconds |\n|---|---|---|\n");
    for (const Case& c : cases) {
        empty_out_dir();
        if (!c.printer.empty()) setenv("PIXOUT_PRINTER", c.printer.c_str(), 1);
        const auto began = std::chrono::steady_clock::now();
        const int status = run({"/usr/bin/time", "-f", "%M", "-o", work + "/rss"}, c.step);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        setenv("PIXOUT_PRINTER", out("out.prn").c_str(), 1);
        if (status != 0) give_up(c.label + " fails on " + std::to_string(kPages) + " pages");
        std::printf("| %s | %s | %.1f |\n", c.label.c_str(), sh("cat rss").c_str(), seconds);
    }
    empty_out_dir();
}

void print_heading() {
    auto cache = [](const std::string& key) { return sh("sed -n 's/^" + key + ":[A-Z]*=//p' " + shell_word(build_dir + "/CMakeCache.txt")); };
    const std::string type = cache("CMAKE_BUILD_TYPE");
    std::string upper = type;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::printf("## bench/bench_tables, %d rounds\n\n", runs);
    std::printf("- machine: %s cores, %s\n", sh("nproc").c_str(), sh("sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1").c_str());
    std::printf("- date: %s\n", sh("date -u '+%Y-%m-%d %H:%M UTC'").c_str());
    std::printf("- build: scripts/build, %s (%s), %s\n", type.c_str(), cache("CMAKE_CXX_FLAGS_" + upper).c_str(),
                sh(shell_word(cache("CMAKE_CXX_COMPILER")) + " --version | head -1").c_str());
    std::printf("- source: %s\n", sh("git -C " + shell_word(source_dir) + " describe --always --dirty 2>/dev/null || echo unknown").c_str());
    std::printf("- text: %s\n", text_source.c_str());
    std::printf("\nEvery row is one page: efix and fax2tiff take a page per input file, so pixout gets the page as a one-page\n"
                "fax data file and each peer the same code stream (bit-reversed for efix). The peers are told the page's size\n"
                "(efix `-R -r -p`, fax2tiff `-X -R`), and each peer's page is checked to equal netpbm's decoding dot for dot.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: bench_tables SOURCE BUILD STATIC-BUILD [RUNS]\n");
        return 2;
    }
    source_dir = fs::absolute(argv[1]);
    build_dir = fs::absolute(argv[2]);
    static_dir = fs::absolute(argv[3]);
    if (argc == 5) runs = std::max(1, std::atoi(argv[4]));
    char pattern[] = "/tmp/bench.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) give_up("no work folder");
    work = pattern;
    out_dir = work + "/out";
    fs::create_directory(out_dir);
    setenv("PIXOUT_PRINTER", out("out.prn").c_str(), 1);  // pixout's printer: a regular file

    progress("making the pages in " + work);
    make_pages();
    if (const char* only = std::getenv("BENCH_ONLY"); only != nullptr && std::string(only) == "drawer") {
        print_heading();
        table_drawer();
        if (std::getenv("BENCH_KEEP") == nullptr) fs::remove_all(work);
        return 0;
    }
    if (const char* only = std::getenv("BENCH_ONLY"); only != nullptr && std::string(only) == "pdf") {
        progress("PDF against fax2tiff and tiff2pdf, and 200,000 pages");
        print_heading();
        table_pdf();
        if (std::getenv("BENCH_KEEP") == nullptr) fs::remove_all(work);
        return 0;
    }
    if (const char* only = std::getenv("BENCH_ONLY"); only != nullptr && std::string(only) == "pixout") {
        std::vector<Program> progs;
        for (const Program& p : programs())
            if (p.key == "pixout" || p.key == "pixout_static" || p.key == "efix_pbm") progs.push_back(p);
        for (const Row& r : rows) {
            if (r.name == "synth" || r.name.rfind("lineart", 0) == 0) continue;
            progress("measuring " + r.label);
            measure_row(r, progs);
        }
        const long long pixout_start = startup(build_dir + "/pixout"), static_start = startup(static_dir + "/pixout");
        const long long efix_start = efix_startup();
        print_heading();
        table_pixout_job(pixout_start, static_start, efix_start);
        table_syscalls();
        if (std::getenv("BENCH_KEEP") == nullptr) fs::remove_all(work);
        return 0;
    }
    const auto progs = programs();
    for (const Row& r : rows) {
        progress("measuring " + r.label);
        measure_row(r, progs);
    }
    progress("start-up, stages, batches, one page and a hundred");
    const long long pixout_start = startup(build_dir + "/pixout"), static_start = startup(static_dir + "/pixout");
    const long long efix_start = efix_startup();
    print_heading();
    table_instructions(pixout_start, static_start, efix_start);
    table_stages();
    table_times();
    table_pixconv();
    table_batch();
    table_length();
    table_writes();
    table_syscalls();
    table_drawer();
    table_pdf();
    if (!notes.empty()) {
        std::printf("\n");
        for (const auto& n : notes) std::printf("- %s\n", n.c_str());
    }
    if (std::getenv("BENCH_KEEP") != nullptr) {
        progress("kept " + work);
    } else {
        fs::remove_all(work);
    }
    return 0;
}
