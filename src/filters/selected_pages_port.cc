#include "filters/selected_pages_port.h"

#include "printer/prn.h"

SelectedPagesPort::SelectedPagesPort(std::unique_ptr<PrinterPort> printer, std::function<bool(int page)> chosen,
                                     std::size_t initialisation_bytes)
    : printer_(std::move(printer)), chosen_(std::move(chosen)), initialisation_bytes_(initialisation_bytes) {
    use_buffer(buffer_.data(), buffer_.size());
}

void SelectedPagesPort::pass_pending() {
    const bool page_chosen = chosen_(page_);
    const std::uint8_t* bytes = pending_bytes();
    for (std::size_t i = 0; i < pending(); ++i) {
        if (!page_chosen && offset_ + static_cast<long long>(i) >= static_cast<long long>(initialisation_bytes_)) break;
        while (!printer_->ensure_room()) prn_report_not_ready(run());
        printer_->store(bytes[i]);
    }
    offset_ += static_cast<long long>(pending());
    drop_sent(pending());
}

bool SelectedPagesPort::hand_on_pending() {
    pass_pending();
    return true;
}

void SelectedPagesPort::page_fed() {
    pass_pending();
    ++page_;
}

bool SelectedPagesPort::drain_and_close() {
    pass_pending();
    return printer_->drain_and_close();
}

void SelectedPagesPort::close_after_failure() {
    pass_pending();
    printer_->close_after_failure();
}
