// Files written by other people's loggers and cameras: binary files kept out of the column
// importer, video telemetry files sent to the video import, camera units, VBOX names that hold a
// space, GPMF samples of several structures, timing keys, 64-bit and complex MAT variables; and
// the shared recordings checked for names, units and counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "formats/gopro_channels.hpp"
#include "formats/import_colonnes.hpp"
#include "formats/importers.hpp"
#include "formats/mat.hpp"
#include "tests/support/open_test_support.hpp"
#include "tests/support/error_texts.hpp"
#include "tests/vorl/mp4_writer.hpp"
#include "formats/video_telemetry.hpp"
#include "vorl-gpmf/klv.hpp"
#include "vorl-gpmf/series.hpp"
#include "vorl-vbo/vbo.hpp"

namespace fs = std::filesystem;
using opentest::TempDir;
using test_texts::expect_texts;

namespace {

// The path comes from a macro that must be defined when this file is compiled. The generated cases
// below work without the directory; only checks on recordings depend on it.
const fs::path kFixtures = OSTRALE_FIXTURES_DIR;

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would run on. Failures recorded before the skip still
// count.
#define SKIP_WITHOUT(path) \
    if (!fs::exists(path)) GTEST_SKIP() << "fixture missing: " << (path)

// Exact, case-sensitive match; the first channel wins when a name occurs twice. The pointer refers
// into s.channels, so it is good only while that session lives and its channel list is left
// unchanged. Null means no such channel.
const Channel* find(const SessionData& s, std::string_view name) {
    for (const Channel& c : s.channels)
        if (c.name == name) return &c;
    return nullptr;
}

// A channel without a calibration and one whose calibration has an empty unit both give "", so an
// expected "" cannot tell the two apart.
std::string unit_of(const Channel& c) { return c.cal ? c.cal->unit : std::string(); }

// Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
// cannot be opened gives an empty vector, not an error, so callers have to check what they got.
std::vector<std::uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads only the first entry of the buffer and parses it as a device. An empty result means either
// that no entry could be read or that the entry did not parse.
std::optional<GpmfDevice> device_of(const mp4w::Buf& devc) {
    GpmfCursor c{devc};
    auto e = next_klv_entry(c);
    if (!e) return std::nullopt;
    return parse_klv(*e);
}

// Every "DEVC" of a raw GPMF payload that parses.
std::vector<GpmfDevice> devices_of(const std::vector<std::uint8_t>& raw) {
    std::vector<GpmfDevice> out;
    // Each device is looked for by its own offset instead of by walking on from the one before, so
    // an entry that fails to parse is left out and the later ones are still read.
    for (std::size_t off : find_devc_offsets(raw)) {
        GpmfCursor c{raw, off};
        if (auto e = next_klv_entry(c))
            if (auto d = parse_klv(*e)) out.push_back(std::move(*d));
    }
    return out;
}

}  // namespace

// ---- The column importer and the front door ----------------------------------------------------

TEST(RealFilesColumns, BinaryFilesAreRefused) {
    TempDir dir;
    std::string nul = "t;v\n0;1\n1;2\n";
    // The length is given because the literal starts with a NUL: built from the pointer alone, the
    // string would be empty and the case would hold plain text.
    nul += std::string("\x00\x01\x02\x03", 4);
    std::string controls = "t;v\n";
    // There is no NUL here, so the refusal has to come from the share of control characters: 64 in
    // a file of 68 bytes. The next case has one in 13 bytes and must still pass as text.
    controls += std::string(64, '\x01');
    std::string few_controls = "t;v\n0;1\n1;2\n\x1a";  // a DOS end-of-file byte
    // Little-endian UTF-16: the mark FF FE, then each ASCII character followed by a zero byte, so
    // "t" becomes 74 00. About half the file is NUL, and only the mark tells it from binary data.
    std::string utf16 = "\xFF\xFE";
    for (char ch : std::string_view("t;v\n0;1\n1;2\n")) utf16 += std::string{ch, '\0'};
    struct Case {
        const char* name;
        std::string content;
        bool text;
    } cases[] = {
        {"nul.csv", nul, false},
        {"no_extension", nul, false},
        {"controls.txt", controls, false},
        {"latin1.csv", "Temp\xe9rature;v\n0;1\n1;2\n", true},
        {"few_controls.csv", few_controls, true},
        {"utf16.csv", utf16, true},  // NUL bytes are the text's own there
    };
    // Both ways in are tried on the same file, the line reader alone and the full import, since
    // they must agree on what counts as text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / c.name;
        opentest::write_text(p, c.content);
        auto lines = read_text_file(p, kGuessLines);
        auto imported = import_by_extension(p);
        EXPECT_EQ(lines.has_value(), c.text);
        EXPECT_EQ(imported.has_value(), c.text);
        // A case read as text holds a value and no error, so the error checks below apply only to
        // refused files.
        if (c.text) continue;
        // The import runs inside the callable, not once beforehand, so that the message can be
        // made again for each of the two languages.
        expect_texts([&] { return import_by_extension(p).error(); },
                     "Fichier binaire : ce n'est pas un fichier texte en colonnes.",
                     "Binary file: this is not a column text file.");
        EXPECT_EQ(lines.error(), imported.error());
    }

    // A raw camera payload, whatever its extension says.
    const fs::path raw = kFixtures / "gpmf" / "hero5.raw";
    // From here on the test needs a recording. Without it the test ends as skipped, unless one of
    // the generated cases above has already failed.
    SKIP_WITHOUT(raw);
    expect_texts([&] { return import_by_extension(raw).error(); },
                 "Fichier binaire : ce n'est pas un fichier texte en colonnes.",
                 "Binary file: this is not a column text file.");
}

