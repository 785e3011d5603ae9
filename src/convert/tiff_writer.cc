/*
 * Writes fax pages as one multi-page TIFF of Group 3 code, in two passes. take_page() encodes each
 * wanted page into strips and appends them to the spool; finish() reads the spool back and gives
 * libtiff each page's strips and directory, because every directory states the total number of
 * pages, known only at the end. In the spool a page is a SpooledPage followed by the size and code
 * of each strip, and reading must ask for the same sizes in the same order. CodeSpool keeps this
 * in memory up to a budget and moves it to a temporary file beyond that.
 */
#include "convert/tiff_writer.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/temporary_file.h"
#include "common/version.h"

namespace {

// libtiff reports through handlers; the last error of this thread is kept for the user.
thread_local std::string tiff_error;

// Text beyond 299 characters is cut off, and a later error replaces an earlier one.
void on_tiff_error(const char*, const char* format, va_list args) {
    char text[300];
    std::vsnprintf(text, sizeof text, format, args);
    tiff_error = text;
}

// Without a handler of our own, libtiff would print its warnings to stderr.
void on_tiff_warning(const char*, const char*, va_list) {}

// libtiff's handlers are the process's; they are set once (under the compiler's guard for
// a local static) and report into the calling thread's tiff_error.
void quieten_libtiff() {
    [[maybe_unused]] static const bool done = [] {
        TIFFSetErrorHandler(on_tiff_error);
        TIFFSetWarningHandler(on_tiff_warning);
        return true;
    }();
}

}  // namespace

TiffWriter::~TiffWriter() {
    if (tif_ != nullptr) TIFFClose(tif_);
}

// Strips hold about the same number of dots whatever the width, so twice the width gives half the
// rows. The result is at least 1 even for a row wider than kStripDots: with 0 the loops over
// strips would never advance. A width of 0 is counted as 1 to avoid dividing by it.
std::uint32_t TiffWriter::rows_per_strip(int width) {
    return static_cast<std::uint32_t>(std::max<long long>(1, kStripDots / std::max(width, 1)));
}

// libtiff's errors say what it was writing, not why it failed: errno, cleared before
// each call into it, says that.
std::string TiffWriter::failure_of(const std::string& what) {
    // Taken first, since building the message could change errno.
    const int why = errno;
    std::string failure = "cannot write " + settings_.output + ": " + what;
    if (!tiff_error.empty()) failure += " (" + tiff_error + ")";
    if (why != 0) failure += std::string(": ") + std::strerror(why);
    return failure;
}

std::string TiffWriter::open() {
    quieten_libtiff();
    std::string failure = file_.create(settings_.output);
    if (!failure.empty()) return "cannot write " + settings_.output + ": " + failure;
    tiff_error.clear();
    errno = 0;
    tif_ = TIFFFdOpen(file_.fd(), settings_.output.c_str(), "w");
    if (tif_ == nullptr) return failure_of("libtiff cannot start the file");
    // Given up only now that libtiff has the descriptor; had TIFFFdOpen failed, file_ would still
    // own it.
    file_.release_fd();  // TIFFClose closes it
    return "";
}

// index counts from 0 and pages_written_ is the total, so the first of three pages gets 0 and 3.
// This holds only once all pages are spooled.
void TiffWriter::set_page_fields(const SpooledPage& page, int index) {
    TIFFSetField(tif_, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(page.width));
    TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(page.height));
    TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, 1);
    // The strips are written raw, so libtiff does not check or adapt them: compression, fill bits,
    // photometric and bit order here have to describe what encoder_ produces, or readers would
    // decode the page wrongly.
    TIFFSetField(tif_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif_, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
    TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif_, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, page.strip_rows);
    TIFFSetField(tif_, TIFFTAG_XRESOLUTION, static_cast<float>(page.xdpi));
    TIFFSetField(tif_, TIFFTAG_YRESOLUTION, static_cast<float>(page.ydpi));
    TIFFSetField(tif_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif_, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(index), static_cast<std::uint16_t>(pages_written_));
    TIFFSetField(tif_, TIFFTAG_SOFTWARE, "pixconv " PIXOUT_VERSION);
    if (page.damaged_lines > 0) {
        TIFFSetField(tif_, TIFFTAG_CLEANFAXDATA, CLEANFAXDATA_REGENERATED);
        TIFFSetField(tif_, TIFFTAG_BADFAXLINES, static_cast<std::uint32_t>(page.damaged_lines));
        TIFFSetField(tif_, TIFFTAG_CONSECUTIVEBADFAXLINES, static_cast<std::uint32_t>(page.longest_damage));
    } else {
        TIFFSetField(tif_, TIFFTAG_CLEANFAXDATA, CLEANFAXDATA_CLEAN);
    }
}

