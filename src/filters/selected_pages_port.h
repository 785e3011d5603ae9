// A printer port that passes on only some pages of the stream pixout writes, for a job
// that asks for a page range: the printer initialisation (the first bytes, before any
// page), then each chosen page's slice of the stream, which ends with its form feed. A
// page's bytes are told by the sheets fed before them, so the port is told of each feed.
// Data that ends inside a chosen page leaves its sheet in the printer: the port feeds it
// out after the stream, so that the next job starts on a sheet of its own.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "printer/printer_port.h"

class SelectedPagesPort : public PrinterPort {
public:
    // Bytes pass to printer when chosen(page) says so (pages from 1), and always the
    // first initialisation_bytes of the stream. sheet_fed_at_end is called when the port
    // feeds out the sheet of a page the stream ended inside.
    SelectedPagesPort(std::unique_ptr<PrinterPort> printer, std::function<bool(int page)> chosen,
                      std::size_t initialisation_bytes, std::function<void()> sheet_fed_at_end);

    void open_printer() override {
        printer_->attach_to(run());
        printer_->open_printer();
    }
    bool drain_and_close() override;
    void close_after_failure() override;
    std::string printer_name() const override { return printer_->printer_name(); }

    // The form feed of the current page has been stored: what is pending belongs to it,
    // and the bytes after it to the next page.
    void page_fed();
    // The page the bytes stored now belong to.
    int page() const { return page_; }

private:
    bool hand_on_pending() override;
    // Passes the chosen pending bytes to the printer, waiting for it as long as it takes,
    // and drops the rest.
    void pass_pending();
    void pass_byte(std::uint8_t byte);
    // A form feed after the stream when a chosen page's bytes went out without one.
    void feed_unfed_sheet();

    std::unique_ptr<PrinterPort> printer_;
    std::function<bool(int page)> chosen_;
    std::size_t initialisation_bytes_;
    std::function<void()> sheet_fed_at_end_;
    long long offset_ = 0;  // where the first pending byte stands in the stream
    int page_ = 1;
    bool sheet_unfed_ = false;  // bytes of the current page have reached the printer
    std::array<std::uint8_t, 4096> buffer_{};
};
