// Memory of every reader bounded by what the file holds: crafted files where many records point
// at the same bytes, short rows stand for long ones or a small stream inflates to a large one,
// each either refused with its text or read, within a small multiple of its size. The peak is
// measured by counting this program's allocations.
#include <gtest/gtest.h>
#include <malloc.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/budget.hpp"
#include "base/bytes.hpp"
#include "base/i18n.hpp"
#include "formats/import_colonnes.hpp"
#include "formats/mat.hpp"
#include "formats/motec.hpp"
#include "formats/pds.hpp"
#include "tests/support/qxr_test_helpers.hpp"
#include "tests/support/counting_allocator.hpp"
#include "tests/support/error_texts.hpp"
#include "formats/wintax.hpp"
#include "tests/support/zip_test_builder.hpp"

using namespace qxr_test;

namespace {

using Buffer = std::vector<std::uint8_t>;

void put(Buffer& b, std::size_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// ---- Generators -----------------------------------------------------------------------------

// A MoTeC .ld file with `records` int16 channels of `count` samples each; `shared`: every record
// points at the one block of data, else each has its own.
Buffer motec_file(std::size_t records, std::uint32_t count, bool shared) {
    constexpr std::size_t first = 0x100, record = 104;
    const std::size_t data = first + record * records + 16;
    const std::size_t blocks = shared ? 1 : records;
    Buffer b(data + blocks * count * 2, 0);
    put(b, 0, 0x40, 4);
    put(b, 8, first, 4);
    put(b, 12, data, 4);
    put(b, 86, records, 2);
    for (std::size_t i = 0; i < records; ++i) {
        const std::size_t r = first + record * i;
        put(b, r, i == 0 ? 0 : r - record, 4);
        put(b, r + 4, i + 1 < records ? r + record : 0, 4);
        put(b, r + 8, data + (shared ? 0 : i * count * 2), 4);
        put(b, r + 12, count, 4);
        put(b, r + 18, 3, 2);   // integer
        put(b, r + 20, 2, 2);   // two bytes a sample
        put(b, r + 22, 10, 2);  // 10 Hz
        put(b, r + 26, 1, 2);   // multiplier
        put(b, r + 28, 1, 2);   // divisor
        const std::string name = "c" + std::to_string(i);
        std::memcpy(b.data() + r + 32, name.data(), name.size());
    }
    for (std::size_t k = 0; k < blocks * count; ++k) put(b, data + 2 * k, k % 1000, 2);
    return b;
}

// A PDS file with an empty names table and `ids` index entries (distinct ids, so every one is
// a channel) of `count` UInt16 samples each, on one block of data or on one block each.
Buffer pds_file(std::size_t ids, std::uint32_t count, bool shared) {
    constexpr std::size_t names_at = 144 + 32 * 8;
    const std::size_t index_at = names_at;
    const std::size_t data = index_at + 16 + 64 * ids;
    const std::size_t blocks = shared ? 1 : ids;
    Buffer b(data + blocks * count * 2, 0);
    put(b, 0, 1, 4);
    // Directory: the names table (1/3), no entry, and the master index (1/1).
    put(b, 144, 1, 4), put(b, 148, 3, 4), put(b, 152, 0, 8), put(b, 160, names_at, 8);
    put(b, 176, 1, 4), put(b, 180, 1, 4), put(b, 184, ids, 8), put(b, 192, index_at, 8);
    for (std::size_t j = 0; j < ids; ++j) {
        const std::size_t e = index_at + 16 + 64 * j;
        put(b, e, 0, 8);
        put(b, e + 8, 100000, 4);  // 10 ms in 100 ns steps
        put(b, e + 12, count, 4);
        put(b, e + 40, data + (shared ? 0 : j * count * 2), 4);
        put(b, e + 52, j, 4);
    }
    for (std::size_t k = 0; k < blocks * count; ++k) put(b, data + 2 * k, k % 1000, 2);
    return b;
}

Buffer bytes_of_writer(ByteWriter& w) { return Buffer(w.out().begin(), w.out().end()); }

// A WinTAX segment archive (.ztx) whose channel table names channel "a" `repeats` times; its
// member holds `samples` samples over a 10 s segment.
Buffer ztx_file(std::size_t repeats, std::size_t samples) {
    ByteWriter index;
    index.u32_le(0), index.u32_le(0), index.u32_le(200);  // 200 frames at 20 Hz
    ByteWriter records;
    for (std::size_t i = 0; i < repeats; ++i) {
        records.text(std::string("a") + std::string(15, '\0'));
        records.text(std::string(8, '\xAB'));
    }
    const Buffer channel_section = bytes_of_writer(records);
    ByteWriter table;
    const std::uint32_t header = 8 + 12 * 2;
    table.u16_be(1), table.u16_be(2);
    table.u32_be(header + 12 + static_cast<std::uint32_t>(channel_section.size()));
    table.u32_be(12), table.u32_be(header), table.u16_be(2), table.u16_be(0);
    table.u32_be(static_cast<std::uint32_t>(channel_section.size()));
    table.u32_be(header + 12), table.u16_be(4), table.u16_be(0);
    table.text(std::string(12, '\x11'));
    table.bytes(channel_section);
    ziptest::ZipBuilder z;
    z.deflated("index.seu", bytes_of_writer(index));
    z.deflated("dltable.t04", bytes_of_writer(table));
    z.deflated("a.sar", Buffer(samples * 8, 0));
    return z.build();
}

// One zlib stream of `head` followed by `zeros` zero bytes, deflated piece by piece.
Buffer zlib_with_zeros(const Buffer& head, std::size_t zeros) {
    z_stream s{};
    deflateInit(&s, 9);
    Buffer out;
    std::vector<std::uint8_t> piece(1 << 20, 0), room(1 << 16);
    const auto pump = [&](const std::uint8_t* in, std::size_t n, int flush) {
        s.next_in = const_cast<std::uint8_t*>(in);
        s.avail_in = static_cast<uInt>(n);
        do {
            s.next_out = room.data();
            s.avail_out = static_cast<uInt>(room.size());
            deflate(&s, flush);
            out.insert(out.end(), room.data(), room.data() + (room.size() - s.avail_out));
        } while (s.avail_out == 0);
    };
    pump(head.data(), head.size(), Z_NO_FLUSH);
    for (std::size_t left = zeros; left > 0;) {
        const std::size_t n = std::min(left, piece.size());
        pump(piece.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&s);
    return out;
}

// A MAT v5 file with one compressed 2 × n matrix named "x" of `type` elements (1 int8, 9
// double), zero-filled, or holding times 0, 1, … and values when `ramp`.
Buffer mat_file(std::uint32_t n, std::uint32_t type, bool ramp) {
    const std::uint32_t width = type == 9 ? 8 : 1;
    const std::uint64_t data = std::uint64_t{2} * n * width;
    ByteWriter m;
    m.u32_le(6), m.u32_le(8), m.u32_le(type == 9 ? 6 : 8), m.u32_le(0);  // class double or int8
    m.u32_le(5), m.u32_le(8), m.u32_le(2), m.u32_le(n);                  // dimensions 2 × n
    m.u32_le(1 | (1u << 16)), m.text(std::string("x") + std::string(3, '\0'));  // name
    m.u32_le(type), m.u32_le(static_cast<std::uint32_t>(data));
    if (ramp) {
        for (std::uint32_t k = 0; k < n; ++k) m.f64_le(k), m.f64_le(k * 0.5);
    }
    ByteWriter element;
    element.u32_le(14);
    element.u32_le(static_cast<std::uint32_t>(m.size() + (ramp ? 0 : data)));
    element.bytes(Bytes(reinterpret_cast<const std::uint8_t*>(m.out().data()), m.size()));
    const Buffer head = bytes_of_writer(element);
    const Buffer z = zlib_with_zeros(head, ramp ? 0 : static_cast<std::size_t>(data));
    Buffer b(128, ' ');
    b[124] = 0x00, b[125] = 0x01, b[126] = 'I', b[127] = 'M';
    ByteWriter tag;
    tag.u32_le(15), tag.u32_le(static_cast<std::uint32_t>(z.size()));
    const Buffer t = bytes_of_writer(tag);
    b.insert(b.end(), t.begin(), t.end());
    b.insert(b.end(), z.begin(), z.end());
    return b;
}

// A column text: `wide` lines of `fields` one-digit fields, then `narrow` one-field lines.
std::string column_text(std::size_t wide, std::size_t fields, std::size_t narrow) {
    std::string line;
    for (std::size_t f = 0; f < fields; ++f) line += f ? ",1" : "1";
    line += '\n';
    std::string text;
    text.reserve(wide * line.size() + narrow * 2);
    for (std::size_t i = 0; i < wide; ++i) text += line;
    for (std::size_t i = 0; i < narrow; ++i) text += "1\n";
    return text;
}

// ---- The table ------------------------------------------------------------------------------

struct Shape {
    const char* name;
    std::function<std::size_t()> make;          // builds the file; gives the bytes to bound by
    std::function<Result<SessionData>()> read;  // reads it
    const char* fr = nullptr;                   // expected refusal (prefix), none: read
    const char* en = nullptr;
    std::size_t channels = 0;  // when read
    std::size_t samples = 0;   // of the first channel, when read
};

constexpr const char* kTooLargeFr =
    "Fichier trop volumineux une fois d\xC3\xA9"
    "cod\xC3\xA9 (";
constexpr const char* kTooLargeEn = "File too large once decoded (";

TEST(ReaderBounds, CraftedFilesAreReadOrRefusedWithinASmallMultipleOfTheirSize) {
    TempDir dir;
    Buffer file;
    std::string text;
    const auto keep = [&](Buffer b) {
        file = std::move(b);
        return file.size();
    };
    const std::vector<Shape> shapes = {
        {"motec: 1000 records on one block", [&] { return keep(motec_file(1000, 50000, true)); },
         [&] { return read_motec_ld(Bytes(file), "x.ld"); }, kTooLargeFr, kTooLargeEn},
        {"motec: 1000 records on their own blocks",
         [&] { return keep(motec_file(1000, 100, false)); },
         [&] { return read_motec_ld(Bytes(file), "x.ld"); }, nullptr, nullptr, 1000, 100},
        {"pds: 2000 ids on one block", [&] { return keep(pds_file(2000, 50000, true)); },
         [&] { return read_pds(Bytes(file), "x.pds"); }, kTooLargeFr, kTooLargeEn},
        {"pds: 200 ids on their own blocks", [&] { return keep(pds_file(200, 500, false)); },
         [&] { return read_pds(Bytes(file), "x.pds"); }, nullptr, nullptr, 200, 500},
        // Read once: 99500 samples (10 s at the 9950 Hz the counters give), not 50 times that.
        // Bounded by the member as inflated.
        {"ztx: one member named 50 times",
         [&] {
             keep(ztx_file(50, 100000));
             return std::size_t{100000 * 8};
         },
         [&] { return read_wintax_segment_file(Bytes(file), "cableData.ztx"); }, nullptr, nullptr,
         1, 99500},
        {"mat: compressed 2 x 98M int8 zeros", [&] { return keep(mat_file(98'000'000, 1, false)); },
         [&] { return read_mat_file(Bytes(file), "x.mat"); },
         "\xC3\x89l\xC3\xA9ment compress\xC3\xA9 du fichier MAT trop volumineux (plus de ",
         "Compressed element of the MAT file too large (over "},
        {"mat: compressed 2 x 20000 doubles", [&] { return keep(mat_file(20000, 9, true)); },
         [&] { return read_mat_file(Bytes(file), "x.mat"); }, nullptr, nullptr, 1, 20000},
        {"columns: 300 wide lines then 100000 short ones",
         [&] {
             text = column_text(300, 2000, 100000);
             write_bytes(dir / "padded.csv", bytes_of(text));
             return text.size();
         },
         [&] { return import_column_file(dir / "padded.csv"); }, kTooLargeFr, kTooLargeEn},
        {"columns: 300 wide lines",
         [&] {
             text = column_text(300, 2000, 0);
             write_bytes(dir / "wide.csv", bytes_of(text));
             return text.size();
         },
         [&] { return import_column_file(dir / "wide.csv"); }, nullptr, nullptr, 0, 0},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::size_t held = shape.make();
        text.shrink_to_fit();
        std::optional<Result<SessionData>> read;
        const std::size_t peak = peak_during([&] { read.emplace(shape.read()); });
        EXPECT_LE(peak, 64 * held + (4u << 20)) << "input " << held << " B";
        if (shape.fr) {
            ASSERT_FALSE(read->has_value());
            const std::uint8_t saved = LANG.load();
            LANG = 0;
            EXPECT_TRUE(shape.read().error().starts_with(shape.fr)) << shape.read().error();
            LANG = 1;
            EXPECT_TRUE(shape.read().error().starts_with(shape.en)) << shape.read().error();
            LANG = saved;
        } else {
            ASSERT_TRUE(read->has_value()) << read->error();
            if (shape.channels > 0) {
                ASSERT_EQ((*read)->channels.size(), shape.channels);
                EXPECT_EQ((*read)->channels.front().values.size(), shape.samples);
            }
        }
        read.reset();
        file = {};
        text = {};
    }
}

// The budget in numbers: the whole rule, its floor and its saturation.
TEST(ReaderBounds, BudgetRule) {
    EXPECT_TRUE(within_sample_budget(kSampleBudgetFloor, 0));
    EXPECT_FALSE(within_sample_budget(kSampleBudgetFloor + 1, 0));
    EXPECT_TRUE(within_sample_budget(32 * 1000 + kSampleBudgetFloor, 1000));
    EXPECT_FALSE(within_sample_budget(32 * 1000 + kSampleBudgetFloor + 1, 1000));
    EXPECT_TRUE(within_sample_budget(~std::uint64_t{0}, ~std::uint64_t{0}));
    EXPECT_EQ(sample_bytes_of(std::uint64_t{1} << 40, std::uint64_t{1} << 40), ~std::uint64_t{0});
    // Shared and overlapping ranges count once.
    EXPECT_EQ(held_bytes({{0, 100}, {0, 100}, {50, 100}, {400, 10}}), 160u);
    test_texts::expect_texts([] { return sample_budget_text(3u << 20, 2048); },
                             "Fichier trop volumineux une fois d\xC3\xA9"
                             "cod\xC3\xA9 (3 Mo d'\xC3\xA9"
                             "chantillons pour 2 Ko de donn\xC3\xA9"
                             "es).",
                             "File too large once decoded (3 MB of samples for 2 KB of data).");
}

// A run list of 2^27 times in a 100-byte file: refused, without building the axis.
TEST(ReaderBounds, QxrRunListIsBoundedByTheFile) {
    const auto file = Crafted{meta_json(R"({"Segments":[[0,1,134217728]]})", "")}.bytes();
    std::optional<Result<QxrContents>> read;
    const std::size_t peak = peak_during([&] { read.emplace(read_qxr(file, "x.qxr")); });
    EXPECT_LE(peak, 4u << 20);
    expect_texts([&] { return error_of(read_qxr(file, "x.qxr")); }, "Axe de temps QXR trop long.",
                 "QXR time axis too long.");

    // Within the budget of the file a run list longer than its channels still reads.
    const auto small = Crafted{meta_json(R"({"Segments":[[0,1,1000]]})", "")}.bytes();
    auto ok = read_qxr(small, "x.qxr");
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(ok->session.time.size(), 1000u);
}

// The writer stores in full a common time base that is longer than every channel and past the
// budget of even an empty file, so the file it writes always reads back.
TEST(ReaderBounds, QxrWriterStoresALongTimeBaseInFull) {
    std::vector<double> time(200000);
    for (std::size_t i = 0; i < time.size(); ++i) time[i] = 0.01 * static_cast<double>(i);
    Channel c;
    c.name = "a";
    c.values = {1, 2, 3};
    c.time = std::vector<double>{0, 1, 2};
    const SessionData s = session_of(time, {c});
    const auto image = image_of(s);
    EXPECT_NE(meta_of(image).find(R"("time":"Array")"), std::string::npos) << meta_of(image);
    auto back = read_qxr(image, "x.qxr");
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->session.time, time);
}

}  // namespace
