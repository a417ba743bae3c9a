// Video telemetry import: the reader chosen by extension, a VBOX log as channels with its date
// and video, the VBOX clock correction, and the overlap check before attaching a source.
#include "tests/support/error_texts.hpp"
#include "formats/video_telemetry.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "session/session.hpp"
#include "tests/vorl/mp4_writer.hpp"

namespace fs = std::filesystem;

namespace {

// A scratch folder for one test, removed with its contents when the object goes out of scope.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string rather
        // than a literal.
        std::string tmpl = (fs::temp_directory_path() / "telemetry_test_XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The error_code overload is used so that a failed removal is not thrown out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path write(const fs::path& name, std::string_view bytes) const {
        const fs::path p = path / name;
        // Binary mode keeps the \r\n line ends and the MP4 bytes unchanged. The stream is a
        // temporary, closed at the end of this statement, so the file is written out before its
        // path is returned.
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
        return p;
    }
};

using test_texts::expect_texts;

// Returns the error text, or "(opened)" on success, so that an unexpected success shows up as a
// readable mismatch.
std::string open_error(const fs::path& p) {
    auto r = open_telemetry_source(p);
    return r ? std::string("(opened)") : r.error();
}

// A VBOX log: a dated first line, GPS and two other columns, optionally the video columns.
std::string vbo_text(std::string first_line, std::vector<std::string> rows,
                     std::string columns =
                         "sats time lat long velocity heading height vert-vel "
                         "satellites Brake",
                     std::string avi = "") {
    // The units section holds a single line, "bar", whatever the number of columns; the last
    // column is the one that receives it.
    std::string t = first_line + "\r\n\r\n[channel units]\r\nbar\r\n\r\n";
    // The section is left out when avi is empty. Otherwise avi holds the file name prefix and, on
    // an optional second line, the extension.
    if (!avi.empty()) t += "[avi]\r\n" + avi + "\r\n\r\n";
    t += "[column names]\r\n" + columns + "\r\n\r\n[data]\r\n";
    for (const auto& r : rows) t += r + "\r\n";
    return t;
}

// Positions are in minutes, with west counted as positive: +2911.23 / 60 gives 48.5205° north, and
// -137.8 gives 137.8 / 60 = 2.29667° east. The third row has 3 satellites instead of 9 and "-" as
// its brake value, for the invalid fix and the missing number.
const std::vector<std::string> kRows = {
    "009 100000.00 +2911.23 -137.8 036.000 090.0 +100.0 +0.5 9 1.5",
    "009 100000.10 +2911.24 -137.8 072.000 091.0 +100.5 +0.5 9 2.5",
    "003 100000.20 +2911.25 -137.8 036.000 092.0 +101.0 +0.5 3 -"};

// Returns null when no channel has exactly this name. The pointer refers into the session, so the
// session must outlive it and its channel list must not change meanwhile.
const Channel* find(const SessionData& s, std::string_view name) {
    auto i = channel_index_exact(s, name);
    return i ? &s.channels[*i] : nullptr;
}

std::vector<std::string> names(const SessionData& s) {
    std::vector<std::string> out;
    for (const Channel& c : s.channels) out.push_back(c.name);
    return out;
}

// The result is dereferenced without a check, so the arguments must form a real calendar date.
double unix_of(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return static_cast<double>(*unix_from_civil(y, mo, d, h, mi, s));
}

// ---- File kinds --------------------------------------------------------------------------------

