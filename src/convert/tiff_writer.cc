#include "convert/tiff_writer.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/version.h"

namespace {

// libtiff reports through handlers; the last error of this thread is kept for the user.
thread_local std::string tiff_error;

void on_tiff_error(const char*, const char* format, va_list args) {
    char text[300];
    std::vsnprintf(text, sizeof text, format, args);
    tiff_error = text;
}

void on_tiff_warning(const char*, const char*, va_list) {}

void quieten_libtiff() {
    static bool done = false;
    if (done) return;
    done = true;
    TIFFSetErrorHandler(on_tiff_error);
    TIFFSetWarningHandler(on_tiff_warning);
}

}  // namespace

TiffWriter::~TiffWriter() {
    if (tif_ != nullptr) TIFFClose(tif_);
}

std::uint32_t TiffWriter::rows_per_strip(int width) {
    return static_cast<std::uint32_t>(std::max<long long>(1, kStripDots / std::max(width, 1)));
}

// libtiff's errors say what it was writing, not why it failed: errno, cleared before
// each call into it, says that.
std::string TiffWriter::failure_of(const std::string& what) {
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
    file_.release_fd();  // TIFFClose closes it
    return "";
}

void TiffWriter::set_page_fields(const PageFacts& facts, const PageRows& rows, std::uint32_t strip_rows) {
    TIFFSetField(tif_, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(facts.width));
    TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rows.height()));
    TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif_, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
    TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif_, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, strip_rows);
    TIFFSetField(tif_, TIFFTAG_XRESOLUTION, static_cast<float>(rows.size().xdpi));
    TIFFSetField(tif_, TIFFTAG_YRESOLUTION, static_cast<float>(rows.size().ydpi));
    TIFFSetField(tif_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif_, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(pages_written_),
                 static_cast<std::uint16_t>(settings_.pages_to_write));
    TIFFSetField(tif_, TIFFTAG_SOFTWARE, "pixconv " PIXOUT_VERSION);
    if (facts.damaged_lines > 0) {
        TIFFSetField(tif_, TIFFTAG_CLEANFAXDATA, CLEANFAXDATA_REGENERATED);
        TIFFSetField(tif_, TIFFTAG_BADFAXLINES, static_cast<std::uint32_t>(facts.damaged_lines));
        TIFFSetField(tif_, TIFFTAG_CONSECUTIVEBADFAXLINES, static_cast<std::uint32_t>(facts.longest_damage));
    } else {
        TIFFSetField(tif_, TIFFTAG_CLEANFAXDATA, CLEANFAXDATA_CLEAN);
    }
}

// Each strip its own code stream, beginning with the EOL of its first row.
std::string TiffWriter::write_strips(PageRows& rows, int width, std::uint32_t strip_rows) {
    long long y = 0;
    for (tstrip_t strip = 0; y < rows.height(); ++strip) {
        encoder_.clear();
        const long long end = std::min(rows.height(), y + strip_rows);
        for (; y < end; ++y) encoder_.encode_row(rows.next_row(), width);
        const std::vector<std::uint8_t>& code = encoder_.finish();
        if (!rows.failure().empty()) return rows.failure();
        if (TIFFWriteRawStrip(tif_, strip, const_cast<std::uint8_t*>(code.data()), static_cast<tmsize_t>(code.size())) < 0) {
            return "strip " + std::to_string(strip);
        }
    }
    return "";
}

std::string TiffWriter::take_page(const PageFacts& facts, PageRaster& raster) {
    if (!wants(facts.number)) return "";
    if (tif_ == nullptr) {
        std::string failure = open();
        if (!failure.empty()) return failure;
    }
    PageRows rows(facts, raster, settings_.stretch);
    const std::uint32_t strip_rows = rows_per_strip(facts.width);
    tiff_error.clear();
    set_page_fields(facts, rows, strip_rows);
    errno = 0;
    std::string failure = write_strips(rows, facts.width, strip_rows);
    if (failure.empty() && !TIFFWriteDirectory(tif_)) failure = "its directory";
    if (!failure.empty()) return failure_of("page " + std::to_string(facts.number) + ": " + failure);
    ++pages_written_;
    return "";
}

std::string TiffWriter::finish() {
    if (tif_ == nullptr) return "";
    tiff_error.clear();
    TIFF* tif = tif_;
    tif_ = nullptr;
    errno = 0;
    TIFFClose(tif);
    if (!tiff_error.empty()) return failure_of("closing");
    if (same_file(identity_of_path(settings_.output.c_str()), settings_.input)) {
        return "cannot write " + settings_.output + ": it is the file being converted; refusing to write over it";
    }
    std::string failure = file_.commit();
    return failure.empty() ? "" : "cannot write " + settings_.output + ": " + failure;
}
