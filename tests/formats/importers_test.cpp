// The importer chooser: extension table, zip content test, and that each file reaches the reader
// the table names (wrong extensions included).
#include "formats/importers.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "formats/import_colonnes.hpp"
#include "formats/mat.hpp"
#include "formats/motec.hpp"
#include "tests/support/open_test_support.hpp"
#include "formats/pds.hpp"
#include "formats/wintax.hpp"
#include "tests/support/zip_test_builder.hpp"

namespace fs = std::filesystem;
using opentest::TempDir;

// Calls reader_for_extension on bare names, so no file has to exist. The rows pin three rules:
// case is ignored (data.LD), only the last extension counts (x.ld.txt is .txt, hence Columns), and
// anything not in the table falls back to Columns. A name that is just ".qxr" has no extension for
// std::filesystem, so it lands in Columns too. A .zip maps to MatZip here because the name alone
// cannot tell the two zip kinds apart.
TEST(ImporterChoice, ByExtension) {
    struct Case {
        const char* name;
        ImportReader reader;
    };
    const Case cases[] = {
        {"data.LD", ImportReader::Motec},     {"x.ld", ImportReader::Motec},
        {"x.pds", ImportReader::Pds},         {"x.PDS", ImportReader::Pds},
        {"x.mat", ImportReader::Mat},         {"x.ztx", ImportReader::WintaxZtx},
        {"x.zip", ImportReader::MatZip},      {"RUN.QXR", ImportReader::Qxr},
        {"run.Qxr", ImportReader::Qxr},       {"run.qxr2", ImportReader::Columns},
        {".qxr", ImportReader::Columns},      {"run", ImportReader::Columns},
        {"data.CSV", ImportReader::Columns},  {"data.vbo", ImportReader::Columns},
        {"video.mp4", ImportReader::Columns}, {"x.ld.txt", ImportReader::Columns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reader_for_extension(fs::path(c.name)), c.reader);
    }
}

TEST(ImporterChoice, ZipByContent) {
    TempDir dir;
    // The entries sit in a subfolder and use unusual letter case, so the WinTAX test has to match
    // on the entry's file name whatever its folder or case.
    const auto wintax = ziptest::ZipBuilder()
                            .stored("run1/Session.xml", "<Session/>")
                            .stored("run1/runlapheader.XML", "<x/>")
                            .build();
    // The payload is no real MAT file: the choice must come out as MatZip even so, leaving any
    // complaint to the reader.
    const auto mat = ziptest::ZipBuilder().stored("export.mat", "not a mat").build();
    // Near miss: the entry name begins like a WinTAX header but ends in .bak, so a loose prefix or
    // substring match would wrongly give WintaxZip.
    const auto wintax_name_elsewhere =
        ziptest::ZipBuilder().stored("RunLapHeader.xml.bak", "<x/>").build();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ImportReader reader;
    };
    // MatZip is the fallback for any .zip not recognised as WinTAX, including three bytes that are
    // no archive at all. The last row holds the same bytes as run.zip, yet its .ld name keeps the
    // content from being looked at.
    const Case cases[] = {
        {"run.zip", wintax, ImportReader::WintaxZip},
        {"RUN.ZIP", wintax, ImportReader::WintaxZip},
        {"export.zip", mat, ImportReader::MatZip},
        {"other.zip", wintax_name_elsewhere, ImportReader::MatZip},
        {"garbage.zip", {1, 2, 3}, ImportReader::MatZip},
        {"wintax_named.ld", wintax, ImportReader::Motec},  // the extension decides first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / c.name;
        opentest::write_bytes(p, c.bytes);
        auto choice = choose_importer(p);
        // ASSERT rather than EXPECT, because choice is dereferenced just below; a failure ends the
        // whole test, later rows included.
        ASSERT_TRUE(choice) << choice.error();
        EXPECT_EQ(choice->reader, c.reader);
        // The bytes travel with the choice only for WintaxZip, whose reader takes a buffer; the
        // MAT zip and MoTeC readers are given the path.
        EXPECT_EQ(choice->zip_bytes.has_value(), c.reader == ImportReader::WintaxZip);
        // Each file reaches the reader of its row: same result, same error text.
        auto via_door = import_with_reader(p);
        // Starts as a failure with empty text only to have a value to assign to; each handled case
        // replaces it.
        Result<SessionData> direct = fail(std::string());
        switch (c.reader) {
            case ImportReader::WintaxZip:
                direct = read_wintax_zip(c.bytes, p.string());
                break;
            case ImportReader::MatZip:
                direct = read_mat_in_zip(p);
                break;
            case ImportReader::Motec:
                direct = read_motec_ld(p);
                break;
            // A new row whose reader has no case above stops here instead of being compared with
            // the placeholder.
            default:
                FAIL();
        }
        ASSERT_EQ(via_door.has_value(), direct.has_value());
        EXPECT_EQ(via_door.error(), direct.error());
        if (via_door) {
            EXPECT_EQ(via_door->reader, c.reader);
        }
    }
}