TEST(TelemetryFiles, Extensions) {
    // The extension is what follows the last dot of the file name, lower-cased. A name that only
    // starts with a dot has none, while "run." has an empty one, which is not the same as nullopt.
    // A dot in a folder name does not count. The byte \xFF is harmless in the stem, but in the
    // extension it makes the result nullopt.
    struct Case {
        const char* path;
        std::optional<std::string> ext;
        bool telemetry;
    } cases[] = {
        {"/d/run.VBO", "vbo", true},
        {"/d/run.Vbo", "vbo", true},
        {"/d/GX010001.MP4", "mp4", true},
        {"clip.Lrv", "lrv", true},
        {"pano.360", "360", true},
        {"old.avi", "avi", true},
        {"cam.MOV", "mov", true},
        {"/d/.vbo", std::nullopt, false},
        {"/d/run", std::nullopt, false},
        {"/d/run.", "", false},
        {"a.tar.gz", "gz", false},
        {"/d.vbo/run.csv", "csv", false},
        {"/d/run\xFF.vbo", "vbo", true},
        {"/d/run.vb\xFF", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(telemetry_extension(c.path), c.ext);
        EXPECT_EQ(is_telemetry_file(c.path), c.telemetry);
    }
    EXPECT_EQ(telemetry_source_name("/d/GX010001.MP4"), "GX010001.MP4");
    // \xFF cannot occur in UTF-8, so this name cannot be shown as text and the general word
    // "video" stands in for it.
    EXPECT_EQ(telemetry_source_name("/d/bad\xFF.mp4"), "video");
    EXPECT_EQ(kTelemetryDialogExtensions.size(), 6u);
    expect_texts([] { return telemetry_dialog_filter_name(); }, "Vidéo GoPro / VBOX",
                 "GoPro / VBOX video");
}

TEST(TelemetryFiles, ReaderChosenByExtension) {
    TempDir dir;
    const fs::path not_vbo = dir.write("notes.VBO", "hello\n1 2 3\n");
    // The file is opened anew inside the lambda because the message is composed in the language
    // set at the time of opening.
    expect_texts(
        [&] { return open_error(not_vbo); },
        "Journal VBOX illisible « " + not_vbo.string() +
            " » : no [data] section: this is not a VBO log",
        "Unreadable VBOX log “" + not_vbo.string() + "”: no [data] section: this is not a VBO log");
    // A single data row is not enough for a log: it is reported as empty although the row itself
    // is valid.
    const fs::path one_row = dir.write("one.vbo", vbo_text("x", {kRows[0]}));
    expect_texts([&] { return open_error(one_row); },
                 "Journal VBOX vide « " + one_row.string() + " ».",
                 "Empty VBOX log “" + one_row.string() + "”.");
    // The comparisons below are made directly, without expect_texts, so the language is fixed to
    // English first.
    LANG = 1;
    const fs::path missing = dir.path / "missing.vbo";
    EXPECT_EQ(open_error(missing),
              "Unreadable VBOX log “" + missing.string() + "”: No such file or directory");
    // A VBOX log under another extension, and a file without one, are GoPro telemetry.
    for (const char* name : {"log.mp4", "log", ".vbo"}) {
        SCOPED_TRACE(name);
        // The contents are a valid VBOX log each time, which shows that the name alone picks the
        // reader. ".vbo" counts as a name without an extension, so it goes to the GoPro reader as
        // well.
        const fs::path p = dir.write(name, vbo_text("x", kRows));
        EXPECT_TRUE(open_error(p).starts_with("Unreadable GoPro telemetry in “" + p.string()))
            << open_error(p);
    }
}

// ---- VBOX logs ---------------------------------------------------------------------------------

TEST(TelemetryVbox, ChannelsOfALog) {
    TempDir dir;
    const fs::path p = dir.write("run.vbo", vbo_text("File created on 03/04/2021 @ 10:00", kRows));
    auto r = open_telemetry_source(p);
    ASSERT_TRUE(r) << r.error();
    const SessionData& s = r->session;
    // The position channels come first, then gps_utc, then the log's own columns under lower-cased
    // names, and gps_unix last. The "sats" column gets no channel of its own name.
    EXPECT_EQ(names(s), (std::vector<std::string>{"gps_lat", "gps_lng", "gps_alt", "gps_speed_kmh",
                                                  "gps_valid", "gps_utc", "heading", "vert-vel",
                                                  "satellites", "brake", "gps_unix"}));
    EXPECT_FALSE(find(s, "gps_dop"));
    EXPECT_EQ(s.source, p.string());
    // 03/04/2021 is read day first, as 3 April. The time of day is that of the first sample,
    // 100000.00, meaning 10:00:00.
    const double epoch = unix_of(2021, 4, 3, 10, 0, 0);
    ASSERT_TRUE(s.epoch_utc);
    EXPECT_DOUBLE_EQ(*s.epoch_utc, epoch);
    EXPECT_NEAR(s.time.back(), 0.2, 1e-9);
    EXPECT_EQ(s.time.front(), 0.0);

    const Channel& lat = *find(s, "gps_lat");
    EXPECT_NEAR(lat.values[0], 48.5205, 1e-9);
    EXPECT_NEAR(find(s, "gps_lng")->values[0], 2.2966666666666669, 1e-12);
    EXPECT_NEAR(find(s, "gps_speed_kmh")->values[1], 72.0, 1e-9);
    EXPECT_EQ(find(s, "gps_alt")->values[2], 101.0);
    // The two rows with 9 satellites are valid and the one with 3 is not; its position is kept all
    // the same.
    EXPECT_EQ(find(s, "gps_valid")->values, (std::vector<double>{1, 1, 0}));
    // gps_utc counts seconds since midnight: 10 h is 36000 s, plus 0.1 s for the second row.
    // gps_unix is the same clock placed on its date.
    EXPECT_NEAR(find(s, "gps_utc")->values[1], 36000.1, 1e-9);
    EXPECT_NEAR(find(s, "gps_unix")->values[2], epoch + 0.2, 1e-6);
    const Channel& brake = *find(s, "brake");
    EXPECT_EQ(channel_unit(brake), "bar");  // the last column takes the one unit line
    // A cell holding "-" becomes NaN instead of dropping the row, so the channels keep equal
    // lengths.
    EXPECT_TRUE(std::isnan(brake.values[2]));
    struct Unit {
        const char* name;
        const char* unit;
    } units[] = {{"gps_lat", "°"},    {"gps_alt", "m"},   {"gps_speed_kmh", "km/h"},
                 {"gps_valid", ""},   {"gps_utc", "s"},   {"heading", "°"},
                 {"vert-vel", "m/s"}, {"satellites", ""}, {"gps_unix", "s"}};
    for (const Unit& u : units) {
        SCOPED_TRACE(u.name);
        EXPECT_EQ(channel_unit(*find(s, u.name)), u.unit);
    }
    // Each channel carries its own time axis, counted from the first sample, with one entry per
    // row.
    for (const Channel& c : s.channels) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.time);
        EXPECT_EQ(c.time->size(), 3u);
        EXPECT_NEAR(c.time->back(), 0.2, 1e-9);
        EXPECT_FALSE(c.computed);
    }
    EXPECT_FALSE(r->video);
    // Ranked as a VBOX recording by the position source.
    const auto candidates = position_source_candidates(s);
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates[0].kind, PositionSourceKind::Vbox);
}

