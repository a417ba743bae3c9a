#include "formats/zip.hpp"

#include <gtest/gtest.h>

#include "tests/support/zip_test_builder.hpp"

using ziptest::Buffer;
using ziptest::expect_texts;
using ziptest::ZipBuilder;

namespace {

Buffer pattern(std::size_t n) {
    Buffer b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 8));
    return b;
}

std::vector<ZipEntry> directory(const Buffer& archive) {
    auto dir = zip_read_directory(archive);
    EXPECT_TRUE(dir) << dir.error();
    return dir ? *dir : std::vector<ZipEntry>{};
}

std::vector<std::string> names(const Buffer& archive) {
    std::vector<std::string> out;
    for (const ZipEntry& e : directory(archive)) out.push_back(e.name);
    return out;
}

std::string directory_error(const Buffer& archive) {
    auto dir = zip_read_directory(archive);
    return dir ? "(no error)" : dir.error();
}

std::string extract_error(const Buffer& archive, const ZipEntry& e,
                          std::size_t limit = kInflateLimit) {
    auto r = zip_extract_entry(archive, e, limit);
    return r ? "(no error)" : r.error();
}

TEST(ZipDirectory, ListsAndExtractsStoredDeflatedAndFolderMembers) {
    const Buffer big = pattern(100'000);
    const Buffer archive = ZipBuilder()
                               .stored("a.txt", "hello")
                               .folder("dir/")
                               .deflated("dir/b.bin", big)
                               .deflated("run\\Lap_1\\c.xml", "<Lap></Lap>")
                               .build();
    const auto dir = directory(archive);
    ASSERT_EQ(dir.size(), 4u);
    EXPECT_EQ(dir[0].name, "a.txt");
    EXPECT_EQ(dir[0].method, 0);
    EXPECT_EQ(dir[1].name, "dir/");
    EXPECT_EQ(dir[2].name, "dir/b.bin");
    EXPECT_EQ(dir[2].method, 8);
    EXPECT_EQ(dir[2].uncompressed_size, 100'000u);
    EXPECT_LT(dir[2].compressed_size, 100'000u);
    EXPECT_EQ(dir[3].name, "run\\Lap_1\\c.xml");  // separators kept as stored

    auto a = zip_extract_entry(archive, dir[0]);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(std::string(a->begin(), a->end()), "hello");
    auto folder = zip_extract_entry(archive, dir[1]);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_TRUE(folder->empty());
    auto b = zip_extract_entry(archive, dir[2]);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*b, big);
    auto c = zip_read_member(archive, "run\\Lap_1\\c.xml");
    ASSERT_TRUE(c) << c.error();
    ASSERT_TRUE(c->has_value());
    EXPECT_EQ(std::string((*c)->begin(), (*c)->end()), "<Lap></Lap>");
}

TEST(ZipDirectory, EmptyArchiveHasNoMember) {
    const Buffer archive = ZipBuilder().build();
    ASSERT_EQ(archive.size(), 22u);
    EXPECT_TRUE(names(archive).empty());
}

// An end record at the start whose comment is one central record cut in the middle of its name.
Buffer central_record_cut_in_name() {
    ByteWriter record;
    record.u32_le(0x02014B50);
    for (int i = 0; i < 8; ++i) record.u16_le(0);  // versions, flags, method, time, date, CRC
    record.u32_le(1);                              // compressed size
    record.u32_le(1);                              // uncompressed size
    record.u16_le(22);                             // name length
    for (int i = 0; i < 4; ++i) record.u16_le(0);  // extra, comment, disk, attributes
    record.u32_le(0);                              // external attributes
    record.u32_le(0);                              // local header offset
    record.text("a_lon");                          // 5 of the 22 name bytes
    ByteWriter w;
    w.u32_le(0x06054B50);
    w.u16_le(0);
    w.u16_le(0);
    w.u16_le(1);
    w.u16_le(1);
    w.u32_le(static_cast<std::uint32_t>(record.size()));
    w.u32_le(22);  // the central directory starts right after this record
    w.u16_le(static_cast<std::uint16_t>(record.size()));
    w.text(record.out());
    return Buffer(w.out().begin(), w.out().end());
}

TEST(ZipDirectory, ErrorTexts) {
    struct Case {
        const char* name;
        Buffer archive;
        const char* fr;
        const char* en;
    };
    const Case cases[] = {
        {"21 bytes", Buffer(21, 0), "Fichier trop court pour un zip.",
         "File too short to be a zip."},
        {"no end record", Buffer(100, 0x50),
         "Zip invalide (fin de répertoire central introuvable).",
         "Invalid zip (end of central directory not found)."},
        {"central record cut in its name", central_record_cut_in_name(),
         "Zip tronqué (répertoire central).", "Truncated zip (central directory)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_texts([&] { return directory_error(c.archive); }, c.fr, c.en);
    }
}

TEST(ZipDirectory, CommentHoldingTheSignatureIsSkipped) {
    std::string comment = "exported by the logger PK";
    comment += "\x05\x06";
    comment += " and a long tail of text after the signature";
    const Buffer archive =
        ZipBuilder().stored("one.txt", "1").stored("two.txt", "2").comment(comment).build();
    EXPECT_EQ(names(archive), (std::vector<std::string>{"one.txt", "two.txt"}));
}

TEST(ZipDirectory, CommentCutShortStillFindsTheEndRecord) {
    // No signature has a comment that fits: the last one is taken, as before.
    Buffer archive = ZipBuilder().stored("one.txt", "1").comment("a comment").build();
    archive.resize(archive.size() - 4);
    EXPECT_EQ(names(archive), (std::vector<std::string>{"one.txt"}));
}

TEST(ZipDirectory, EndRecordClaimingMoreEntriesGivesThoseThere) {
    const Buffer archive = ZipBuilder().stored("a", "1").stored("b", "2").declared_count(9).build();
    EXPECT_EQ(names(archive), (std::vector<std::string>{"a", "b"}));
}

TEST(ZipDirectory, InvalidUtf8NameIsReplacedAndFoundOnlyUnderThatName) {
    const Buffer archive = ZipBuilder().stored("bad\xFFname.txt", "x").build();
    EXPECT_EQ(names(archive), (std::vector<std::string>{"bad\xEF\xBF\xBDname.txt"}));
    auto raw = zip_read_member(archive, "bad\xFFname.txt");
    ASSERT_TRUE(raw);
    EXPECT_FALSE(raw->has_value());
    auto replaced = zip_read_member(archive, "bad\xEF\xBF\xBDname.txt");
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(replaced->has_value());
}

TEST(ZipReadMember, FirstOfTwoSameNamesAndExactCase) {
    const Buffer archive =
        ZipBuilder().stored("Data/File.xml", "first").deflated("Data/File.xml", "second").build();
    auto first = zip_read_member(archive, "Data/File.xml");
    ASSERT_TRUE(first && first->has_value());
    EXPECT_EQ(std::string((*first)->begin(), (*first)->end()), "first");
    auto lower = zip_read_member(archive, "data/file.xml");
    ASSERT_TRUE(lower);
    EXPECT_FALSE(lower->has_value());
    auto broken = zip_read_member(Buffer(10, 0), "x");
    EXPECT_FALSE(broken);
}

TEST(ZipExtract, ErrorTexts) {
    Buffer archive = ZipBuilder().stored("m.bin", "payload").build();
    const ZipEntry good = directory(archive).at(0);

    ZipEntry corrupt = good;
    corrupt.local_header_offset = 3;
    ZipEntry beyond = good;
    beyond.local_header_offset = 0xFFFFFFF0u;
    ZipEntry long_data = good;
    long_data.compressed_size = 1'000'000;
    // A local signature in the last bytes of the data, without room for its 30-byte header.
    Buffer short_local = archive;
    const auto local_at = static_cast<std::uint32_t>(short_local.size());
    for (std::uint8_t b : {0x50, 0x4B, 0x03, 0x04, 0, 0, 0, 0}) short_local.push_back(b);
    ZipEntry short_entry = good;
    short_entry.local_header_offset = local_at;

    const Buffer method12 = ZipBuilder().raw("m.bin", ziptest::to_buffer("xx"), 12, 2).build();
    const ZipEntry e12 = directory(method12).at(0);

    struct Case {
        const char* name;
        const Buffer* archive;
        ZipEntry entry;
        const char* fr;
        const char* en;
    };
    const Case cases[] = {
        {"no local signature", &archive, corrupt, "Zip corrompu (en-tête local de « m.bin »).",
         "Corrupt zip (local header of “m.bin”)."},
        {"offset past the end", &archive, beyond, "Zip corrompu (en-tête local de « m.bin »).",
         "Corrupt zip (local header of “m.bin”)."},
        {"short local header", &short_local, short_entry, "Zip tronqué (« m.bin »).",
         "Truncated zip (“m.bin”)."},
        {"data past the end", &archive, long_data, "Zip tronqué (« m.bin »).",
         "Truncated zip (“m.bin”)."},
        {"method 12", &method12, e12, "Méthode de compression zip non gérée (12).",
         "Unsupported zip compression method (12)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_texts([&] { return extract_error(*c.archive, c.entry); }, c.fr, c.en);
    }
}

TEST(ZipExtract, DamagedDeflateStreams) {
    const Buffer data = pattern(50'000);
    Buffer cut = ziptest::deflate_bytes(data);
    cut.resize(cut.size() / 2);
    const Buffer truncated = ZipBuilder().raw("half.bin", cut, 8, 50'000).build();
    expect_texts([&] { return extract_error(truncated, directory(truncated).at(0)); },
                 "Décompression de « half.bin » échouée : flux compressé tronqué",
                 "Failed to inflate “half.bin”: truncated compressed stream");

    // Block type 3 does not exist: zlib's own description follows the member name.
    const Buffer bad = ZipBuilder().raw("bad.bin", Buffer{0x07, 0x00, 0x00}, 8, 3).build();
    const std::string err = extract_error(bad, directory(bad).at(0));
    EXPECT_EQ(err.rfind("Décompression de « bad.bin » échouée : ", 0), 0u) << err;
    EXPECT_GT(err.size(), std::string("Décompression de « bad.bin » échouée : ").size());
}

TEST(ZipExtract, InflateIsBoundedWhateverTheDeclaredSize) {
    constexpr std::size_t kLimit = std::size_t{1} << 20;
    const Buffer at_limit(kLimit, 0);
    const Buffer over_limit(kLimit + 1, 0);
    // Declared sizes lie both ways: the output alone decides.
    const Buffer archive =
        ZipBuilder()
            .raw("fits.bin", ziptest::deflate_bytes(at_limit), 8, 0)
            .raw("bomb.bin", ziptest::deflate_bytes(over_limit), 8, 16)
            .raw("tiny.bin", ziptest::deflate_bytes(ziptest::to_buffer("tiny")), 8, 0xFFFFFFFFu)
            .build();
    const auto dir = directory(archive);
    ASSERT_EQ(dir.size(), 3u);
    EXPECT_LT(dir[1].compressed_size, 2000u);  // a thousandfold expansion

    auto fits = zip_extract_entry(archive, dir[0], kLimit);
    ASSERT_TRUE(fits) << fits.error();
    EXPECT_EQ(fits->size(), kLimit);
    expect_texts([&] { return extract_error(archive, dir[1], kLimit); },
                 "Décompression de « bomb.bin » échouée : trop volumineux (plus de 1 Mo une fois "
                 "décompressé)",
                 "Failed to inflate “bomb.bin”: too large (over 1 MB once inflated)");
    auto tiny = zip_extract_entry(archive, dir[2], kLimit);
    ASSERT_TRUE(tiny) << tiny.error();
    EXPECT_EQ(std::string(tiny->begin(), tiny->end()), "tiny");
    // Under the default limit the same member inflates.
    auto bomb = zip_extract_entry(archive, dir[1]);
    ASSERT_TRUE(bomb) << bomb.error();
    EXPECT_EQ(*bomb, over_limit);
}

TEST(ZipExtract, StoredMemberIgnoresDeclaredSize) {
    const Buffer archive = ZipBuilder().raw("s.txt", ziptest::to_buffer("stored"), 0, 999).build();
    auto r = zip_read_member(archive, "s.txt");
    ASSERT_TRUE(r && r->has_value());
    EXPECT_EQ(std::string((*r)->begin(), (*r)->end()), "stored");
}

}  // namespace