TEST(RealFilesColumns, VideoTelemetryFilesGoToTheVideoImport) {
    // The files written here hold a valid small CSV, so a refusal can only come from the name.
    // Upper-case extensions are in the list because the match must ignore case.
    TempDir dir;
    // Even a .vbo that holds a column file: the extension decides.
    for (const char* name : {"log.vbo", "clip.MP4", "track.gpmf", "movie.mov", "low.LRV"}) {
        SCOPED_TRACE(name);
        const fs::path p = dir / name;
        opentest::write_text(p, opentest::kSmallCsv);
        EXPECT_TRUE(is_video_telemetry_file(p));
        EXPECT_FALSE(import_by_extension(p));
    }
    expect_texts([&] { return import_by_extension(dir / "log.vbo").error(); },
                 "Les fichiers .vbo s'ouvrent par l'import vidéo (Fichier → Importer vidéo (GoPro "
                 "/ VBOX)…).",
                 ".vbo files come in through the video import (File → Import video (GoPro / "
                 "VBOX)…).");
    // The file is named clip.MP4 but the message says .mp4: the extension is put in lower case
    // before it is shown.
    expect_texts([&] { return import_by_extension(dir / "clip.MP4").error(); },
                 "Les fichiers .mp4 s'ouvrent par l'import vidéo (Fichier → Importer vidéo (GoPro "
                 "/ VBOX)…).",
                 ".mp4 files come in through the video import (File → Import video (GoPro / "
                 "VBOX)…).");
    // run.csv is not created in the directory: the answer depends on the name alone, with no need
    // to open the file.
    EXPECT_FALSE(is_video_telemetry_file(dir / "run.csv"));

    for (const fs::path p :
         {kFixtures / "vbox" / "Example_File.VBO", kFixtures / "gpmf" / "max-heromode.mp4"}) {
        SCOPED_TRACE(p.string());
        if (!fs::exists(p)) continue;
        auto r = import_by_extension(p);
        ASSERT_FALSE(r);
        // The text searched for is the French wording, so French has to be the active language at
        // this point.
        EXPECT_NE(r.error().find("Importer vidéo"), std::string::npos) << r.error();
    }
}

// ---- GPMF
// ----------------------------------------------------------------------------------------