// Each strip its own code stream, beginning with the EOL of its first row, kept in the
// spool after its size.
std::string TiffWriter::spool_strips(PageRows& rows, int width, std::uint32_t strip_rows) {
    long long y = 0;
    while (y < rows.height()) {
        encoder_.clear();
        // The last strip may be shorter: 2500 rows in strips of 1000 end at 1000, 2000 and 2500.
        // write_spooled_page() steps through the height the same way to find as many strips.
        const long long end = std::min(rows.height(), y + strip_rows);
        for (; y < end; ++y) encoder_.encode_row(rows.next_row(), width);
        const std::vector<std::uint8_t>& code = encoder_.finish();
        // Asked before the strip is spooled, so code made from rows that failed is not kept.
        if (!rows.failure().empty()) return rows.failure();
        const std::size_t size = code.size();
        std::string failure = spool_.append(&size, sizeof size);
        if (failure.empty()) failure = spool_.append(code.data(), size);
        if (!failure.empty()) return failure;
    }
    return "";
}

std::string TiffWriter::take_page(const PageFacts& facts, PageRaster& raster) {
    if (!wants(facts.number)) return "";
    // The output is created with the first wanted page; if there is none, tif_ stays null and
    // finish() leaves no file.
    if (tif_ == nullptr) {
        std::string failure = open();
        if (!failure.empty()) return failure;
    }
    PageRows rows(facts, raster, settings_.stretch);
    // Height and resolution come from rows, after any stretching, not from facts. The struct is
    // spooled as its plain bytes, so it must stay trivially copyable.
    const SpooledPage page{facts.number,        facts.width,         rows.height(),
                           rows_per_strip(facts.width), rows.size().xdpi, rows.size().ydpi,
                           facts.damaged_lines, facts.longest_damage};
    tiff_error.clear();
    errno = 0;
    std::string failure = spool_.append(&page, sizeof page);
    if (failure.empty()) failure = spool_strips(rows, facts.width, page.strip_rows);
    if (!failure.empty()) return failure_of("page " + std::to_string(facts.number) + ": " + failure);
    // Counted only when wholly spooled, as this is the number of records write_spooled_pages()
    // reads back.
    ++pages_written_;
    return "";
}

// The page of this index (from 0) as the spool has it, its strips and its directory.
std::string TiffWriter::write_spooled_page(int index) {
    errno = 0;
    const std::uint8_t* bytes = spool_.next(sizeof(SpooledPage));
    if (bytes == nullptr) return "cannot write " + settings_.output + ": " + std::strerror(errno);
    SpooledPage page;
    // Copied out because the next call to next() may reuse the buffer, and because the bytes in
    // the spool need not be aligned for the struct.
    std::memcpy(&page, bytes, sizeof page);
    tiff_error.clear();
    set_page_fields(page, index);
    long long y = 0;
    for (tstrip_t strip = 0; y < page.height; ++strip, y += page.strip_rows) {
        std::size_t size = 0;
        errno = 0;
        const std::uint8_t* at = spool_.next(sizeof size);
        if (at != nullptr) std::memcpy(&size, at, sizeof size);
        const std::uint8_t* code = at != nullptr ? spool_.next(size) : nullptr;
        if (code == nullptr) return "cannot write " + settings_.output + ": " + std::strerror(errno);
        errno = 0;
        if (TIFFWriteRawStrip(tif_, strip, const_cast<std::uint8_t*>(code), static_cast<tmsize_t>(size)) < 0) {
            return failure_of("page " + std::to_string(page.number) + ": strip " + std::to_string(strip));
        }
    }
    errno = 0;
    // Ends this page and leaves libtiff with an empty directory, which is why the fields are set
    // anew for each page.
    if (!TIFFWriteDirectory(tif_)) return failure_of("page " + std::to_string(page.number) + ": its directory");
    return "";
}

