/*
 * Turns the bytes of a print run into page images on disk. Bytes stored in buffer_ reach the
 * EscpPrinter through hand_on_pending, and the printer calls write_out with a page, which becomes
 * a file of its own or, for PDF, joins book_ until drain_and_close saves it. open_printer has to
 * succeed first, as it creates printer_. A refusal or a failed write ends taking, the state that
 * the later steps test.
 */
#include "vprinter/virtual_printer_port.h"

#include <cstdio>
#include <utility>

#include <filesystem>

#include "common/console.h"
#include "printer/print_run.h"
#include "common/version.h"

VirtualPrinterPort::VirtualPrinterPort(std::string name, std::string pattern, ImageFormat format, const JobFacts& job)
    : name_(std::move(name)), pattern_(std::move(pattern)), format_(format), data_file_(job.data_file),
      data_file_name_(job.data_file_name), line_width_(job.line_width),
      book_(document_title(job.data_file_name.empty() ? "-" : job.data_file_name), "pixout " PIXOUT_VERSION) {}

namespace {

// A path as the file system resolves it, for telling whether two names are one file.
std::string resolved(const std::string& path) {
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and keeps the rest, so an output
    // file not yet created can still be compared.
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    return error ? path : p.lexically_normal().string();
}

}  // namespace

std::string VirtualPrinterPort::why_pattern_meets_data_file() const {
    // A PDF has one name, compared both by file identity and by resolved path. An image pattern
    // stands for many names, so the question there is whether it could give the data file's name.
    // Without a data file name the path comparisons are skipped.
    bool meets = format_ == ImageFormat::Pdf
                     ? same_file(identity_of_path(pattern_.c_str()), data_file_) ||
                           (!data_file_name_.empty() && resolved(pattern_) == resolved(data_file_name_))
                     : !data_file_name_.empty() && pattern_can_give(resolved(pattern_), resolved(data_file_name_));
    if (!meets) return "";
    return format_ == ImageFormat::Pdf ? "this is the fax data file itself; refusing to write over it"
                                       : "a page file of this pattern would be the fax data file; refusing to write over it";
}

void VirtualPrinterPort::open_printer() {
    Console& console = run().console;
    auto report = [&console](const std::string& message) { say_aside(console, "virtual printer: %s\n", message.c_str()); };
    std::string refused = check_page_pattern(pattern_, format_, true);
    // For images the name of page 1 stands in for the pattern. Each check runs only if the ones
    // before it passed, so refused holds the first reason.
    if (refused.empty()) refused = why_folder_refuses(format_ == ImageFormat::Pdf ? pattern_ : page_file_name(pattern_, 1));
    if (refused.empty()) refused = why_pattern_meets_data_file();
    if (!refused.empty()) {
        stop_taking();
        fatal_unflushed(run(), "printer %s: %s\n", name_.c_str(), refused.c_str());
        return;
    }
    printer_ = std::make_unique<EscpPrinter>([this](int n, PageImage& page) { write_out(n, page); }, report);
    // The buffer is set only once printer_ exists, because hand_on_pending feeds the printer
    // without a null test.
    use_buffer(buffer_, sizeof buffer_);
    // Each page is a sheet as wide as the job's widest line, whatever it holds.
    printer_->set_least_width(line_width_);
}

void VirtualPrinterPort::fail_to_write(const std::string& path, const std::string& failure) {
    if (!taking()) return;  // the first failure is the one said
    // Ending taking stops the loop in hand_on_pending and keeps drain_and_close from saving the
    // book.
    stop_taking();
    fatal_unflushed(run(), "printer %s: cannot write %s: %s\n", name_.c_str(), path.c_str(), failure.c_str());
}

void VirtualPrinterPort::write_out(int number, PageImage& page) {
    bool pdf = format_ == ImageFormat::Pdf;
    std::string path = pdf ? pattern_ : page_file_name(pattern_, number);
    std::string failure = pdf ? book_.add_page(page) : write_page(page, path, format_, data_file_);
    if (!failure.empty()) {
        fail_to_write(path, failure);
        return;
    }
    // Standard output belongs to the program; the page files are named on standard error.
    say_aside(run().console, "virtual printer: page %d: %s (%d x %d dots)\n", number, path.c_str(), page.width(), page.height());
}

bool VirtualPrinterPort::hand_on_pending() {
    const std::uint8_t* bytes = pending_bytes();
    std::size_t n = pending();
    // The pointer and count are read before this call, which empties the pending count. A failure
    // inside feed ends the loop, and the remaining bytes are gone.
    drop_sent(n);
    for (std::size_t i = 0; i < n && taking(); ++i) printer_->feed(bytes[i]);
    return true;
}

bool VirtualPrinterPort::drain_and_close() {
    if (finished_ || printer_ == nullptr || !taking()) {
        return true;
    }
    finished_ = true;
    hand_on_pending();
    // The stored bytes must be fed before finish, and the last page must be in book_ before it is
    // saved.
    printer_->finish();
    // A page that failed just now has already been reported, and a PDF lacking it is not written.
    if (!taking()) return true;
    if (format_ == ImageFormat::Pdf) {
        std::string failure = book_.save(pattern_, data_file_);
        if (!failure.empty()) {
            fail_to_write(pattern_, failure);
            return true;
        }
        say_aside(run().console, "virtual printer: %s: %d pages\n", pattern_.c_str(), book_.pages());
    }
    return true;
}
