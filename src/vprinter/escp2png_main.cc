// escp2png: renders a captured ESC/P printer stream into one image file per page.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/fatal.h"
#include "common/version.h"
#include "vprinter/escp_printer.h"
#include "vprinter/page_files.h"
#include "vprinter/pdf_book.h"

namespace {

const char* kUsage =
    "usage: escp2png [--strict] [--paper-width DOTS] [--max-pages N] PRINTER-FILE OUTPUT-PATTERN\n"
    "       escp2png --help | --version\n";
// The 65536 and 10000 in this text repeat kMaxPaperWidth and kDefaultMaxPages by hand, so a change
// to either constant has to be made here too.
const char* kHelp =
    "Renders each page of a captured 24-pin ESC/P printer stream as an image.\n"
    "\n"
    "  OUTPUT-PATTERN      the page files: %d is the page number, %0Nd or %Nd the number\n"
    "                      padded with zeros to N digits, %% a %; without %d, -N goes\n"
    "                      before the extension. PBM when it ends in .pbm, PNG otherwise;\n"
    "                      one PDF of all pages when it ends in .pdf\n"
    "  --strict            stop at the first byte not understood\n"
    "  --paper-width DOTS  the paper's width, 1 to 65536 dots (as printed, else)\n"
    "  --max-pages N       stop after N pages, with status 1 (default 10000)\n"
    "\n"
    "man escp2png tells the rest.\n";

[[noreturn]] void fail(const std::string& message) { fatal_to_stderr("escp2png: %s\n", message.c_str()); }

// The pages written unless --max-pages says otherwise: a stream of form feeds alone
// would otherwise make a file for each byte.
constexpr long kDefaultMaxPages = 10000;
constexpr long kMostMaxPages = 1000000000;

struct Options {
    bool strict = false;
    long paper_width = 0;
    long max_pages = kDefaultMaxPages;
    const char* input = nullptr;
    const char* pattern = nullptr;
};

// Takes the leading arguments that begin with two dashes as options and needs exactly two more
// after them. An option missing its value fails the i + 1 < argc test and falls through to the
// usage error, as do --help and --version anywhere but first.
Options parse(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        std::string flag = argv[i];
        if (flag == "--strict") {
            options.strict = true;
        } else if (flag == "--paper-width" && i + 1 < argc) {
            char* end = nullptr;
            options.paper_width = std::strtol(argv[++i], &end, 10);
            // An empty value parses as 0 and one too large as LONG_MAX, so the range test catches
            // both; *end catches trailing text, as in 360x.
            if (*end != '\0' || options.paper_width < 1 || options.paper_width > kMaxPaperWidth)
                fail("--paper-width takes a number of dots from 1 to 65536");
        } else if (flag == "--max-pages" && i + 1 < argc) {
            char* end = nullptr;
            // strtol sets errno on overflow but never clears it, so an older value would make a
            // good number fail.
            errno = 0;
            options.max_pages = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || end == argv[i] || errno != 0 || options.max_pages < 1 || options.max_pages > kMostMaxPages)
                fail("--max-pages takes a number of pages from 1 to 1000000000");
        } else if (flag == "--help" && i == 1) {
            std::printf("%s\n%s", kUsage, kHelp);
            std::exit(0);
        } else if (flag == "--version" && i == 1) {
            std::printf("escp2png %s\n", PIXOUT_VERSION);
            std::exit(0);
        } else {
            fatal_to_stderr("%s", kUsage);
        }
    }
    if (argc - i != 2) fatal_to_stderr("%s", kUsage);
    options.input = argv[i];
    options.pattern = argv[i + 1];
    return options;
}

