// The TIFF writer's code spool gives back every piece as it was kept, in order, whether
// it stayed in memory, went to the temporary file with the memory before it, or was too
// large for the memory and went there by itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "convert/tiff_writer.h"

namespace {

std::vector<std::uint8_t> piece(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + seed * 7) >> 3);
    return bytes;
}

TEST(CodeSpool, PiecesComeBackInOrderFromMemoryAndFromTheFile) {
    constexpr std::size_t kBudget = CodeSpool::kMemoryBudget;
    // Small pieces that fill the memory and spill it, one larger than the memory, and
    // the last few left in memory; a piece of no bytes among them.
    const std::vector<std::size_t> sizes = {8, 300000, kBudget - 300000, 0, 1, kBudget + 5, 8, 4096, kBudget / 2, 77};
    CodeSpool spool;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::vector<std::uint8_t> bytes = piece(sizes[i], static_cast<unsigned>(i));
        ASSERT_EQ(spool.append(bytes.data(), bytes.size()), "") << "piece " << i;
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::uint8_t* got = spool.next(sizes[i]);
        ASSERT_NE(got, nullptr) << "piece " << i;
        const std::vector<std::uint8_t> want = piece(sizes[i], static_cast<unsigned>(i));
        ASSERT_EQ(std::vector<std::uint8_t>(got, got + sizes[i]), want) << "piece " << i;
    }
}

}  // namespace