std::string TiffWriter::write_spooled_pages() {
    for (int index = 0; index < pages_written_; ++index) {
        std::string failure = write_spooled_page(index);
        if (!failure.empty()) return failure;
    }
    return "";
}

std::string TiffWriter::finish() {
    if (tif_ == nullptr) return "";
    std::string failure = write_spooled_pages();
    if (!failure.empty()) return failure;
    tiff_error.clear();
    TIFF* tif = tif_;
    // Cleared before closing so that the destructor does not close it a second time. TIFFClose
    // returns nothing; a failure in its last writes shows only in tiff_error, emptied above for
    // that reason.
    tif_ = nullptr;
    errno = 0;
    TIFFClose(tif);
    if (!tiff_error.empty()) return failure_of("closing");
    // Comes before commit(), so a refusal leaves the new file uncommitted.
    if (same_file(identity_of_path(settings_.output.c_str()), settings_.input)) {
        return "cannot write " + settings_.output + ": it is the file being converted; refusing to write over it";
    }
    failure = file_.commit();
    return failure.empty() ? "" : "cannot write " + settings_.output + ": " + failure;
}

CodeSpool::~CodeSpool() {
    if (fd_ >= 0) ::close(fd_);
}

// Appends the memory at the file's end, creating the file on first need. The counters change only
// after the write succeeded. A failed write may leave errno at 0, and is then reported as a full
// disk.
std::string CodeSpool::move_memory_to_file() {
    std::string failure;
    if (fd_ < 0 && (fd_ = make_temporary_file(failure)) < 0) return failure;
    if (!write_all_at(fd_, memory_.get(), in_memory_, in_file_)) {
        return std::string("cannot keep its code in a temporary file: ") + std::strerror(errno != 0 ? errno : ENOSPC);
    }
    in_file_ += static_cast<long long>(in_memory_);
    in_memory_ = 0;
    return "";
}

// A piece lies wholly in memory or wholly in the file: the memory goes to the file
// before a piece that does not fit it, and a piece larger than the memory goes there itself.
std::string CodeSpool::append(const void* data, std::size_t size) {
    if (size == 0) return "";  // data may be null then
    if (memory_ == nullptr) memory_.reset(new std::uint8_t[kMemoryBudget]);
    // With a budget of 100 and 80 bytes held, a piece of 20 still fits; one of 30 sends the 80 to
    // the file and then starts the memory afresh.
    if (in_memory_ + size > kMemoryBudget && in_memory_ > 0) {
        std::string failure = move_memory_to_file();
        if (!failure.empty()) return failure;
    }
    // The memory is empty by now, so writing straight to the file keeps the pieces in the order
    // they were appended.
    if (size > kMemoryBudget) {
        std::string failure;
        if (fd_ < 0 && (fd_ = make_temporary_file(failure)) < 0) return failure;
        if (!write_all_at(fd_, static_cast<const std::uint8_t*>(data), size, in_file_)) {
            return std::string("cannot keep its code in a temporary file: ") + std::strerror(errno != 0 ? errno : ENOSPC);
        }
        in_file_ += static_cast<long long>(size);
        return "";
    }
    std::memcpy(memory_.get() + in_memory_, data, size);
    in_memory_ += size;
    return "";
}

// read_ is a position in the whole spool, the file's bytes first and the memory's after them: with
// 80 bytes in the file, position 80 is the start of the memory. Each size must be that of the
// piece appended there, as a piece is never split between the two. The pointer is good until the
// next call, and null means the file could not be read. Reading starts after the last append,
// which could move the memory's bytes to the file.
const std::uint8_t* CodeSpool::next(std::size_t size) {
    const long long at = read_;
    read_ += static_cast<long long>(size);
    if (at >= in_file_) return memory_.get() + (at - in_file_);
    if (read_back_.size() < size) read_back_.resize(size);
    if (!read_all_at(fd_, read_back_.data(), size, at)) return nullptr;
    return read_back_.data();
}
