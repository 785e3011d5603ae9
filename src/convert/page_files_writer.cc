/*
 * Turns pages into image files in two stages. take_page() splits a page into parts and
 * write_part() stores each one, in its own unnamed file while may_hold_another() allows it,
 * otherwise at the end of the shared spool; either way files_ gains an entry, in page order.
 * finish() then walks files_ and gives each its name, by a commit or by a copy out of the spool,
 * so nothing appears under a page's name before it is called.
 */
#include "convert/page_files_writer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // A dot in a folder's name or at the start of the file's own name begins no extension:
    // out/p1.png gives out/p1-part2.png, but a.b/page gives a.b/page-part2.
    const std::size_t at = dot != std::string::npos && dot > base ? dot : path.size();
    return path.substr(0, at) + "-part" + std::to_string(k) + path.substr(at);
}

}  // namespace

PageFilesWriter::~PageFilesWriter() {
    if (stream_ != nullptr) std::fclose(stream_);
}

std::string PageFilesWriter::open_spool(const std::string& path) {
    std::string failure = spool_.create(path);
    if (!failure.empty()) return failure;
    // The descriptor stays with spool_ until the stream exists, so a failure here leaves it one
    // owner; afterwards only stream_ may close it.
    stream_ = ::fdopen(spool_.fd(), "w+b");
    if (stream_ == nullptr) return std::strerror(errno);
    spool_.release_fd();  // the stream closes it
    return "";
}

bool PageFilesWriter::may_hold_another(std::size_t held) {
    // Half the descriptors at most, and 64 kept for the input, libraries and the spool.
    constexpr rlim_t kKept = 64;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return held < 1024;
    // The first test keeps the unsigned subtraction from wrapping round at low limits. With a
    // limit of 1024, 512 - 64 = 448 files may be held; with 128, none, and each page goes to the
    // spool.
    return limit.rlim_cur / 2 > kKept && held < limit.rlim_cur / 2 - kKept;
}

std::string PageFilesWriter::write_image(std::FILE* stream, PageRows& rows, PageSize size) {
    std::string failure =
        settings_.format == OutputFormat::Png ? write_png_rows(stream, size, rows) : write_pbm_rows(stream, size, rows);
    // Rows that could not be read back are reported by rows, not by the image writer, so both are
    // asked before the image counts as written.
    if (failure.empty()) failure = rows.failure();
    // For the spool the flush is also what lets put_in_place() read the bytes through the
    // descriptor, past the stream's buffer.
    if (failure.empty() && std::fflush(stream) != 0) failure = std::strerror(errno);
    return failure;
}

std::string PageFilesWriter::write_own_file(const std::string& path, PageRows& rows, PageSize size) {
    PendingFile file;
    std::string failure = file.create(path);
    if (!failure.empty()) return "cannot write " + path + ": " + failure;
    std::FILE* stream = ::fdopen(file.fd(), "wb");
    if (stream == nullptr) return "cannot write " + path + ": " + std::strerror(errno);
    file.release_fd();  // the stream closes it; the file is held until it is committed
    failure = write_image(stream, rows, size);
    // Closed whatever happened before, but the first failure is the one reported.
    if (std::fclose(stream) != 0 && failure.empty()) failure = std::strerror(errno);
    if (!failure.empty()) return "cannot write " + path + ": " + failure;
    files_.push_back({path, std::move(file), false, 0, 0});
    ++held_;
    return "";
}

std::string PageFilesWriter::write_part(const std::string& path, PageRows& rows, PageSize size) {
    if (may_hold_another(held_)) return write_own_file(path, rows, size);
    std::string failure = stream_ == nullptr ? open_spool(folder_of(path) + "/.pixconv-pages") : "";
    if (!failure.empty()) return "cannot write " + path + ": " + failure;
    // The stream stands at the end of the last image, so the position before and after writing
    // gives this one's offset and size.
    const long long offset = ::ftello(stream_);
    failure = write_image(stream_, rows, size);
    if (!failure.empty()) return "cannot write " + path + ": " + failure;
    files_.push_back({path, PendingFile(), true, offset, ::ftello(stream_) - offset});
    return "";
}

std::string PageFilesWriter::put_in_place(const PageFile& page) {
    PendingFile file;
    std::string failure = file.create(page.path);
    if (!failure.empty()) return failure;
    // spool_ gave its descriptor up in open_spool(), so it is taken from the stream.
    const int from = ::fileno(stream_);
    off_t at = page.offset;
    long long left = page.size;
    while (left > 0) {
        // The kernel moves at forward itself, and the null pointer makes it use and advance the
        // new file's own position. The buffered way below can therefore take over at any point,
        // even after part of the page was copied.
        ssize_t n = ::copy_file_range(from, &at, file.fd(), nullptr, static_cast<std::size_t>(left), 0);
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
            // No copy in the kernel here: through a buffer.
            std::uint8_t chunk[1 << 16];
            n = ::pread(from, chunk, static_cast<std::size_t>(std::min<long long>(left, sizeof chunk)), at);
            if (n > 0 && ::write(file.fd(), chunk, static_cast<std::size_t>(n)) != n) n = -1;
            if (n > 0) at += n;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? "the pages' spool ended early" : std::strerror(errno);
        left -= n;
    }
    return file.commit();
}

std::string PageFilesWriter::take_page(const PageFacts& facts, PageRaster& raster) {
    if (!wants(facts.number)) return "";
    const std::string path = page_file_name(settings_.output, facts.number);
    PageRows rows(facts, raster, settings_.stretch);
    // Rounded up: one row more than kMostPngRows makes two parts, the second of a single row.
    const long long parts = (rows.height() + kMostPngRows - 1) / kMostPngRows;
    if (parts > 1) {
        settings_.report("page " + std::to_string(facts.number) + ": " + std::to_string(rows.height()) +
                         " lines, more than an image file holds (" + std::to_string(kMostPngRows) + "); it goes on over " +
                         std::to_string(parts) + " files, " + path + " to " + part_name(path, parts));
    }
    // The same rows object serves all the parts, each going on at the row where the one before
    // stopped, so they must be written in order.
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
    for (const PageFile& page : files_) {
        // All names are checked before the first commit, so a refusal leaves no page in place.
        if (same_file(identity_of_path(page.path.c_str()), settings_.input)) {
            return "cannot write " + page.path + ": it is the file being converted; refusing to write over it";
        }
    }
    for (PageFile& page : files_) {
        std::string failure = page.spooled ? put_in_place(page) : page.file.commit();
        if (!failure.empty()) return "cannot write " + page.path + ": " + failure;
    }
    return "";
}

// The entries are files rather than pages, so a single page in parts is also shown as its first
// and last name.
std::string PageFilesWriter::written() const {
    if (files_.empty()) return "";
    if (files_.size() == 1) return files_.front().path;
    return files_.front().path + " ... " + files_.back().path;
}