TEST(RealFilesGpmf, UnitsOfOneByteCharacters) {
    using namespace mp4w;
    // A single byte above 0x7F is taken as Latin-1 and becomes two bytes of UTF-8: B2 turns into
    // C2 B2. Bytes that already form valid UTF-8 must not be converted a second time. The literals
    // ending in "C" are split because a hex escape takes in all hex digits that follow, and C is
    // one.
    struct Case {
        const char* written;
        const char* read;
    } cases[] = {
        {"m/s\xb2", "m/s\xC2\xB2"},  // m/s²
        {"\xb5T", "\xC2\xB5T"},      // µT
        {"\xb0", "\xC2\xB0"},        // °
        {"m\xb3", "m\xC2\xB3"},      // m³
        {"\xC2\xB0"
         "C",
         "\xC2\xB0"
         "C"},  // UTF-8 stays as it is
        {"rad/s", "rad/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        // A unit can be written under either key, and both must go through the same conversion.
        for (const char* key : {"SIUN", "UNIT"}) {
            // The unit entry comes before the data entry of the same stream, which is the order in
            // which it applies to that data.
            auto d = device_of(nest(
                "DEVC", {nest("STRM", {unit(key, c.written), numbers<int>("ACCL", 's', {1, 2})})}));
            ASSERT_TRUE(d);
            ASSERT_EQ(d->streams.size(), 1u);
            EXPECT_EQ(d->streams[0].units, (std::vector<std::string>{c.read}));
        }
    }
}

TEST(RealFilesGpmf, SamplesOfSeveralEntriesAndTimingKeys) {
    using namespace mp4w;
    // HUES: each entry one sample of [hue, weight] pairs, three pairs a sample; the stream's
    // TSMP counts 2. FACE: an entry without a face is a sample too. ACCL: one entry of 4 samples.
    const Buf hues = nest("STRM", {numbers<std::uint32_t>("TSMP", 'L', {2}),
                                   str("STNM", "Predominant hue[[hue, weight], ...]"),
                                   str("TYPE", "BB"), klv("HUES", '?', 2, 3, {10, 1, 20, 2, 30, 3}),
                                   klv("HUES", '?', 2, 3, {40, 4, 50, 5, 60, 6})});
    // Type "Lf" describes an 8-byte element, a 32-bit integer and then a float, both big-endian:
    // 00 00 00 07 is 7 and 3F 80 00 00 is 1.0. The entries around it have a repeat count of 0 and
    // no data.
    const Buf faces = nest("STRM", {str("TYPE", "Lf"), klv("FACE", '?', 8, 0, {}),
                                    klv("FACE", '?', 8, 1, {0, 0, 0, 7, 0x3F, 0x80, 0, 0}),
                                    klv("FACE", '?', 8, 0, {})});
    const Buf accl = nest("STRM", {numbers<int>("ACCL", 's', {1, 2, 3, 4})});
    // Streams of timing keys only: nothing to measure.
    const Buf ticks =
        nest("STRM", {numbers<std::uint32_t>("TICK", 'L', {1234}), str("STNM", "3A STATS")});
    const Buf tocks = nest(
        "STRM",
        {numbers<std::uint32_t>("TICK", 'L', {1234}), numbers<std::uint32_t>("TOCK", 'L', {1300}),
         numbers<std::uint64_t>("STMP", 'J', {5}), numbers<std::uint32_t>("TSMP", 'L', {9}),
         str("STNM", "Auto Low Light frame Duration")});
    auto d = device_of(nest("DEVC", {hues, faces, accl, ticks, tocks}));
    ASSERT_TRUE(d);
    // Five streams go in and three come out, because the two that hold only timing keys are
    // dropped. The others keep their order, which the indexes 0, 1 and 2 below rely on.
    ASSERT_EQ(d->streams.size(), 3u);

    const GpmfStream& h = d->streams[0];
    EXPECT_EQ(h.key, FourCc("HUES"));
    ASSERT_EQ(h.samples.size(), 2u);
    // TSMP is a running total, so in a first payload it equals the number of samples: two HUES
    // entries, two samples. Counting pairs instead would give six.
    EXPECT_EQ(h.samples.size(), *h.tsmp);
    // Three pairs of two numbers are laid out flat in one sample, which makes 6 channels.
    EXPECT_EQ(h.channels, 6u);
    EXPECT_EQ(std::vector<double>(h.samples[1].begin(), h.samples[1].end()),
              (std::vector<double>{40, 4, 50, 5, 60, 6}));

    const GpmfStream& f = d->streams[1];
    // The empty entries keep their place. If they were dropped, the one face would move from
    // position 1 to position 0 and so to another time.
    ASSERT_EQ(f.samples.size(), 3u);
    EXPECT_EQ(f.samples[0].size(), 0u);
    EXPECT_EQ(f.samples[1][0], 7.0);
    EXPECT_EQ(f.samples[1][1], 1.0);
    // The count cannot be taken from the first sample, which is empty here; it has to come from
    // the one that holds two numbers.
    EXPECT_EQ(f.channels, 2u);

    EXPECT_EQ(d->streams[2].key, FourCc("ACCL"));
    EXPECT_EQ(d->streams[2].samples.size(), 4u);

    // The same device in a video: HUES channels of 2 samples, no channel of TICK values.
    TempDir dir;
    // A stream with one number per sample, to check that its channel is named "wbal" with no _c0
    // suffix, unlike the six of HUES.
    const Buf ramp = nest("STRM", {numbers<int>("WBAL", 's', {5000, 5100})});
    Movie m;
    m.tracks = {Track{}};
    const fs::path p = dir / "clip.mp4";
    // One track with two payloads. The first carries the TICK stream and the second the TOCK one,
    // so both kinds have to disappear on the way to channels.
    opentest::write_bytes(
        p, file(m, {{nest("DEVC", {hues, ticks, ramp}), nest("DEVC", {hues, tocks, ramp})}}));
    auto r = gopro_to_channels(p);
    ASSERT_TRUE(r) << r.error();
    std::vector<std::string> names;
    for (const Channel& c : r->session.channels) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"hues_c0", "hues_c1", "hues_c2", "hues_c3",
                                               "hues_c4", "hues_c5", "wbal"}));
    // Each payload gives 10 and then 40 as the first number of its two samples; the channel joins
    // the payloads in order, hence four values.
    EXPECT_EQ(find(r->session, "hues_c0")->values, (std::vector<double>{10, 40, 10, 40}));
}

