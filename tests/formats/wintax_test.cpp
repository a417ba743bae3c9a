/*
 * Builds small WinTAX runs and segment archives in memory or in a temporary folder, feeds them to
 * the readers, and checks channels, times, warnings and error texts in French and English. The
 * builders stack up: table_of and channel_records make a dltable.t04, ztx zips it with one .sar
 * per channel, and lap plus header_xml describe the segments in RunLapHeader.xml. The tests go
 * from one segment archive, through whole runs in a folder or a zip, to a segment file read
 * without a run header. The readers word their messages by the global LANG (0 French, 1 English),
 * so a test that changes it must set it back to 0 for the tests after it.
 */
#include "formats/wintax.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <map>

#include "tests/support/zip_test_builder.hpp"

namespace fs = std::filesystem;
using ziptest::Buffer;
using ziptest::expect_texts;
using ziptest::ZipBuilder;

namespace {

// ---- Builders ---------------------------------------------------------------------------------

struct Section {
    // Id 4 marks the channel section; the reader finds it by this id, not by its place in the
    // table.
    std::uint16_t id;
    Buffer body;
};

// A dltable.t04: header, section table, then the sections' bodies in order (big-endian).
Buffer table_of(const std::vector<Section>& sections) {
    ByteWriter w;
    // Offset of the next body: 8 header bytes plus 12 per entry. One section starts at 20; with
    // two, the first starts at 32. It moves on by each body's size below, so the entries and the
    // bodies must be written in the same order.
    std::uint32_t at = 8 + 12 * static_cast<std::uint32_t>(sections.size());
    std::uint32_t total = at;
    for (const Section& s : sections) total += static_cast<std::uint32_t>(s.body.size());
    w.u16_be(1);
    w.u16_be(static_cast<std::uint16_t>(sections.size()));
    // The reader compares this declared size with the real one, so it must cover header, entries
    // and bodies. The tests also patch its last byte, at offset 7, directly.
    w.u32_be(total);
    for (const Section& s : sections) {
        w.u32_be(static_cast<std::uint32_t>(s.body.size()));
        w.u32_be(at);
        w.u16_be(s.id);
        w.u16_be(0);
        at += static_cast<std::uint32_t>(s.body.size());
    }
    for (const Section& s : sections) w.bytes(s.body);
    return Buffer(w.out().begin(), w.out().end());
}

// Channel records: the 16-byte name field as given (padded with NULs), 8 unread bytes.
Buffer channel_records(const std::vector<std::string>& name_fields) {
    Buffer out;
    for (const std::string& f : name_fields) {
        // A name of 16 characters or more fills the whole field and leaves no NUL in it, so the
        // reader has to stop at the field's width.
        std::string field = f.substr(0, 16);
        field.resize(16, '\0');
        out.insert(out.end(), field.begin(), field.end());
        // The filler is not zero, so a reader that ran past the name field would pick up visible
        // junk instead of a NUL.
        for (int i = 0; i < 8; ++i) out.push_back(0xAB);
    }
    return out;
}

// A usual table puts another section before the channels, so that reading the first section
// blindly would fail. With one name it takes 8 + 24 + 12 + 24 = 68 bytes.
Buffer dltable(const std::vector<std::string>& names) {
    return table_of({{2, Buffer(12, 0x11)}, {4, channel_records(names)}});
}

// n little-endian f64 samples: value k is base + k.
Buffer sar(std::size_t n, double base = 0) {
    ByteWriter w;
    for (std::size_t k = 0; k < n; ++k) w.f64_le(base + static_cast<double>(k));
    return Buffer(w.out().begin(), w.out().end());
}

// A segment archive with its table and one .sar per channel (n samples each, deflated).
Buffer ztx(const std::vector<std::pair<std::string, std::size_t>>& channels, double base = 0) {
    ZipBuilder z;
    std::vector<std::string> names;
    for (const auto& [name, n] : channels) names.push_back(name);
    z.deflated("dltable.t04", dltable(names));
    for (const auto& [name, n] : channels) z.deflated(name + ".sar", sar(n, base));
    return z.build();
}

// Twelve little-endian bytes: the start counter is at offset 4 and the end counter at offset 8, so
// a file of 11 bytes cuts the end counter short.
Buffer index_seu(std::uint32_t start, std::uint32_t end) {
    ByteWriter w;
    w.u32_le(0);
    w.u32_le(start);
    w.u32_le(end);
    return Buffer(w.out().begin(), w.out().end());
}

// One <Lap> block to be written. The fields keep their order and may repeat or be left out, which
// lets a test spoil one field at a time.
struct LapXml {
    std::string path;  // <Path> text; empty: no <Path> element
    std::vector<std::pair<std::string, std::string>> fields;  // value "/" writes <Data/>
};

// Writes CRLF line ends, spaces around the texts and a line break between <Name> and <Data>, so
// each header made here also checks that the reader skips and trims white space.
std::string header_xml(const std::vector<LapXml>& laps) {
    std::string s = "<?xml version=\"1.0\"?>\r\n<RunLapHeader>\r\n";
    for (const LapXml& lap : laps) {
        s += "  <Lap>\r\n";
        if (!lap.path.empty()) s += "    <Path> " + lap.path + " </Path>\r\n";
        for (const auto& [k, v] : lap.fields) {
            s += "    <Field><Name>" + k + "</Name>\r\n      ";
            s += v == "/" ? std::string("<Data/>") : "<Data type=\"double\"> " + v + " </Data>";
            s += "</Field>\r\n";
        }
        s += "  </Lap>\r\n";
    }
    return s + "</RunLapHeader>\r\n";
}

// A header block for a segment in folder `folder` lasting `crono` s at 20 frames a second.
LapXml lap(const std::string& folder, double crono,
           std::vector<std::pair<std::string, std::string>> more = {}) {
    LapXml l;
    // The separator is a backslash, so the reader has to turn it into a slash before it can find
    // the file or zip member.
    l.path = folder + "\\cableData.ztx";
    // Keeps counters and duration consistent: 45 s gives 900 frames, so the counters run from 1000
    // to 1900.
    const auto frames = static_cast<long>(std::lround(crono * 20));
    l.fields = {{"CronoTime", std::to_string(crono)},
                {"AbsFreeCountStart", "1000"},
                {"AbsFreeCountEnd", std::to_string(1000 + frames)}};
    for (auto& f : more) l.fields.push_back(std::move(f));
    return l;
}

// Stands for what the header would have given when a test calls read_wintax_dltable directly. The
// folder name is the label that some error texts start with.
WinTaxSegment segment(std::uint32_t c0, std::uint32_t c1, double crono,
                      std::string folder = "Lap_001") {
    WinTaxSegment s;
    s.folder = std::move(folder);
    s.crono_time = crono;
    s.abs_free_count_start = c0;
    s.abs_free_count_end = c1;
    s.present = true;
    return s;
}

// Returns a plain marker on success, so that a read that should have failed shows up as a text
// mismatch instead of asking a successful result for its error.
std::string dltable_error(const Buffer& archive, const WinTaxSegment& seg) {
    ChannelAccumulator acc;
    auto r = read_wintax_dltable(archive, seg, acc, 0.0);
    return r ? "(no error)" : r.error();
}

// The pointer refers into s.channels and is valid only while that session lives and its channel
// list is unchanged. Null means no channel has this name.
const Channel* find(const SessionData& s, std::string_view name) {
    for (const Channel& c : s.channels) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// Owns a fresh folder for one test and removes it with its contents on scope exit, also when an
// ASSERT returns early.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "ostrale_wintax_test_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's writable buffer,
        // and tmpl holds the real name only after the call. On failure path_ stays empty.
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code does not report a failed removal by throwing, which
        // matters in a destructor.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // rel must be relative: joining an absolute path with / would drop the temporary folder and
    // write elsewhere. Parent folders are made first because ofstream does not create them, and
    // the unnamed stream closes at the end of the statement, so the bytes are written out before a
    // reader opens the file.
    void write(const fs::path& rel, const Buffer& bytes) const {
        fs::create_directories((path_ / rel).parent_path());
        std::ofstream(path_ / rel, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    void write(const fs::path& rel, std::string_view text) const {
        write(rel, ziptest::to_buffer(text));
    }

  private:
    fs::path path_;
};

// ---- Segment archives ---------------------------------------------------------------------------

TEST(WinTaxTable, ErrorTexts) {
    // 1200 frames in 60 s make 20 frames a second. The span counts both end frames, 1201 / 20 =
    // 60.05 s, and this is the duration used in the two rate cases below.
    const WinTaxSegment seg = segment(1000, 2200, 60);
    const auto with_table = [](Buffer table) {
        return ZipBuilder().stored("dltable.t04", std::move(table)).build();
    };
    Buffer wrong_size = dltable({"RPM"});
    // Adds one to the low byte of the big-endian total, which makes it declare 69 bytes for a
    // table of 68.
    wrong_size[7] += 1;
    // One section declared, its entry cut short.
    Buffer cut_entry = {0, 1, 0, 1, 0, 0, 0, 14, 0, 0, 0, 0, 0, 0};
    Buffer outside = table_of({{4, channel_records({"RPM"})}});
    // Byte 11 is the low byte of the first entry's size, which follows the 8 header bytes. 20 +
    // 200 goes past the end, while the file's own declared size stays right.
    outside[11] = 200;  // size 200 at offset 20 in a 44-byte file
    // 50 bytes hold two records of 24 and leave 2 over.
    const Buffer odd = table_of({{4, Buffer(50, 'A')}});

    // Each case holds the same message in both languages, French first, the order in which
    // expect_texts takes them.
    struct Case {
        const char* name;
        Buffer archive;
        const char* fr;
        const char* en;
    };
    const Case cases[] = {
        {"no table", ZipBuilder().stored("other.bin", "x").build(), "Lap_001 : dltable.t04 absent.",
         "Lap_001: dltable.t04 missing."},
        {"7-byte table", with_table(Buffer(7, 0)), "dltable.t04 : en-tête tronqué.",
         "dltable.t04: truncated header."},
        {"8-byte table without section", with_table(Buffer{0, 0, 0, 0, 0, 0, 0, 8}),
         "dltable.t04 : section des voies (id 4) absente.",
         "dltable.t04: channel section (id 4) not found."},
        {"declared size off by one", with_table(wrong_size),
         "dltable.t04 : taille déclarée 69 ≠ taille réelle 68 — fichier non reconnu.",
         "dltable.t04: declared size 69 ≠ actual size 68 — unrecognised file."},
        {"section entry cut", with_table(cut_entry), "dltable.t04 : en-tête tronqué.",
         "dltable.t04: truncated header."},
        {"section outside", with_table(outside), "dltable.t04 : section des voies hors du fichier.",
         "dltable.t04: channel section lies outside the file."},
        {"50-byte section", with_table(odd),
         "dltable.t04 : section des voies de 50 o, non multiple de 24.",
         "dltable.t04: channel section is 50 B, not a multiple of 24."},
        {"channel without .sar", with_table(dltable({"RPM"})),
         "Lap_001 : voie « RPM » déclarée dans dltable.t04 sans fichier RPM.sar.",
         "Lap_001: channel “RPM” declared in dltable.t04 but RPM.sar is missing."},
        {"631 samples in 60.05 s", ztx({{"RPM", 631}}),
         "Voie « RPM » : cadence déduite 10.5079 Hz, non entière — durée de segment probablement "
         "fausse.",
         "Channel “RPM”: deduced rate 10.5079 Hz is not an integer — the segment duration is "
         "probably wrong."},
        {"one sample in 60.05 s", ztx({{"RPM", 1}}),
         "Voie « RPM » : cadence déduite 0.0167 Hz — sous le hertz, non gérée.",
         "Channel “RPM”: deduced rate 0.0167 Hz — below 1 Hz, unsupported."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_texts([&] { return dltable_error(c.archive, seg); }, c.fr, c.en);
    }
}

// Covers three ways a name can end: at a NUL, at the full width of the field, and by trimming. The
// 17-letter name loses its Q in the builder. The .sar members bear the cleaned names, so the read
// succeeds only if cleaning comes before the lookup.
TEST(WinTaxTable, NamesAreCutAtNulAndTrimmed) {
    const Buffer archive =
        ZipBuilder()
            .stored("dltable.t04",
                    table_of({{4, channel_records({"RPM", "ABCDEFGHIJKLMNOPQ", "  Speed "})}}))
            .deflated("RPM.sar", sar(1200))
            .deflated("ABCDEFGHIJKLMNOP.sar", sar(1200))
            .deflated("Speed.sar", sar(1200))
            .build();
    ChannelAccumulator acc;
    auto r = read_wintax_dltable(archive, segment(1000, 2200, 60), acc, 0.0);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(acc.names, (std::vector<std::string>{"RPM", "ABCDEFGHIJKLMNOP", "Speed"}));
}

// The rate is the sample count divided by the counter span, taken to a whole number of hertz. 6005
// / 60.05 gives exactly 100 Hz; 6100 / 60.05 gives 101.58, accepted as 102, whereas ErrorTexts
// shows 10.5079 refused.
TEST(WinTaxTable, RateFromSampleCountAndCounters) {
    struct Case {
        const char* name;
        std::uint32_t c0, c1;
        double crono;
        std::size_t samples;
        // Samples left after the cut at the segment's duration, which is shorter than the counter
        // span. At 100 Hz sample 6000 falls on 60 s and is dropped; at 102 Hz the 6100 samples end
        // before 60 s, so they all stay.
        std::size_t kept;
        double step;
    };
    const Case cases[] = {
        // 1,200 frames in 60 s: 20 frames a second, counters span 60.05 s.
        {"6005 samples: 100 Hz, cut at 60 s", 1000, 2200, 60, 6005, 6000, 0.01},
        {"6100 samples: 101.58 Hz is 102 Hz", 1000, 2200, 60, 6100, 6100, 1.0 / 102},
        {"equal counters: 20 frames a second", 500, 500, 1, 1, 1, 0.05},
        {"no positive duration: 20 frames a second", 0, 40, 0, 41, 0, 1.0 / 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelAccumulator acc;
        auto r = read_wintax_dltable(ztx({{"RPM", c.samples}}), segment(c.c0, c.c1, c.crono), acc,
                                     100.0);
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(acc.names.size(), 1u);
        ASSERT_EQ(acc.times[0].size(), c.kept);
        ASSERT_EQ(acc.values[0].size(), c.kept);
        // With no sample kept there is no first or last element to look at.
        if (c.kept == 0) continue;
        EXPECT_EQ(acc.times[0][0], 100.0);
        EXPECT_DOUBLE_EQ(acc.times[0].back(), 100.0 + static_cast<double>(c.kept - 1) * c.step);
        EXPECT_EQ(acc.values[0].back(), static_cast<double>(c.kept - 1));
    }
}

// A .sar too short for one f64 drops its channel quietly, unlike a .sar that is absent, which is
// an error. The wrong listed size of 8 shows that the bytes really unpacked count, not just the
// directory entry.
TEST(WinTaxTable, ShortSampleFilesAreSkipped) {
    // Listed under 8 bytes, and 7 real bytes listed as 8: neither makes a channel.
    const Buffer archive = ZipBuilder()
                               .stored("dltable.t04", dltable({"Tiny", "Short", "RPM"}))
                               .stored("Tiny.sar", Buffer(4, 0))
                               .raw("Short.sar", Buffer(7, 0), 0, 8)
                               .deflated("RPM.sar", sar(1200))
                               .build();
    ChannelAccumulator acc;
    auto r = read_wintax_dltable(archive, segment(1000, 2200, 60), acc, 0.0);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(acc.names, (std::vector<std::string>{"RPM"}));
}

// One accumulator takes several segments in turn. A known channel gets the new samples appended in
// its old place, and a new one goes to the end: Speed comes first in the second archive but gets
// index 2. RPM then has 1200 + 600 samples.
TEST(WinTaxTable, ChannelMetAgainContinues) {
    ChannelAccumulator acc;
    ASSERT_TRUE(
        read_wintax_dltable(ztx({{"RPM", 1200}, {"Gear", 60}}), segment(0, 1200, 60), acc, 0.0));
    ASSERT_TRUE(read_wintax_dltable(ztx({{"Speed", 600}, {"RPM", 600}}, 5000), segment(0, 600, 30),
                                    acc, 60.0));
    EXPECT_EQ(acc.names, (std::vector<std::string>{"RPM", "Gear", "Speed"}));
    ASSERT_EQ(acc.times[0].size(), 1800u);
    EXPECT_DOUBLE_EQ(acc.times[0][1199], 59.95);
    EXPECT_EQ(acc.times[0][1200], 60.0);
    EXPECT_EQ(acc.values[0][1200], 5000.0);
    EXPECT_EQ(acc.index.at("Speed"), 2u);
}

// ---- Runs -------------------------------------------------------------------------------------

TEST(WinTaxRun, SegmentsInAbsOrderWithOffsetsFromTheirDurations) {
    TempDir dir;
    dir.write("RunLapHeader.xml",
              header_xml({lap("Lap_003", 30, {{"Abs", "3"}}), lap("Lap_001", 60, {{"Abs", "1"}}),
                          lap("Lap_002", 45, {{"Abs", "2"}})}));
    dir.write("Lap_001/cableData.ztx", ztx({{"RPM", 600}}, 1000));  // 10 Hz
    dir.write("Lap_002/cableData.ztx", ztx({{"RPM", 450}}, 2000));
    dir.write("Lap_003/cableData.ztx", ztx({{"RPM", 300}, {"Gear", 30}}, 3000));
    auto s = read_wintax_ztx(dir.path());
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->source, dir.path().string());
    EXPECT_FALSE(s->epoch_utc);
    EXPECT_FALSE(s->epoch_hint_utc);
    EXPECT_EQ(s->time, (std::vector<double>{0.0, 135.0}));
    EXPECT_TRUE(s->warnings.empty());
    ASSERT_EQ(s->channels.size(), 2u);
    const Channel& rpm = s->channels[0];
    EXPECT_EQ(rpm.name, "RPM");
    ASSERT_TRUE(rpm.time);
    // 600 + 450 + 300 samples, so the second segment starts at index 600 and the third at 1050.
    // The bases 1000, 2000 and 3000 tell which archive each sample came from.
    ASSERT_EQ(rpm.time->size(), 1350u);
    EXPECT_EQ(rpm.values[0], 1000.0);
    EXPECT_EQ((*rpm.time)[600], 60.0);
    EXPECT_EQ(rpm.values[600], 2000.0);
    EXPECT_EQ((*rpm.time)[1050], 105.0);
    EXPECT_EQ(rpm.values[1050], 3000.0);
    const Channel& gear = s->channels[1];
    EXPECT_EQ(gear.name, "Gear");
    // A channel found only in the last segment starts at that segment's offset, not at zero.
    EXPECT_EQ((*gear.time)[0], 105.0);
    EXPECT_FALSE(gear.computed);
    EXPECT_FALSE(gear.cal);
}

// A missing segment still takes up its time, so what follows is not pulled forward: Lap_003 starts
// at 60 + 30 = 90 s. The warning's share is 30 s of 120 s, 25 %, and 3145728 bytes are shown as
// 3.0 MB, counting 1024 x 1024 bytes to the megabyte.
TEST(WinTaxRun, MissingSegmentLeavesAGapAndAWarning) {
    TempDir dir;
    dir.write("RunLapHeader.xml",
              header_xml({lap("Lap_001", 60),
                          lap("Lap_002", 30, {{"LapMarker", "Pit"}, {"LapSize", "3145728"}}),
                          lap("Lap_003", 30)}));
    dir.write("Lap_001/cableData.ztx", ztx({{"RPM", 600}}));
    dir.write("Lap_003/cableData.ztx", ztx({{"RPM", 300}}));
    // Writing a file below it turns cableData.ztx into a folder; the reader must treat that as an
    // absent segment and not as a read error.
    dir.write("Lap_002/cableData.ztx/keep", "a folder where the archive should be");
    // The run is read again for each language because warnings are finished strings, worded during
    // the read.
    for (std::uint8_t lang : {0, 1}) {
        LANG = lang;
        auto s = read_wintax_ztx(dir.path());
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s->time, (std::vector<double>{0.0, 120.0}));
        const Channel& rpm = s->channels.at(0);
        ASSERT_EQ(rpm.time->size(), 900u);
        EXPECT_DOUBLE_EQ((*rpm.time)[599], 59.9);
        EXPECT_EQ((*rpm.time)[600], 90.0);
        ASSERT_EQ(s->warnings.size(), 1u);
        EXPECT_EQ(s->warnings[0], lang == 0 ? "Segment absent de l'archive : Lap_002 (segment 2, "
                                              "Abs 2, « Pit ») — 30.000 s et 3.0 Mo "
                                              "manquants, soit 25.0 % du run."
                                            : "Segment missing from the archive: Lap_002 (segment "
                                              "2, Abs 2, « Pit ») — 30.000 s and "
                                              "3.0 MB missing, i.e. 25.0% of the run.");
    }
    LANG = 0;
}

// Abs comes from the field if present, even when it is 0, then from the number in the folder name,
// else from the block's index counted from 0. The segment number in the text is the block's place
// counted from 1, so Lap_x is segment 3 with Abs 2.
TEST(WinTaxRun, AbsFromFolderNameElseBlockIndex) {
    TempDir dir;
    dir.write("RunLapHeader.xml", header_xml({lap("Lap_001", 10, {{"Abs", "0"}}),
                                              lap("Lap_007_B", 10), lap("Lap_x", 10)}));
    dir.write("Lap_001/cableData.ztx", ztx({{"RPM", 100}}));
    LANG = 1;
    auto s = read_wintax_ztx(dir.path());
    // Set back before the first ASSERT, which would leave the test at once and let English leak
    // into later tests.
    LANG = 0;
    ASSERT_TRUE(s) << s.error();
    // Sorted by Abs: 0, then Lap_x (index 2), then Lap_007_B (7).
    ASSERT_EQ(s->warnings.size(), 2u);
    // rfind with position 0 tests for a prefix, so the durations and sizes that follow in the text
    // are not compared.
    EXPECT_EQ(s->warnings[0].rfind("Segment missing from the archive: Lap_x (segment 3, Abs 2)", 0),
              0u)
        << s->warnings[0];
    EXPECT_EQ(
        s->warnings[1].rfind("Segment missing from the archive: Lap_007_B (segment 2, Abs 7)", 0),
        0u)
        << s->warnings[1];
}

// The hint is the start of the first segment that has an archive, less its offset in the run.
// Lap_001 is absent but still moves Lap_002 to 30 s: 1600000030.5 - 30 = 1600000000.5. The half
// second shows which block was used, as the other two would give 1600000000.
TEST(WinTaxRun, StartHintFromTheFirstPresentSegmentOnly) {
    TempDir dir;
    dir.write(
        "RunLapHeader.xml",
        header_xml({lap("Lap_001", 30, {{"StartTime", "1600000000"}}),
                    lap("Lap_002", 20, {{"StartTime", "1600000030"}, {"StartTimeNs", "500000000"}}),
                    lap("Lap_003", 20, {{"StartTime", "1600000050"}})}));
    dir.write("Lap_002/cableData.ztx", ztx({{"RPM", 200}}));
    dir.write("Lap_003/cableData.ztx", ztx({{"RPM", 200}}));
    auto s = read_wintax_ztx(dir.path());
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s->epoch_hint_utc);
    EXPECT_DOUBLE_EQ(*s->epoch_hint_utc, 1600000030.5 - 30);
    EXPECT_FALSE(s->epoch_utc);

    // The first present segment has no StartTime, and the reader does not go on to the next one
    // that has it: there is no hint at all.
    TempDir zero;
    zero.write("RunLapHeader.xml",
               header_xml({lap("Lap_001", 20), lap("Lap_002", 20, {{"StartTime", "1600000030"}})}));
    zero.write("Lap_001/cableData.ztx", ztx({{"RPM", 200}}));
    zero.write("Lap_002/cableData.ztx", ztx({{"RPM", 200}}));
    auto z = read_wintax_ztx(zero.path());
    ASSERT_TRUE(z) << z.error();
    EXPECT_FALSE(z->epoch_hint_utc);
}

TEST(WinTaxRun, HeaderErrorTexts) {
    const auto no_path = [] {
        LapXml l = lap("Lap_001", 10);
        l.path.clear();
        return l;
    }();
    const auto no_slash = [] {
        LapXml l = lap("Lap_001", 10);
        l.path = "cableData.ztx";
        return l;
    }();
    LapXml self_closed = lap("Lap_001", 10);
    // Index 0 is CronoTime, as lap writes it, and the slash makes header_xml write an empty
    // <Data/>.
    self_closed.fields[0].second = "/";
    LapXml no_counter = lap("Lap_001", 10);
    no_counter.fields.pop_back();
    LapXml infinite = lap("Lap_001", 10);
    // A text that can parse as a number but is not finite must be refused too, since the offsets
    // of later segments are sums of these durations.
    infinite.fields[0].second = "inf";

    struct Case {
        const char* name;
        std::string header;  // empty: no header file at all
        const char* fr;
        const char* en;
    };
    const Case cases[] = {
        {"no header", "", "Aucun RunLapHeader.xml : ce n'est pas un run WinTAX.",
         "No RunLapHeader.xml found: this is not a WinTAX run."},
        {"no block", "<RunLapHeader></RunLapHeader>", "RunLapHeader.xml : aucun segment déclaré.",
         "RunLapHeader.xml: no segment declared."},
        {"unclosed block", "<Lap><Path>a/b</Path>", "RunLapHeader.xml : aucun segment déclaré.",
         "RunLapHeader.xml: no segment declared."},
        {"no path", header_xml({no_path}), "RunLapHeader.xml : bloc <Lap> sans <Path>.",
         "RunLapHeader.xml: <Lap> block without <Path>."},
        {"path without slash", header_xml({no_slash}), "RunLapHeader.xml : bloc <Lap> sans <Path>.",
         "RunLapHeader.xml: <Lap> block without <Path>."},
        {"self-closed CronoTime", header_xml({self_closed}),
         "RunLapHeader.xml : segment « Lap_001 » sans CronoTime exploitable.",
         "RunLapHeader.xml: segment “Lap_001” has no usable CronoTime."},
        {"infinite CronoTime", header_xml({infinite}),
         "RunLapHeader.xml : segment « Lap_001 » sans CronoTime exploitable.",
         "RunLapHeader.xml: segment “Lap_001” has no usable CronoTime."},
        {"no end counter", header_xml({no_counter}),
         "RunLapHeader.xml : segment « Lap_001 » sans compteur de trames (AbsFreeCount*).",
         "RunLapHeader.xml: segment “Lap_001” has no frame counter (AbsFreeCount*)."},
        {"every segment absent", header_xml({lap("Lap_001", 10), lap("Lap_002", 10)}),
         "Aucune voie exploitable dans ce run WinTAX.", "No usable channel in this WinTAX run."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipBuilder z;
        // Keeps the zip from being empty in the case without a header, so the error is about the
        // header and not about the archive.
        z.stored("other.txt", "x");
        if (!c.header.empty()) z.stored("RunLapHeader.xml", c.header);
        const Buffer archive = z.build();
        expect_texts(
            [&] {
                auto s = read_wintax_laps(RunZip{archive, ""}, "run.zip");
                return s ? std::string("(no error)") : s.error();
            },
            c.fr, c.en);
    }
}

// The expected end time tells which value won: it would be 99 if the pair broken by <Other> were
// taken, and 5 if the later value replaced the first.
TEST(WinTaxRun, FieldScanKeepsTheFirstValueAndSkipsPairsWithoutData) {
    const std::string header =
        "<Lap><Path>Lap_001/cableData.ztx</Path>"
        "<Name>CronoTime</Name> <Other>99</Other>"  // not followed by <Data: skipped
        "<Name>CronoTime</Name>\n\t<Data>\n 60 \n</Data>"
        "<Name>CronoTime</Name><Data>5</Data>"  // a second value: ignored
        "<Name>AbsFreeCountStart</Name><Data>1000</Data>"
        "<Name>AbsFreeCountEnd</Name><Data>2200</Data>"
        "<Name>Abs</Name><Data>not a number</Data>"  // absent: from the folder name
        "</Lap>";
    const Buffer archive = ZipBuilder()
                               .stored("RunLapHeader.xml", header)
                               .stored("Lap_001/cableData.ztx", ztx({{"RPM", 1200}}))
                               .build();
    auto s = read_wintax_laps(RunZip{archive, ""}, "run.zip");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->time, (std::vector<double>{0.0, 60.0}));
    EXPECT_EQ(s->channels.at(0).values.size(), 1200u);
}

// The header may lie below a folder in the zip, and the segment paths are then looked up from that
// folder. 1200 samples in 60 s and 600 in 30 s are both 20 Hz, which gives 1800 in all.
TEST(WinTaxRun, ZippedRunUnderAFolderPrefix) {
    const Buffer archive = ZipBuilder()
                               .folder("Run 12/")
                               .deflated("Run 12/RunLapHeader.xml",
                                         header_xml({lap("Lap_001", 60), lap("Lap_002", 30)}))
                               .stored("Run 12/Lap_001/cableData.ztx", ztx({{"RPM", 1200}}))
                               .deflated("Run 12/Lap_002/cableData.ztx", ztx({{"RPM", 600}}))
                               .build();
    EXPECT_TRUE(is_wintax_zip(archive));
    auto s = read_wintax_zip(archive, "/data/run12.zip");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->source, "/data/run12.zip");
    EXPECT_EQ(s->time, (std::vector<double>{0.0, 90.0}));
    EXPECT_EQ(s->channels.at(0).time->size(), 1800u);
}

// Detection is looser than reading. is_wintax_zip ignores case and accepts a member whose name
// merely ends in the header's name, while the read needs the exact spelling, so a zip can pass the
// test and still fail with the missing header text.
TEST(WinTaxRun, HeaderNameTestAndExactLookup) {
    const Buffer lower =
        ZipBuilder().stored("run/runlapheader.xml", header_xml({lap("Lap_001", 10)})).build();
    EXPECT_TRUE(is_wintax_zip(lower));
    expect_texts([&] { return read_wintax_zip(lower, "x.zip").error(); },
                 "Aucun RunLapHeader.xml : ce n'est pas un run WinTAX.",
                 "No RunLapHeader.xml found: this is not a WinTAX run.");

    const Buffer mat =
        ZipBuilder().stored("export.mat", "x").stored("RunLapHeader.xml.bak", "x").build();
    EXPECT_FALSE(is_wintax_zip(mat));
    expect_texts([&] { return read_wintax_zip(mat, "x.zip").error(); },
                 "Aucun RunLapHeader.xml : ce n'est pas un run WinTAX.",
                 "No RunLapHeader.xml found: this is not a WinTAX run.");
    // Bytes that are no zip give a plain false, so the test can be run on arbitrary content.
    EXPECT_FALSE(is_wintax_zip(Buffer(30, 0)));
    EXPECT_TRUE(is_wintax_zip(ZipBuilder().stored("\xC3\xA9RunLapHeader.XML", "x").build()));
}

// A path that is absolute, has a drive letter or climbs above the run folder is skipped with a
// warning, and the rest of the run is still read. Lap_005 starts inside the run but goes up twice
// after one step down, so it ends outside.
TEST(WinTaxRun, PathsLeavingTheRunAreRefused) {
    TempDir root;
    const fs::path run = root.path() / "runs" / "run1";
    const std::vector<LapXml> laps = {
        lap("Lap_001", 60),
        lap("..\\..\\outside\\Lap_002", 10, {{"Abs", "2"}}),
        lap("/etc/Lap_003", 10, {{"Abs", "3"}}),
        lap("C:\\WinTAX\\Lap_004", 10, {{"Abs", "4"}}),
        lap("Lap_005/../../Lap_005", 10, {{"Abs", "5"}}),
    };
    root.write("runs/run1/RunLapHeader.xml", header_xml(laps));
    root.write("runs/run1/Lap_001/cableData.ztx", ztx({{"RPM", 1200}}));
    // The archive the header points at exists outside the run: it must not be read.
    root.write("outside/Lap_002/cableData.ztx", ztx({{"Secret", 200}}));
    LANG = 1;
    auto s = read_wintax_ztx(run);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->channels.size(), 1u);
    EXPECT_FALSE(find(*s, "Secret"));
    ASSERT_EQ(s->warnings.size(), 4u);
    EXPECT_EQ(s->warnings[0],
              "Segment skipped: path “../../outside/Lap_002/cableData.ztx” lies outside the run "
              "folder (segment 2, "
              "Abs 2) — 10.000 s left empty.");
    LANG = 0;
    // The skipped segments sort after Lap_001, so the time range ends with the last segment read,
    // at 60 s, and not at 100 s.
    EXPECT_EQ(s->time, (std::vector<double>{0.0, 60.0}));

