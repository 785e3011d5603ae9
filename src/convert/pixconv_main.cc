// pixconv: converts fax data files to PDF, TIFF Class F, PNG or PBM at their own
// resolution, rescuing damaged data, or tells what their pages hold.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/fatal.h"
#include "common/file_identity.h"
#include "common/version.h"
#include "pagefiles/pdf_document.h"
#include "convert/document_writer.h"
#include "convert/writer_choice.h"
#include "convert/info_report.h"
#include "convert/text_run.h"
#include "convert/file_pool.h"
#include "convert/progress_line.h"
#include "pagefiles/output_file.h"
#include "pagefiles/page_pattern.h"

namespace {

constexpr const char* kUsage =
    "usage: pixconv [-o OUTPUT] [--pages LIST] [--stretch] [-j N] [--quiet] [--ocr[=LANGS]] [--text] [--index DB]\n"
    "               FAXFILE...\n"
    "       pixconv --info [--json] [-j N] FAXFILE...\n";
constexpr const char* kHelp =
    "Converts fax data files (\"VL\" header, T.4 MH code) at their own resolution, damaged\n"
    "lines repaired and reported.\n"
    "\n"
    "  -o OUTPUT      the output; its extension chooses the format:\n"
    "                 .pdf one PDF per input, .tif or .tiff one TIFF Class F per input,\n"
    "                 .png or .pbm one file per page (%d the page number, %0Nd padded,\n"
    "                 -N before the extension without one). %s is the input's name\n"
    "                 without folder and extension (stdin for -). Default: %s.pdf\n"
    "  --pages LIST   only these pages, such as 1,3-5 or 2-\n"
    "  --stretch      normal-resolution lines written twice (196 lines per inch)\n"
    "  --ocr[=LANGS]  read the pages' text (Tesseract; LANGS such as eng+deu, eng by\n"
    "                 default) and lay it invisibly over each PDF page, searchable\n"
    "  --text         write the text read beside the output (NAME.txt, UTF-8, a form\n"
    "                 feed between pages)\n"
    "  --index DB     add the text read to the search index DB (SQLite); pixfind searches it\n"
    "  --ocr-threads N  read at most N pages of a file at once (default: -j, or one per\n"
    "                 core, shared among the files converted at once)\n"
    "  --info         convert nothing: one line per page (width, lines, resolution,\n"
    "                 damaged lines); --json: one JSON object per page and line,\n"
    "                 with --ocr each with its text\n"
    "  -j N           N files at once (default: one per processor this may use)\n"
    "  --quiet        no progress line on a terminal\n"
    "  -              as FAXFILE: read standard input (then -o names the output)\n"
    "\n"
    "Exit status: 0 all clean; 2 all written, some lines repaired; 1 an input could\n"
    "not be converted (the others still are) or lacks a page --pages names, or the run\n"
    "could not start (such as --ocr's language data missing: nothing is written).\n"
    "man pixconv tells the rest.\n";

// output_given and pages_given are kept apart from the values: output has a usable default, and an
// empty --pages value still counts as given.
struct Options {
    std::string output = "%s.pdf";
    bool output_given = false;
    std::string pages;
    bool pages_given = false;
    bool stretch = false;
    bool info = false;
    bool json = false;
    TextSettings text;
    bool quiet = false;
    int jobs = 0;  // 0: one per usable processor
    std::vector<std::string> inputs;
};

// Flushing the output first keeps its earlier lines ahead of the message when both streams go to
// one place.
void say_error(const FileStreams& streams, const std::string& message) {
    std::fflush(streams.out);
    std::fprintf(streams.err, "pixconv: %s\n", message.c_str());
}

// Does not return, so the code after a check can count on what was checked.
[[noreturn]] void refuse(const std::string& message) { fatal_to_stderr("pixconv: %s\n", message.c_str()); }

[[noreturn]] void usage_error(const std::string& message) { fatal_to_stderr("pixconv: %s\n%s", message.c_str(), kUsage); }
// -j's value: a count of files at once from 1.
int jobs_of(const std::string& text) {
    // strtol() leaves end at the first character it did not read: for "4x" n is 4 but end stands
    // at x, and the value is refused. Leading spaces and a plus sign pass, as strtol() skips them.
    char* end = nullptr;
    // strtol() sets errno on overflow and does not clear it, so an older error would otherwise be
    // taken for this one.
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || n < 1 || n > 4096) {
        usage_error("-j " + text + ": a count of files at once, from 1 to 4096");
    }
    return static_cast<int>(n);
}

