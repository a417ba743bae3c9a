// The checks made before the image reader decodes outside bytes: a PNG file's chunk lengths,
// which it sizes buffers from, and its data, which must be valid deflate; a JPEG file's tables,
// which each scan must find defined; and a Radiance file's pixels, which must all be there.
#include "image_bytes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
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

Buf text_bytes(std::string_view t) { return Buf(t.begin(), t.end()); }

Buf seed(const std::string& name) {
    std::ifstream in(std::filesystem::path(OSTRALE_SOURCE_DIR) / "fuzz/corpus" / name,
                     std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

// A JPEG without its segments of one marker from the given scan on (0: all of them).
Buf without(const Buf& jpeg, std::uint8_t marker, int from_scan) {
    Buf out(jpeg.begin(), jpeg.begin() + 2);
    std::size_t pos = 2;
    int scans = 0;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xD9) {
        const std::size_t end = pos + 2 + (std::size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3]);
        std::size_t next = end;
        if (jpeg[pos + 1] == 0xDA) {
            ++scans;
            while (next + 1 < jpeg.size() && !(jpeg[next] == 0xFF && jpeg[next + 1] != 0 &&
                                               (jpeg[next + 1] < 0xD0 || jpeg[next + 1] > 0xD7)))
                ++next;
        }
        if (jpeg[pos + 1] != marker || scans < from_scan)
            out.insert(out.end(), jpeg.begin() + static_cast<long>(pos),
                       jpeg.begin() + static_cast<long>(next));
        pos = next;
    }
    out.insert(out.end(), jpeg.begin() + static_cast<long>(pos), jpeg.end());
    return out;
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
    const Buf bytes = seed("fuzz_tile/png-chunk-longer-than-the-file");
    ASSERT_EQ(bytes.size(), 118u);
    EXPECT_FALSE(png_chunks_fit(bytes));
    EXPECT_FALSE(image_structure_sound(bytes));
}

