// libFuzzer target: pixconv's reading of a fax data file, with the rescue of damaged
// data, on any input. Every page is read back row by row, each row encoded as MH code as
// the TIFF and PDF writers encode it, and that code decoded again by the plain decoder:
// it must give back the row exactly. Beyond the sanitizers, the pages must be as wide as
// their header says or wider but never past the longest line, the damaged lines counted
// no more than there are lines, and no more lines than the input has EOLs. The checks
// cost in proportion to the rows' bytes and codes, so in proportion to the input: every
// line needs an EOL of at least 12 bits and is at most kMaxLineDots wide.
// Build with -DPIXOUT_FUZZ=ON and clang; the test suite replays the corpus and the
// regression inputs through the same checks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The one row that the plain decoder reads from MH code written most significant bit
// first, packed as the raster packs it, into row ((width + 7) / 8 bytes, cleared first).
void row_of_code(const std::vector<std::uint8_t>& code, int width, std::vector<std::uint8_t>& row) {
    Bytes lsb_first(code.begin(), code.end());
    for (auto& b : lsb_first) {
        std::uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | ((b >> i & 1) << (7 - i)));
        b = r;
    }
    std::fill(row.begin(), row.end(), 0);
    int x = 0, eols = 0;
    for (const DecodeEvent& e : plain_decode(lsb_first)) {
        if (e.kind == DecodeEvent::Eol) {
            if (++eols > 1) broken("a row's code holds another EOL");
        } else if (e.kind == DecodeEvent::Run) {
            if (eols == 0) broken("a run before the first EOL of the code");
            if (x + e.run > width) broken("a row's runs reach past its width");
            for (int i = x; e.color == 1 && i < x + e.run; ++i) row[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
            x += e.run;
        } else if (e.kind == DecodeEvent::CodeError) {
            broken("the MH encoder wrote a code the decoder does not know: " + describe(e));
        }
    }
    if (eols != 1 || x != width) broken("a row's code does not make one whole row");
}

class CheckingConsumer : public PageConsumer {
public:
    explicit CheckingConsumer(std::size_t input) : most_lines_(static_cast<long long>(input) * 8 / 12 + 1) {}
    bool wants(int) const override { return true; }
    std::string take_page(const PageFacts& f, PageRaster& raster) override {
        if (f.width < 1 || f.width > kMaxLineDots) broken("page width " + std::to_string(f.width));
        if (f.lines <= 0 || f.damaged_lines > f.lines) broken("lines " + std::to_string(f.lines));
        if (f.lines != raster.height() || f.width != raster.width()) broken("the raster is not the page");
        lines_ += f.lines;
        if (lines_ > most_lines_) broken("more lines than the input has EOLs");
        MhEncoder encoder(f.number % 2 == 0);
        const std::size_t bytes = (static_cast<std::size_t>(f.width) + 7) / 8;
        std::vector<std::uint8_t> back(bytes);
        const std::uint8_t last_mask = static_cast<std::uint8_t>(0xFF00 >> (8 - (f.width - 8 * (static_cast<int>(bytes) - 1))));
        PageRaster::Rows reader = raster.rows();
        for (long long y = 0; y < f.lines; ++y) {
            const std::uint8_t* row = reader.next_row();
            encoder.clear();
            encoder.encode_row(row, f.width);
            row_of_code(encoder.finish(), f.width, back);
            if (std::memcmp(back.data(), row, bytes - 1) != 0 || ((back[bytes - 1] ^ row[bytes - 1]) & last_mask) != 0) {
                broken("row " + std::to_string(y) + " changed in its code");
            }
        }
        return "";
    }

private:
    long long most_lines_;
    long long lines_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int fd = ::memfd_create("fax.fax", 0);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    std::FILE* file = std::fopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), "rb");
    if (file == nullptr) std::abort();
    CheckingConsumer consumer(size);
    std::size_t reports = 0;
    DocumentResult result = read_fax_pages(file, "fax.fax", consumer, [&](const std::string&) { ++reports; });
    std::fclose(file);
    if (result.damaged_lines < 0 || reports > 8 * size + 64) broken("reports out of proportion to the input");
    return 0;
}
