/*
 * Builds small zip archives in memory, sound or damaged on purpose, and checks what the zip reader
 * lists, extracts and reports for them. The tests follow one path: a builder yields a Buffer, the
 * directory read turns it into ZipEntry values, and extraction takes an entry together with its
 * archive. The ZipFile group writes archives to a temporary directory and reads them through
 * ReadOnlyFile, using the in-memory reader as the reference. Error texts depend on the global
 * LANG, so a test that changes it has to put it back. The last test measures memory in a forked
 * child.
 */
#include "formats/zip.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "formats/filemeta.hpp"
#include "tests/support/open_test_support.hpp"
#include "tests/support/zip_test_builder.hpp"

using ziptest::Buffer;
using ziptest::expect_texts;
using ziptest::ZipBuilder;

namespace {

// The low byte of i * 7 repeats every 256 bytes and the XOR with i >> 8 changes it from one block
// to the next. At i = 300 that is 2100 ^ 1 = 2101, stored as 0x35. The data is reproducible and
// still compresses.
Buffer pattern(std::size_t n) {
    Buffer b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 8));
    return b;
}

// On failure this records a non-fatal test failure and returns an empty list, so the calling test
// goes on. Callers therefore check the size before indexing, or use at(0), which throws on an
// empty list instead of reading out of bounds.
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

// The "(no error)" marker makes an unexpected success show up as a text mismatch in the
// comparison, so callers need no separate check.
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
    // Fatal on purpose: the lines below index up to dir[3].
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
    // A folder member extracts successfully to zero bytes; it is not an error.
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
    // 22 bytes is a lone end record with an empty comment, the smallest archive the reader
    // accepts.
    ASSERT_EQ(archive.size(), 22u);
    EXPECT_TRUE(names(archive).empty());
}

// An end record at the start whose comment is one central record cut in the middle of its name.
Buffer central_record_cut_in_name() {
    // The fixed part of a central record takes 46 bytes, so with 5 name bytes this one is 51 bytes
    // long, while its own length field calls for 46 + 22 = 68. The file ends at 22 + 51 = 73, so
    // the missing 17 name bytes would lie past the end of the buffer.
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
    // Directory size and comment length both give the real 51 bytes, so the end record is
    // consistent with the file and the reader gets as far as the cut record.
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
    // 21 bytes is one short of an end record. The 100-byte case is long enough and repeats 0x50,
    // the first byte of the signature, without ever completing it, so it reaches the second error.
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
    // A search from the end meets this false signature first. Read as an end record, its comment
    // length would come from the letters " o", 0x6F20 = 28448, while only 26 bytes follow, so it
    // does not fit and the real record has to be chosen.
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
    // The end record still announces 9 comment bytes but only 5 remain.
    archive.resize(archive.size() - 4);
    EXPECT_EQ(names(archive), (std::vector<std::string>{"one.txt"}));
}

TEST(ZipDirectory, EndRecordClaimingMoreEntriesGivesThoseThere) {
    // The count in the end record is not a promise: the listing stops after the two records
    // present, without an error.
    const Buffer archive = ZipBuilder().stored("a", "1").stored("b", "2").declared_count(9).build();
    EXPECT_EQ(names(archive), (std::vector<std::string>{"a", "b"}));
}

