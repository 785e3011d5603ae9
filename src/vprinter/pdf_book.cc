#include "vprinter/pdf_book.h"

#include <algorithm>

#include "common/page_geometry.h"
#include "pagefiles/output_file.h"

namespace {

constexpr int kDotsPerInch = kPrinterDotsPerInch;

// A sheet's rows as the PDF document reads them, drawn one at a time into row (which
// holds one and the 8 bytes a reader may look at past it).
class SheetRows : public RowSource {
public:
    SheetRows(PageImage& page, std::vector<std::uint8_t>& row) : rows_(page.rows()), row_(row) {
        row_.resize(std::max(row_.size(), (static_cast<std::size_t>(page.width()) + 7) / 8 + 8));
    }
    const std::uint8_t* next_row() override {
        rows_.draw_next(row_.data());
        return row_.data();
    }

private:
    PageImage::Rows rows_;
    std::vector<std::uint8_t>& row_;
};

}  // namespace

std::string PdfBook::start() {
    if (started_) return "";
    started_ = true;
    return document_.start(title_, creator_);
}

std::string PdfBook::add_page(PageImage& page) {
    std::string failure = start();
    if (!failure.empty()) return failure;
    SheetRows rows(page, row_);
    failure = document_.add_page(rows, page.width(), page.height(), kDotsPerInch, kDotsPerInch);
    if (failure.empty()) ++pages_;
    return failure;
}

std::string PdfBook::save(const std::string& path, const FileIdentity& keep) {
    std::string failure = start();
    if (!failure.empty()) return failure;
    if (same_file(identity_of_path(path.c_str()), keep)) return "it is the file being printed; refusing to write over it";
    PendingFile file;
    failure = file.create(path);
    if (failure.empty()) failure = document_.write_to(file.fd());
    if (failure.empty()) failure = file.commit();
    return failure;
}
