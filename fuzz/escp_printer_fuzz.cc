// libFuzzer target: any byte stream through the virtual printer, every page drawn row
// by row. Build with -DPIXOUT_FUZZ=ON and clang; run build-fuzz/escp_printer_fuzz.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vprinter/escp_printer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint8_t> row;
    EscpPrinter printer(
        [](int, PageImage& page) {
            row.assign(static_cast<std::size_t>(page.width() + 7) / 8, 0);
            PageImage::Rows rows = page.rows();
            for (int y = 0; y < page.height(); ++y) rows.draw_next(row.data());
        },
        [](const std::string&) {}, size > 0 && data[0] == 0);
    for (std::size_t i = 0; i < size; ++i) printer.feed(data[i]);
    printer.finish();
    return 0;
}
