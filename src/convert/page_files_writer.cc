#include "convert/page_files_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pagefiles/page_pattern.h"
#include "pagefiles/row_files.h"

std::string PageFilesWriter::take_page(const PageFacts& facts, PageRaster& raster) {
    if (!wants(facts.number)) return "";
    const std::string path = page_file_name(settings_.output, facts.number);
    PendingFile& file = files_.emplace_back();
    std::string failure = file.create(path);
    if (!failure.empty()) return "cannot write " + path + ": " + failure;
    std::FILE* stream = ::fdopen(file.fd(), "wb");
    if (stream == nullptr) return "cannot write " + path + ": " + std::strerror(errno);
    file.release_fd();  // the stream closes it
    PageRows rows(facts, raster, settings_.stretch);
    failure = settings_.format == OutputFormat::Png ? write_png_rows(stream, rows.size(), rows)
                                                     : write_pbm_rows(stream, rows.size(), rows);
    if (failure.empty()) failure = rows.failure();
    if (std::fclose(stream) != 0 && failure.empty()) failure = std::strerror(errno);
    if (!failure.empty()) return "cannot write " + path + ": " + failure;
    if (first_.empty()) first_ = path;
    last_ = path;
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
