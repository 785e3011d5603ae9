// The virtual printer as a printer port: "png:PATTERN" or "pbm:PATTERN" prints straight
// into one image file per page, "pdf:FILE" into one PDF of all pages, with no printer
// stream in between.
#pragma once

#include <memory>
#include <string>

#include "common/file_identity.h"
#include "printer/printer_port.h"
#include "vprinter/escp_printer.h"
#include "vprinter/page_files.h"
#include "vprinter/pdf_book.h"

class VirtualPrinterPort : public PrinterPort {
public:
    // job: the file the job is read from, never written over, and the widest line the
    // job can print, which every sheet is at least as wide as.
    VirtualPrinterPort(std::string name, std::string pattern, ImageFormat format, const JobFacts& job);

    // Refuses a pattern that cannot be written, or could write over the data file,
    // before anything is printed; then starts the virtual printer.
    void open_printer() override;
    std::string printer_name() const override { return name_; }

    // The end of the run: the last page goes out.
    bool drain_and_close() override;
    // A stopped run leaves the page files it finished, as a killed one does, and no part
    // of the page it was printing (nor, for pdf:, a book of some pages).
    void close_after_stop() override { stop_taking(); }

private:
    // It never keeps anyone waiting: the pending bytes go to the printer at once.
    bool hand_on_pending() override;
    void write_out(int number, PageImage& page);
    // Why the page files (or the PDF) could be the data file itself, or "".
    std::string why_pattern_meets_data_file() const;
    void fail_to_write(const std::string& path, const std::string& failure);

    std::string name_;
    std::string pattern_;
    ImageFormat format_;
    FileIdentity data_file_;
    std::string data_file_name_;
    int line_width_;
    std::unique_ptr<EscpPrinter> printer_;
    PdfBook book_;  // the pages so far, when printing to PDF
    std::uint8_t buffer_[4096];
    bool finished_ = false;
};
