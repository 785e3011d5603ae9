#include "vprinter/virtual_printer_port.h"

#include <cstdio>
#include <utility>

#include "common/fatal.h"

VirtualPrinterPort::VirtualPrinterPort(std::string name, std::string pattern, ImageFormat format,
                                       const FileIdentity& data_file, int line_width)
    : name_(std::move(name)), pattern_(std::move(pattern)), format_(format), data_file_(data_file),
      line_width_(line_width) {}

void VirtualPrinterPort::open_printer() {
    auto report = [](const std::string& message) { std::fprintf(stderr, "virtual printer: %s\n", message.c_str()); };
    std::string refused = check_page_pattern(pattern_, format_);
    if (!refused.empty()) {
        fatal_unflushed("printer %s: %s\n", name_.c_str(), refused.c_str());
    }
    printer_ = std::make_unique<EscpPrinter>([this](int n, PageImage& page) { write_out(n, page); }, report);
    use_buffer(buffer_, sizeof buffer_);
    // Each page is a sheet as wide as the job's widest line, whatever it holds.
    printer_->set_least_width(line_width_);
}

void VirtualPrinterPort::fail_to_write(const std::string& path, const std::string& failure) {
    fatal_unflushed("printer %s: cannot write %s: %s\n", name_.c_str(), path.c_str(), failure.c_str());
}

void VirtualPrinterPort::write_out(int number, PageImage& page) {
    bool pdf = format_ == ImageFormat::Pdf;
    std::string path = pdf ? pattern_ : page_file_name(pattern_, number);
    std::string failure = pdf ? book_.add_page(page) : write_page(page, path, format_, data_file_);
    if (!failure.empty()) {
        fail_to_write(path, failure);
    }
    // Standard output belongs to the program; the page files are named on standard error.
    std::fprintf(stderr, "virtual printer: page %d: %s (%d x %d dots)\n", number, path.c_str(), page.width(),
                 page.height());
}

bool VirtualPrinterPort::hand_on_pending() {
    const std::uint8_t* bytes = pending_bytes();
    std::size_t n = pending();
    drop_sent(n);
    for (std::size_t i = 0; i < n; ++i) printer_->feed(bytes[i]);
    return true;
}

bool VirtualPrinterPort::drain_and_close() {
    if (finished_ || printer_ == nullptr) {
        return true;
    }
    finished_ = true;
    hand_on_pending();
    printer_->finish();
    if (format_ == ImageFormat::Pdf) {
        std::string failure = book_.save(pattern_, data_file_);
        if (!failure.empty()) {
            fail_to_write(pattern_, failure);
        }
        std::fprintf(stderr, "virtual printer: %s: %d pages\n", pattern_.c_str(), book_.pages());
    }
    return true;
}
