/*
 * Stored bytes collect in a fixed buffer, and pass_pending sends on or drops each batch by a
 * single page number. So page_fed has to run after a page's form feed is stored and before the
 * next page's first byte. Both ways of closing pass on what is still pending first.
 */
#include "filters/selected_pages_port.h"

#include "printer/printer_commands.h"
#include "printer/prn.h"

SelectedPagesPort::SelectedPagesPort(std::unique_ptr<PrinterPort> printer, std::function<bool(int page)> chosen,
                                     std::size_t initialisation_bytes, std::function<void()> sheet_fed_at_end)
    : printer_(std::move(printer)),
      chosen_(std::move(chosen)),
      initialisation_bytes_(initialisation_bytes),
      sheet_fed_at_end_(std::move(sheet_fed_at_end)) {
    use_buffer(buffer_.data(), buffer_.size());
}

void SelectedPagesPort::pass_pending() {
    const bool page_chosen = chosen_(page_);
    const std::uint8_t* bytes = pending_bytes();
    for (std::size_t i = 0; i < pending(); ++i) {
        // With offset_ 10, initialisation_bytes_ 12 and a page not chosen, bytes 0 and 1 pass and
        // the loop ends at byte 2.
        const bool of_page = offset_ + static_cast<long long>(i) >= static_cast<long long>(initialisation_bytes_);
        if (of_page && !page_chosen) break;
        pass_byte(bytes[i]);
        sheet_unfed_ = sheet_unfed_ || of_page;
    }
    // Dropped bytes count too, since offset_ is a place in the whole stream.
    offset_ += static_cast<long long>(pending());
    drop_sent(pending());
}

void SelectedPagesPort::pass_byte(std::uint8_t byte) {
    while (!printer_->ensure_room()) prn_report_not_ready(run());
    printer_->store(byte);
}

void SelectedPagesPort::feed_unfed_sheet() {
    if (!sheet_unfed_) return;
    pass_byte(FF);
    sheet_unfed_ = false;
    sheet_fed_at_end_();
}

bool SelectedPagesPort::hand_on_pending() {
    pass_pending();
    return true;
}

void SelectedPagesPort::page_fed() {
    pass_pending();
    // Cleared only after passing, which sets it again for a chosen page.
    sheet_unfed_ = false;
    ++page_;
}

bool SelectedPagesPort::drain_and_close() {
    pass_pending();
    feed_unfed_sheet();
    return printer_->drain_and_close();
}

// Unlike drain_and_close, this adds no form feed for an unfed sheet.
void SelectedPagesPort::close_after_failure() {
    pass_pending();
    printer_->close_after_failure();
}
