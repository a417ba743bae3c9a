// File metadata summary: the header fields of each format, the fallbacks, and that nothing fails.
#include "formats/filemeta.hpp"

#include <gtest/gtest.h>

#include "tests/support/open_test_support.hpp"
#include "qxr/qxr.hpp"
#include "tests/support/zip_test_builder.hpp"

namespace fs = std::filesystem;
using opentest::TempDir;

namespace {

// Writes the characters in place, with no check against the buffer's size and no closing zero. The
// caller must provide at + s.size() bytes. In a zero-filled header, the untouched byte after a
// text is what ends it.
void put_text(std::vector<std::uint8_t>& b, std::size_t at, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) b[at + i] = static_cast<std::uint8_t>(s[i]);
}

// `size` must reach at least 355, because "Magny" is written at 350 whatever the size. Only the
// session text is optional, so the short variants differ from the full header by their length and
// that one field.
std::vector<std::uint8_t> motec_header(std::size_t size = 1600) {
    std::vector<std::uint8_t> b(size, 0);
    b[0] = 0x40;
    put_text(b, 94, "15/03/2024");
    put_text(b, 126, "14:22:05");
    // The 64 bytes fill 158 to 221, and the next text starts at 222. A reader that only stops at a
    // zero byte would run on into the car name, so the field's width has to end it.
    put_text(b, 158, std::string(64, 'D'));  // 64 bytes, no zero byte
    // The spaces must be trimmed, and the single byte E9 must come out as the two UTF-8 bytes C3
    // A9, which gives "Car\xC3\xA9" in HeaderFields.
    put_text(b, 222, " Car\xE9 ");
    put_text(b, 350, "Magny");
    // The text ends at 1514, so a shorter buffer leaves it out instead of being written past its
    // end.
    if (size >= 1508 + 6) put_text(b, 1508, "Race 1");
    return b;
}

// Values are stored as given, without range checks, so that Dates can build impossible ones. Bytes
// 28 and 29, between month and day, stay zero.
std::vector<std::uint8_t> pds_header(int year, int month, int day, int hour, int minute) {
    std::vector<std::uint8_t> b(64, 0);
    // Low byte first: 2024 is 0x07E8, so bytes 24 and 25 become E8 07.
    auto u16 = [&](std::size_t at, int v) {
        b[at] = static_cast<std::uint8_t>(v & 0xFF);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    u16(24, year);
    u16(26, month);
    u16(30, day);
    u16(32, hour);
    u16(34, minute);
    return b;
}

// The line break between the two tags and the spaces around 5 are deliberate: the expected session
// is "Run 5", so both kinds of white space have to be skipped.
constexpr std::string_view kRunLapHeader =
    "<Root><Entry><Name>Run</Name>\n  <Data> 5 </Data></Entry>"
    "<Entry><Name>LapDate</Name><Data>12/05/2023 10:11</Data></Entry></Root>";
constexpr std::string_view kSessionXml =
    "<Session><Name>Essais 2</Name><Track>Spa</Track></Session>";
constexpr std::string_view kCarXml = "<Car><Name>GT3</Name><DriverName>Alex</DriverName></Car>";

}  // namespace

TEST(FileMetaMotec, HeaderFields) {
    TempDir dir;
    opentest::write_bytes(dir / "run.ld", motec_header());
    const FileMeta m = read_file_meta((dir / "run.ld").string());
    EXPECT_EQ(m.format, "MoTeC");
    EXPECT_EQ(m.date, "15/03/2024 14:22:05");
    EXPECT_EQ(m.pilote, std::string(64, 'D'));
    EXPECT_EQ(m.voiture, "Car\xC3\xA9");  // ISO-8859-1 é
    EXPECT_EQ(m.circuit, "Magny");
    EXPECT_EQ(m.session, "Race 1");
}

TEST(FileMetaMotec, ShortOrUnmarkedFilesFallBack) {
    TempDir dir;
    auto unmarked = motec_header();
    // Only the first byte changes, which shows that the marker alone decides whether a file of
    // full length is read as MoTeC.
    unmarked[0] = 0x41;
    opentest::write_bytes(dir / "a.ld", unmarked);
    // One byte below the accepted length of 484. The upper-case extension also shows that the
    // suffix is compared without regard to case.
    opentest::write_bytes(dir / "b.LD", motec_header(483));
    for (const char* name : {"a.ld", "b.LD", "missing.ld"}) {
        SCOPED_TRACE(name);
        // The whole struct is compared, so each field other than the format must be empty too. The
        // file missing.ld is not created, and its format comes from the name alone.
        EXPECT_EQ(read_file_meta((dir / name).string()), FileMeta{.format = "LD"});
    }
    // 484 bytes are enough; the fields past the end are empty.
    opentest::write_bytes(dir / "c.ld", motec_header(484));
    const FileMeta m = read_file_meta((dir / "c.ld").string());
    EXPECT_EQ(m.format, "MoTeC");
    EXPECT_EQ(m.circuit, "Magny");
    EXPECT_EQ(m.session, "");
}

