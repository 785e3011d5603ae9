// velmoratopdf: the print system's filter from fax data files to PDF, so that any queue
// prints them through its own chain. The PDF is the one pixconv writes: each page at the
// fax's own size and resolution, damaged lines repaired (and each run of them said as a
// WARNING:). Page ranges and copies are left to the filters after it, as for any PDF.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/file_identity.h"
#include "common/version.h"
#include "convert/pdf_writer.h"
#include "filters/filter_console.h"
#include "filters/filter_job.h"

namespace {

// Who makes the copies and logs the pages. On the way to any printer but one, pdftopdf
// follows this filter, and it prints the copies and page ranges and logs each sheet it
// prints (in whichever format the queue wants next): a count here would double them.
// The PDF goes to the printer as it is only where the queue's PPD has a filter of its
// own for PDF; this filter is then the last, and makes the copies itself unless the
// printer makes them (*cupsManualCopies: False, CUPS's default), logging each page with
// its copies. Run by hand (no FINAL_CONTENT_TYPE), it is the last as well.
struct Route {
    bool last = true;           // nothing after it logs pages
    bool printer_copies = false;
};

Route route_of_pdf() {
    const char* final_type = std::getenv("FINAL_CONTENT_TYPE");
    const char* ppd = std::getenv("PPD");
    if (final_type == nullptr) return Route{};
    if (ppd == nullptr) return Route{std::strcmp(final_type, "application/pdf") == 0, false};
    if (!ppd_filter_takes(ppd, "application/pdf")) return Route{false, false};
    return Route{true, ppd_value(ppd, "cupsManualCopies") != "True"};
}

// Hands each page to the PDF and, once it is in, logs it for the page log if it counts.
class LoggedPages : public PageConsumer {
public:
    LoggedPages(PdfWriter& pdf, int copies_per_page) : pdf_(pdf), copies_per_page_(copies_per_page) {}
    bool wants(int page_number) const override { return pdf_.wants(page_number); }
    std::string take_page(const PageFacts& facts, PageRaster& raster) override {
        std::string failure = pdf_.take_page(facts, raster);
        if (failure.empty() && copies_per_page_ > 0) {
            std::fprintf(stderr, "PAGE: %d %d\n", facts.number, copies_per_page_);
            std::fflush(stderr);
        }
        return failure;
    }

private:
    PdfWriter& pdf_;
    int copies_per_page_;  // 0: not logged here
};

// The document from its start for each copy: the named file, or standard input kept in
// a temporary file when there is more than one.
std::FILE* seekable_document(std::FILE* file, bool again) {
    if (!again || file != stdin) return file;
    std::FILE* kept = std::tmpfile();
    if (kept == nullptr) return nullptr;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
        if (std::fwrite(buffer, 1, n, kept) != n) return nullptr;
    }
    return std::ferror(stdin) == 0 && std::fflush(kept) == 0 && std::fseek(kept, 0, SEEK_SET) == 0 ? kept : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a next filter that went away is a failed write, said as such
    FilterJob filter_job;
    if (!read_filter_job(argc, argv, filter_job)) return 1;
    // Messages name the document by its title: the file is the spooler's, named after the job's number.
    const std::string& name = filter_job.title;
    std::FILE* file = filter_job.file != nullptr ? std::fopen(filter_job.file, "rbe") : stdin;
    if (file == nullptr) filter_error("cannot open %s: %s", name.c_str(), std::strerror(errno));
    const FileIdentity input = identity_of_fd(::fileno(file));
    if (same_file(identity_of_fd(STDOUT_FILENO), input)) {
        filter_error("standard output is the fax data file itself; refusing to write over it");
    }
    auto warn = [&name](const std::string& message) {
        std::fprintf(stderr, "WARNING: %s: %s\n", name.c_str(), message.c_str());
        std::fflush(stderr);
    };
    WriterSettings settings{OutputFormat::Pdf, "", false, PageSelection{}, input, warn, filter_job.title,
                            "velmoratopdf " PIXOUT_VERSION};
    PdfWriter pdf(settings);
    pdf.write_to(STDOUT_FILENO);
    const Route route = route_of_pdf();
    const int copies_here = route.last && !route.printer_copies ? filter_job.copies : 1;
    file = seekable_document(file, copies_here > 1);
    if (file == nullptr) filter_error("cannot keep %s for its copies: %s", name.c_str(), std::strerror(errno));
    LoggedPages pages(pdf, !route.last ? 0 : route.printer_copies ? filter_job.copies : 1);
    std::fprintf(stderr, "INFO: converting %s to PDF\n", name.c_str());
    DocumentResult result = read_fax_pages(file, name, pages, warn);
    for (int copy = 1; copy < copies_here && result.failure.empty() && result.pages > 0; ++copy) {
        if (std::fseek(file, 0, SEEK_SET) != 0) filter_error("cannot read %s again: %s", name.c_str(), std::strerror(errno));
        result = read_fax_pages(file, name, pages, [](const std::string&) {});
    }
    std::string failure = result.failure;  // names the document
    if (failure.empty() && result.pages == 0) failure = name + ": it holds no page";
    if (failure.empty() && !(failure = pdf.finish()).empty()) failure = name + ": " + failure;
    if (!failure.empty()) filter_error("%s", failure.c_str());
    std::fprintf(stderr, "INFO: %d %s converted%s\n", result.pages, result.pages == 1 ? "page" : "pages",
                 result.damaged_lines > 0 ? ", damaged lines repaired" : "");
    return 0;
}
