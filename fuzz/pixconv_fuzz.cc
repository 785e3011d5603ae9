// libFuzzer target: pixconv's reading of a fax data file, with the rescue of damaged
// data, on any input. Every page is read back row by row, encoded as MH code as the
// TIFF and PDF writers encode it, and that code decoded again by the plain decoder: it
// must give back the rows exactly. Beyond the sanitizers, the pages must be as wide as
// their header says or wider but never past the longest line, the damaged lines
// counted no more than there are lines, and the work in proportion to the input.
// Build with -DPIXOUT_FUZZ=ON and clang; the test suite replays the corpus and the
// regression inputs through the same checks.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/fax_pages.h"
#include "pagefiles/mh_encoder.h"
#include "support/plain_decoder.h"

namespace {

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

// The rows the plain decoder reads from MH code written most significant bit first.
std::vector<std::vector<bool>> rows_of_code(const std::vector<std::uint8_t>& code, int width) {
    Bytes lsb_first(code.begin(), code.end());
    for (auto& b : lsb_first) {
        std::uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | ((b >> i & 1) << (7 - i)));
        b = r;
    }
    std::vector<std::vector<bool>> rows;
    int x = 0;
    for (const DecodeEvent& e : plain_decode(lsb_first)) {
        if (e.kind == DecodeEvent::Eol) {
            rows.emplace_back(static_cast<std::size_t>(width), false);
            x = 0;
        } else if (e.kind == DecodeEvent::Run) {
            if (rows.empty()) broken("a run before the first EOL of the code");
            for (int i = 0; i < e.run && e.color == 1 && x + i < width; ++i) rows.back()[static_cast<std::size_t>(x + i)] = true;
            x += e.run;
        } else if (e.kind == DecodeEvent::CodeError) {
            broken("the MH encoder wrote a code the decoder does not know: " + describe(e));
        }
    }
    return rows;
}

class CheckingConsumer : public PageConsumer {
public:
    explicit CheckingConsumer(std::size_t input) : input_(input) {}
    bool wants(int) const override { return true; }
    std::string take_page(const PageFacts& f, PageRaster& raster) override {
        if (f.width < f.header_width || f.width > kMaxLineDots) broken("page width " + std::to_string(f.width));
        if (f.lines <= 0 || f.damaged_lines > f.lines) broken("lines " + std::to_string(f.lines));
        if (f.lines != raster.height() || f.width != raster.width()) broken("the raster is not the page");
        dots_ += static_cast<long long>(f.width) * f.lines;
        if (dots_ > 4096 * 64 * static_cast<long long>(input_ + 64)) broken("pages out of proportion to the input");
        MhEncoder encoder(f.number % 2 == 0);
        std::vector<std::vector<std::uint8_t>> rows;
        PageRaster::Rows reader = raster.rows();
        for (long long y = 0; y < f.lines; ++y) {
            const std::uint8_t* row = reader.next_row();
            rows.emplace_back(row, row + (f.width + 7) / 8);
            encoder.encode_row(row, f.width);
        }
        std::vector<std::vector<bool>> back = rows_of_code(encoder.finish(), f.width);
        if (static_cast<long long>(back.size()) != f.lines) broken("the code has another number of rows");
        for (std::size_t y = 0; y < back.size(); ++y) {
            for (int x = 0; x < f.width; ++x) {
                bool dot = (rows[y][static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8))) != 0;
                if (back[y][static_cast<std::size_t>(x)] != dot) broken("row " + std::to_string(y) + " changed in its code");
            }
        }
        return "";
    }

private:
    std::size_t input_;
    long long dots_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int fd = ::memfd_create("fax.fax", 0);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    std::FILE* file = std::fopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), "rb");
    if (file == nullptr) std::abort();
    CheckingConsumer consumer(size);
    std::size_t reports = 0;
    DocumentResult result = read_fax_pages(file, consumer, [&](const std::string&) { ++reports; });
    std::fclose(file);
    if (result.damaged_lines < 0 || reports > 8 * size + 64) broken("reports out of proportion to the input");
    return 0;
}