TEST(ZipDirectory, InvalidUtf8NameIsReplacedAndFoundOnlyUnderThatName) {
    // 0xFF cannot occur in UTF-8, and the listing shows U+FFFD (EF BF BD) in its place. The
    // escapes end only because "n" is not a hex digit; a following letter from a to f would be
    // absorbed into them.
    const Buffer archive = ZipBuilder().stored("bad\xFFname.txt", "x").build();
    EXPECT_EQ(names(archive), (std::vector<std::string>{"bad\xEF\xBF\xBDname.txt"}));
    // Lookup compares with the name as listed, so the raw bytes find nothing. That is a successful
    // result holding an empty optional, not an error.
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
    // The result has two levels: the outer one tells whether the archive could be read, the inner
    // optional whether the member exists. A wrong-case name fails only the inner one, the 10-byte
    // buffer below fails the outer one.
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

    // The entries below are altered copies of a valid one. Extraction works from the entry it is
    // given, so each fault can be set up without rebuilding the archive.
    ZipEntry corrupt = good;
    corrupt.local_header_offset = 3;
    ZipEntry beyond = good;
    // Close to the top of 32 bits: adding the 30-byte header in 32-bit arithmetic would wrap round
    // to 14 and look like a valid position.
    beyond.local_header_offset = 0xFFFFFFF0u;
    ZipEntry long_data = good;
    long_data.compressed_size = 1'000'000;
    // A local signature in the last bytes of the data, without room for its 30-byte header.
    Buffer short_local = archive;
    // Taken before the bytes are appended, so it points at the new signature. Only 8 of the
    // header's 30 bytes follow, which must give the truncated error and not the corrupt one.
    const auto local_at = static_cast<std::uint32_t>(short_local.size());
    for (std::uint8_t b : {0x50, 0x4B, 0x03, 0x04, 0, 0, 0, 0}) short_local.push_back(b);
    ZipEntry short_entry = good;
    short_entry.local_header_offset = local_at;

    // An unknown method does not stop the directory from being listed; only extraction refuses it.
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
    // The cut is made before the archive is built, so the zip structure stays whole and only the
    // deflate stream ends early. The error must then name the stream, not a truncated zip.
    cut.resize(cut.size() / 2);
    const Buffer truncated = ZipBuilder().raw("half.bin", cut, 8, 50'000).build();
    expect_texts([&] { return extract_error(truncated, directory(truncated).at(0)); },
                 "Décompression de « half.bin » échouée : flux compressé tronqué",
                 "Failed to inflate “half.bin”: truncated compressed stream");

    // Block type 3 does not exist: zlib's own description follows the member name.
    const Buffer bad = ZipBuilder().raw("bad.bin", Buffer{0x07, 0x00, 0x00}, 8, 3).build();
    const std::string err = extract_error(bad, directory(bad).at(0));
    // rfind with position 0 tests for a prefix. The rest comes from zlib, so the test only asks
    // that something follows. The call is made outside expect_texts and needs French to be the
    // current language.
    EXPECT_EQ(err.rfind("Décompression de « bad.bin » échouée : ", 0), 0u) << err;
    EXPECT_GT(err.size(), std::string("Décompression de « bad.bin » échouée : ").size());
}

TEST(ZipExtract, InflateIsBoundedWhateverTheDeclaredSize) {
    constexpr std::size_t kLimit = std::size_t{1} << 20;
    // The two sizes sit on either side of the boundary: exactly 1,048,576 bytes must pass and one
    // byte more must fail, so the limit is inclusive.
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
    // The stored data is 6 bytes long and the declared inflated size of 999 is ignored: no padding
    // and no error.
    const Buffer archive = ZipBuilder().raw("s.txt", ziptest::to_buffer("stored"), 0, 999).build();
    auto r = zip_read_member(archive, "s.txt");
    ASSERT_TRUE(r && r->has_value());
    EXPECT_EQ(std::string((*r)->begin(), (*r)->end()), "stored");
}

// ---- archives read from a file by position ------------------------------------------------------

namespace fs = std::filesystem;

// What a reader makes of each member: its bytes, or its error text.
std::vector<std::string> members_read(const Buffer& archive, const std::vector<ZipEntry>& dir) {
    std::vector<std::string> out;
    for (const ZipEntry& e : dir) {
        auto r = zip_extract_entry(archive, e);
        // The "bytes " and "error " prefixes keep a member whose content happens to equal an error
        // text from comparing equal to a real failure.
        out.push_back(r ? "bytes " + std::string(r->begin(), r->end()) : "error " + r.error());
    }
    return out;
}

std::vector<std::string> members_read(const ReadOnlyFile& file, const std::vector<ZipEntry>& dir,
                                      std::size_t limit = kInflateLimit) {
    std::vector<std::string> out;
    for (const ZipEntry& e : dir) {
        auto r = zip_extract_entry(file, e, limit);
        out.push_back(r ? "bytes " + std::string(r->begin(), r->end()) : "error " + r.error());
    }
    return out;
}

// Folds failure and success into one string, so a single comparison checks either the same error
// or the same entries in the same order.
std::string listing(const Result<std::vector<ZipEntry>>& dir) {
    if (!dir) return "error " + dir.error();
    std::string out;
    for (const ZipEntry& e : *dir) {
        out += e.name + " " + std::to_string(e.method) + " " + std::to_string(e.compressed_size) +
               " " + std::to_string(e.uncompressed_size) + " " +
               std::to_string(e.local_header_offset) + ";";
    }
    return out;
}

TEST(ZipFile, ReadByPositionAsTheArchiveInMemoryIs) {
    std::string signature_comment = "by the logger PK";
    signature_comment += "\x05\x06 and text after it";
    Buffer cut_comment = ZipBuilder().stored("one.txt", "1").comment("a comment").build();
    cut_comment.resize(cut_comment.size() - 4);
    Buffer half = ziptest::deflate_bytes(pattern(50'000));
    half.resize(half.size() / 2);
    // A member whose local header lies past the end, one whose data runs past it.
    Buffer bad_offsets = ZipBuilder().stored("a.bin", "payload").stored("b.bin", "more").build();
    // Without a comment the end record is the last 22 bytes, and the directory offset sits 16
    // bytes into it.
    const std::size_t cd = le_at<std::uint32_t>(bad_offsets, bad_offsets.size() - 22 + 16);
    // The local header offset occupies bytes 42 to 45 of the central record, low byte first, so
    // byte 45 raises it to at least 0xF0000000.
    bad_offsets[cd + 45] = 0xF0;           // a.bin's local header offset, top byte
    // Skips a.bin's record, 46 bytes plus a 5-letter name, to reach bytes 20 to 23 of the next
    // one. The size of "more" goes from 4 to 0x10000004. Renaming a.bin to another length would
    // break this offset.
    bad_offsets[cd + 46 + 5 + 23] = 0x10;  // b.bin's compressed size, top byte
    // A directory longer than one read of it, and a member whose data takes several.
    ZipBuilder many;
    // 400 names of 201 to 203 bytes, each with a 46-byte fixed part, make a central directory of
    // about 99 KB.
    for (int i = 0; i < 400; ++i) many.stored(std::to_string(i) + std::string(200, 'n'), "x");
    Buffer noise(200'000);
    std::uint32_t x = 1;
    // A linear congruential generator, with x wrapping modulo 2^32 and its top byte kept. Such
    // noise hardly compresses, so the deflated member stays large, and the fixed seed makes it the
    // same on each run.
    for (std::uint8_t& b : noise)
        b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    many.deflated("noise.bin", noise);
    struct Case {
        const char* name;
        Buffer archive;
    } cases[] = {
        {"a long directory and a long member", many.build()},
        {"stored, deflated and folder members", ZipBuilder()
                                                    .stored("a.txt", "hello")
                                                    .folder("dir/")
                                                    .deflated("dir/b.bin", pattern(300'000))
                                                    .deflated("run\\c.xml", "<Lap></Lap>")
                                                    .build()},
        {"empty", ZipBuilder().build()},
        {"comment holding the signature", ZipBuilder()
                                              .stored("one.txt", "1")
                                              .deflated("two.txt", "2")
                                              .comment(signature_comment)
                                              .build()},
        {"comment cut short", cut_comment},
        {"more entries claimed", ZipBuilder().stored("a", "1").declared_count(9).build()},
        {"central record cut in its name", central_record_cut_in_name()},
        {"21 bytes", Buffer(21, 0)},
        {"no end record", Buffer(100, 0x50)},
        {"truncated and damaged streams", ZipBuilder()
                                              .raw("half.bin", half, 8, 50'000)
                                              .raw("bad.bin", Buffer{0x07, 0x00, 0x00}, 8, 3)
                                              .raw("m12.bin", ziptest::to_buffer("xx"), 12, 2)
                                              .build()},
        {"local headers off the data", bad_offsets},
    };
    opentest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / "a.zip";
        opentest::write_bytes(p, c.archive);
        auto file = ReadOnlyFile::open(p);
        ASSERT_TRUE(file) << file.error();
        // Both languages are compared because the error texts are part of the listing. The checks
        // inside are EXPECT, not ASSERT: an ASSERT would leave the test before LANG is set back to
        // 0.
        for (std::uint8_t lang : {0, 1}) {
            LANG = lang;
            const auto in_memory = zip_read_directory(c.archive);
            const auto by_position = zip_read_directory(*file);
            EXPECT_EQ(listing(by_position), listing(in_memory));
            // When either side failed there are no entries to extract, and the listing comparison
            // above has already checked the errors.
            if (in_memory && by_position) {
                EXPECT_EQ(members_read(*file, *by_position), members_read(c.archive, *in_memory));
            }
        }
        LANG = 0;
    }
}

TEST(ZipFile, MemberOverTheLimitIsRefusedStoredOrDeflated) {
    constexpr std::size_t kLimit = std::size_t{1} << 20;
    const Buffer at_limit(kLimit, 'a');
    const Buffer over(kLimit + 1, 'a');
    // Read from a file, a stored member is held to the limit as well. The declared sizes of the
    // deflated members mislead both ways: 16 for the one that is too big, 0xFFFFFFFF for the one
    // that fits.
    const Buffer archive = ZipBuilder()
                               .stored("fits.bin", at_limit)
                               .stored("stored.bin", over)
                               .raw("deflated.bin", ziptest::deflate_bytes(over), 8, 16)
                               .raw("fits.z", ziptest::deflate_bytes(at_limit), 8, 0xFFFFFFFFu)
                               .build();
    opentest::TempDir dir;
    opentest::write_bytes(dir / "a.zip", archive);
    auto file = ReadOnlyFile::open(dir / "a.zip");
    ASSERT_TRUE(file) << file.error();
    auto entries = zip_read_directory(*file);
    ASSERT_TRUE(entries) << entries.error();
    ASSERT_EQ(entries->size(), 4u);
    for (std::size_t i : {0, 3}) {
        auto r = zip_extract_entry(*file, (*entries)[i], kLimit);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, at_limit);
    }
    expect_texts(
        [&] {
            auto r = zip_extract_entry(*file, (*entries)[1], kLimit);
            return r ? "(no error)" : r.error();
        },
        "Décompression de « stored.bin » échouée : trop volumineux (plus de 1 Mo une fois "
        "décompressé)",
        "Failed to inflate “stored.bin”: too large (over 1 MB once inflated)");
    expect_texts(
        [&] {
            auto r = zip_extract_entry(*file, (*entries)[2], kLimit);
            return r ? "(no error)" : r.error();
        },
        "Décompression de « deflated.bin » échouée : trop volumineux (plus de 1 Mo une fois "
        "décompressé)",
        "Failed to inflate “deflated.bin”: too large (over 1 MB once inflated)");
}

// What a read in a forked child left: its summary and how far its resident memory grew above
// what it had when it started (the test's own memory, which the child shares, does not count).
struct ChildRead {
    std::string summary;
    // Stays at -1 when the child could not be run or failed, which the caller's check for a value
    // of at least 0 then catches.
    long grown_kib = -1;
    long peak_kib = -1;
};

long resident_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        // The prefix is 6 characters long; stol skips the blanks after it and stops before the
        // unit.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Runs in a child because ru_maxrss is a high-water mark for the whole life of a process: in the
// test process, memory used by earlier tests would already have raised it. The child sends its
// figures and the summary back through a pipe.
ChildRead read_meta_in_child(const fs::path& path) {
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    // Empties the stdio buffers first, since fork would copy pending output into the child.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Must come before the read, as the baseline that is subtracted from the peak.
        const long start = resident_kib();
        const FileMeta m = read_file_meta(path.string());
        rusage use{};
        ::getrusage(RUSAGE_SELF, &use);
        std::ostringstream out;
        out << start << ' ' << use.ru_maxrss << '\n'
            << m.format << '|' << m.pilote << '|' << m.session << '|' << m.circuit << '|'
            << m.voiture << '|' << m.date;
        // The text is written to the pipe and the child leaves through _exit, so it neither runs
        // the exit handlers copied from the parent nor carries on with the rest of the test.
        const std::string text = out.str();
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its own write end, otherwise read would never report end of file. It
    // drains the pipe before waiting, so the child cannot block on a full pipe while the parent
    // waits for it.
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildRead r;
    // A child killed by a signal, for instance for using too much memory, is reported here as well
    // as one with a non-zero exit status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the reading child ended with status " << status;
        return r;
    }
    std::istringstream in(text);
    long start = 0;
    in >> start >> r.peak_kib;
    r.grown_kib = r.peak_kib - start;
    // Drops the newline left after the two numbers; without this getline would return an empty
    // summary.
    in.ignore(1);
    std::getline(in, r.summary);
    return r;
}

TEST(ZipFile, HeaderSummaryOfAnArchiveBombStaysSmall) {
    // Each bomb member is text with the tags the summary looks for, then 400 MiB of zeros: some
    // 400 KB in the archive, far past the summary's limit once inflated.
    const Buffer bomb = ziptest::deflate_text_and_zeros(
        "<Name>Run</Name><Data>7</Data><Track>Bomb</Track><Name>B</Name>"
        "<DriverName>B</DriverName>",
        std::size_t{400} << 20);
    // Returns the builder it was given, so calls can be nested; the innermost runs first and its
    // member comes first in the archive.
    const auto bomb_member = [&](ZipBuilder& z, std::string name) -> ZipBuilder& {
        return z.raw(std::move(name), bomb, 8, 0xFFFFFFFFu);
    };
    ZipBuilder all_three;
    bomb_member(bomb_member(bomb_member(all_three, "Run/RunLapHeader.xml"), "Run/Session.xml"),
                "Run/Car.xml");
    ZipBuilder session_small;
    bomb_member(session_small, "Run/RunLapHeader.xml")
        .deflated("Run/Session.xml", "<Session><Name>Essais 2</Name><Track>Spa</Track></Session>");
    bomb_member(session_small, "Run/Car.xml");
    struct Case {
        const char* name;
        Buffer archive;
        const char* summary;  // format|driver|session|track|car|date
    } cases[] = {
        {"three bombs", all_three.build(), "WinTAX|||||"},
        {"two bombs beside a small Session.xml", session_small.build(), "WinTAX||Essais 2|Spa||"},
    };
    opentest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / "run.zip";
        opentest::write_bytes(p, c.archive);
        const ChildRead r = read_meta_in_child(p);
        std::printf(
            "%s: archive of %zu bytes, summary read with %ld KiB more resident memory "
            "(peak %ld KiB)\n",
            c.name, c.archive.size(), r.grown_kib, r.peak_kib);
        // 64 MiB is far below the 400 MiB that a single fully inflated member would need.
        EXPECT_LT(r.grown_kib, 64 * 1024)
            << "reading the summary of a " << c.archive.size() << "-byte archive took "
            << r.grown_kib / 1024 << " MiB of resident memory";
        EXPECT_GE(r.grown_kib, 0);
        // A member over the limit counts as one that cannot be extracted: empty text.
        EXPECT_EQ(r.summary, c.summary);
    }
}

}  // namespace
