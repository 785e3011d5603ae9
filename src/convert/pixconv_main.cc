// pixconv: converts fax data files to PDF, TIFF Class F, PNG or PBM at their own
// resolution, rescuing damaged data, or tells what their pages hold.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatal.h"
#include "common/file_identity.h"
#include "common/version.h"
#include "pagefiles/pdf_document.h"
#include "convert/document_writer.h"
#include "convert/writer_choice.h"
#include "convert/info_report.h"
#include "convert/text_run.h"
#include "pagefiles/output_file.h"
#include "pagefiles/page_pattern.h"

namespace {

constexpr const char* kUsage =
    "usage: pixconv [-o OUTPUT] [--pages LIST] [--stretch] [--ocr[=LANGS]] [--text] [--index DB] FAXFILE...\n"
    "       pixconv --info [--json] FAXFILE...\n";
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
    "  --ocr-threads N  read at most N pages at once (default: one per core)\n"
    "  --info         convert nothing: one line per page (width, lines, resolution,\n"
    "                 damaged lines); --json: one JSON object per page and line,\n"
    "                 with --ocr each with its text\n"
    "  -              as FAXFILE: read standard input (then -o names the output)\n"
    "\n"
    "Exit status: 0 all clean; 2 all written, some lines repaired; 1 an input could\n"
    "not be converted (the others still are) or lacks a page --pages names, or the run\n"
    "could not start (such as --ocr's language data missing: nothing is written).\n"
    "man pixconv tells the rest.\n";

struct Options {
    std::string output = "%s.pdf";
    bool output_given = false;
    std::string pages;
    bool pages_given = false;
    bool stretch = false;
    bool info = false;
    bool json = false;
    TextSettings text;
    std::vector<std::string> inputs;
};

void say_error(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "pixconv: %s\n", message.c_str());
}

[[noreturn]] void refuse(const std::string& message) { fatal("pixconv: %s\n", message.c_str()); }

[[noreturn]] void usage_error(const std::string& message) { fatal("pixconv: %s\n%s", message.c_str(), kUsage); }

Options parse(int argc, char** argv) {
    Options options;
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) {
            if (i + 1 >= argc) usage_error(std::string(name) + " needs a value");
            return std::string(argv[++i]);
        };
        if (only_files || arg == "-" || arg.empty() || arg[0] != '-') {
            options.inputs.push_back(arg);
        } else if (arg == "--") {
            only_files = true;
        } else if (arg == "-o" || arg == "--output") {
            options.output = value("-o");
            options.output_given = true;
        } else if (arg.rfind("-o", 0) == 0 && arg.size() > 2 && arg[1] == 'o') {
            options.output = arg.substr(2);
            options.output_given = true;
        } else if (arg == "--pages") {
            options.pages = value("--pages");
            options.pages_given = true;
        } else if (arg == "--stretch") {
            options.stretch = true;
        } else if (arg == "--info") {
            options.info = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--help") {
            std::printf("%s\n%s", kUsage, kHelp);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("pixconv %s\n", PIXOUT_VERSION);
            std::exit(0);
        } else if (std::string error; take_text_option(argc, argv, i, options.text, error)) {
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
    if (options.info && options.text.ocr && !options.json) usage_error("--info --ocr carries the text in --json's objects");
    for (const std::string& input : options.inputs) {
        if (input == "-" && !options.text.index.empty()) usage_error("--index keeps files by name: standard input has none");
    }
    return options;
}

bool ends_with(const std::string& name, const char* ending) {
    std::size_t n = std::strlen(ending);
    if (name.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != ending[i]) return false;
    }
    return true;
}

bool format_of(const std::string& output, OutputFormat& format) {
    if (ends_with(output, ".pdf")) format = OutputFormat::Pdf;
    else if (ends_with(output, ".tif") || ends_with(output, ".tiff")) format = OutputFormat::Tiff;
    else if (ends_with(output, ".png")) format = OutputFormat::Png;
    else if (ends_with(output, ".pbm")) format = OutputFormat::Pbm;
    else return false;
    return true;
}

