// pixconv --ocr, --text and --index, and pixfind, on pages of text that Ghostscript sets
// and renders at the fax's resolutions: the words read back from the PDF by poppler's
// pdftotext, in order and over their ink; the PDF still PDF/A with the very image it has
// without --ocr; the drawer's index searched, replaced and checked for stale files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/fax_files.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

// Lines of text set in Helvetica 16 pt, each at its baseline (points from the top of an A4 page).
struct Line {
    double baseline;
    std::string text;
};
const std::vector<Line> kLetter = {
    {120, "Invoice 4711 for the delivery of March"},
    {170, "The quick brown fox jumps over the lazy dog"},
    {220, "Please pay the amount within thirty days"},
};
const std::vector<Line> kSecondPage = {
    {120, "Second page with a yellow submarine"},
    {170, "Kind regards from the accounts office"},
};

class PixconvOcr : public ::testing::Test {
protected:
    TempFolder folder;
    const std::string dir = folder.path();

    std::string path(const std::string& name) const { return dir + "/" + name; }
    ProgramResult pixconv(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
        return run_program(PIXCONV_BINARY, args, env, dir);
    }
    ProgramResult pixfind(const std::vector<std::string>& args) { return run_program(PIXFIND_BINARY, args, {}, dir); }
    ProgramResult shell(const std::string& script) { return run_program("sh", {"-c", script}, {}, dir); }
    std::string read_text(const std::string& name) const {
        Bytes bytes = read_file(path(name));
        return std::string(bytes.begin(), bytes.end());
    }

    // The lines as one A4 page rendered by Ghostscript at 204 x ydpi, as name.pbm.
    Bitmap render(const std::string& name, const std::vector<Line>& lines, int ydpi) {
        std::ostringstream ps;
        ps << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n/Helvetica findfont 16 scalefont setfont\n";
        for (const Line& line : lines) ps << "72 " << 842 - line.baseline << " moveto (" << line.text << ") show\n";
        ps << "showpage\n";
        std::ofstream(path(name + ".ps")) << ps.str();
        const int height = static_cast<int>(std::lround(842.0 * ydpi / 72));
        ProgramResult r = shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r204x" + std::to_string(ydpi) +
                                " -g1728x" + std::to_string(height) + " -sOutputFile=- " + name + ".ps | pnmtopnm > " + name + ".pbm");
        EXPECT_EQ(r.status, 0) << r.err;
        return read_pbm(path(name + ".pbm"));
    }
    // A fax data file of the pages, all at ydpi.
    void make_fax(const std::string& name, const std::vector<std::vector<Line>>& pages, int ydpi) {
        Bytes code;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            Bytes page = encode_mh(render(name + "-" + std::to_string(i + 1), pages[i], ydpi));
            code.insert(code.end(), page.begin(), page.end());
        }
        write_file(path(name), fax_file(ydpi == 196, 0, code));
    }
};

struct Word {
    double x_min, y_min, x_max, y_max;  // points from the page's top left
    std::string text;
};