TEST(FileMetaPds, Dates) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> head;
        const char* date;
    };
    // The rows sit just outside the accepted ranges: years 1999 and 2101, month 13, day 0. The
    // hour is passed through as it is, so 99 is printed. The minute takes bytes 34 and 35, so a
    // 35-byte head cuts it in half.
    const Case cases[] = {
        {"ok", pds_header(2024, 3, 5, 14, 7), "2024-03-05 14:07"},
        {"year 1999", pds_header(1999, 3, 5, 14, 7), ""},
        {"year 2101", pds_header(2101, 3, 5, 14, 7), ""},
        {"month 13", pds_header(2024, 13, 5, 14, 7), ""},
        {"day 0", pds_header(2024, 3, 0, 14, 7), ""},
        {"hour unchecked", pds_header(2024, 3, 5, 99, 7), "2024-03-05 99:07"},
        {"35 bytes", std::vector<std::uint8_t>(35, 0), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pds_header_date(c.head), c.date);
    }
    TempDir dir;
    opentest::write_bytes(dir / "x.pds", pds_header(2024, 3, 5, 14, 7));
    EXPECT_EQ(read_file_meta((dir / "x.pds").string()),
              (FileMeta{.format = "Cosworth PDS", .date = "2024-03-05 14:07"}));
    // The format tells the two outcomes apart: "Cosworth PDS" when the header could be read, plain
    // "PDS" from the extension when it could not.
    EXPECT_EQ(read_file_meta((dir / "missing.pds").string()), FileMeta{.format = "PDS"});
}

TEST(FileMetaWintax, Summary) {
    // The arguments are the run header, the session and the car, in that order. The tag Name
    // occurs in all three texts, so each must be searched on its own: "Essais 2" belongs to the
    // session and "GT3" to the car.
    FileMeta m = wintax_file_meta(kRunLapHeader, kSessionXml, kCarXml);
    EXPECT_EQ(m.format, "WinTAX");
    EXPECT_EQ(m.session, "Run 5 \xE2\x80\x94 Essais 2");
    EXPECT_EQ(m.circuit, "Spa");
    EXPECT_EQ(m.voiture, "GT3");
    EXPECT_EQ(m.pilote, "Alex");
    EXPECT_EQ(m.date, "12/05/2023 10:11");
    // The dash only appears when both halves exist. With the run number alone or the session name
    // alone, that half stands by itself.
    EXPECT_EQ(wintax_file_meta(kRunLapHeader, "<Track>Spa</Track>", "").session, "Run 5");
    EXPECT_EQ(wintax_file_meta("", kSessionXml, "").session, "Essais 2");
    // Tags with attributes are not matched; "<Data>" must follow the name.
    EXPECT_EQ(wintax_file_meta("<Name>Run</Name><X/><Data>5</Data>", "<Name a=\"1\">S</Name>", "")
                  .session,
              "");
}

TEST(FileMetaWintax, FolderAndZip) {
    TempDir dir;
    fs::create_directory(dir / "run");
    opentest::write_text(dir / "run" / "RunLapHeader.xml", kRunLapHeader);
    opentest::write_text(dir / "run" / "Car.xml", kCarXml);
    FileMeta folder = read_file_meta((dir / "run").string());
    EXPECT_EQ(folder.format, "WinTAX");
    EXPECT_EQ(folder.session, "Run 5");  // no Session.xml
    EXPECT_EQ(folder.voiture, "GT3");
    fs::create_directory(dir / "plain");
    // A folder without run files gets no format at all, unlike an unreadable file, which still
    // gets one from its extension.
    EXPECT_EQ(read_file_meta((dir / "plain").string()), FileMeta{});
    // A run file longer than the summary's limit counts as unreadable.
    for (const std::size_t size : {kMetaMemberLimit, kMetaMemberLimit + 1}) {
        std::string big = "<Track>Big</Track>";
        // The track stays at the start and only spaces are added, so the length alone decides:
        // exactly kMetaMemberLimit bytes are read, one more gives an empty circuit.
        big.resize(size, ' ');
        opentest::write_text(dir / "run" / "Session.xml", big);
        EXPECT_EQ(read_file_meta((dir / "run").string()).circuit,
                  size <= kMetaMemberLimit ? "Big" : "")
            << size;
    }

    // The members mix backslash and slash, upper and lower case, stored and deflated. All of them
    // must still be found as the files of one run.
    const auto zip = ziptest::ZipBuilder()
                         .stored("R1\\RUNLAPHEADER.XML", kRunLapHeader)
                         .deflated("R1/session.xml", kSessionXml)
                         .stored("R1/Car.xml", "<Name>\xff</Name>")  // not UTF-8: empty
                         .build();
    opentest::write_bytes(dir / "run.zip", zip);
    FileMeta z = read_file_meta((dir / "run.zip").string());
    EXPECT_EQ(z.format, "WinTAX");
    EXPECT_EQ(z.session, "Run 5 \xE2\x80\x94 Essais 2");
    EXPECT_EQ(z.circuit, "Spa");
    EXPECT_EQ(z.voiture, "");

    opentest::write_bytes(dir / "pi.zip", ziptest::ZipBuilder().stored("a.mat", "x").build());
    opentest::write_text(dir / "broken.zip", "not a zip");
    // A zip without run files, and even one that is no archive, is labelled "Pi Toolbox". Only a
    // file that cannot be opened falls back to "ZIP".
    EXPECT_EQ(read_file_meta((dir / "pi.zip").string()), FileMeta{.format = "Pi Toolbox"});
    EXPECT_EQ(read_file_meta((dir / "broken.zip").string()), FileMeta{.format = "Pi Toolbox"});
    EXPECT_EQ(read_file_meta((dir / "missing.zip").string()), FileMeta{.format = "ZIP"});
}

