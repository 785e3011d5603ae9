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
#include "convert/pdf_writer.h"
#include "filters/filter_console.h"
#include "filters/filter_job.h"

namespace {

// Whether this filter's pages are the ones the page log counts: only when the PDF goes
// to the printer as it is. Otherwise the filter after this one (pdftopdf, which every
// PDF passes on its way to any other format) logs the pages it prints, after page
// ranges and copies, and a count here would double them.
bool logs_pages() {
    const char* final_type = std::getenv("FINAL_CONTENT_TYPE");
    return final_type == nullptr || std::strcmp(final_type, "application/pdf") == 0;
}

// Hands each page to the PDF and, once it is in, logs it for the page log if it counts.
class LoggedPages : public PageConsumer {
public:
    explicit LoggedPages(PdfWriter& pdf) : pdf_(pdf) {}
    bool wants(int page_number) const override { return pdf_.wants(page_number); }
    std::string take_page(const PageFacts& facts, PageRaster& raster) override {
        std::string failure = pdf_.take_page(facts, raster);
        if (failure.empty() && logged_) {
            std::fprintf(stderr, "PAGE: %d 1\n", facts.number);
            std::fflush(stderr);
        }
        return failure;
    }

private:
    PdfWriter& pdf_;
    bool logged_ = logs_pages();
};

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a next filter that went away is a failed write, said as such
    FilterJob filter_job;
    if (!read_filter_job(argc, argv, filter_job)) return 1;
    const std::string name = filter_job.file != nullptr ? filter_job.file : "(standard input)";
    std::FILE* file = filter_job.file != nullptr ? std::fopen(filter_job.file, "rbe") : stdin;
    if (file == nullptr) filter_error("cannot open %s: %s", name.c_str(), std::strerror(errno));
    const FileIdentity input = identity_of_fd(::fileno(file));
    if (same_file(identity_of_fd(STDOUT_FILENO), input)) {
        filter_error("standard output is the fax data file itself; refusing to write over it");
    }
    auto warn = [](const std::string& message) {
        std::fprintf(stderr, "WARNING: %s\n", message.c_str());
        std::fflush(stderr);
    };
    WriterSettings settings{OutputFormat::Pdf, "", false, PageSelection{}, input, warn};
    PdfWriter pdf(settings);
    pdf.write_to(STDOUT_FILENO);
    LoggedPages pages(pdf);
    std::fprintf(stderr, "INFO: converting %s to PDF\n", filter_job.title.c_str());
    DocumentResult result = read_fax_pages(file, name, pages, warn);
    std::string failure = result.failure;  // names the document
    if (failure.empty() && result.pages == 0) failure = name + ": it holds no page";
    if (failure.empty() && !(failure = pdf.finish()).empty()) failure = name + ": " + failure;
    if (!failure.empty()) filter_error("%s", failure.c_str());
    std::fprintf(stderr, "INFO: %d %s converted%s\n", result.pages, result.pages == 1 ? "page" : "pages",
                 result.damaged_lines > 0 ? ", damaged lines repaired" : "");
    return 0;
}
