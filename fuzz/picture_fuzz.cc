// libFuzzer target: the printer application's PNG and JPEG readers on any input, as a
// document sent to it: a PNG by its signature, anything else as a JPEG. Beyond the
// sanitizers, a picture that opens must be within the printer's size limits, it gives at
// most its height in rows, and every refusal or stop says why. Pictures of more than a
// few megapixels are opened but not read row by row, so that each input stays quick.
// Build with -DPIXOUT_FUZZ=ON and clang; the test suite replays the corpus and the
// regression inputs through the same checks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "printerapp/picture_rows.h"

namespace {

constexpr long long kMostPixelsRead = 4LL << 20;

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

bool is_png(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

void read_rows(PictureRows& picture) {
    const long long pixels = static_cast<long long>(picture.width()) * picture.height();
    if (picture.width() < 1 || picture.height() < 1 || picture.width() > kMaxPictureSide ||
        picture.height() > kMaxPictureSide || pixels > kMaxPicturePixels)
        broken("a picture outside the limits opened: " + std::to_string(picture.width()) + " x " +
               std::to_string(picture.height()));
    if (picture.ppi() < 0) broken("a negative resolution");
    if (pixels > kMostPixelsRead) return;
    std::vector<unsigned char> row(static_cast<std::size_t>(picture.width()));
    int rows = 0;
    while (picture.read_row(row.data())) {
        if (++rows > picture.height()) broken("more rows than the picture's height");
    }
    if (picture.failure().empty()) broken("the reading stopped without saying why");
    if (picture.rows_read() != rows) broken("rows_read() is not the rows given");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;
    {
        std::unique_ptr<PictureRows> picture = is_png(data, size) ? png_rows(file) : jpeg_rows(file);
        if (picture->open())
            read_rows(*picture);
        else if (picture->failure().empty())
            broken("a picture refused without saying why");
    }
    std::fclose(file);
    return 0;
}
