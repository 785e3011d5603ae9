#include "convert/tiff_writer.h"

#include <cstdarg>
#include <cstdio>

#include "common/version.h"
#include "convert/tiff_library.h"

namespace {

// libtiff reports through handlers; the last error of this thread is kept for the user.
thread_local std::string tiff_error;

void on_tiff_error(const char*, const char* format, va_list args) {
    char text[300];
    std::vsnprintf(text, sizeof text, format, args);
    tiff_error = text;
}

void on_tiff_warning(const char*, const char*, va_list) {}

// The library with the handlers set, once it is loaded.
struct QuietTiffLibrary : TiffLibrary {
    QuietTiffLibrary() {
        if (library.failure().empty()) {
            set_error_handler(on_tiff_error);
            set_warning_handler(on_tiff_warning);
        }
    }
};

}  // namespace

TiffLibrary& tiff_library() {
    static QuietTiffLibrary loaded;
    return loaded;
}

TiffWriter::~TiffWriter() {
    if (tif_ != nullptr) tiff_library().close(tif_);
}

std::string TiffWriter::failure_of(const std::string& what) {
    return "cannot write " + settings_.output + ": " + what + (tiff_error.empty() ? "" : " (" + tiff_error + ")");
}

std::string TiffWriter::open() {
    const TiffLibrary& tiff = tiff_library();
    if (!tiff.library.failure().empty()) {
        return "cannot write " + settings_.output + ": " + tiff.library.failure() + " (Debian's libtiff6)";
    }
    std::string failure = file_.create(settings_.output);
    if (!failure.empty()) return "cannot write " + settings_.output + ": " + failure;
    tiff_error.clear();
    tif_ = tiff.fd_open(file_.fd(), settings_.output.c_str(), "w");
    if (tif_ == nullptr) return failure_of("libtiff cannot start the file");
    file_.release_fd();  // TIFFClose closes it
    return "";
}

std::string TiffWriter::take_page(const PageFacts& facts, PageRaster& raster) {
    if (!wants(facts.number)) return "";
    if (tif_ == nullptr) {
        std::string failure = open();
        if (!failure.empty()) return failure;
    }
    PageRows rows(facts, raster, settings_.stretch);
    encoder_.clear();
    for (long long y = 0; y < rows.height(); ++y) encoder_.encode_row(rows.next_row(), facts.width);
    const std::vector<std::uint8_t>& code = encoder_.finish();
    if (!rows.failure().empty()) return failure_of(rows.failure());

    const TiffLibrary& tiff = tiff_library();
    const auto height = static_cast<std::uint32_t>(rows.height());
    tiff.set_field(tif_, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    tiff.set_field(tif_, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(facts.width));
    tiff.set_field(tif_, TIFFTAG_IMAGELENGTH, height);
    tiff.set_field(tif_, TIFFTAG_BITSPERSAMPLE, 1);
    tiff.set_field(tif_, TIFFTAG_SAMPLESPERPIXEL, 1);
    tiff.set_field(tif_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    tiff.set_field(tif_, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
    tiff.set_field(tif_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    tiff.set_field(tif_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    tiff.set_field(tif_, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    tiff.set_field(tif_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    tiff.set_field(tif_, TIFFTAG_ROWSPERSTRIP, height);
    tiff.set_field(tif_, TIFFTAG_XRESOLUTION, static_cast<float>(rows.size().xdpi));
    tiff.set_field(tif_, TIFFTAG_YRESOLUTION, static_cast<float>(rows.size().ydpi));
    tiff.set_field(tif_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    tiff.set_field(tif_, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(pages_written_), static_cast<std::uint16_t>(0));
    tiff.set_field(tif_, TIFFTAG_SOFTWARE, "pixconv " PIXOUT_VERSION);
    if (facts.damaged_lines > 0) {
        tiff.set_field(tif_, TIFFTAG_CLEANFAXDATA, CLEANFAXDATA_REGENERATED);
        tiff.set_field(tif_, TIFFTAG_BADFAXLINES, static_cast<std::uint32_t>(facts.damaged_lines));
        tiff.set_field(tif_, TIFFTAG_CONSECUTIVEBADFAXLINES, static_cast<std::uint32_t>(facts.longest_damage));
    } else {
        tiff.set_field(tif_, TIFFTAG_CLEANFAXDATA, CLEANFAXDATA_CLEAN);
    }
    tiff_error.clear();
    if (tiff.write_raw_strip(tif_, 0, const_cast<std::uint8_t*>(code.data()), static_cast<tmsize_t>(code.size())) < 0 ||
        !tiff.write_directory(tif_)) {
        return failure_of("page " + std::to_string(facts.number));
    }
    ++pages_written_;
    return "";
}

// The count of pages is known only now: each page's directory is written again with it.
std::string TiffWriter::number_the_pages() {
    const TiffLibrary& tiff = tiff_library();
    for (int page = 0; page < pages_written_; ++page) {
        if (!tiff.set_directory(tif_, static_cast<tdir_t>(page)) ||
            !tiff.set_field(tif_, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(page),
                          static_cast<std::uint16_t>(pages_written_)) ||
            !tiff.rewrite_directory(tif_)) {
            return failure_of("the page numbers");
        }
    }
    return "";
}

std::string TiffWriter::finish() {
    if (tif_ == nullptr) return "";
    tiff_error.clear();
    std::string failure = number_the_pages();
    TIFF* tif = tif_;
    tif_ = nullptr;
    tiff_library().close(tif);
    if (failure.empty() && !tiff_error.empty()) failure = failure_of("closing");
    if (!failure.empty()) return failure;
    if (same_file(identity_of_path(settings_.output.c_str()), settings_.input)) {
        return "cannot write " + settings_.output + ": it is the file being converted; refusing to write over it";
    }
    failure = file_.commit();
    return failure.empty() ? "" : "cannot write " + settings_.output + ": " + failure;
}