// The words of the page as pdftotext -bbox gives them.
std::vector<Word> pdf_words(const std::string& pdf, int page) {
    ProgramResult r = run_program("pdftotext", {"-q", "-bbox", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
    std::vector<Word> words;
    for (std::size_t at = r.out.find("<word "); at != std::string::npos; at = r.out.find("<word ", at + 1)) {
        Word w{};
        int text_at = 0;
        if (std::sscanf(r.out.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%n", &w.x_min, &w.y_min,
                        &w.x_max, &w.y_max, &text_at) != 4 || text_at == 0) {
            ADD_FAILURE() << r.out.substr(at, 120);
            break;
        }
        const std::size_t start = at + static_cast<std::size_t>(text_at);
        w.text = r.out.substr(start, r.out.find("</word>", start) - start);
        words.push_back(w);
    }
    return words;
}

std::vector<std::string> words_of(const std::vector<Line>& lines) {
    std::vector<std::string> all;
    for (const Line& line : lines) {
        std::istringstream in(line.text);
        for (std::string w; in >> w;) all.push_back(w);
    }
    return all;
}

// The black dots of the image inside the box (in points), and the box of those dots
// within it grown by a margin of dots.
struct Ink {
    long long dots = 0;
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Ink ink_in(const Bitmap& page, const Word& w, int ydpi, int margin) {
    Ink ink;
    const double sx = 204.0 / 72, sy = ydpi / 72.0;
    const int x0 = std::max(0, static_cast<int>(w.x_min * sx) - margin), x1 = std::min(page.width - 1, static_cast<int>(w.x_max * sx) + margin);
    const int y0 = std::max(0, static_cast<int>(w.y_min * sy) - margin), y1 = std::min(page.height - 1, static_cast<int>(w.y_max * sy) + margin);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (page.at(x, y)) {
                ++ink.dots;
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

// Every word of the page, in order, from pdftotext; each on its own line's place, its box
// across the width of its ink (to 3 dots) and down its line's height, at both resolutions.
TEST_F(PixconvOcr, PdfHoldsEachWordInOrderOverItsInk) {
    for (int ydpi : {196, 98}) {
        SCOPED_TRACE(ydpi);
        const std::string fax = "letter-" + std::to_string(ydpi) + ".fax";
        make_fax(fax, {kLetter}, ydpi);
        ProgramResult r = pixconv({"--ocr", "-o", "letter.pdf", fax});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Word> words = pdf_words(path("letter.pdf"), 1);
        std::vector<std::string> texts;
        for (const Word& w : words) texts.push_back(w.text);
        EXPECT_EQ(texts, words_of(kLetter));
        const Bitmap page = read_pbm(path(fax + "-1.pbm"));
        std::size_t at = 0;
        for (const Line& line : kLetter) {
            for (std::size_t n = words_of({line}).size(); n > 0 && at < words.size(); --n, ++at) {
                const Word& w = words[at];
                SCOPED_TRACE(w.text);
                // Helvetica's capitals reach 11.5 points above the baseline, its descenders 3.4 below.
                EXPECT_GT(w.y_max, line.baseline - 1) << "its box ends above its line";
                EXPECT_LT(w.y_min, line.baseline - 5) << "its box starts below its line";
                EXPECT_LT(w.y_max, line.baseline + 5) << "its box reaches the next line";
                const Ink ink = ink_in(page, w, ydpi, 2);
                ASSERT_GT(ink.dots, 0);
                const Ink inside = ink_in(page, w, ydpi, 0);
                EXPECT_GT(inside.dots, ink.dots * 95 / 100) << "ink of the word lies outside its box";
                const double sx = 204.0 / 72, sy = ydpi / 72.0;
                EXPECT_NEAR(ink.left, w.x_min * sx, 3);
                EXPECT_NEAR(ink.right, w.x_max * sx, 3);
                // Down, the box is the line's: from its capitals' tops to its descenders' ends.
                EXPECT_LT(w.y_max - w.y_min, 17);
                EXPECT_LE(w.y_min * sy, ink.top + 3);
                EXPECT_GE(w.y_max * sy, ink.bottom - 3);
            }
        }
    }
}

// --ocr adds text and its font and nothing else: the image streams are byte for byte
// those written without it (pdfimages -all gives CCITT code as it is stored), the font is embedded, and the PDF/A structure is kept.
TEST_F(PixconvOcr, PdfKeepsItsImageAndStaysPdfA) {
    make_fax("letter.fax", {kLetter, kSecondPage}, 196);
    const std::map<std::string, std::string> env{{"SOURCE_DATE_EPOCH", "1700000000"}};
    ASSERT_EQ(pixconv({"-o", "plain.pdf", "letter.fax"}, env).status, 0);
    ProgramResult r = pixconv({"--ocr", "-o", "read.pdf", "letter.fax"}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(shell("mkdir plain read && pdfimages -all plain.pdf plain/i && pdfimages -all read.pdf read/i").status, 0);
    std::vector<std::string> images;
    for (const auto& entry : std::filesystem::directory_iterator(path("plain"))) images.push_back(entry.path().filename());
    EXPECT_EQ(images.size(), 4u) << "each page's CCITT code and its parameters";
    for (const std::string& image : images) {
        EXPECT_EQ(read_file(path("plain/" + image)), read_file(path("read/" + image))) << image;
    }
    EXPECT_EQ(shell("pdfinfo -box plain.pdf | grep -v '^File size'").out, shell("pdfinfo -box read.pdf | grep -v '^File size'").out);
    const long long plain_size = std::filesystem::file_size(path("plain.pdf"));
    EXPECT_LT(std::filesystem::file_size(path("read.pdf")), plain_size + 40'000) << "the text layer is more than a little";

    const std::string fonts = run_program("pdffonts", {path("read.pdf")}).out;
    EXPECT_NE(fonts.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << fonts;
    ProgramResult meta = run_program("pdfinfo", {"-meta", path("read.pdf")});
    EXPECT_NE(meta.out.find("pdfaid:part='1' pdfaid:conformance='B'"), std::string::npos) << meta.out;
    ASSERT_EQ(run_program("qpdf", {"--qdf", "--object-streams=disable", path("read.pdf"), path("qdf.pdf")}).status, 0);
    const std::string plain = read_text("qdf.pdf");
    for (const char* must : {"/FontFile2 ", "/OutputIntents [", "/S /GTS_PDFA1", "3 Tr"}) {
        EXPECT_NE(plain.find(must), std::string::npos) << must;
    }
    for (const char* never : {"/Group", "/Transparency", "/SMask", "/Encrypt"}) {
        EXPECT_EQ(plain.find(never), std::string::npos) << never;
    }
    // The XMP metadata stays plain text, as PDF/A wants it.
    EXPECT_NE(plain.find("<x:xmpmeta"), std::string::npos);
    EXPECT_EQ(run_program("qpdf", {"--check", path("read.pdf")}).status, 0);
    EXPECT_NE(run_program("pdftotext", {"-q", "-f", "2", "-l", "2", path("read.pdf"), "-"}).out.find("yellow submarine"),
              std::string::npos);
}

// The text file beside the output, a form feed between pages; the same PDF and text with
// one reading thread as with eight.
TEST_F(PixconvOcr, TextFileAndOutputDoNotDependOnThreads) {
    make_fax("letter.fax", {kLetter, kSecondPage, kLetter, kSecondPage}, 98);
    const std::map<std::string, std::string> env{{"SOURCE_DATE_EPOCH", "1700000000"}};
    ProgramResult one = pixconv({"--ocr", "--text", "--ocr-threads", "1", "-o", "one.pdf", "letter.fax"}, env);
    ASSERT_EQ(one.status, 0) << one.err;
    ProgramResult eight = pixconv({"--ocr", "--text", "--ocr-threads", "8", "-o", "eight.pdf", "letter.fax"}, env);
    ASSERT_EQ(eight.status, 0) << eight.err;
    EXPECT_EQ(read_file(path("one.pdf")), read_file(path("eight.pdf")));
    const std::string text = read_text("one.txt");
    EXPECT_EQ(text, read_text("eight.txt"));
    std::vector<std::string> pages;
    std::stringstream in(text);
    for (std::string page; std::getline(in, page, '\f');) pages.push_back(page);
    ASSERT_EQ(pages.size(), 4u) << text;
    EXPECT_EQ(pages[0], "Invoice 4711 for the delivery of March\nThe quick brown fox jumps over the lazy dog\n"
                        "Please pay the amount within thirty days\n");
    EXPECT_EQ(pages[1], "Second page with a yellow submarine\nKind regards from the accounts office\n");
    EXPECT_EQ(pages[2], pages[0]);
    // --text alone, for a TIFF: the text without a text layer.
    ASSERT_EQ(pixconv({"--text", "-o", "pages.tif", "letter.fax"}).status, 0);
    EXPECT_EQ(read_text("pages.txt"), text);
    // Never over the input, even one whose name ends in .txt.
    std::filesystem::copy_file(path("letter.fax"), path("letter.txt"));
    ProgramResult over = pixconv({"--text", "-o", "letter.pdf", "letter.txt"});
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("refusing to write over it"), std::string::npos) << over.err;
    EXPECT_EQ(read_file(path("letter.txt")), read_file(path("letter.fax")));
}

// --info --json --ocr: each page's object with its text, nothing written.
TEST_F(PixconvOcr, InfoJsonCarriesTheText) {
    make_fax("letter.fax", {kSecondPage, kLetter}, 98);
    ProgramResult r = pixconv({"--info", "--json", "--ocr", "letter.fax"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"page\": 1, \"width\": 1728, \"lines\": 1146, \"xdpi\": 204, \"ydpi\": 98, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"page_end\": true, \"text\": \"Second page with a yellow submarine\\u000aKind regards from the "
                         "accounts office\\u000a\"}\n{"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"page\": 2, "), std::string::npos) << r.out;
    EXPECT_EQ(pixconv({"--info", "--ocr", "letter.fax"}).status, 1) << "the text goes only in JSON";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 5) << "letter.fax, its 2 pages' .ps and .pbm only";
}

// A page with nothing on it is kept as it is and said; OCR never fails the conversion.
TEST_F(PixconvOcr, BlankPageIsKeptAndSaid) {
    make_fax("blank.fax", {{}, kLetter}, 196);
    ProgramResult r = pixconv({"--ocr", "--text", "-o", "blank.pdf", "blank.fax"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("blank.fax: page 1: no text found on it"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "blank.fax: 2 pages -> blank.pdf\n");
    EXPECT_EQ(read_text("blank.txt").substr(0, 8), "\fInvoice");
}

// From strace's calls of a run with -j jobs: the first jobs inputs were opened by as many
// processes, none of them the run's first, and no process started more than one thread
// beside its own, so that the files read at once share the processors -j gives.
void expect_files_at_once(const std::string& calls, const std::vector<std::string>& names, int jobs) {
    std::istringstream lines(calls);
    std::map<std::string, std::set<long>> openers;
    std::map<long, int> threads;
    long first = -1;
    for (std::string line; std::getline(lines, line);) {
        const long pid = std::atol(line.c_str());
        if (first < 0) first = pid;
        if (line.find("CLONE_THREAD") != std::string::npos) ++threads[pid];
        for (const std::string& name : names) {
            if (line.find("openat(AT_FDCWD, \"../" + name + "\"") != std::string::npos) openers[name].insert(pid);
        }
    }
    std::set<long> readers;
    for (int i = 0; i < jobs; ++i) {
        ASSERT_EQ(openers[names[static_cast<std::size_t>(i)]].size(), 1u) << names[static_cast<std::size_t>(i)] << "\n" << calls;
        readers.insert(*openers[names[static_cast<std::size_t>(i)]].begin());
    }
    EXPECT_EQ(readers.size(), static_cast<std::size_t>(jobs)) << calls;
    EXPECT_EQ(readers.count(first), 0u);
    for (const auto& [pid, started] : threads) EXPECT_LE(started, 1) << "process " << pid << " read pages on more threads";
}

// -j 4 reads four files at once, each in a worker with engines of its own and its own
// connection to the index: the PDFs (each with its text layer, the first file of a process
// or not), text files, messages, status, index and --info --json are those of -j 1, and
// the index is one file again when the run ends.
TEST_F(PixconvOcr, DrawerReadFilesAtOnceGivesWhatOneAtATimeGives) {
    const std::vector<std::string> names = {"a.fax", "blank.fax", "c.fax", "d.fax", "e.fax"};
    make_fax("a.fax", {kLetter}, 196);
    make_fax("blank.fax", {{}}, 196);
    make_fax("c.fax", {kSecondPage}, 98);
    make_fax("d.fax", {kLetter}, 98);
    make_fax("e.fax", {kSecondPage, kLetter}, 196);
    const std::map<std::string, std::string> env{{"SOURCE_DATE_EPOCH", "1700000000"}};
    const bool traced = run_program("strace", {"-V"}).status == 0;
    ProgramResult runs[2], infos[2];
    const std::string jobs[2] = {"1", "4"};
    for (int k = 0; k < 2; ++k) {
        const std::string run_dir = path("j" + jobs[k]);
        std::filesystem::create_directories(run_dir);
        std::vector<std::string> args = {"--ocr", "--text", "--index", "drawer.db", "-j", jobs[k], "-o", "%s.pdf"};
        std::vector<std::string> info = {"--info", "--json", "--ocr", "-j", jobs[k]};
        for (const std::string& name : names) args.push_back("../" + name), info.push_back(name);
        if (k == 1 && traced) {
            args.insert(args.begin(), {"-f", "-qq", "--seccomp-bpf", "-e", "trace=clone,clone3,openat", "-o", path("calls"), PIXCONV_BINARY});
            std::map<std::string, std::string> env_traced = env;
            env_traced["ASAN_OPTIONS"] = "exitcode=97:detect_leaks=0";  // a leak check cannot run under strace
            runs[k] = run_program("strace", args, env_traced, run_dir);
        } else {
            runs[k] = run_program(PIXCONV_BINARY, args, env, run_dir);
        }
        infos[k] = pixconv(info);
        EXPECT_FALSE(std::filesystem::exists(run_dir + "/drawer.db-wal")) << "the index's log is left beside it";
    }
    ASSERT_EQ(runs[0].status, 0) << runs[0].err;
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].err, runs[0].err);
    EXPECT_EQ(runs[0].err, "pixconv: ../blank.fax: page 1: no text found on it\n");
    EXPECT_EQ(infos[1].status, infos[0].status);
    EXPECT_EQ(infos[1].out, infos[0].out);
    EXPECT_EQ(infos[1].err, infos[0].err);
    for (const std::string& name : names) {
        const std::string base = name.substr(0, name.size() - 4);
        SCOPED_TRACE(base);
        EXPECT_EQ(read_file(path("j1/" + base + ".pdf")), read_file(path("j4/" + base + ".pdf")));
        EXPECT_EQ(read_text("j1/" + base + ".txt"), read_text("j4/" + base + ".txt"));
        if (base == "blank") continue;
        const std::string text = run_program("pdftotext", {"-q", path("j1/" + base + ".pdf"), "-"}).out;
        EXPECT_NE(text.find(base == "c" ? "yellow submarine" : "Invoice 4711"), std::string::npos) << text;
    }
    if (traced) expect_files_at_once(read_text("calls"), names, 4);
    const std::string e = std::filesystem::canonical(path("e.fax"));
    for (const char* query : {"\"yellow submarine\"", "invoice AND march", "regards OR fox", "zeppelin"}) {
        SCOPED_TRACE(query);
        const ProgramResult one = pixfind({"j1/drawer.db", query}), four = pixfind({"j4/drawer.db", query});
        EXPECT_EQ(four.status, one.status);
        EXPECT_EQ(four.out, one.out);
    }
    const ProgramResult found = pixfind({"j4/drawer.db", "\"yellow submarine\""});
    EXPECT_NE(found.out.find(e + ": page 1: Second page"), std::string::npos) << found.out;
    EXPECT_NE(found.out.find(std::filesystem::canonical(path("c.fax")).string() + ": page 1: "), std::string::npos) << found.out;
}

// A language without its data, or an index that cannot be made, is refused before
// anything is written, naming the Debian package to install.
TEST_F(PixconvOcr, MissingLanguageIsRefusedBeforeAnythingIsWritten) {
    make_fax("letter.fax", {kLetter}, 196);
    ProgramResult r = pixconv({"--ocr=eng+xyz", "--index", "drawer.db", "-o", "out.pdf", "letter.fax"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no data for the language xyz"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tesseract-ocr-xyz"), std::string::npos) << r.err;
    r = pixconv({"--ocr", "-o", "out.pdf", "letter.fax"}, {{"TESSDATA_PREFIX", dir}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tesseract-ocr-eng"), std::string::npos) << r.err;
    r = pixconv({"--ocr=../eng", "-o", "out.pdf", "letter.fax"});
    EXPECT_EQ(r.status, 1);
    r = pixconv({"--ocr", "--index", "no/such/drawer.db", "-o", "out.pdf", "letter.fax"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--index"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("out.pdf")));
    EXPECT_FALSE(std::filesystem::exists(path("drawer.db")));
    EXPECT_EQ(pixconv({"--ocr", "-o", "out.pdf", "-", "--index", "d.db"}).status, 1);
}

// The drawer's index: a phrase found on the right page of the right file, best first;
// a file converted again replaces its pages; changed and removed files are stale.
TEST_F(PixconvOcr, IndexFindsPagesAndReplacesAFileConvertedAgain) {
    make_fax("a.fax", {kLetter, kSecondPage}, 196);
    make_fax("b.fax", {kSecondPage, kLetter}, 98);
    ProgramResult r = pixconv({"--index", "drawer.db", "-o", "%s.pdf", "a.fax", "b.fax"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string a = std::filesystem::canonical(path("a.fax")), b = std::filesystem::canonical(path("b.fax"));

    ProgramResult found = pixfind({"drawer.db", "\"yellow submarine\""});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, a + ": page 2: Second page with a yellow submarine Kind regards from the accounts office\n" + b +
                             ": page 1: Second page with a yellow submarine Kind regards from the accounts office\n");
    found = pixfind({"--json", "drawer.db", "invoice", "AND", "march"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.out.find("{\"file\": \"" + a + "\", \"page\": 1, \"snippet\": \""), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("{\"file\": \"" + b + "\", \"page\": 2, \"snippet\": \""), std::string::npos) << found.out;
    EXPECT_EQ(pixfind({"drawer.db", "zeppelin"}).status, 1);
    EXPECT_EQ(pixfind({"drawer.db", "AND", "NOT"}).status, 2);
    EXPECT_EQ(pixfind({"--stale", "drawer.db"}).status, 1);

    // b changes: stale until converted again, when its old pages go.
    make_fax("b.fax", {{{120, "Only a zeppelin is left here"}}}, 196);
    found = pixfind({"--stale", "drawer.db"});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out, b + ": changed\n");
    ASSERT_EQ(pixconv({"--index", "drawer.db", "-o", "%s.pdf", "b.fax"}).status, 0);
    EXPECT_EQ(pixfind({"drawer.db", "zeppelin"}).out, b + ": page 1: Only a zeppelin is left here\n");
    EXPECT_EQ(pixfind({"drawer.db", "submarine"}).out,
              a + ": page 2: Second page with a yellow submarine Kind regards from the accounts office\n");
    EXPECT_EQ(pixfind({"--stale", "drawer.db"}).status, 1);
    // A file that can no longer be converted keeps what the index held for it.
    write_file(path("b.fax"), Bytes{'V', 'X'});
    EXPECT_EQ(pixconv({"--index", "drawer.db", "-o", "%s.pdf", "b.fax"}).status, 1);
    EXPECT_EQ(pixfind({"drawer.db", "zeppelin"}).out, b + ": page 1: Only a zeppelin is left here\n");
    std::filesystem::remove(path("a.fax"));
    EXPECT_EQ(pixfind({"--stale", "--json", "drawer.db"}).out,
              "{\"file\": \"" + a + "\", \"state\": \"gone\"}\n{\"file\": \"" + b + "\", \"state\": \"changed\"}\n");
}

// A run killed while it writes a file's pages into the index leaves the index as it was
// before that file: a file indexed before keeps all its old pages, a new one has none.
// strace counts a run's writes to the index's log on a copy of the index, then kills a
// run on the index itself at its last one, when every page but the last is in the log.
// pixfind still reads the index after, and the next run indexes the file.
TEST_F(PixconvOcr, IndexKilledWhileWritingAFileHoldsWhatItHeldBefore) {
    if (run_program("strace", {"-V"}).status != 0) GTEST_SKIP() << "needs strace";
    make_fax("old.fax", {kLetter, kSecondPage}, 196);
    make_fax("new.fax", {{{120, "Only a zeppelin is left here"}}, {{120, "and a zeppelin on the second page"}}}, 196);
    make_fax("b.fax", {{{120, "A hovercraft full of eels"}}}, 196);
    const std::string here = std::filesystem::canonical(dir).string();
    const std::string a = here + "/a.fax", b = here + "/b.fax";
    // A sanitizer's leak check cannot run under strace.
    const std::map<std::string, std::string> under_ptrace = {{"ASAN_OPTIONS", "exitcode=97:detect_leaks=0"}};
    auto traced = [&](const std::string& index, const std::vector<std::string>& also, const std::string& input) {
        std::vector<std::string> args = {"-f", "-qq", "-e", "trace=pwrite64", "-P", here + "/" + index + "-wal"};
        args.insert(args.end(), also.begin(), also.end());
        args.insert(args.end(), {PIXCONV_BINARY, "-j1", "--index", index, "-o", "%s.pdf", input});
        return run_program("strace", args, under_ptrace, dir);
    };
    for (const char* input : {"a.fax", "b.fax"}) {
        SCOPED_TRACE(input);
        for (const char* index : {"drawer.db", "drawer.db-wal", "count.db", "count.db-wal"}) std::filesystem::remove(path(index));
        std::filesystem::copy_file(path("old.fax"), path("a.fax"), std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(pixconv({"--index", "drawer.db", "-o", "%s.pdf", "a.fax"}).status, 0);
        std::filesystem::copy_file(path("new.fax"), path("a.fax"), std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(path("drawer.db"), path("count.db"));
        ASSERT_EQ(traced("count.db", {"-o", "calls"}, input).status, 0);
        const std::string calls = read_text("calls");
        const long writes = std::count(calls.begin(), calls.end(), '\n');
        ASSERT_GT(writes, 4) << calls;
        const std::string kill_at_last = "inject=pwrite64:signal=KILL:when=" + std::to_string(writes);
        ProgramResult killed = traced("drawer.db", {"-o", "/dev/null", "-e", kill_at_last}, input);
        EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.err;
        EXPECT_GT(std::filesystem::file_size(path("drawer.db-wal")), 32u) << "killed before it wrote any of the file's pages";
        EXPECT_EQ(pixfind({"drawer.db", "invoice"}).out,
                  a + ": page 1: Invoice 4711 for the delivery of March The quick brown fox jumps…\n");
        EXPECT_EQ(pixfind({"drawer.db", "submarine"}).out,
                  a + ": page 2: Second page with a yellow submarine Kind regards from the accounts office\n");
        EXPECT_EQ(pixfind({"drawer.db", "zeppelin OR hovercraft"}).status, 1);
    }
    ASSERT_EQ(pixconv({"--index", "drawer.db", "-o", "%s.pdf", "a.fax", "b.fax"}).status, 0);
    EXPECT_EQ(pixfind({"drawer.db", "zeppelin"}).out,
              a + ": page 1: Only a zeppelin is left here\n" + a + ": page 2: and a zeppelin on the second page\n");
    EXPECT_EQ(pixfind({"drawer.db", "hovercraft"}).out, b + ": page 1: A hovercraft full of eels\n");
    EXPECT_EQ(pixfind({"drawer.db", "invoice OR submarine"}).status, 1);
}

}  // namespace