// Arguments are taken from left to right, a later value replacing an earlier one. Which options go
// together is checked after the loop, so their order on the command line makes no difference to
// it.
Options parse(int argc, char** argv) {
    Options options;
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the following argument by moving i on, so the loop does not see it again. It is
        // taken whatever it looks like: "-o -j" names the output "-j".
        auto value = [&](const char* name) {
            if (i + 1 >= argc) usage_error(std::string(name) + " needs a value");
            return std::string(argv[++i]);
        };
        // A lone "-" is standard input and not an option. An empty argument is kept as an input
        // too, and after "--" so is everything else.
        if (only_files || arg == "-" || arg.empty() || arg[0] != '-') {
            options.inputs.push_back(arg);
        } else if (arg == "--") {
            only_files = true;
        } else if (arg == "-o" || arg == "--output") {
            options.output = value("-o");
            options.output_given = true;
        } else if (arg.rfind("-o", 0) == 0 && arg.size() > 2 && arg[1] == 'o') {
            // The value joined to the option: "-oout.pdf" gives "out.pdf". Long options have a
            // second dash where this form needs the o, so --output cannot land here.
            options.output = arg.substr(2);
            options.output_given = true;
        } else if (arg == "--pages") {
            options.pages = value("--pages");
            options.pages_given = true;
        } else if (arg == "-j" || arg == "--jobs") {
            options.jobs = jobs_of(value("-j"));
        } else if (arg.rfind("-j", 0) == 0 && arg.size() > 2) {
            options.jobs = jobs_of(arg.substr(2));
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--stretch") {
            options.stretch = true;
        } else if (arg == "--info") {
            options.info = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--help") {
            // Both texts are arguments and not the format, because the help holds %d and %s, which
            // printf() would take for conversions.
            std::printf("%s\n%s", kUsage, kHelp);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("pixconv %s\n", PIXOUT_VERSION);
            std::exit(0);
        } else if (std::string error; take_text_option(argc, argv, i, options.text, error)) {
            // Being here means the argument was one of the text options; a reason in error then
            // says why it cannot be used.
            if (!error.empty()) usage_error(error);
        } else {
            usage_error("unknown option " + arg);
        }
    }
    if (options.inputs.empty()) usage_error("no fax data file given");
    if (options.json && !options.info) usage_error("--json goes with --info");
    if (options.info && (options.output_given || options.pages_given || options.stretch)) {
        usage_error("--info converts nothing: -o, --pages and --stretch have no use with it");
    }
    if (options.info && (options.text.text_file || !options.text.index.empty())) {
        usage_error("--info converts nothing: --text and --index have no use with it");
    }
    // The plain report has no place for a page's text, so --ocr is refused here unless --json is
    // given as well.
    if (options.info && options.text.ocr && !options.json) usage_error("--info --ocr carries the text in --json's objects");
    for (const std::string& input : options.inputs) {
        if (input == "-" && !options.text.index.empty()) usage_error("--index keeps files by name: standard input has none");
    }
    return options;
}

// Only the name is lowered, so ending must be given in lower case: "FAX.PDF" ends with ".pdf".
bool ends_with(const std::string& name, const char* ending) {
    std::size_t n = std::strlen(ending);
    if (name.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != ending[i]) return false;
    }
    return true;
}

// When the extension is unknown, format is left as it was.
bool format_of(const std::string& output, OutputFormat& format) {
    if (ends_with(output, ".pdf")) format = OutputFormat::Pdf;
    else if (ends_with(output, ".tif") || ends_with(output, ".tiff")) format = OutputFormat::Tiff;
    else if (ends_with(output, ".png")) format = OutputFormat::Png;
    else if (ends_with(output, ".pbm")) format = OutputFormat::Pbm;
    else return false;
    return true;
}

// Also decides how % signs in the output are read: as a page number pattern for these formats, as
// plain text with %% for % in the others.
bool one_file_per_page(OutputFormat format) { return format == OutputFormat::Png || format == OutputFormat::Pbm; }