// The published camera payloads: the samples of each stream are the ones the file's own TSMP
// counter adds from one payload to the next, the units read as the cameras mean them, and no
// timing key becomes a series.
TEST(RealFilesGpmf, SharedPayloads) {
    const fs::path dir = kFixtures / "gpmf";
    // Only hero11.raw is tested for, and it stands for the whole set: the loop below expects the
    // other three recordings next to it.
    SKIP_WITHOUT(dir / "hero11.raw");
    struct Units {
        const char* file;
        const char* key;
        std::vector<std::string> units;
    } units[] = {
        {"hero5.raw", "ACCL", {"m/s\xC2\xB2"}},
        {"hero6.raw", "ACCL", {"m/s\xC2\xB2"}},
        {"Fusion.raw", "MAGN", {"\xC2\xB5T"}},
        {"hero11.raw", "ACCL", {"m/s\xC2\xB2"}},
    };
    for (const Units& u : units) {
        SCOPED_TRACE(u.file);
        const auto devices = devices_of(read_bytes(dir / u.file));
        ASSERT_FALSE(devices.empty());
        // The unit is compared on the first stream with the wanted key, while the timing-key
        // checks run on all streams. The flag also makes the test fail if the key does not turn up
        // at all.
        bool seen = false;
        for (const GpmfDevice& d : devices)
            for (const GpmfStream& s : d.streams) {
                EXPECT_NE(s.key, FourCc("TICK"));
                EXPECT_NE(s.key, FourCc("TOCK"));
                if (fourcc_display(s.key) != u.key || seen) continue;
                seen = true;
                EXPECT_EQ(s.units, u.units);
            }
        EXPECT_TRUE(seen);
    }

    // hero11.raw: 11 payloads; for every stream that decodes, the TSMP step from one payload to
    // the next is the next payload's sample count.
    const auto devices = devices_of(read_bytes(dir / "hero11.raw"));
    ASSERT_EQ(devices.size(), 11u);
    // The map holds pointers into devices, which must therefore outlive it unchanged. Devices are
    // visited in payload order, so position i in each list is payload i; the size check of 11
    // below guards this.
    std::map<std::string, std::vector<const GpmfStream*>> by_key;
    for (const GpmfDevice& d : devices)
        for (const GpmfStream& s : d.streams) by_key[fourcc_display(s.key)].push_back(&s);
    ASSERT_TRUE(by_key.count("HUES"));
    for (const auto& [key, streams] : by_key) {
        SCOPED_TRACE(key);
        ASSERT_EQ(streams.size(), 11u);
        if (streams[0]->samples.empty()) continue;  // SCEN: FourCC elements, not numbers
        // Starts at 1 because a step needs a payload before it. If the counter went from 9 to 19,
        // for instance, the later payload would have to hold 10 samples.
        for (std::size_t i = 1; i < streams.size(); ++i) {
            // Both counters must be present before they are dereferenced on the next line.
            ASSERT_TRUE(streams[i]->tsmp && streams[i - 1]->tsmp);
            EXPECT_EQ(streams[i]->samples.size(), *streams[i]->tsmp - *streams[i - 1]->tsmp) << i;
        }
    }
    EXPECT_EQ(by_key["HUES"][0]->samples.size(), 9u);
    EXPECT_EQ(by_key["HUES"][0]->channels, 6u);
    EXPECT_EQ(by_key["GPS9"][0]->samples.size(), 10u);
}

