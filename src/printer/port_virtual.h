// The virtual printer as a printer port: "png:PATTERN" or "pbm:PATTERN" prints straight
// into one image file per page, "pdf:FILE" into one PDF of all pages, with no printer
// stream in between.
#pragma once

#include <memory>
#include <string>

#include "printer/printer_port.h"
#include "vprinter/escp_printer.h"
#include "vprinter/page_files.h"
#include "vprinter/pdf_book.h"

class VirtualPrinterPort : public PrinterPort {
public:
    VirtualPrinterPort(std::string name, std::string pattern, ImageFormat format);

    void initialise() override;

    // The end of the run: the last page goes out.
    bool drain_and_close() override;

private:
    // It never keeps anyone waiting: the pending bytes go to the printer at once.
    bool make_room() override;
    void write_out(int number, PageImage& page);
    [[noreturn]] void fail_to_write(const std::string& path, const std::string& failure);

    std::string name_;
    std::string pattern_;
    ImageFormat format_;
    std::unique_ptr<EscpPrinter> printer_;
    FileIdentity data_file_;
    PdfBook book_;  // the pages so far, when printing to PDF
    std::uint8_t buffer_[4096];
    bool finished_ = false;
};
