#include "convert/page_files_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pagefiles/page_pattern.h"
#include "pagefiles/row_files.h"

namespace {

// The name of part k (from 1) of a page's file: the file's own name for the first,
// "-partK" before the extension for the others.
std::string part_name(const std::string& path, long long k) {
    if (k == 1) return path;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    const std::size_t at = dot != std::string::npos && dot > base ? dot : path.size();
    return path.substr(0, at) + "-part" + std::to_string(k) + path.substr(at);
}

}  // namespace

std::string PageFilesWriter::write_part(const std::string& path, PageRows& rows, PageSize size) {
    PendingFile& file = files_.emplace_back();
    std::string failure = file.create(path);
    if (!failure.empty()) return "cannot write " + path + ": " + failure;
    std::FILE* stream = ::fdopen(file.fd(), "wb");
    if (stream == nullptr) return "cannot write " + path + ": " + std::strerror(errno);
    file.release_fd();  // the stream closes it
    failure = settings_.format == OutputFormat::Png ? write_png_rows(stream, size, rows) : write_pbm_rows(stream, size, rows);
    if (failure.empty()) failure = rows.failure();
    if (std::fclose(stream) != 0 && failure.empty()) failure = std::strerror(errno);
    if (!failure.empty()) return "cannot write " + path + ": " + failure;
    if (first_.empty()) first_ = path;
    last_ = path;
    return "";
}

std::string PageFilesWriter::take_page(const PageFacts& facts, PageRaster& raster) {
    if (!wants(facts.number)) return "";
    const std::string path = page_file_name(settings_.output, facts.number);
    PageRows rows(facts, raster, settings_.stretch);
    const long long parts = (rows.height() + kMostPngRows - 1) / kMostPngRows;
    if (parts > 1) {
        settings_.report("page " + std::to_string(facts.number) + ": " + std::to_string(rows.height()) +
                         " lines, more than an image file holds (" + std::to_string(kMostPngRows) + "); it goes on over " +
                         std::to_string(parts) + " files, " + path + " to " + part_name(path, parts));
    }
    for (long long k = 1; k <= parts; ++k) {
        PageSize size = rows.size();
        size.height = static_cast<int>(std::min<long long>(kMostPngRows, rows.height() - (k - 1) * kMostPngRows));
        std::string failure = write_part(part_name(path, k), rows, size);
        if (!failure.empty()) return failure;
    }
    ++pages_written_;
    return "";
}

std::string PageFilesWriter::finish() {
    // The input must not be replaced by a page file, however it is reached.
    for (PendingFile& file : files_) {
        if (same_file(identity_of_path(file.path().c_str()), settings_.input)) {
            return "cannot write " + file.path() + ": it is the file being converted; refusing to write over it";
        }
    }
    for (PendingFile& file : files_) {
        std::string failure = file.commit();
        if (!failure.empty()) return "cannot write " + file.path() + ": " + failure;
    }
    return "";
}

std::string PageFilesWriter::written() const {
    if (pages_written_ <= 1) return first_;
    return first_ + " ... " + last_;
}