TEST(FileMetaQxr, MetadataFields) {
    struct Case {
        const char* json;
        const char* date;
    };
    // An empty date gives way to the epoch, and a null epoch to the hint, while any non-empty date
    // text is kept as written. Fractions are cut towards zero: -0.5 gives 00:00 on 1 January,
    // where rounding down would give 23:59 the day before. An epoch out of range or of the wrong
    // type gives no date.
    const Case cases[] = {
        {R"({"infos":{"date":""},"epoch_utc":86400})", "1970-01-02 00:00 UTC"},
        {R"({"epoch_utc":-60})", "1969-12-31 23:59 UTC"},
        {R"({"epoch_utc":-0.5})", "1970-01-01 00:00 UTC"},
        {R"({"epoch_utc":null,"epoch_hint_utc":86400.9})", "1970-01-02 00:00 UTC"},
        {R"({"infos":{"date":"demain"},"epoch_utc":86400})", "demain"},
        {R"({"epoch_utc":1e300})", ""},
        {R"({"epoch_utc":"86400"})", ""},
        {R"([1,2])", ""},
        {R"(not json)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const FileMeta m = qxr_file_meta(c.json);
        // The format is set even when the text is not JSON or not an object. Only the fields stay
        // empty.
        EXPECT_EQ(m.format, "QXR");
        EXPECT_EQ(m.date, c.date);
    }
    const FileMeta m = qxr_file_meta(
        R"({"infos":{"pilote":"P","circuit":"C","voiture":"V","session":"S","evenement":"E",)"
        R"("commentaire":"K","autres":[{"nom":"a","valeur":"b"}]}})");
    EXPECT_EQ(m.pilote, "P");
    EXPECT_EQ(m.circuit, "C");
    EXPECT_EQ(m.voiture, "V");
    EXPECT_EQ(m.session, "S");
    EXPECT_EQ(m.evenement, "E");
    EXPECT_EQ(m.commentaire, "K");
    ASSERT_EQ(m.autres.size(), 1u);
    EXPECT_EQ(m.autres[0].nom, "a");
}

TEST(FileMetaQxr, ReadsTheFilesMetadata) {
    TempDir dir;
    SessionData s;
    s.time = {0.0, 1.0};
    // 86400 s is exactly one day after 1970-01-01, hence the date expected below. No date is set
    // in the infos, so it has to come from the epoch.
    s.epoch_utc = 86400.0;
    Channel c;
    c.name = "speed";
    c.values = {1.0, 2.0};
    s.channels.push_back(c);
    Infos infos;
    infos.pilote = "Alex";
    ASSERT_TRUE(write_qxr(dir / "r.QXR", s, std::nullopt, {}, std::nullopt, infos));
    const FileMeta m = read_file_meta((dir / "r.QXR").string());
    EXPECT_EQ(m.format, "QXR");
    EXPECT_EQ(m.pilote, "Alex");
    EXPECT_EQ(m.date, "1970-01-02 00:00 UTC");
    opentest::write_text(dir / "bad.qxr", "QXR?");
    EXPECT_EQ(read_file_meta((dir / "bad.qxr").string()), FileMeta{.format = "QXR"});
}

TEST(FileMetaOther, ColumnFilesAndFallbacks) {
    TempDir dir;
    opentest::write_text(dir / "data.CSV", opentest::kSmallCsv);
    opentest::write_text(dir / "log.txt",
                         "Date;Speed\n2024-03-05 14:07:10;1\n2024-03-05 14:07:11;2\n");
    EXPECT_EQ(read_file_meta((dir / "data.CSV").string()), FileMeta{.format = "CSV"});
    // The date comes from the first data row, with its seconds dropped: 14:07:10 becomes 14:07.
    EXPECT_EQ(read_file_meta((dir / "log.txt").string()),
              (FileMeta{.format = "TXT", .date = "2024-03-05 14:07"}));
    struct Case {
        const char* name;
        const char* format;
    };
    // None of these files exists, so the name alone gives the format. A leading dot starts no
    // extension, and in "a.b.Vbo" only the part after the last dot counts.
    const Case cases[] = {{"README", ""},      {"report.pdf", "PDF"}, {"x.mat", "Pi Toolbox"},
                          {"x.ztx", "WinTAX"}, {".hidden", ""},       {"a.b.Vbo", "VBO"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_file_meta((dir / c.name).string()), FileMeta{.format = c.format});
    }
}
