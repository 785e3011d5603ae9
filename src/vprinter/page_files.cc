/*
 * Checks output names and writes one sheet as a PNG or PBM file. write_page pulls the sheet
 * through SheetRows one dot row at a time, so no full bitmap is built, and sends the rows into a
 * pending file that is committed only if every step succeeded. Failures come back as text, with an
 * empty string for success.
 */
#include "vprinter/page_files.h"

#include "pagefiles/output_file.h"
#include "pagefiles/row_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/page_geometry.h"
namespace {

constexpr int kDotsPerInch = kPrinterDotsPerInch;

// The rows of a sheet, drawn one at a time into a buffer of the sheet's width.
class SheetRows : public RowSource {
public:
    // Rounded up to whole bytes: 361 dots need 46. The one buffer is overwritten by each next_row
    // call, and the page must outlive this object.
    explicit SheetRows(PageImage& page)
        : rows_(page.rows()), row_(static_cast<std::size_t>(page.width() + 7) / 8) {}
    const std::uint8_t* next_row() override {
        rows_.draw_next(row_.data());
        return row_.data();
    }

private:
    PageImage::Rows rows_;
    std::vector<std::uint8_t> row_;
};

}  // namespace

std::string check_page_pattern(const std::string& pattern, ImageFormat format, bool own_extension) {
    if (pattern.empty()) {
        return "the page file pattern is empty";
    }
    std::string first = format == ImageFormat::Pdf ? pattern : page_file_name(pattern, 1);

    auto slash = first.find_last_of('/');
    // "out/p-1.png" gives "out", a bare name gives ".", and "/p.png" gives "/" rather than an
    // empty name.
    std::string folder = slash == std::string::npos ? "." : first.substr(0, slash == 0 ? 1 : slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return "the folder " + folder + " does not exist";
    }
    for (const char* other : {".png", ".pbm", ".pdf"}) {
        bool named = first.size() >= 4 && first.compare(first.size() - 4, 4, other) == 0;
        // A name with none of the three extensions passes here, and is refused only when
        // own_extension is set.
        if (named && format_of_name(first) != format) {
            const char* kind = format == ImageFormat::Png ? "PNG" : format == ImageFormat::Pbm ? "PBM" : "PDF";
            return std::string("page files named ") + other + " would hold " + kind + " data";
        }
    }
    const char* own = format == ImageFormat::Png ? ".png" : format == ImageFormat::Pbm ? ".pbm" : ".pdf";
    if (own_extension && (first.size() < 4 || first.compare(first.size() - 4, 4, own) != 0)) {
        return std::string(format == ImageFormat::Pdf ? "the PDF file's name" : "the page files' names") + " must end in " + own;
    }
    return "";
}

ImageFormat format_of_name(const std::string& name) {
    auto ends_with = [&](const char* ext) { return name.size() >= 4 && name.compare(name.size() - 4, 4, ext) == 0; };
    return ends_with(".pbm") ? ImageFormat::Pbm : ends_with(".pdf") ? ImageFormat::Pdf : ImageFormat::Png;
}

std::string write_page(PageImage& page, const std::string& path, ImageFormat format, const FileIdentity& keep) {
    if (same_file(identity_of_path(path.c_str()), keep)) return "it is the file being printed; refusing to write over it";
    PendingFile pending;
    std::string failure = pending.create(path);
    if (!failure.empty()) return failure;
    std::FILE* file = ::fdopen(pending.fd(), "wb");
    if (file == nullptr) return std::strerror(errno);
    // Only after fdopen has succeeded: on the return above there is no stream to close the
    // descriptor.
    pending.release_fd();  // the stream closes it
    SheetRows rows(page);
    PageSize size{page.width(), page.height(), kDotsPerInch, kDotsPerInch};
    // Every format but Png is written as PBM here, so callers must send PDF pages elsewhere, as
    // escp2png does.
    failure = format == ImageFormat::Png ? write_png_rows(file, size, rows) : write_pbm_rows(file, size, rows);
    // Buffered data may fail only at the flush or the close, so both are checked before the
    // commit; the first failure is the one returned.
    if (std::fflush(file) != 0 && failure.empty()) failure = std::strerror(errno);
    if (std::fclose(file) != 0 && failure.empty()) failure = std::strerror(errno);
    return failure.empty() ? pending.commit() : failure;
}