// The input's name without folder and extension; stdin for standard input.
std::string base_name(const std::string& input) {
    if (input == "-") return "stdin";
    // Without a / the search gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    std::string name = input.substr(input.find_last_of('/') + 1);
    std::size_t dot = name.find_last_of('.');
    // Only the last extension goes, so "fax.001.vl" becomes "fax.001". A dot in first place does
    // not start an extension: ".fax" stays ".fax".
    return dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
}

// OUTPUT for one input: each %s becomes the input's base name. A page file pattern keeps
// its own % signs for numbering (and a % in the name is doubled, so that it stays a
// %); a single file's %% becomes %.
std::string output_for(const std::string& pattern, const std::string& base, bool page_pattern) {
    // With the base "50%", the page pattern "%s-%d.png" becomes "50%%-%d.png", in which numbering
    // still finds one %d. For a single file, "%s-100%%.pdf" becomes "50%-100%.pdf".
    std::string name = base;
    if (page_pattern) {
        std::string doubled;
        for (char c : base) doubled += c == '%' ? "%%" : std::string(1, c);
        name = doubled;
    }
    std::string out;
    // One pass over the pattern, with the name appended and not scanned again, so a %s inside an
    // input's own name stays as it is.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            out += name;
            ++i;
        } else if (!page_pattern && pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// Finds %d with or without digits between, such as %03d.
bool names_a_page_number(const std::string& pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        std::size_t j = i + 1;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
        if (j < pattern.size() && pattern[j] == 'd') return true;
        // Goes on after the second % of a pair, so that "100%%d.pdf" is not taken to hold a %d.
        if (j < pattern.size() && pattern[j] == '%') i = j;
    }
    return false;
}

// A path as the file system resolves it, for telling whether two names are one file.
std::string resolved(const std::string& path) {
    // weakly_canonical() follows the part of the path that exists and keeps the rest, so an output
    // not yet written can be resolved as well. On an error the path is compared as it was given.
    std::error_code error;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    return error ? path : p.lexically_normal().string();
}

// A name with its digits left out: the key under which a page file pattern finds the
// inputs it could give, whatever page number stands in them.
std::string without_digits(const std::string& name) {
    // "/in/fax-12.png" and "/in/fax-3.png" share the key "/in/fax-.png". Digits in folder names go
    // as well, so a shared key only makes a candidate, which still has to be tested against the
    // pattern.
    std::string key;
    for (char c : name) {
        if (!std::isdigit(static_cast<unsigned char>(c))) key += c;
    }
    return key;
}

// The device is multiplied by a large odd number before the inode is mixed in, so that equal inode
// numbers on different devices tend to hash apart. The product is unsigned and may wrap.
struct IdentityHash {
    std::size_t operator()(const FileIdentity& id) const {
        return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.device) * 0x9E3779B97F4A7C15ull ^
                                               static_cast<unsigned long long>(id.inode));
    }
};
struct IdentityEqual {
    bool operator()(const FileIdentity& a, const FileIdentity& b) const { return same_file(a, b); }
};

// The inputs, each resolved once, for asking of an output whether it is one of them.
class InputIndex {
public:
    // Files every input but standard input under its resolved path, under that path without digits
    // and, where it is known, under its identity. The lookups return pointers into paths_, valid
    // as long as the index lives.
    explicit InputIndex(const std::vector<std::string>& inputs) {
        for (const std::string& input : inputs) {
            if (input == "-") continue;
            std::string path = resolved(input);
            const FileIdentity id = identity_of_path(input.c_str());
            // An input whose identity is unknown is still found by name.
            if (id.known) identities_.insert(id);
            // Must come before the next line, which moves path away.
            by_digitless_name_[without_digits(path)].push_back(path);
            paths_.emplace(std::move(path), input);
        }
    }
    // The input that output is (by name, or as the same file), or null.
    const std::string* input_at(const std::string& output) const {
        // The name is tried first, as it needs no look at the file. The identity then catches an
        // existing output that is an input under another name, such as a hard link; an output
        // without a known identity cannot be one.
        auto at = paths_.find(resolved(output));
        if (at != paths_.end()) return &at->second;
        const FileIdentity id = identity_of_path(output.c_str());
        if (!id.known || identities_.count(id) == 0) return nullptr;
        for (const auto& [path, input] : paths_) {  // only once, on the way to a refusal
            if (same_file(identity_of_path(input.c_str()), id)) return &input;
        }
        return nullptr;
    }
    // The input some page of the pattern would be, or null.
    const std::string* input_a_page_gives(const std::string& pattern) const {
        // For "/in/fax-%03d.png" page 1 is "/in/fax-001.png" and the key "/in/fax-.png", the same
        // as for an input "/in/fax-012.png". Only the inputs under that key are tested against the
        // pattern, not the whole list.
        const std::string resolved_pattern = resolved(pattern);
        const std::string marked = page_file_name(resolved_pattern, 1);
        // The pattern's text around the page number, its digits left out.
        std::string key = without_digits(marked);
        auto at = by_digitless_name_.find(key);
        if (at == by_digitless_name_.end()) return nullptr;
        for (const std::string& path : at->second) {
            // Every path in by_digitless_name_ was also put into paths_, so at() finds it.
            if (pattern_can_give(resolved_pattern, path)) return &paths_.at(path);
        }
        return nullptr;
    }

private:
    std::unordered_map<std::string, std::string> paths_;  // resolved -> as given
    std::unordered_map<std::string, std::vector<std::string>> by_digitless_name_;
    std::unordered_set<FileIdentity, IdentityHash, IdentityEqual> identities_;
};