TEST(RealFilesGpmf, SharedVideo) {
    const fs::path p = kFixtures / "gpmf" / "max-heromode.mp4";
    SKIP_WITHOUT(p);
    auto r = open_telemetry_source(p);
    ASSERT_TRUE(r) << r.error();
    const SessionData& s = r->session;
    // Streams run at different rates, so each channel has its own sample count. An empty unit
    // means that the stream declares none, as for the hues.
    struct Expect {
        const char* name;
        const char* unit;
        std::size_t samples;
    } expected[] = {
        {"accl_x", "m/s\xC2\xB2", 2082},
        {"gyro_z", "rad/s", 2082},
        {"magn_c0", "\xC2\xB5T", 260},
        {"hues_c0", "", 98},
        {"hues_c5", "", 98},
        {"gps_lat", "\xC2\xB0", 191},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        const Channel* c = find(s, e.name);
        ASSERT_TRUE(c);
        EXPECT_EQ(unit_of(*c), e.unit);
        EXPECT_EQ(c->values.size(), e.samples);
    }
    // Six numbers a sample give hues_c0 to hues_c5; a seventh channel would mean that samples had
    // been joined or cut in the wrong place.
    EXPECT_FALSE(find(s, "hues_c6"));
    EXPECT_FALSE(find(s, "tick"));
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. It would show up in a unit
    // if a lone Latin-1 byte such as B0 had been decoded as faulty UTF-8.
    for (const Channel& c : s.channels)
        EXPECT_EQ(unit_of(c).find("\xEF\xBF\xBD"), std::string::npos);
}

// ---- VBOX
// ----------------------------------------------------------------------------------------

TEST(RealFilesVbox, SpacedNameInTheNamesLine) {
    // As VBOX Sport writes it: "battery vo" makes 9 names for rows of 8 values.
    const std::string log =
        "File created on 16/07/2019 @ 10:40:49\r\n\r\n"
        "[header]\r\nsatellites\r\ntime\r\nlatitude\r\nlongitude\r\nvelocity kmh\r\n"
        "battery vo\r\ntemp\r\naux\r\n\r\n"
        "[channel units]\r\nV\r\ndegC\r\n(null)\r\n\r\n"
        "[column names]\r\nsats time lat long velocity battery vo temp aux\r\n\r\n"
        "[data]\r\n"
        "009 104049.00 +2911.23000 -00137.80000 036.000 12.40 25.5 1\r\n"
        "009 104049.10 +2911.23100 -00137.80100 036.360 12.38 25.6 2\r\n"
        "009 104049.20 +2911.23200 -00137.80200 036.720 12.37 25.6 3\r\n";
    auto parsed = parse_vbo(log, "sport.vbo");
    ASSERT_TRUE(parsed);
    const VboLog& v = *parsed;
    std::vector<std::string> names, units;
    for (const VboColumn& c : v.columns) names.push_back(c.name), units.push_back(c.unit);
    // With 9 words for 8 values the names line cannot be matched to the columns, so the names come
    // from [header]: "satellites" and not "sats".
    EXPECT_EQ(names, (std::vector<std::string>{"satellites", "time", "latitude", "longitude",
                                               "velocity kmh", "battery vo", "temp", "aux"}));
    // The [channel units] section has three lines for eight columns. They belong to the last
    // three, so the first unit goes to column 5.
    EXPECT_EQ(units[5], "V");
    EXPECT_EQ(units[6], "degC");
    EXPECT_EQ(units[7], "");  // "(null)"
    EXPECT_EQ(v.columns[5].values, (std::vector<double>{12.40, 12.38, 12.37}));
    EXPECT_EQ(v.columns[7].values, (std::vector<double>{1, 2, 3}));
    ASSERT_EQ(v.gps.size(), 3u);
    // Coordinates are written in minutes of arc: 2911.23 / 60 = 48.5205 degrees.
    EXPECT_NEAR(v.gps[0].latitude, 48.5205, 1e-9);
    // The file counts west as positive, so the sign is turned: -137.8 / 60 = -2.29667 becomes
    // 2.29667. The wider tolerance allows for the rounded figure expected here.
    EXPECT_NEAR(v.gps[0].longitude, 2.2967, 1e-4);
    // The column is in km/h and the GPS point in m/s: 36.36 / 3.6 = 10.1.
    EXPECT_NEAR(v.gps[1].speed_2d, 36.36 / 3.6, 1e-9);
    EXPECT_EQ(v.gps[0].fix, 3);

    TempDir dir;
    // The same log is now read from disk through the general opening function, to check that names
    // and units survive the step from columns to channels.
    opentest::write_text(dir / "sport.vbo", log);
    auto source = open_telemetry_source(dir / "sport.vbo");
    ASSERT_TRUE(source) << source.error();
    const SessionData& s = source->session;
    ASSERT_TRUE(find(s, "battery vo"));
    EXPECT_EQ(unit_of(*find(s, "battery vo")), "V");
    EXPECT_EQ(unit_of(*find(s, "temp")), "degC");
    // "battery vo" is a voltage and keeps its own name; it must not be taken for a state of
    // charge.
    EXPECT_FALSE(find(s, "batt.soc"));
    EXPECT_NEAR(find(s, "gps_speed_kmh")->values[2], 36.72, 1e-9);
}

