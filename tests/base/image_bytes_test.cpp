// The check of a PNG file's chunk lengths made before the image reader sizes its buffers from
// them.
#include "image_bytes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Buf = std::vector<std::uint8_t>;

void put_be32(Buf& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A chunk as the file holds it: length, type, data, then a CRC (not checked here, left zero).
void chunk(Buf& b, const char* type, std::size_t data_len, std::uint32_t declared) {
    put_be32(b, declared);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data_len, 0x55);
    put_be32(b, 0);
}

Buf png(std::uint32_t idat_declared, std::size_t idat_len = 20) {
    Buf b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(b, "IHDR", 13, 13);
    chunk(b, "IDAT", idat_len, idat_declared);
    chunk(b, "IEND", 0, 0);
    return b;
}

}  // namespace

TEST(PngChunks, EveryLengthMustFitTheBytesThatFollowIt) {
    const Buf whole = png(20);
    const Buf cut_after_ihdr(whole.begin(), whole.begin() + 8 + 25);
    const Buf cut_in_idat(whole.begin(), whole.begin() + 8 + 25 + 8 + 10);
    Buf after_iend = whole;
    after_iend.insert(after_iend.end(), {0, 0, 0xFF, 0xFF});
    const std::string jpeg_head = "\xFF\xD8\xFF\xE0";
    const struct {
        const char* name;
        Buf bytes;
        bool fits;
    } cases[] = {
        {"a whole file", whole, true},
        {"an IDAT that claims 1 GiB", png(1u << 30), false},
        {"an IDAT that claims 4 GiB less one", png(0xFFFFFFFFu), false},
        {"an IDAT that claims one byte more than it has", png(21), false},
        {"cut short after a whole chunk", cut_after_ihdr, true},
        {"cut short inside a chunk's data", cut_in_idat, false},
        {"bytes after the end chunk", after_iend, true},
        {"no PNG", Buf(jpeg_head.begin(), jpeg_head.end()), true},
        {"nothing", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(png_chunks_fit(c.bytes), c.fits);
    }
}

// The tile the fuzz target found: an IDAT chunk declaring 1.5 GB in a file of 118 bytes.
TEST(PngChunks, TheFuzzFindingIsRefused) {
    std::ifstream in(std::filesystem::path(OSTRALE_SOURCE_DIR) /
                         "fuzz/corpus/fuzz_tile/png-chunk-longer-than-the-file",
                     std::ios::binary);
    ASSERT_TRUE(in);
    const Buf bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 118u);
    EXPECT_FALSE(png_chunks_fit(bytes));
}