// Feeds the whole file to printer, or until it stops or halt is set; ends the program
// on a read error.
void feed_file(std::FILE* in, const char* name, EscpPrinter& printer, const bool& halt = false) {
    unsigned char chunk[65536];
    std::size_t got = 0;
    // The stop tests come before fread so that no further chunk is read once they hold. halt is a
    // reference because the page sink can set it while a byte is being fed, and the inner loop
    // looks again before the next byte.
    while (!printer.stopped() && !halt && (got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        for (std::size_t k = 0; k < got && !printer.stopped() && !halt; ++k) printer.feed(chunk[k]);
    }
    if (std::ferror(in)) fail(std::string(name) + ": " + std::strerror(errno));
}

// Why the file is not a printer stream, or "": it must begin with a printer command or a
// line or page end, and no more of its bytes may be skipped than are understood. A
// real stream with a few unknown commands still prints; random bytes, a fax data file
// or an image do not, and leave no page files behind.
std::string why_not_a_printer_stream(std::FILE* in, const char* name) {
    int first = std::fgetc(in);
    std::rewind(in);
    // An empty file gives EOF and is let through; it ends in "no pages".
    if (first != EOF && first != 0x1B && first != 0x0D && first != 0x0A && first != 0x0C) {
        return "not an ESC/P printer stream: it does not begin with a printer command";
    }
    // Runs the whole file through a printer whose sink and reporter do nothing. It is not strict,
    // so it does not stop early and its counts cover every byte.
    EscpPrinter dry_run([](int, PageImage&) {}, [](const std::string&) {});
    feed_file(in, name, dry_run);
    dry_run.finish();
    std::rewind(in);
    std::uint64_t skipped = dry_run.bytes_skipped();
    // Half is still accepted: 5 skipped of 10 gives 5 > 5, which is false, while 6 of 10 gives 6 >
    // 4 and is refused.
    if (skipped > dry_run.bytes_read() - skipped) {
        return "not an ESC/P printer stream: " + std::to_string(skipped) + " of its " +
               std::to_string(dry_run.bytes_read()) + " bytes are not understood";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    std::FILE* in = std::fopen(options.input, "rb");
    if (in == nullptr) fail(std::string(options.input) + ": " + std::strerror(errno));

    // Taken from the open input and passed along with each page, so that write_page can refuse an
    // output path that is the file being read.
    FileIdentity input = identity_of_fd(::fileno(in));
    std::string pattern = options.pattern;
    ImageFormat format = format_of_name(pattern);
    std::string refused = check_page_pattern(pattern, format);
    if (refused.empty()) refused = why_folder_refuses(format == ImageFormat::Pdf ? pattern : page_file_name(pattern, 1));
    if (!refused.empty()) fail(refused);
    std::string foreign = why_not_a_printer_stream(in, options.input);
    if (!foreign.empty()) fail(std::string(options.input) + ": " + foreign);
    PdfBook book(document_title(options.input), "escp2png " PIXOUT_VERSION);
    bool at_page_limit = false;
    EscpPrinter printer(
        [&](int n, PageImage& page) {
            // A page past the limit is not written; it only raises the flag that makes feed_file
            // stop. Later pages must be turned away too, because one byte can send out two sheets,
            // as a form feed does when a strip runs over the sheet's end.
            if (n > options.max_pages) {
                at_page_limit = true;
                return;
            }
            bool pdf = format == ImageFormat::Pdf;
            std::string path = pdf ? pattern : page_file_name(pattern, n);
            std::string failure = pdf ? book.add_page(page) : write_page(page, path, format, input);
            if (!failure.empty()) fail("cannot write " + path + ": " + failure);
            std::printf("page %d: %s (%d x %d dots)%s\n", n, path.c_str(), page.width(), page.height(),
                        page.clipped() ? ", columns right of the paper dropped" : "");
            std::fflush(stdout);
        },
        [&](const std::string& message) { std::fprintf(stderr, "escp2png: %s: %s\n", options.input, message.c_str()); },
        options.strict);
    // Has to come before the first byte is fed, since columns right of the paper are dropped as
    // they arrive.
    if (options.paper_width > 0) printer.set_paper_width(options.paper_width);
    feed_file(in, options.input, printer, at_page_limit);
    std::fclose(in);
    // A strict stop leaves here, before book.save, while image files of earlier pages stay
    // written.
    if (printer.stopped()) return 1;
    // finish can send out one more page and so set at_page_limit itself, which is why the flag is
    // tested again further down.
    bool complete = at_page_limit || printer.finish();
    // pages_out counts refused pages too: with a limit of 3, a fourth page makes it 4 and the
    // minimum gives the 3 written.
    const long written = std::min<long>(printer.pages_out(), options.max_pages);
    if (written == 0) std::printf("no pages\n");
    std::fflush(stdout);
    if (format == ImageFormat::Pdf && written > 0) {
        std::string failure = book.save(pattern, input);
        if (!failure.empty()) fail("cannot write " + pattern + ": " + failure);
    }
    if (at_page_limit) {
        std::fprintf(stderr, "escp2png: %s: stopped after %ld pages, the most --max-pages allows; the rest is not written\n",
                     options.input, options.max_pages);
        return 1;
    }
    return complete ? 0 : 1;  // in strict mode any report has already stopped the printer
}