TEST(RealFilesVbox, SharedLog) {
    const fs::path p = kFixtures / "vbox" / "Example_File.VBO";
    SKIP_WITHOUT(p);
    auto v = read_vbo_file(p);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->columns.size(), 49u);
    EXPECT_EQ(v->columns[0].name, "sats");
    // Here the names line fits the columns, so it gives the short name and [header] the long one.
    EXPECT_EQ(v->columns[0].long_name, "satellites");
    EXPECT_EQ(v->columns[7].name, "vert-vel");
    EXPECT_EQ(v->columns[26].name, "Temp");
    EXPECT_EQ(v->columns[26].unit,
              "\xC2\xB0"
              "C");  // 0xB0 in the file, Windows-1252
    // Both columns of that name must be kept as they are, neither merged nor renamed; the check
    // after this one finds one of them in last place.
    EXPECT_EQ(std::count_if(v->columns.begin(), v->columns.end(),
                            [](const VboColumn& c) { return c.name == "SteeringWh"; }),
              2);  // the duplicated name
    EXPECT_EQ(v->columns.back().name, "SteeringWh");
    EXPECT_EQ(v->time.size(), 1833u);
    for (const VboColumn& c : v->columns) EXPECT_EQ(c.values.size(), 1833u) << c.name;
    EXPECT_EQ(v->columns[0].values[0], 14.0);

    auto source = open_telemetry_source(p);
    ASSERT_TRUE(source) << source.error();
    const SessionData& s = source->session;
    // "File created on 01/03/2016 @ 14:26", first time of day 14:26:19.86.
    ASSERT_TRUE(s.epoch_utc);
    // The header time stops at the minute, so the seconds come from the first row: 14 × 3600 + 26
    // × 60 + 19.86 = 51979.86 seconds after midnight.
    EXPECT_NEAR(*s.epoch_utc, days_from_civil(2016, 3, 1) * 86400.0 + 51979.86, 1e-6);
    // Session time starts at zero: 1833 rows 0.01 s apart end at 1832 × 0.01 = 18.32 s.
    EXPECT_NEAR(s.time.back(), 18.32, 1e-6);
    EXPECT_EQ(unit_of(*find(s, "heading")), "\xC2\xB0");
    // The column "Temp" becomes the channel "temp": the name is put in lower case, the unit is
    // not.
    EXPECT_EQ(unit_of(*find(s, "temp")),
              "\xC2\xB0"
              "C");
    EXPECT_EQ(find(s, "gps_lat")->values.size(), 1833u);
}

// ---- MAT
// -------------------------------------------------------------------------------------------