// Everything that can be decided before anything is written: the format, a name for
// every input, no two inputs onto one name, no output that is an input, folders that
// can take the files. Ends the run with status 1 otherwise. Each input and output is
// resolved once, so a drawer of files is planned in time proportional to its files.
std::vector<std::string> plan_outputs(const Options& options, OutputFormat& format) {
    if (!format_of(options.output, format)) {
        refuse("-o " + options.output + ": the extension chooses the format: .pdf, .tif, .tiff, .png or .pbm");
    }
    const bool pages = one_file_per_page(format);
    // The empty name keeps a % in an input's name out of the question, and the page pattern form
    // leaves %% doubled, so that names_a_page_number() can tell it from a %d.
    if (!pages && names_a_page_number(output_for(options.output, "", true))) {
        refuse("-o " + options.output + ": %d numbers page files (.png, .pbm); a PDF or TIFF holds every page");
    }
    std::vector<std::string> outputs;
    std::unordered_map<std::string, std::string> taken;  // resolved output (or page pattern) -> input
    for (const std::string& input : options.inputs) {
        if (input == "-" && !options.output_given) refuse("reading standard input needs -o to name the output");
        std::string output = output_for(options.output, base_name(input), pages);
        // emplace() leaves an existing entry alone, so at->second is the earlier input. "a/fax.vl"
        // and "b/fax.vl" both give "fax.pdf" by default and are refused, as are two inputs with a
        // plain -o out.pdf.
        auto [at, fresh] = taken.emplace(resolved(output), input);
        if (!fresh) refuse(input + " and " + at->second + " would both be written to " + output);
        outputs.push_back(output);
    }
    const InputIndex inputs(options.inputs);
    std::unordered_map<std::string, std::string> folders;  // folder -> why it refuses, or ""
    for (const std::string& output : outputs) {
        // Page 1 stands for all pages of a pattern when the folder is checked.
        const std::string first = pages ? page_file_name(output, 1) : output;
        auto [folder, fresh] = folders.emplace(folder_of(first), "");
        // A folder is examined once however many outputs go there; the empty reason stored for it
        // means that it can take them.
        if (fresh) folder->second = why_folder_refuses(first);
        if (!folder->second.empty()) refuse("cannot write " + first + ": " + folder->second);
        const std::string* input = pages ? inputs.input_a_page_gives(output) : inputs.input_at(output);
        if (input != nullptr) refuse("-o " + options.output + " would write over the input " + *input);
    }
    return outputs;
}

// Null on failure with the reason in errno, which the callers put into their message at once. The
// e in the mode keeps the descriptor from passing to a program started by exec.
std::FILE* open_input(const std::string& input) {
    if (input == "-") return stdin;
    return std::fopen(input.c_str(), "rbe");
}

std::string describe_failure(const std::string& input, const std::string& why) { return input + ": " + why; }

// Passes pages on, saying each one taken.
class PagesCounted : public PageConsumer {
public:
    // Holds references, so both the consumer and page_done must outlive this object.
    PagesCounted(PageConsumer& consumer, const std::function<void()>& page_done) : consumer_(consumer), page_done_(page_done) {}
    bool wants(int page_number) const override { return consumer_.wants(page_number); }
    std::string take_page(const PageFacts& facts, PageRaster& raster) override {
        std::string failure = consumer_.take_page(facts, raster);
        // Called after the consumer is done with the page, and for a page it failed on as well.
        page_done_();
        return failure;
    }

private:
    PageConsumer& consumer_;
    const std::function<void()>& page_done_;
};