TEST(TelemetryVbox, UndatedLogWithoutPosition) {
    TempDir dir;
    const fs::path p =
        dir.write("run.vbo", vbo_text("no date here", {"1 0.05", "2 0.05", "3 0.05"}, "a tsample"));
    auto r = open_telemetry_source(p);
    ASSERT_TRUE(r) << r.error();
    // With no time column, the clock is built from the sample interval in "tsample": it starts at
    // 0 and adds 0.05 s per row. With no date there is no epoch, and so no gps_unix channel
    // either.
    EXPECT_EQ(names(r->session), (std::vector<std::string>{"gps_utc", "a", "tsample"}));
    EXPECT_FALSE(r->session.epoch_utc);
    EXPECT_EQ(find(r->session, "gps_utc")->values, (std::vector<double>{0.0, 0.05, 0.1}));
    // The session's own time base holds just the first and last instants, not the three samples.
    EXPECT_EQ(r->session.time, (std::vector<double>{0.0, 0.1}));
}

TEST(TelemetryVbox, VideoOfTheLog) {
    TempDir dir;
    // The name is made of the prefix "VBOX", the file index 2 padded to four digits, and the
    // extension ".mp4". The file has to exist for the log to report a video; its contents are not
    // valid video.
    dir.write("VBOX0002.mp4", "video");
    const std::string columns = "time lat long avitime avifileindex";
    const std::vector<std::string> rows = {"100000.00 0 0 - 2", "100000.10 0 0 2600 2",
                                           "100000.20 0 0 2700 3"};
    const fs::path dated =
        dir.write("dated.vbo", vbo_text("03/04/2021 10:00:00", rows, columns, "VBOX\r\n.mp4"));
    auto r = open_telemetry_source(dated);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->video);
    EXPECT_EQ(r->video->path, dir.path / "VBOX0002.mp4");
    // The first row has no avitime, so the second one serves: 2600 ms into the video at 0.1 s into
    // the log gives 2.6 - 0.1 = 2.5 s.
    EXPECT_NEAR(r->video->offset_s, 2.5, 1e-9);
    // The video's start is the log's epoch as it stands; the 2.5 s offset is kept apart and not
    // subtracted from it.
    EXPECT_EQ(r->video->start_utc, r->session.epoch_utc);
    EXPECT_TRUE(r->video->start_utc);
    EXPECT_FALSE(r->video->spherical);
    // The two video columns are used up in locating the video and do not become channels.
    EXPECT_FALSE(find(r->session, "avitime"));
    EXPECT_FALSE(find(r->session, "avifileindex"));

    // Without a date the video and its offset remain usable, but there is no absolute start.
    const fs::path undated =
        dir.write("undated.vbo", vbo_text("log", rows, columns, "VBOX\r\n.mp4"));
    auto u = open_telemetry_source(undated);
    ASSERT_TRUE(u) << u.error();
    ASSERT_TRUE(u->video);
    EXPECT_FALSE(u->video->start_utc);

    // The log names a file that is not there: no video.
    const fs::path elsewhere =
        dir.write("elsewhere.vbo", vbo_text("log", rows, columns, "../VBOX\r\nmp4"));
    auto e = open_telemetry_source(elsewhere);
    ASSERT_TRUE(e) << e.error();
    EXPECT_FALSE(e->video);
}