bool one_file_per_page(OutputFormat format) { return format == OutputFormat::Png || format == OutputFormat::Pbm; }

// The input's name without folder and extension; stdin for standard input.
std::string base_name(const std::string& input) {
    if (input == "-") return "stdin";
    std::string name = input.substr(input.find_last_of('/') + 1);
    std::size_t dot = name.find_last_of('.');
    return dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
}

// OUTPUT for one input: each %s becomes the input's base name. A page file pattern keeps
// its own % signs for numbering (and a % in the name is doubled, so that it stays a
// %); a single file's %% becomes %.
std::string output_for(const std::string& pattern, const std::string& base, bool page_pattern) {
    std::string name = base;
    if (page_pattern) {
        std::string doubled;
        for (char c : base) doubled += c == '%' ? "%%" : std::string(1, c);
        name = doubled;
    }
    std::string out;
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

bool names_a_page_number(const std::string& pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        std::size_t j = i + 1;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
        if (j < pattern.size() && pattern[j] == 'd') return true;
        if (j < pattern.size() && pattern[j] == '%') i = j;
    }
    return false;
}

// A path as the file system resolves it, for telling whether two names are one file.
std::string resolved(const std::string& path) {
    std::error_code error;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    return error ? path : p.lexically_normal().string();
}

// Everything that can be decided before anything is written: the format, a name for
// every input, no two inputs onto one name, no output that is an input, folders that
// can take the files. Ends the run with status 1 otherwise.
std::vector<std::string> plan_outputs(const Options& options, OutputFormat& format) {
    if (!format_of(options.output, format)) {
        refuse("-o " + options.output + ": the extension chooses the format: .pdf, .tif, .tiff, .png or .pbm");
    }
    const bool pages = one_file_per_page(format);
    if (!pages && names_a_page_number(output_for(options.output, "", true))) {
        refuse("-o " + options.output + ": %d numbers page files (.png, .pbm); a PDF or TIFF holds every page");
    }
    std::vector<std::string> outputs;
    std::map<std::string, std::string> taken;  // resolved output (or page pattern) -> input
    for (const std::string& input : options.inputs) {
        if (input == "-" && !options.output_given) refuse("reading standard input needs -o to name the output");
        std::string output = output_for(options.output, base_name(input), pages);
        std::string key = resolved(output);
        auto [at, fresh] = taken.emplace(key, input);
        if (!fresh) refuse(input + " and " + at->second + " would both be written to " + output);
        outputs.push_back(output);
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string first = pages ? page_file_name(outputs[i], 1) : outputs[i];
        std::string why = why_folder_refuses(first);
        if (!why.empty()) refuse("cannot write " + first + ": " + why);
        for (const std::string& input : options.inputs) {
            if (input == "-") continue;
            bool same = pages ? pattern_can_give(resolved(outputs[i]), resolved(input))
                              : resolved(outputs[i]) == resolved(input) ||
                                    same_file(identity_of_path(outputs[i].c_str()), identity_of_path(input.c_str()));
            if (same) refuse("-o " + options.output + " would write over the input " + input);
        }
    }
    return outputs;
}

// How a run went, the worst of its inputs: 0 clean, 2 lines repaired, 1 an input failed.
struct Outcome {
    bool failed = false;
    bool repaired = false;
    int status() const { return failed ? 1 : repaired ? 2 : 0; }
};

std::FILE* open_input(const std::string& input) {
    if (input == "-") return stdin;
    return std::fopen(input.c_str(), "rbe");
}

std::string describe_failure(const std::string& input, const std::string& why) { return input + ": " + why; }