// --info for one input; its status.
int report_info(const std::string& input, bool json, TextRun& text_run, const FileStreams& streams,
                const std::function<void()>& page_done) {
    std::FILE* file = open_input(input);
    if (file == nullptr) {
        say_error(streams, describe_failure(input, std::strerror(errno)));
        return 1;
    }
    InfoReport info(input, json, streams.out);
    PagesCounted counted(info, page_done);
    const Reporter report = [&](const std::string& m) { say_error(streams, input + ": " + m); };
    // With text to read, page_done is handed over together with the plain info consumer; without,
    // counted calls it after each page taken.
    DocumentResult result = text_run.reads() ? read_fax_pages_with_text(text_run, file, input, info, report, page_done)
                                             : read_fax_pages(file, input, counted, report);
    // Standard input stays open, since --info lets it be named more than once.
    if (file != stdin) std::fclose(file);
    std::fflush(streams.out);
    if (!result.failure.empty()) {
        say_error(streams, result.failure);
        return 1;
    }
    return result.damaged_lines > 0 ? 2 : 0;
}

// One input converted onto output; its status: 0 clean, 2 lines repaired, 1 failed.
int convert_file(const Options& options, OutputFormat format, const std::string& input, const std::string& output,
                 const PageSelection& pages, TextRun& text_run, const FileStreams& streams,
                 const std::function<void()>& page_done) {
    // Pages go from read_fax_pages() through counted to text.pages(), made around the writer. The
    // document is finished only when reading and the text both succeeded and a page was written;
    // the text is kept after that.
    auto report = [&](const std::string& m) { say_error(streams, input + ": " + m); };
    std::FILE* file = open_input(input);
    if (file == nullptr) {
        say_error(streams, describe_failure(input, std::strerror(errno)));
        return 1;
    }
    // The identity comes from the open file and not from its name, so it is that of the file
    // really being read. PdfWriter::finish() compares the output with it before committing.
    WriterSettings settings{format,        output, options.stretch,          pages, identity_of_fd(::fileno(file)),
                            report,        document_title(input), "pixconv " PIXOUT_VERSION};
    std::unique_ptr<DocumentWriter> writer = make_document_writer(settings);
    FileText text(text_run, *writer, format, report);
    PagesCounted counted(text.pages(), page_done);
    // Read while the file is still open, because text.keep() needs it after fclose().
    struct stat opened {};
    ::fstat(::fileno(file), &opened);
    DocumentResult result = read_fax_pages(file, input, counted, report);
    if (file != stdin) std::fclose(file);
    if (result.failure.empty()) result.failure = text.finish_pages();
    int status = 0;
    std::string failure = result.failure;  // names the input
    // With --pages 1,5 on a file of 3 pages, page 5 is reported missing, page 1 is still written
    // and the status is 1.
    if (failure.empty() && !pages.all()) {
        std::string missing = pages.missing_from(result.pages);
        if (!missing.empty()) {
            report("no page " + missing + " (it has " + std::to_string(result.pages) + ")");
            status = 1;  // the pages it has are still written
        }
    }
    // Catches an empty file and a list that names none of its pages before finish() is called, so
    // that no document without pages is completed.
    if (failure.empty() && writer->pages_written() == 0) {
        failure = describe_failure(input, result.pages == 0 ? "it holds no page" : "none of the pages asked for");
    }
    if (failure.empty()) {
        const std::string unfinished = writer->finish();
        if (!unfinished.empty()) failure = describe_failure(input, unfinished);
    }
    if (!failure.empty()) {
        // The reason is not empty here, so back() is valid; the two endings avoid a semicolon
        // after a full stop.
        say_error(streams, failure + (failure.back() == '.' ? " Nothing written for it." : "; nothing written for it"));
        return 1;
    }
    // The document is already finished at this point, so text that cannot be kept changes the
    // status to 1 but leaves the output in place.
    if (std::string kept = text.keep(input, opened, text_file_for(output, format, base_name(input))); !kept.empty()) {
        report(kept);
        status = 1;
    }
    std::fprintf(streams.out, "%s: %d %s -> %s\n", input.c_str(), writer->pages_written(),
                 writer->pages_written() == 1 ? "page" : "pages", writer->written().c_str());
    std::fflush(streams.out);
    // A file can both lack a page, which is 1, and hold repaired lines, which is 2; worse_status()
    // settles which one is returned.
    return worse_status(status, result.damaged_lines > 0 ? 2 : 0);
}