TEST(TelemetryVbox, DateOfTheFirstLine) {
    const double t0 = 36000.0;  // 10:00:00
    // Each date is tried day first, then month first: 04/13/2021 can only be 13 April, and
    // 13/13/2021 is neither. Short years count from 2000, so 0099 becomes 2099. A word with more
    // than three parts is passed over and the search goes on to the next. The time of day comes
    // from the sample; the clock in the line only picks the day. A line written at 23:59:58 with a
    // first sample at 0.5 s puts that sample on the next day, and 00:00:10 with 86000 s puts it on
    // the day before.
    struct Case {
        const char* line;
        double time_of_day;
        std::optional<double> epoch;
    } cases[] = {
        {"File created on 03/04/2021 @ 10:00", t0, unix_of(2021, 4, 3) + t0},
        {"04/13/2021", t0, unix_of(2021, 4, 13) + t0},  // only month/day reads
        {"13/13/2021", t0, std::nullopt},
        {"3/4/21", t0, unix_of(2021, 4, 3) + t0},
        {"+3/+4/2021", t0, std::nullopt},  // a word must begin with a digit
        {"3/+4/2021", t0, unix_of(2021, 4, 3) + t0},
        {"3/-4/2021", t0, std::nullopt},
        {"31/02/2021", t0, std::nullopt},  // not in the calendar
        {"29/02/2024", t0, unix_of(2024, 2, 29) + t0},
        {"0/4/2021", t0, std::nullopt},
        {"3/4/2021/5 then 3/4/1999", t0, unix_of(1999, 4, 3) + t0},
        {"created 3/4/0099", t0, unix_of(2099, 4, 3) + t0},
        {"no date", t0, std::nullopt},
        {"3/4/2021", std::nan(""), std::nullopt},
        // The clock of the line tells the day of the first sample.
        {"03/04/2021 23:59:58", 0.5, unix_of(2021, 4, 4) + 0.5},
        {"03/04/2021 00:00:10", 86000.0, unix_of(2021, 4, 2) + 86000.0},
        {"03/04/2021 10:00:05", t0, unix_of(2021, 4, 3) + t0},
        {"03/04/2021 @ 14:26", 0.5, unix_of(2021, 4, 3) + 0.5},  // one colon: no clock
        {"03/04/2021 2x:59:58", 0.5, unix_of(2021, 4, 3) + 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto e = vbo_epoch(c.line, c.time_of_day);
        // Stops here when only one side has a value, since both are dereferenced below.
        ASSERT_EQ(e.has_value(), c.epoch.has_value());
        if (e) {
            EXPECT_DOUBLE_EQ(*e, *c.epoch);
        }
    }
}

TEST(TelemetryVbox, ClockCorrection) {
    TempDir dir;
    // The file must exist, otherwise the log would have no video and its start could not be
    // checked. The [avi] section below gives just the prefix, and the extension then falls back to
    // .avi.
    dir.write("VBOX0001.avi", "video");
    const fs::path p =
        dir.write("run.vbo", vbo_text("03/04/2021", {"100000.00 0 0 0 1", "100000.10 0 0 100 1"},
                                      "time lat long avitime avifileindex", "VBOX"));
    auto opened = open_telemetry_source(p);
    ASSERT_TRUE(opened) << opened.error();
    // The correction changes its argument in place, so an untouched copy is kept as the reference
    // and each case starts from it.
    const TelemetrySource before = *opened;
    // Zero and non-finite offsets leave the source unchanged; a NaN added to the epoch would
    // otherwise spoil each absolute time.
    for (double hours : {0.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        TelemetrySource s = before;
        apply_vbo_utc_offset(s, hours);
        EXPECT_EQ(s.session.epoch_utc, before.session.epoch_utc);
        EXPECT_EQ(find(s.session, "gps_unix")->values, find(before.session, "gps_unix")->values);
    }
    TelemetrySource s = before;
    apply_vbo_utc_offset(s, 2.0);
    // Two hours are 7200 s, added alike to the epoch, the video's start and gps_unix, so the three
    // stay consistent with one another.
    EXPECT_EQ(*s.session.epoch_utc, *before.session.epoch_utc + 7200.0);
    ASSERT_TRUE(s.video);
    EXPECT_EQ(*s.video->start_utc, *before.video->start_utc + 7200.0);
    const auto& unix_before = find(before.session, "gps_unix")->values;
    const auto& unix_after = find(s.session, "gps_unix")->values;
    for (std::size_t i = 0; i < unix_after.size(); ++i)
        EXPECT_EQ(unix_after[i], unix_before[i] + 7200.0);
    // What does not depend on the date stays put: the log's raw clock, the time axis relative to
    // the first sample, and the video offset.
    EXPECT_EQ(find(s.session, "gps_utc")->values, find(before.session, "gps_utc")->values);
    EXPECT_EQ(*find(s.session, "gps_unix")->time, *find(before.session, "gps_unix")->time);
    EXPECT_EQ(s.video->offset_s, before.video->offset_s);

    // Without an epoch nothing but gps_unix could move, and there is none.
    TelemetrySource undated;
    apply_vbo_utc_offset(undated, 1.0);
    EXPECT_FALSE(undated.session.epoch_utc);
}

// ---- The import and the overlap check ----------------------------------------------------------

SessionData loaded_session(double epoch, double duration_s,
                           std::string source = "/data/essais/run12.qxr") {
    SessionData s;
    s.epoch_utc = epoch;
    // Two instants are enough, because the overlap check needs only the span, from epoch plus
    // first time to epoch plus last time.
    s.time = {0.0, duration_s};
    s.source = std::move(source);
    return s;
}

// A log of 10 s dated 2021-04-03 from 10:00:00 UTC.
fs::path ten_second_log(const TempDir& dir, const char* name = "run.vbo") {
    // The clock column reads as hhmmss, so 100000 and 100010 are 10:00:00 and 10:00:10, ten
    // seconds apart.
    return dir.write(name, vbo_text("03/04/2021", {"100000 0 0", "100010 0 0"}, "time lat long"));
}

TEST(TelemetryImport, SharedInstantAttachesAtOnce) {
    TempDir dir;
    const fs::path p = ten_second_log(dir);
    const double start = unix_of(2021, 4, 3, 10);
    struct Case {
        const char* name;
        std::optional<SessionData> loaded;
    } cases[] = {
        {"no session loaded", std::nullopt},
        {"overlapping", loaded_session(start + 5, 100)},
        {"session without epoch",
         [&] {
             // At start + 5000 this session is far from the ten-second log. If its span could be
             // worked out the user would be asked, so an immediate import shows that the missing
             // epoch skipped the check. The next two cases rest on the same distance.
             SessionData s = loaded_session(start + 5000, 100);
             s.epoch_utc.reset();
             return s;
         }()},
        {"session with a NaN time",
         [&] {
             SessionData s = loaded_session(start + 5000, 100);
             s.time = {0.0, std::nan("")};
             return s;
         }()},
        {"session without time base",
         [&] {
             SessionData s = loaded_session(start + 5000, 100);
             s.time.clear();
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null session means that nothing is loaded, so there is nothing to compare the source
        // with.
        auto r = prepare_telemetry_import(p, 0.0, c.loaded ? &*c.loaded : nullptr);
        ASSERT_TRUE(r) << r.error();
        const auto* ready = std::get_if<ReadyTelemetryImport>(&*r);
        ASSERT_TRUE(ready);
        EXPECT_EQ(ready->name, "run.vbo");
        EXPECT_EQ(*ready->source.session.epoch_utc, start);
    }
}

TEST(TelemetryImport, NoSharedInstantAsksTheUser) {
    TempDir dir;
    const fs::path p = ten_second_log(dir, "Run.VBO");
    const double start = unix_of(2021, 4, 3, 10);
    // The gap is the empty time between the two spans. In the second case 11220 s separate the
    // starts and the session lasts 60 s, leaving 11160 s; in the third, 6780 s less the log's 10 s
    // leaves 6770 s. The shift is the whole number of hours to add to the source: 3 h 07 gives -3
    // and 1 h 53 gives +2. It need not produce an overlap: in the second case the log would still
    // start 420 s into a session of 60 s.
    struct Case {
        const char* name;
        double session_start, session_length;
        double gap, shift_h;
    } cases[] = {
        // The log ends exactly where the session begins: they only touch.
        {"touching", start + 10, 60, 0.0, 0.0},
        // The log starts 3 h 07 min after the session starts.
        {"3 h 07 after", start - (3 * 3600 + 7 * 60), 60, 3 * 3600 + 7 * 60 - 60, -3.0},
        // The log starts 1 h 53 min before.
        {"1 h 53 before", start + 1 * 3600 + 53 * 60, 600, 1 * 3600 + 53 * 60 - 10, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionData loaded = loaded_session(c.session_start, c.session_length);
        auto r = prepare_telemetry_import(p, 0.0, &loaded);
        ASSERT_TRUE(r) << r.error();
        const auto* pending = std::get_if<PendingTelemetryImport>(&*r);
        ASSERT_TRUE(pending);
        EXPECT_DOUBLE_EQ(pending->gap_s, c.gap);
        EXPECT_EQ(pending->shift_h, c.shift_h);
        // Negative zero compares equal to zero, so the sign is checked separately for the touching
        // case.
        EXPECT_FALSE(std::signbit(pending->gap_s));
        EXPECT_EQ(pending->session_span,
                  (std::pair{c.session_start, c.session_start + c.session_length}));
        EXPECT_EQ(pending->source_span, (std::pair{start, start + 10}));
        EXPECT_EQ(pending->source_name, "Run.VBO");
        EXPECT_EQ(pending->session_name, "run12.qxr");
        EXPECT_TRUE(pending->is_vbo);
        EXPECT_TRUE(pending->remember);
        // The pending import carries the source already read, channels included, and not just its
        // path.
        EXPECT_TRUE(find(pending->source.session, "gps_lat"));
    }
    // This source is not a file path, so it is shown whole; the colons are not taken as
    // separators.
    const SessionData odd_source = loaded_session(start + 1000, 10, "OpenF1:9158:44");
    auto r = prepare_telemetry_import(p, 0.0, &odd_source);
    ASSERT_TRUE(r);
    EXPECT_EQ(std::get<PendingTelemetryImport>(*r).session_name, "OpenF1:9158:44");
}

TEST(TelemetryImport, RememberedVboxOffsetComesFirst) {
    TempDir dir;
    const fs::path p = ten_second_log(dir);
    const double start = unix_of(2021, 4, 3, 10);
    // The session ran two hours later by the log's clock: with the remembered +2 h they overlap.
    const SessionData loaded = loaded_session(start + 7200 + 2, 60);
    auto plain = prepare_telemetry_import(p, 0.0, &loaded);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(std::holds_alternative<PendingTelemetryImport>(*plain));
    auto shifted = prepare_telemetry_import(p, 2.0, &loaded);
    ASSERT_TRUE(shifted) << shifted.error();
    const auto& ready = std::get<ReadyTelemetryImport>(*shifted);
    EXPECT_EQ(*ready.source.session.epoch_utc, start + 7200);
    // The correction is applied before the overlap check, and the source handed over keeps it in
    // its channels as well as in its epoch.
    EXPECT_EQ(find(ready.source.session, "gps_unix")->values[0], start + 7200);
}

TEST(TelemetryImport, GoProSourceIsNotRemembered) {
    // A GoPro file with a fixed GPS9 sample dated 2021-04-03 10:00:00 at 0 s.
    using namespace mp4w;
    TelemetrySecond sec;
    // GPS9 dates its samples in days since 1 January 2000, whose Unix time is 946684800; 3 April
    // 2021 is day 7763.
    const double days = (unix_of(2021, 4, 3) - 946684800.0) / 86400.0;
    // The time of day is in milliseconds: 36000000 is 10:00:00, and the second sample comes half a
    // second later.
    sec.gps9 = {{450000000, 60000000, 0, 0, 0, static_cast<std::int32_t>(days), 36000000, 150, 3},
                {450000000, 60000000, 0, 0, 0, static_cast<std::int32_t>(days), 36000500, 150, 3}};
    Movie m;
    m.tracks = {Track{}};
    const Buf bytes = file(m, {{devc(sec)}});
    TempDir dir;
    const fs::path p =
        dir.write("GX010001.MP4",
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const SessionData loaded = loaded_session(unix_of(2021, 4, 3, 12), 60);
    // With the 5 h applied the source would begin at 15:00. The span checked below still begins at
    // 10:00, and the proposed shift of +2 h leads to the session's 12:00.
    auto r = prepare_telemetry_import(p, 5.0, &loaded);  // the VBOX offset does not apply
    ASSERT_TRUE(r) << r.error();
    const auto& pending = std::get<PendingTelemetryImport>(*r);
    EXPECT_EQ(pending.source_span.first, unix_of(2021, 4, 3, 10));
    EXPECT_FALSE(pending.is_vbo);
    EXPECT_FALSE(pending.remember);
    EXPECT_EQ(pending.shift_h, 2.0);
    ASSERT_TRUE(pending.source.video);
    // A GoPro file is both the telemetry and the video, so the path is that of the imported file
    // itself.
    EXPECT_EQ(pending.source.video->path, p);

    // A file that cannot be read comes back as an error, even though a session is loaded to
    // compare it with.
    const fs::path broken = dir.write("broken.mp4", "not a video");
    auto e = prepare_telemetry_import(broken, 0.0, &loaded);
    ASSERT_FALSE(e);
    LANG = 1;
    EXPECT_EQ(e.error().rfind("Unreadable GoPro telemetry", 0), 0u) << e.error();
}

// ---- The real log ------------------------------------------------------------------------------

TEST(TelemetryVbox, RealVbox3iLog) {
    const fs::path path = OSTRALE_FIXTURES_DIR "/vbox/Example_File.VBO";
    // The test is skipped, not failed, on a machine that does not have the sample log.
    if (!fs::exists(path)) GTEST_SKIP() << "fixture missing: " << path.string();
    auto r = open_telemetry_source(path);
    ASSERT_TRUE(r) << r.error();
    const SessionData& s = r->session;
    // "File created on 01/03/2016 @ 14:26": 1 March 2016, at the first sample's clock.
    ASSERT_TRUE(s.epoch_utc);
    // The first line gives only 14:26; the 19.86 s come from the first sample.
    EXPECT_NEAR(*s.epoch_utc, unix_of(2016, 3, 1, 14, 26, 19) + 0.86, 1e-6);
    // 5 GPS channels, gps_utc, 43 columns of their own (both SteeringWh), gps_unix.
    EXPECT_EQ(s.channels.size(), 50u);
    // Adds one for each match. Two columns of the same name are both kept as channels, neither
    // merged nor renamed.
    int steering = 0;
    for (const Channel& c : s.channels) steering += c.name == "steeringwh";
    EXPECT_EQ(steering, 2);
    EXPECT_EQ(channel_unit(*find(s, "temp")), "°C");
    EXPECT_EQ(channel_unit(*find(s, "yawrate")), "°/s");
    EXPECT_EQ(find(s, "gps_speed_kmh")->values.size(), 1833u);
    // 1833 samples make 1832 intervals, and 18.32 s over 1832 intervals is one sample every 0.01
    // s.
    EXPECT_NEAR(s.time.back(), 18.32, 1e-6);
    EXPECT_FALSE(r->video);
}

}  // namespace