// Files whose extension lies about their content go to the extension's reader, which then
// gives its own error text unchanged.
TEST(ImporterChoice, WrongExtensionsReachTheExtensionsReader) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        // The lambdas in the table capture nothing, so they convert to this plain function pointer
        // and each row carries the reader it expects.
        Result<SessionData> (*reader)(const fs::path&);
    };
    const std::string csv(opentest::kSmallCsv);
    // The explicit length of 20 (4 + 14 + 2 bytes) is needed: built from the literal alone, the
    // string would stop at the first zero byte and hold just "@".
    const std::string binary("\x40\x00\x00\x00garbage-binary\x01\x02", 20);
    const Case cases[] = {
        {"text.ld", csv, [](const fs::path& p) { return read_motec_ld(p); }},
        {"text.pds", csv, [](const fs::path& p) { return read_pds(p); }},
        {"text.mat", csv, [](const fs::path& p) { return read_mat_file(p); }},
        {"text.ztx", csv, [](const fs::path& p) { return read_wintax_ztx(p); }},
        {"binary.csv", binary, [](const fs::path& p) { return import_column_file(p); }},
        {"binary", binary, [](const fs::path& p) { return import_column_file(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / c.name;
        opentest::write_text(p, c.content);
        auto via_door = import_by_extension(p);
        auto direct = c.reader(p);
        ASSERT_EQ(via_door.has_value(), direct.has_value());
        EXPECT_EQ(via_door.error(), direct.error());
        // Only the text.* rows must fail, and with a non-empty message. The binary rows are held
        // solely to agreement with import_column_file.
        if (std::string_view(c.name).starts_with("text.")) {
            EXPECT_FALSE(via_door);
            EXPECT_FALSE(via_door.error().empty());
        }
    }
}

TEST(ImporterChoice, ColumnFileOpens) {
    TempDir dir;
    const fs::path p = dir / "data.CSV";
    opentest::write_text(p, opentest::kSmallCsv);
    auto imported = import_with_reader(p);
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(imported->reader, ImportReader::Columns);
    ASSERT_FALSE(imported->session.channels.empty());
}

TEST(ImporterChoice, SourceOfAPathThatIsNotUtf8IsText) {
    TempDir dir;
    // \xE9 opens a three-byte UTF-8 sequence, but a dot follows, so the name is invalid UTF-8. The
    // file system must accept raw bytes in names for the file to be created.
    const fs::path p = dir / "caf\xE9.csv";  // Latin-1 bytes in the name
    opentest::write_text(p, opentest::kSmallCsv);
    auto imported = import_with_reader(p);
    ASSERT_TRUE(imported) << imported.error();
    const std::string& source = imported->session.source;
    EXPECT_TRUE(is_valid_utf8(source)) << source;
    // EF BF BD is U+FFFD, the replacement character: the one bad byte becomes one such character
    // and the rest of the name survives.
    EXPECT_TRUE(source.ends_with("caf\xEF\xBF\xBD.csv")) << source;
}

TEST(ImporterChoice, UnreadableZipErrorTexts) {
    TempDir dir;
    const fs::path missing = dir / "missing.zip";
    const fs::path folder = dir / "folder.zip";
    fs::create_directory(folder);
    // The message is passed as a lambda, so the import runs when the helper asks for it; the two
    // expected texts are its French and English wordings.
    ziptest::expect_texts([&] { return import_by_extension(missing).error(); },
                          "Ouverture impossible : No such file or directory",
                          "Cannot open file: No such file or directory");
    // A read failure after the open is worded the same way.
    ziptest::expect_texts([&] { return import_by_extension(folder).error(); },
                          "Ouverture impossible : Is a directory",
                          "Cannot open file: Is a directory");
}

TEST(ImporterChoice, FilesThatCannotBeOpenedGiveTheDoorsText) {
    TempDir dir;
    // Missing files, and folders named like data files, whatever their reader.
    for (const char* name : {"a.ld", "a.pds", "a.mat", "a.ztx", "a.qxr", "a.csv", "a"}) {
        SCOPED_TRACE(name);
        ziptest::expect_texts([&] { return import_by_extension(dir / name).error(); },
                              "Ouverture impossible : No such file or directory",
                              "Cannot open file: No such file or directory");
        // Skips just the folder half; the missing a.ztx has already been checked above.
        if (std::string_view(name) == "a.ztx") continue;  // a .ztx folder is a WinTAX run
        // The extra "folders" level keeps these directories away from the paths tested as missing;
        // create_directories makes that parent as well.
        const fs::path folder = dir / "folders" / name;
        fs::create_directories(folder);
        ziptest::expect_texts([&] { return import_by_extension(folder).error(); },
                              "Ouverture impossible : Is a directory",
                              "Cannot open file: Is a directory");
    }
    // A .ztx folder goes on to the run reader, which says what it misses.
    fs::create_directories(dir / "run.ztx");
    auto run = import_by_extension(dir / "run.ztx");
    ASSERT_FALSE(run);
    // Both wordings are ruled out, so the check holds whichever language is active.
    EXPECT_EQ(run.error().find("Ouverture impossible"), std::string::npos) << run.error();
    EXPECT_EQ(run.error().find("Cannot open file"), std::string::npos) << run.error();
}

TEST(ImporterChoice, ReaderNamesAreStable) {
    // The expected names are spelled out as literals, so changing one of these strings fails here
    // even if the enum is untouched.
    EXPECT_EQ(import_reader_name(ImportReader::Motec), "motec");
    EXPECT_EQ(import_reader_name(ImportReader::WintaxZip), "wintax_zip");
    EXPECT_EQ(import_reader_name(ImportReader::MatZip), "mat_zip");
    EXPECT_EQ(import_reader_name(ImportReader::Columns), "columns");
}

TEST(ImporterChoice, RealFixtures) {
    const fs::path ld = fs::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    // Without the sample the test is reported as skipped, not failed.
    if (!fs::exists(ld)) GTEST_SKIP() << "fixture missing: " << ld.string();
    auto imported = import_with_reader(ld);
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(imported->reader, ImportReader::Motec);
    // The count is compared with a second, direct read instead of a fixed number, so replacing the
    // sample does not break the test.
    EXPECT_EQ(imported->session.channels.size(), read_motec_ld(ld)->channels.size());
}
