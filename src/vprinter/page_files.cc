#include "vprinter/page_files.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr png_uint_32 kDotsPerMetre = 7087;  // 180 dpi

std::vector<std::uint8_t>& row_buffer(int width) {
    static std::vector<std::uint8_t> row;
    row.resize(static_cast<std::size_t>(width + 7) / 8);
    return row;
}

struct PngError {
    char message[200] = "";
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool write_png_rows(std::FILE* file, PageImage& page, std::uint8_t* row, PngError& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(error.message, sizeof error.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(page.width()), static_cast<png_uint_32>(page.height()), 1,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, kDotsPerMetre, kDotsPerMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    png_set_invert_mono(png);  // in PNG grey 0 is black; our rows have 1 for a dot
    PageImage::Rows rows = page.rows();
    for (int y = 0; y < page.height(); ++y) {
        rows.draw_next(row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string write_pbm_rows(std::FILE* file, PageImage& page, std::uint8_t* row) {
    std::fprintf(file, "P4\n%d %d\n", page.width(), page.height());
    auto stride = static_cast<std::size_t>(page.width() + 7) / 8;
    PageImage::Rows rows = page.rows();
    for (int y = 0; y < page.height(); ++y) {
        rows.draw_next(row);
        if (std::fwrite(row, 1, stride, file) != stride) {
            return std::strerror(errno);
        }
    }
    return "";
}

}  // namespace

std::string check_page_pattern(const std::string& pattern, ImageFormat format) {
    if (pattern.empty()) {
        return "the page file pattern is empty";
    }
    std::string first = format == ImageFormat::Pdf ? pattern : page_file_name(pattern, 1);
    auto slash = first.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : first.substr(0, slash == 0 ? 1 : slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return "the folder " + folder + " does not exist";
    }
    for (const char* other : {".png", ".pbm", ".pdf"}) {
        bool named = first.size() >= 4 && first.compare(first.size() - 4, 4, other) == 0;
        if (named && format_of_name(first) != format) {
            const char* kind = format == ImageFormat::Png ? "PNG" : format == ImageFormat::Pbm ? "PBM" : "PDF";
            return std::string("page files named ") + other + " would hold " + kind + " data";
        }
    }
    return "";
}

ImageFormat format_of_name(const std::string& name) {
    auto ends_with = [&](const char* ext) { return name.size() >= 4 && name.compare(name.size() - 4, 4, ext) == 0; };
    return ends_with(".pbm") ? ImageFormat::Pbm : ends_with(".pdf") ? ImageFormat::Pdf : ImageFormat::Png;
}

std::string page_file_name(const std::string& pattern, int n) {
    std::string out;
    bool numbered = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        std::size_t j = i + 1;
        while (j < pattern.size() && j - i <= 3 && pattern[j] >= '0' && pattern[j] <= '9') ++j;
        if (j < pattern.size() && pattern[j] == 'd' && !numbered) {
            int width = j > i + 1 ? std::stoi(pattern.substr(i + 1, j - i - 1)) : 0;
            std::string digits = std::to_string(n);
            if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
            out += digits;
            numbered = true;
            i = j;
        } else if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += '%';
        }
    }
    if (!numbered) {
        std::size_t slash = out.find_last_of('/');
        std::size_t base = slash == std::string::npos ? 0 : slash + 1;
        std::size_t dot = out.find_last_of('.');
        std::size_t at = dot != std::string::npos && dot > base ? dot : out.size();  // ".name" has no extension
        out.insert(at, "-" + std::to_string(n));
    }
    return out;
}

int open_output_file(const std::string& path, const FileIdentity& keep, std::string& failure) {
    // Opened without truncating, so that the file to keep is found out before it is lost.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        failure = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        failure = std::strerror(errno);
    } else if (same_file({st.st_dev, st.st_ino, true}, keep)) {
        failure = "it is the file being printed; refusing to write over it";
    } else if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        failure = std::strerror(errno);
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

namespace {

// Opens the page file for writing, truncated, unless it is the file to keep.
std::FILE* open_page_file(const std::string& path, const FileIdentity& keep, std::string& failure) {
    int fd = open_output_file(path, keep, failure);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        failure = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

}  // namespace

std::string write_page(PageImage& page, const std::string& path, ImageFormat format, const FileIdentity& keep) {
    std::string failure;
    std::FILE* file = open_page_file(path, keep, failure);
    if (file == nullptr) {
        return failure;
    }
    std::uint8_t* row = row_buffer(page.width()).data();
    if (format == ImageFormat::Png) {
        PngError error;
        if (!write_png_rows(file, page, row, error)) failure = error.message;
    } else {
        failure = write_pbm_rows(file, page, row);
    }
    if (std::fflush(file) != 0 && failure.empty()) failure = std::strerror(errno);
    if (std::fclose(file) != 0 && failure.empty()) failure = std::strerror(errno);
    return failure;
}