TEST(JpegTables, EveryScanUsesTablesDefinedBeforeIt) {
    const Buf baseline = seed("fuzz_tile/tile.jpg");
    const Buf grey = seed("fuzz_tile/tile_gray.jpg");
    // Its Huffman tables come between its scans, each before the scan that uses it.
    const Buf progressive = seed("fuzz_mesh_texture/tex_progressive.jpg");
    const Buf half(baseline.begin(), baseline.begin() + static_cast<long>(baseline.size() / 2));
    const struct {
        const char* name;
        Buf bytes;
        bool defined;
    } cases[] = {
        {"a baseline JPEG", baseline, true},
        {"a grey one", grey, true},
        {"a progressive one", progressive, true},
        {"cut in half", half, true},
        {"without its Huffman tables", without(baseline, 0xC4, 0), false},
        {"without its quantization tables", without(baseline, 0xDB, 0), false},
        {"a progressive one without the tables of its later scans", without(progressive, 0xC4, 1),
         false},
        // The tile the fuzz target found: its scan uses an AC table that no segment defines.
        {"a scan of an undefined AC table", seed("fuzz_tile/jpeg-scan-with-an-undefined-table"),
         false},
        // The same behind stray bytes between two segments, which the reader skips.
        {"the same past stray bytes", seed("fuzz_tile/jpeg-undefined-table-past-stray-bytes"),
         false},
        // A progressive scan before its component's first DC scan: what it refines is whatever
        // the reader's memory held.
        {"a progressive scan before its first DC scan",
         seed("fuzz_tile/jpeg-progressive-scan-before-its-dc"), false},
        // And behind fill bytes before the start of the image, which the reader skips too.
        {"the same behind fill bytes", seed("fuzz_tile/jpeg-undefined-table-behind-fill-bytes"),
         false},
        {"no JPEG", seed("fuzz_tile/tile_rgb.png"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jpeg_tables_defined(c.bytes), c.defined);
        EXPECT_EQ(image_structure_sound(c.bytes), c.defined);
    }
}

TEST(RadianceData, ThePixelsMustBeThereWhole) {
    const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n";
    auto hdr = [&](std::initializer_list<std::uint8_t> data) {
        Buf b(head.begin(), head.end());
        b.insert(b.end(), data);
        return b;
    };
    // One scanline of 8 pixels, each of its four components one run of 8.
    const Buf rle = hdr({2, 2, 0, 8, 0x88, 1, 0x88, 2, 0x88, 3, 0x88, 128});
    const Buf flat = seed("fuzz_mesh_texture/tex.hdr");  // 4 × 4, too narrow for runs
    const Buf flat_cut(flat.begin(), flat.end() - 1);
    const struct {
        const char* name;
        Buf bytes;
        bool whole;
    } cases[] = {
        {"run-length scanlines", rle, true},
        {"the same cut short", Buf(rle.begin(), rle.end() - 3), false},
        {"a count of zero", hdr({2, 2, 0, 8, 0}), false},
        {"a literal count of eight and its bytes",
         hdr({2, 2, 0, 8, 8, 1, 1, 1, 1, 1, 1, 1, 1, 0x88, 2, 0x88, 3, 0x88, 128}), true},
        {"a run longer than the row (refused by the reader)", hdr({2, 2, 0, 8, 0x89, 1}), true},
        {"flat pixels", flat, true},
        {"flat pixels cut short", flat_cut, false},
        // What the image fuzzing found: flat pixels that end before the picture does.
        {"flat pixels past the end", seed("fuzz_mesh_texture/radiance-flat-pixels-past-the-end"),
         false},
        {"a scanline not marked as runs, so flat, too short", hdr({1, 2, 3, 4}), false},
        // The size line read as the reader's strtol reads it: "-Y  1+X 8" is one row of 8.
        {"a size line of odd spacing, then flat pixels cut short",
         seed("fuzz_mesh_texture/radiance-size-as-strtol-reads-it"), false},
        // A header line that starts with a NUL byte ends the header for the reader.
        {"a header ended by a NUL byte, then runs cut short",
         seed("fuzz_tile/radiance-header-ended-by-a-nul"), false},
        {"a width past the reader's limit (refused by it)",
         text_bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 99999999\n"), true},
        {"no Radiance file", seed("fuzz_tile/tile.jpg"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(radiance_data_whole(c.bytes), c.whole);
        EXPECT_EQ(image_structure_sound(c.bytes), c.whole);
    }
}

TEST(PngData, TheImageDataMustBeOneValidDeflateStream) {
    const Buf whole = seed("fuzz_tile/tile_rgb.png");  // IHDR, one IDAT at byte 33, IEND
    // The same with its image data chunk cut to 1000 bytes, a whole chunk still.
    Buf cut_stream(whole.begin(), whole.begin() + 33);
    put_be32(cut_stream, 1000);
    cut_stream.insert(cut_stream.end(), whole.begin() + 37, whole.begin() + 41 + 1000);
    put_be32(cut_stream, 0);
    cut_stream.insert(cut_stream.end(), whole.end() - 12, whole.end());
    ASSERT_TRUE(png_chunks_fit(cut_stream));
    const struct {
        const char* name;
        Buf bytes;
        bool valid;
    } cases[] = {
        {"a whole PNG", whole, true},
        {"a palette PNG", seed("fuzz_tile/tile_palette.png"), true},
        {"an interlaced one", seed("fuzz_mesh_texture/tex_interlaced_gray.png"), true},
        {"a 16-bit one", seed("fuzz_mesh_texture/tex16.png"), true},
        {"its stream cut short", cut_stream, false},
        // The texture the image fuzzing found: a distance code that deflate forbids, which the
        // image reader takes as a copy of the output's own uninitialised bytes.
        {"a distance code deflate forbids", seed("fuzz_mesh_texture/png-deflate-distance-of-zero"),
         false},
        {"no PNG", seed("fuzz_tile/tile.jpg"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(png_data_inflates(c.bytes), c.valid);
        EXPECT_EQ(image_structure_sound(c.bytes), c.valid);
    }
}