namespace {

// One matrix element: double-precision class with the given real-part type, dimensions 1 × 2,
// and an imaginary part when asked.
std::string mat_matrix(std::string_view name, std::uint32_t real_type, std::uint8_t cls,
                       const std::function<void(ByteWriter&)>& real, bool complex) {
    ByteWriter m;
    // Data is filled up with zeros to a multiple of 8 bytes, but the size written in front leaves
    // the filling out: "Count" is announced as 5 bytes and followed by 3 zeros.
    const auto pad = [&] {
        while (m.size() % 8) m.u8(0);
    };
    m.u32_le(6);  // miUINT32 array flags
    m.u32_le(8);
    // The 8 bytes of flags: the class in the first byte, the complex bit in the second, the rest
    // zero.
    m.u8(cls);
    m.u8(complex ? 0x08 : 0);
    m.u16_le(0);
    m.u32_le(0);
    m.u32_le(5);  // miINT32 dimensions
    m.u32_le(8);
    // One row and two columns, so the callback given as real has to write exactly two values;
    // nothing here checks that it does.
    m.u32_le(1);
    m.u32_le(2);
    m.u32_le(1);  // miINT8 name
    m.u32_le(static_cast<std::uint32_t>(name.size()));
    m.text(name);
    pad();
    // The real part goes to a writer of its own first, because its size has to be written before
    // its bytes.
    ByteWriter r;
    real(r);
    m.u32_le(real_type);
    m.u32_le(static_cast<std::uint32_t>(r.size()));
    m.text(r.out());
    pad();
    // The 16 bytes are two doubles, one for each element of the 1 × 2 matrix, as the dimensions
    // require.
    if (complex) {
        m.u32_le(9);  // miDOUBLE imaginary part
        m.u32_le(16);
        m.f64_le(0.5);
        m.f64_le(-1.5);
    }
    // The outer element needs the size of the finished body. That body is already a multiple of 8
    // bytes long, so matrices can be put one after another with no filling between them.
    ByteWriter e;
    e.u32_le(14);
    e.u32_le(static_cast<std::uint32_t>(m.size()));
    e.text(m.out());
    return e.out();
}

}  // namespace

TEST(RealFilesMat, SixtyFourBitAndComplexVariables) {
    // The file header is 128 bytes: 124 of text, then the version and the byte-order mark. The
    // length 4 is explicit because the literal starts with a NUL.
    std::string file(124, ' ');
    file += std::string("\x00\x01IM", 4);
    // The second value is stored as its two's complement bits. Read as unsigned it would come out
    // as 9446744073709551616 and not -9e18.
    file += mat_matrix(
        "Count", 12, 14,
        [](ByteWriter& w) {
            w.u64_le(0);
            w.u64_le(static_cast<std::uint64_t>(-9'000'000'000'000'000'000LL));
        },
        false);
    // All 64 bits are set in the second value, so reading it as signed would give -1. As a double
    // it rounds to 2^64, and the literal expected below rounds the same way, which makes the exact
    // comparison valid.
    file += mat_matrix(
        "Big", 13, 15,
        [](ByteWriter& w) {
            w.u64_le(1);
            w.u64_le(18'446'744'073'709'551'615ULL);
        },
        false);
    file += mat_matrix(
        "Phasor", 9, 6,
        [](ByteWriter& w) {
            w.f64_le(2);
            w.f64_le(2.5);
        },
        true);
    // This is a view of the string, so file must stay alive and unchanged up to the last read at
    // the end of the test.
    const auto bytes = as_bytes(std::string_view(file));
    auto s = read_mat_file(bytes, "x.mat");
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->channels.size(), 3u);
    EXPECT_EQ(s->channels[0].name, "Count");
    // The first element of each 1 × 2 variable is its time and the second its value: Count holds 0
    // and -9e18, which gives one sample of -9e18.
    EXPECT_EQ(s->channels[0].values, (std::vector<double>{-9e18}));
    EXPECT_EQ(s->channels[1].values, (std::vector<double>{18446744073709551615.0}));
    EXPECT_EQ(*s->channels[1].time, (std::vector<double>{1}));
    EXPECT_EQ(s->channels[2].name, "Phasor");
    EXPECT_EQ(s->channels[2].values, (std::vector<double>{2.5}));  // the real part
    expect_texts(
        [&] {
            // The file is read again on each call so that the warning is made in the language then
            // active. A failed read, or a number of warnings other than one, gives "?", which
            // matches neither text.
            auto again = read_mat_file(bytes, "x.mat");
            return again && again->warnings.size() == 1 ? again->warnings[0] : std::string("?");
        },
        "« Phasor » est complexe : seule sa partie réelle est lue.",
        "“Phasor” is complex: only its real part is read.");
}