void report_info(const Options& options, TextRun& text_run, Outcome& outcome) {
    for (const std::string& input : options.inputs) {
        std::FILE* file = open_input(input);
        if (file == nullptr) {
            say_error(describe_failure(input, std::strerror(errno)));
            outcome.failed = true;
            continue;
        }
        InfoReport info(input, options.json, stdout);
        const Reporter report = [&](const std::string& m) { say_error(input + ": " + m); };
        DocumentResult result = text_run.reads() ? read_fax_pages_with_text(text_run, file, input, info, report)
                                                 : read_fax_pages(file, input, info, report);
        if (file != stdin) std::fclose(file);
        if (!result.failure.empty()) {
            say_error(result.failure);
            outcome.failed = true;
        } else if (result.damaged_lines > 0) {
            outcome.repaired = true;
        }
    }
}

void convert(const Options& options, OutputFormat format, const std::vector<std::string>& outputs,
             const PageSelection& pages, TextRun& text_run, Outcome& outcome) {
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        const std::string& input = options.inputs[i];
        auto report = [&](const std::string& m) { say_error(input + ": " + m); };
        std::FILE* file = open_input(input);
        if (file == nullptr) {
            say_error(describe_failure(input, std::strerror(errno)));
            outcome.failed = true;
            continue;
        }
        WriterSettings settings{format,        outputs[i], options.stretch,          pages, identity_of_fd(::fileno(file)),
                                report,        document_title(input), "pixconv " PIXOUT_VERSION};
        std::unique_ptr<DocumentWriter> writer = make_document_writer(settings);
        FileText text(text_run, *writer, format, report);
        struct stat opened {};
        ::fstat(::fileno(file), &opened);
        DocumentResult result = read_fax_pages(file, input, text.pages(), report);
        if (file != stdin) std::fclose(file);
        if (result.failure.empty()) result.failure = text.finish_pages();
        std::string failure = result.failure;  // names the input
        if (failure.empty() && !pages.all()) {
            std::string missing = pages.missing_from(result.pages);
            if (!missing.empty()) {
                report("no page " + missing + " (it has " + std::to_string(result.pages) + ")");
                outcome.failed = true;  // the pages it has are still written
            }
        }
        if (failure.empty() && writer->pages_written() == 0) {
            failure = describe_failure(input, result.pages == 0 ? "it holds no page" : "none of the pages asked for");
        }
        if (failure.empty()) {
            const std::string unfinished = writer->finish();
            if (!unfinished.empty()) failure = describe_failure(input, unfinished);
        }
        if (!failure.empty()) {
            say_error(failure + (failure.back() == '.' ? " Nothing written for it." : "; nothing written for it"));
            outcome.failed = true;
            continue;
        }
        if (result.damaged_lines > 0) outcome.repaired = true;
        if (std::string kept = text.keep(input, opened, text_file_for(outputs[i], format, base_name(input))); !kept.empty()) {
            report(kept);
            outcome.failed = true;
        }
        std::printf("%s: %d %s -> %s\n", input.c_str(), writer->pages_written(),
                    writer->pages_written() == 1 ? "page" : "pages", writer->written().c_str());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    set_console(stderr);  // standard output lists what was written; the messages go beside it
    Options options = parse(argc, argv);
    if (options.text.reads()) restart_with_one_openmp_thread(argv);
    Outcome outcome;
    if (options.info) {
        TextRun text_run;
        if (std::string why = text_run.start(options.text, OutputFormat::Pdf, true); !why.empty()) refuse(why);
        report_info(options, text_run, outcome);
        return outcome.status();
    }
    PageSelection pages;
    if (options.pages_given && !pages.parse(options.pages)) {
        usage_error("--pages " + options.pages + ": a list of pages and ranges from 1, such as 1,3-5 or 2-");
    }
    OutputFormat format = OutputFormat::Pdf;
    std::vector<std::string> outputs = plan_outputs(options, format);
    TextRun text_run;
    if (std::string why = text_run.start(options.text, format); !why.empty()) refuse(why);
    convert(options, format, outputs, pages, text_run, outcome);
    return outcome.status();
}