// The inputs as the progress line names and weighs them.
std::vector<DrawerFile> drawer_of(const std::vector<std::string>& inputs, long long& bytes) {
    std::vector<DrawerFile> files;
    files.reserve(inputs.size());
    bytes = 0;
    for (const std::string& input : inputs) {
        struct stat st {};
        // Standard input, a pipe or a file that cannot be looked up weighs 0, so bytes sums the
        // regular files alone: inputs of 3000 and 5000 bytes and "-" give 8000. A missing input
        // keeps its place in the list and fails when it is opened.
        const long long size = input != "-" && ::stat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
        files.push_back({input, size});
        bytes += size;
    }
    return files;
}

// The pages of one file read at once: the processors -j gives (or all this may use),
// shared among the files converted at once, so that files and pages together keep to them.
int reading_threads(const Options& options, int jobs) {
    // With -j 8 and 3 files, 3 are converted at once and 8 / 3 gives 2 threads to each; a single
    // file gets all 8. With -j 2 and 5 files it is 1 each. The inner max() guards the division,
    // the outer one keeps a thread where there are more files than processors.
    const int processors = options.jobs > 0 ? options.jobs : usable_processors();
    const int files_at_once = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs), options.inputs.size()));
    return std::max(1, processors / std::max(1, files_at_once));
}

// Each page file waits in an unnamed file of its own until its document is complete: as
// many descriptors as the system lets this process have.
void raise_file_limit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // A process may raise its soft limit up to the hard one without special rights. If that
        // fails, the run goes on under the old limit.
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Writing to a pipe whose reader has gone then fails with an error, where the signal would end
    // the whole run.
    std::signal(SIGPIPE, SIG_IGN);
    Options options = parse(argc, argv);
    // Follows parse(), which tells whether text is to be read, and comes before inputs are opened
    // or threads started, which a restart would lose.
    if (options.text.reads()) restart_with_one_openmp_thread(argv);
    raise_file_limit();
    PageSelection pages;
    if (options.pages_given && !pages.parse(options.pages)) {
        usage_error("--pages " + options.pages + ": a list of pages and ranges from 1, such as 1,3-5 or 2-");
    }
    OutputFormat format = OutputFormat::Pdf;
    std::vector<std::string> outputs;
    // With --info outputs stays empty; the task below returns before it would index it.
    if (!options.info) outputs = plan_outputs(options, format);
    int jobs = options.jobs > 0 ? options.jobs : usable_processors();
    // Standard input named twice (--info allows it) is read by one file after the other.
    if (std::count(options.inputs.begin(), options.inputs.end(), "-") > 1) jobs = 1;
    // 0 means that no number was given. jobs must be final by now, since the share per file
    // depends on it.
    if (options.text.threads == 0) options.text.threads = reading_threads(options, jobs);
    TextRun text_run;
    // Started before any input is opened, so that missing language data ends the run with nothing
    // written.
    if (std::string why = options.info ? text_run.start(options.text, OutputFormat::Pdf, true) : text_run.start(options.text, format);
        !why.empty()) {
        refuse(why);
    }
    long long bytes = 0;
    const std::vector<DrawerFile> files = drawer_of(options.inputs, bytes);
    ProgressLine progress(stderr, !options.quiet, static_cast<long long>(files.size()), bytes);
    // i counts through files, inputs and outputs alike, so the three must keep the same order. The
    // task refers to main's own variables, and text_run is shared by all the files.
    FileTask task = [&](std::size_t i, const FileStreams& streams, const std::function<void()>& page_done) {
        if (options.info) return report_info(options.inputs[i], options.json, text_run, streams, page_done);
        return convert_file(options, format, options.inputs[i], outputs[i], pages, text_run, streams, page_done);
    };
    const int status = convert_drawer(files, jobs, task, progress);
    // Comes after convert_drawer(), when the files' tasks no longer use text_run.
    text_run.finish();
    return status;
}
