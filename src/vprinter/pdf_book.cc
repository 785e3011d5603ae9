#include "vprinter/pdf_book.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "pagefiles/output_file.h"

namespace {

constexpr int kDotsPerInch = 180;

// A sheet's rows as the PDF document reads them, drawn one at a time.
class SheetRows : public RowSource {
public:
    explicit SheetRows(PageImage& page)
        : rows_(page.rows()), row_((static_cast<std::size_t>(page.width()) + 7) / 8 + 8, 0) {}
    const std::uint8_t* next_row() override {
        rows_.draw_next(row_.data());
        return row_.data();
    }

private:
    PageImage::Rows rows_;
    std::vector<std::uint8_t> row_;
};

}  // namespace

std::string PdfBook::add_page(PageImage& page) {
    if (!started_) {
        started_ = true;
        std::string failure = document_.start(title_, creator_);
        if (!failure.empty()) return failure;
    }
    SheetRows rows(page);
    std::string failure = document_.add_page(rows, page.width(), page.height(), kDotsPerInch, kDotsPerInch);
    if (failure.empty()) ++pages_;
    return failure;
}

std::string PdfBook::save(const std::string& path, const FileIdentity& keep) {
    if (!started_) return "no page to write";
    if (same_file(identity_of_path(path.c_str()), keep)) return "it is the file being printed; refusing to write over it";
    PendingFile file;
    std::string failure = file.create(path);
    if (failure.empty()) failure = document_.write_to(file.fd());
    if (failure.empty()) failure = file.commit();
    return failure;
}