    // The same inside a zip: members are looked up by name, never through the file system.
    const Buffer archive =
        ZipBuilder()
            .stored("RunLapHeader.xml", header_xml({lap("Lap_001", 60), lap("../Lap_002", 10)}))
            .stored("Lap_001/cableData.ztx", ztx({{"RPM", 1200}}))
            .stored("../Lap_002/cableData.ztx", ztx({{"Secret", 200}}))
            .build();
    auto z = read_wintax_zip(archive, "run.zip");
    ASSERT_TRUE(z) << z.error();
    EXPECT_FALSE(find(*z, "Secret"));
    ASSERT_EQ(z->warnings.size(), 1u);
    // The read is repeated inside the callable because the warning kept in z already has its
    // language. Abs 1 is the block index: no number is taken from the folder ../Lap_002.
    expect_texts([&] { return read_wintax_zip(archive, "run.zip")->warnings.at(0); },
                 "Segment ignoré : chemin « ../Lap_002/cableData.ztx » hors du dossier du run "
                 "(segment 2, Abs 1) — 10.000 s "
                 "laissées vides.",
                 "Segment skipped: path “../Lap_002/cableData.ztx” lies outside the run folder "
                 "(segment 2, Abs 1) — 10.000 s "
                 "left empty.");
}

// There are two levels of result: the outer one tells whether the read failed, the inner one
// whether there is a file. An absent file, or a folder of that name, is a success without content,
// which lets a run go on past a missing segment.
TEST(WinTaxRun, ReadRunFileInAFolder) {
    TempDir dir;
    dir.write("Lap_001/cableData.ztx/x", "folder in the way");
    dir.write("RunLapHeader.xml", "hello");
    const RunSource src = RunFolder{dir.path()};
    auto header = read_run_file(src, "RunLapHeader.xml");
    ASSERT_TRUE(header && header->has_value());
    EXPECT_EQ(std::string((*header)->begin(), (*header)->end()), "hello");
    auto absent = read_run_file(src, "nothing.xml");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());
    auto folder = read_run_file(src, "Lap_001/cableData.ztx");
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->has_value());
}

