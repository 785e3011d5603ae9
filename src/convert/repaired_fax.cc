#include "convert/repaired_fax.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/temporary_file.h"
#include "decode/fax_header.h"
#include "pagefiles/mh_encoder.h"

namespace {

// Data files store each byte's first bit as its least significant; the encoder writes
// the first bit most significant.
struct ReversedBytes {
    std::uint8_t of[256];
    constexpr ReversedBytes() : of() {
        for (int byte = 0; byte < 256; ++byte) {
            int reversed = 0;
            for (int i = 0; i < 8; ++i) reversed |= ((byte >> i) & 1) << (7 - i);
            of[byte] = static_cast<std::uint8_t>(reversed);
        }
    }
};
constexpr ReversedBytes kReversed;

// Return-to-control, six EOLs (000000000001), first bit most significant: 72 bits.
constexpr std::uint8_t kReturnToControl[] = {0x00, 0x10, 0x01, 0x00, 0x10, 0x01, 0x00, 0x10, 0x01};

// Writes the repaired file through one fixed buffer.
class FaxFileWriter {
public:
    explicit FaxFileWriter(int fd) : fd_(fd) {}

    // Appends bytes given first bit most significant, as the data file stores them.
    void put_code(const std::uint8_t* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) put(kReversed.of[bytes[i]]);
    }
    void put_header(const FaxHeader& header) {
        for (std::uint8_t byte : header) put(byte);
    }
    // "" or why the file could not be written.
    std::string flush() {
        if (used_ > 0 && failure_.empty() && !write_all_at(fd_, buffer_.data(), used_, offset_)) {
            failure_ = std::string("cannot write the repaired fax data file: ") + std::strerror(errno);
        }
        offset_ += static_cast<long long>(used_);
        used_ = 0;
        return failure_;
    }

private:
    void put(std::uint8_t byte) {
        if (used_ == buffer_.size()) flush();
        buffer_[used_++] = byte;
    }

    int fd_;
    std::array<std::uint8_t, 65536> buffer_{};
    std::size_t used_ = 0;
    long long offset_ = 0;
    std::string failure_;
};

// The first pass: only whether anything is damaged, no rows kept.
class DamageScan : public PageConsumer {
public:
    bool wants(int) const override { return false; }
    std::string take_page(const PageFacts&, PageRaster&) override { return ""; }
};

// The second pass: each repaired page MH-encoded into the writer, row by row.
class RepairedPages : public PageConsumer {
public:
    explicit RepairedPages(FaxFileWriter& out) : out_(out) {}
    bool wants(int) const override { return true; }
    std::string take_page(const PageFacts& facts, PageRaster& raster) override {
        PageRaster::Rows rows = raster.rows();
        for (long long y = 0; y < raster.height(); ++y) {
            const std::uint8_t* row = rows.next_row();
            if (row == nullptr) break;
            encoder_.clear();
            encoder_.encode_row(row, raster.width());
            const std::vector<std::uint8_t>& code = encoder_.finish();
            out_.put_code(code.data(), code.size());
        }
        if (!rows.failure().empty()) return rows.failure();
        if (facts.ended_by_page_end) out_.put_code(kReturnToControl, sizeof kReturnToControl);
        return out_.flush();
    }

private:
    FaxFileWriter& out_;
    MhEncoder encoder_{false};
};

}  // namespace

RepairResult repair_fax_file(std::FILE* in, const std::string& name, int out_fd, const Reporter& report) {
    RepairResult result;
    const long start = std::ftell(in);
    DamageScan scan;
    DocumentResult scanned = read_fax_pages(in, name, scan, report);
    result.failure = scanned.failure;
    result.pages = scanned.pages;
    result.damaged_lines = scanned.damaged_lines;
    if (!result.failure.empty() || result.damaged_lines == 0) return result;

    FaxHeader header{};
    if (start < 0 || std::fseek(in, start, SEEK_SET) != 0 || std::fread(header.data(), 1, header.size(), in) != header.size() ||
        std::fseek(in, start, SEEK_SET) != 0) {
        result.failure = name + ": cannot read the fax data file again to repair it: " + std::strerror(errno);
        return result;
    }
    FaxFileWriter out(out_fd);
    out.put_header(header);
    RepairedPages pages(out);
    DocumentResult written = read_fax_pages(in, name, pages, [](const std::string&) {});
    result.failure = written.failure;
    if (result.failure.empty() && !(result.failure = out.flush()).empty()) result.failure = name + ": " + result.failure;
    return result;
}