// ---- Standalone segments ------------------------------------------------------------------------

TEST(WinTaxStandalone, CountersGiveTheDurationAndFrameRate) {
    TempDir dir;
    ZipBuilder z;
    z.stored("index.seu", index_seu(100, 1300));
    z.deflated("dltable.t04", dltable({"RPM", "Speed"}));
    z.deflated("RPM.sar", sar(6000));    // 100 Hz
    z.deflated("Speed.sar", sar(1200));  // 20 Hz
    dir.write("seg.ZTX", z.build());
    auto s = read_wintax_ztx(dir.path() / "seg.ZTX");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->time, (std::vector<double>{0.0, 60.0}));
    EXPECT_EQ(s->source, (dir.path() / "seg.ZTX").string());
    ASSERT_EQ(s->channels.size(), 2u);
    EXPECT_EQ(s->channels[0].time->size(), 6000u);
    EXPECT_DOUBLE_EQ(s->channels[0].time->back(), 59.99);
    EXPECT_EQ(s->channels[1].time->size(), 1200u);
    EXPECT_DOUBLE_EQ(s->channels[1].time->back(), 59.95);
}

TEST(WinTaxStandalone, ErrorTexts) {
    const Buffer no_index = ZipBuilder().stored("dltable.t04", dltable({"RPM"})).build();
    const Buffer short_index = ZipBuilder().stored("index.seu", Buffer(11, 0)).build();
    // Equal counters are an error here, although a segment of a run accepts them: there the header
    // gives the duration, here the counters are its only source.
    const Buffer backwards = ZipBuilder().stored("index.seu", index_seu(200, 200)).build();
    // The index is valid, so the read gets as far as the missing RPM.sar, whose text begins with
    // the segment's label: the file name, or cableData.ztx when the path is empty.
    const Buffer no_sar = ZipBuilder()
                              .stored("index.seu", index_seu(0, 1200))
                              .stored("dltable.t04", dltable({"RPM"}))
                              .build();
    struct Case {
        const char* name;
        Buffer file;
        const char* path;
        const char* fr;
        const char* en;
    };
    const Case cases[] = {
        {"no index", no_index, "/x/a.ztx", "index.seu absent du cableData.ztx.",
         "index.seu missing from cableData.ztx."},
        {"11-byte index", short_index, "/x/a.ztx", "index.seu : compteur de trames illisible.",
         "index.seu: unreadable frame counter."},
        {"end not after start", backwards, "/x/a.ztx", "index.seu : compteur de trames illisible.",
         "index.seu: unreadable frame counter."},
        {"named after the file", no_sar, "/x/lap 3.ztx",
         "lap 3.ztx : voie « RPM » déclarée dans dltable.t04 sans fichier RPM.sar.",
         "lap 3.ztx: channel “RPM” declared in dltable.t04 but RPM.sar is missing."},
        {"no file name", no_sar, "",
         "cableData.ztx : voie « RPM » déclarée dans dltable.t04 sans fichier RPM.sar.",
         "cableData.ztx: channel “RPM” declared in dltable.t04 but RPM.sar is missing."},
        {"not a zip", Buffer(5, 1), "/x/a.ztx", "Fichier trop court pour un zip.",
         "File too short to be a zip."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_texts([&] { return read_wintax_segment_file(c.file, c.path).error(); }, c.fr, c.en);
    }
}

// A file without the .ztx extension is read as a zipped run, whatever its own extension is. For a
// file that cannot be opened only the start of the message is checked, as the rest varies with the
// temporary folder.
TEST(WinTaxStandalone, OtherExtensionsAreZippedRunsAndMissingFilesFail) {
    TempDir dir;
    dir.write("run.dat", ZipBuilder()
                             .stored("RunLapHeader.xml", header_xml({lap("Lap_001", 10)}))
                             .stored("Lap_001/cableData.ztx", ztx({{"RPM", 200}}))
                             .build());
    auto s = read_wintax_ztx(dir.path() / "run.dat");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->channels.size(), 1u);
    LANG = 1;
    auto missing = read_wintax_ztx(dir.path() / "none.ztx");
    LANG = 0;
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("Cannot open file: ", 0), 0u) << missing.error();
}

}  // namespace
