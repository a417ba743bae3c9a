/*
 * Checks the text form of the workspace record and the store that keeps it on disk. The first
 * tests turn a LayoutConfig into text with serialize_layout and read it back with parse_layout,
 * comparing both the text and the record. The store tests drive WorkspaceStore as a running
 * program would: load, then autosave with a time point, then poll for a retry. They judge the
 * result by the files in a temporary folder, the notes taken from the store and the entries of a
 * fake keyring. Time is passed in as t0 plus an offset, so a retry delay is tested without
 * waiting.
 */
#include "workspace/workspace_file.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include <cstdlib>

#include "base/files.hpp"
#include "tests/support/records_test_support.hpp"
#include "tests/support/error_texts.hpp"
#include "workspace/prefs.hpp"

using namespace std::chrono_literals;
using records_test::file_text;
using records_test::names_in;
using records_test::read_error_text;
using records_test::TempDir;
using records_test::write_text;

namespace {

// The compact text of the default record, written out by hand from the file's key table.
constexpr std::string_view kDefaultText =
    R"({"tabs":[],"active_tab":0,"mode":"Tiles","lang":"Fr","fusion":null,"vehicle":null,)"
    R"("video":null,"channel_cals":[],"channel_filters":[],"virtual_channels":[],)"
    R"("maptiler_key":"","laps":{"manual":[],"trigger":null,"gate":null,"min_lap_s":5.0,)"
    R"("lap0":null},"channel_sort_az":false,"minimap":null,"analyseur_son":null,"pins":[],)"
    R"("aliases":[],"glossary":[],"windows":[],"map_open":false})";

// The red value tells curves apart in a comparison, and the low-pass filter keeps the filter key
// away from its "None" text.
CurveConfig curve(std::string channel, std::uint8_t red) {
    CurveConfig c;
    c.channel = std::move(channel);
    c.color = {red, 20, 30, 255};
    c.filter = Filter::low_pass(4.0);
    return c;
}

// A workspace holding every record the file carries, away from its absent values.
LayoutConfig full_layout() {
    LayoutConfig c;
    TabConfig a;
    a.name = "Freinages";
    WindowConfig time;
    time.title = "rpm — #0";
    // SharedFixed carries two bounds, so this covers the layout form that is more than a bare name
    // such as "Overlay".
    time.y_layout = YLayout{YLayout::SharedFixed, -1.0, 9000.0};
    time.curves = {curve("rpm", 200), curve("speed", 10)};
    time.rect = std::array<float, 4>{0.0f, 0.0f, 0.5f, 0.5f};
    WindowConfig xy;
    xy.title = "XY";
    xy.kind = PlotKind::Xy;
    xy.curves = {curve("speed", 1)};
    // The two curve lists of an XY window get different red values (1 and 2), so a reader that
    // mixed them up would fail the comparison.
    xy.xy_x_curves = {curve("rpm", 2)};
    a.windows = {time, xy};
    a.map_open = true;
    a.map_rect = std::array<float, 4>{0.5f, 0.0f, 0.5f, 1.0f};
    a.map_background = MapBackground::Satellite;
    TabConfig b;
    b.name = "Moteur";
    WindowConfig gauge;
    gauge.title = "Jauges";
    gauge.kind = PlotKind::Gauge;
    b.windows = {gauge};
    c.tabs = {a, b};
    c.active_tab = 1;
    c.mode = LayoutMode::Floating;
    c.lang = Lang::En;
    // A default FusionConfig is still a present one: it must be written as an object and not as
    // the null of the default record.
    c.fusion = FusionConfig{};
    c.vehicle = VehicleConfig{"GT4", 1450.0, 2.7, 1.6, 0.45, 55.0, 1.3};
    VideoConfig v;
    v.path = "/runs/onboard.mp4";
    v.open = true;
    v.views = {VideoViewConfig{10.0f, -5.0f, 90.0f}};
    v.mount_deg = 2.0f;
    c.video = v;
    c.channel_cals = {ChannelCalConfig{"rpm", 2.0, -1.0, "tr/min"}};
    c.channel_filters = {ChannelFilterConfig{"speed", Filter::moving_average(50.0)}};
    c.virtual_channels = {VirtualChannelConfig{"ratio", "rpm / speed"}};
    c.channel_sort_az = true;
    c.minimap = MinimapConfig{true, true, std::array<float, 4>{10.0f, 20.0f, 220.0f, 160.0f}};
    c.analyseur_son = AnalyseurConfig{};
    c.pins = {"rpm", "speed"};
    c.aliases = {AliasConfig{"speed", {AliasCandidate{"gps_speed", 1.0, 0.0}}}};
    c.glossary = {GlossaryEntry{"rpm", "Régime moteur"}};
    return c;
}

// The text is compared as well as the record. A round trip alone would accept a key misspelt alike
// on both sides, or a change of key order, and files already saved would then no longer read the
// same.
TEST(WorkspaceFile, DefaultRecordIsWrittenAsTheKeyTableSays) {
    EXPECT_EQ(serialize_layout(LayoutConfig{}), kDefaultText);
    auto back = parse_layout(kDefaultText);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, LayoutConfig{});
}

TEST(WorkspaceFile, RoundTripsCompactAndIndented) {
    for (const json::Style style : {json::Style::Compact, json::Style::Pretty}) {
        const std::string text = serialize_layout(full_layout(), style);
        auto back = parse_layout(text);
        ASSERT_TRUE(back) << back.error() << "\n" << text;
        EXPECT_EQ(*back, full_layout());
        // Passing the text through the generic JSON value and writing it again must change
        // nothing, so the record writer follows the same number format, key order and spacing as
        // json::write in both styles.
        EXPECT_EQ(json::write(*json::parse(text), style), text);
    }
}

TEST(WorkspaceFile, MapTilerKeyIsNeverWritten) {
    LayoutConfig c = full_layout();
    c.maptiler_key = "secret-key-123";
    for (const json::Style style : {json::Style::Compact, json::Style::Pretty}) {
        const std::string text = serialize_layout(c, style);
        // The search is for the key's value, not for the name `maptiler_key`: that name stays in
        // the text with an empty string, as kDefaultText shows.
        EXPECT_EQ(text.find("secret-key-123"), std::string::npos);
    }
    // An older file's key is read, for the keyring to take over.
    auto back = parse_layout(R"({"maptiler_key":"abc"})");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->maptiler_key, "abc");
}

TEST(WorkspaceFile, ReadingRules) {
    struct Case {
        const char* name;
        const char* text;
        std::string error;  // empty: reads
    };
    // The array form has 21 positions: the 20 keys of kDefaultText plus `theme` as the fifth. The
    // last case gives 22 elements, so it is its final 1 that is refused as trailing characters.
    const Case cases[] = {
        {"empty object", "{}", ""},
        {"unknown key ignored", R"({"zoom":3,"mode":"Floating"})", ""},
        {"floating", R"({"mode":"Floating"})", ""},
        {"mode as a unit object", R"({"mode":{"Floating":null}})", ""},
        {"lower-case mode", R"({"mode":"floating"})",
         "unknown variant `floating`, expected `Floating` or `Tiles`"},
        {"two tabs keys", R"({"tabs":[],"tabs":[]})", "duplicate field `tabs`"},
        {"trailing text", "{} x", "trailing characters"},
        {"wrong type", R"({"pins":"rpm"})", "invalid type: string \"rpm\", expected a sequence"},
        {"laps of any form", R"({"laps":42})", ""},
        {"minimap key twice", R"({"minimap":{"open":true,"open":false}})",
         "duplicate field `open`"},
        {"array too long",
         "[[],0,\"Tiles\",\"Fr\",null,null,null,null,[],[],[],\"\",null,false,"
         "null,null,[],[],[],[],false,1]",
         "trailing characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_error_text<LayoutConfig>(c.text), c.error);
    }
}

// An array may stop early, and the positions left out take their defaults: "[true]" gives an open
// minimap with its second flag false and no rectangle. `theme` has a position here although the
// writer leaves it out, so the positions after `lang` are one further along than in the written
// key order.
TEST(WorkspaceFile, ArrayFormTakesThemeFifth) {
    auto c = parse_layout(R"([[], 2, "Floating", "En", "Dark"])");
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->active_tab, 2u);
    EXPECT_EQ(c->mode, LayoutMode::Floating);
    EXPECT_EQ(c->lang, Lang::En);
    EXPECT_EQ(c->theme, "Dark");
    auto m = json::from_text<MinimapConfig>("[true]");
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (MinimapConfig{true, false, std::nullopt}));
}

// The reader leaves the older form as it stands, with the windows at the top level and no tab made
// of them. Turning them into a tab is the work of apply_layout.
TEST(WorkspaceFile, OlderSingleTabForm) {
    auto c = parse_layout(R"({"windows":[{"title":"a","y_layout":"Overlay","curves":[]}],)"
                          R"("map_open":true,"theme":"Light"})");
    ASSERT_TRUE(c) << c.error();
    ASSERT_EQ(c->windows.size(), 1u);
    EXPECT_TRUE(c->map_open);
    EXPECT_EQ(c->theme, "Light");
    // `theme` is never written back.
    EXPECT_EQ(serialize_layout(*c).find("theme"), std::string::npos);
}

TEST(WorkspaceFile, LayoutPathFollowsTheProfileFolder) {
    const char* home = std::getenv("HOME");
    const char* profile = std::getenv("USERPROFILE");
    // The values are copied before the environment is changed, because setenv and unsetenv may
    // invalidate what getenv returned. Afterwards the two pointers serve only as a test for null,
    // which tells a variable that was unset from one that was empty.
    const std::string saved_home = home ? home : "";
    const std::string saved_profile = profile ? profile : "";
    ::unsetenv("USERPROFILE");
    ::setenv("HOME", "/home/pilote", 1);
    EXPECT_EQ(layout_path(), "/home/pilote/.pelmar_viewer_layout.json");
    ::setenv("USERPROFILE", "/profil", 1);
    // With both variables set, USERPROFILE wins over HOME. With neither, the path is a bare file
    // name relative to the working folder.
    EXPECT_EQ(layout_path(), "/profil/.pelmar_viewer_layout.json");
    ::unsetenv("USERPROFILE");
    ::unsetenv("HOME");
    EXPECT_EQ(layout_path(), "pelmar_layout.json");
    // Both variables are unset by now, so one that was absent at the start needs no further step.
    // The environment belongs to the whole process, and later tests would see whatever is left
    // here.
    if (home) ::setenv("HOME", saved_home.c_str(), 1);
    if (profile) ::setenv("USERPROFILE", saved_profile.c_str(), 1);
}

TEST(WorkspaceFile, UserLoadAndSave) {
    TempDir dir;
    const auto path = dir / "export.json";
    ASSERT_TRUE(save_layout(full_layout(), path));
    // A file the user exports is indented, while the store's autosave writes the compact text.
    EXPECT_EQ(file_text(path), serialize_layout(full_layout(), json::Style::Pretty));
    auto back = load_layout(path);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, full_layout());

    // A file the user picked is only read, never set aside.
    const auto bad = dir / "bad.json";
    write_text(bad, R"({"mode":"tiles"})");
    // The load is handed over as a function and not as a finished string, since its message
    // depends on the current language. Column 15 is the closing quote of "tiles": the value opens
    // at column 9 and its five letters fill columns 10 to 14.
    test_texts::expect_texts(
        [&] { return load_layout(bad).error(); },
        "Disposition illisible (" + bad.string() +
            ") : unknown variant `tiles`, expected `Floating` or `Tiles` at line 1 column 15",
        "Unreadable workspace (" + bad.string() +
            "): unknown variant `tiles`, expected `Floating` or `Tiles` at line 1 column 15");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"bad.json", "export.json"}));
}

// The folder and the keyring are fixture members, so they outlive the stores, which are locals of
// the test bodies. Two stores in one test can share the keyring, as two runs of the program would.
class WorkspaceStoreTest : public ::testing::Test {
  protected:
    TempDir dir;
    keyring::FakeKeyring keyring;
    const SettingsWriter::Clock::time_point t0{};
};

TEST_F(WorkspaceStoreTest, WritesOnlyChangedTexts) {
    WorkspaceStore store(dir / "layout.json", keyring);
    EXPECT_FALSE(store.load());
    LayoutConfig c;
    store.autosave(c, "", t0);
    EXPECT_EQ(file_text(store.path()), kDefaultText);
    // Another identical frame: the file is not touched.
    std::filesystem::remove(store.path());
    store.autosave(c, "", t0 + 1s);
    EXPECT_FALSE(std::filesystem::exists(store.path()));
    // A toggled setting and back: two writes.
    c.channel_sort_az = true;
    store.autosave(c, "", t0 + 2s);
    EXPECT_NE(file_text(store.path()).find("\"channel_sort_az\":true"), std::string::npos);
    // The comparison is with the last text written, not with the first one, so going back to the
    // default settings is a change and must reach the disk.
    c.channel_sort_az = false;
    store.autosave(c, "", t0 + 3s);
    EXPECT_EQ(file_text(store.path()), kDefaultText);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"layout.json"});
    EXPECT_TRUE(store.take_notes().empty());
}

// Written in the background, the file is read back with the newest text handed over, whether
// its write is under way, waiting behind another or not started: never the file before it.
TEST_F(WorkspaceStoreTest, InTheBackgroundALoadReadsTheNewestText) {
    // The callback may run on another thread, hence the atomic. The counter is declared before the
    // store, so it is still alive if the callback runs while the store is being destroyed.
    std::atomic<int> written{0};
    WorkspaceStore store(dir / "layout.json", keyring);
    store.write_in_background([&] { ++written; });
    EXPECT_FALSE(store.load());
    LayoutConfig c;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Each autosave of the loop gets a new text. Within a round the flag flips, and between
        // rounds the pin changes: round 0 ends with the flag true and round 1 starts with it true,
        // but "canal 0" has become "canal 1".
        c.channel_sort_az = round % 2 == 1;
        c.pins = {"canal " + std::to_string(round)};
        store.autosave(c, "", t0);
        // A second change right after, while the first may still be written.
        c.channel_sort_az = !c.channel_sort_az;
        store.autosave(c, "", t0);
        const std::optional<LayoutConfig> back = store.load();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->channel_sort_az, c.channel_sort_az);
        EXPECT_EQ(back->pins, c.pins);
        store.poll(t0);
    }
    EXPECT_GE(written.load(), 1);
    EXPECT_TRUE(store.take_notes().empty());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"layout.json"});
}

// The missing folder makes the write fail. The retry falls due later than t0 + 1s and no later
// than t0 + 3s, and it writes the pending text without a further autosave. Handing over the same
// text meanwhile adds neither a write nor a second note.
TEST_F(WorkspaceStoreTest, FailedWriteIsReportedAndRetried) {
    const auto folder = dir / "absent";
    WorkspaceStore store(folder / "layout.json", keyring);
    store.autosave(LayoutConfig{}, "", t0);
    const auto notes = store.take_notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].is_error);
    EXPECT_TRUE(store.writer().pending());
    // The same text again is not a new write, and nothing counts as written yet.
    store.autosave(LayoutConfig{}, "", t0 + 1s);
    EXPECT_TRUE(store.take_notes().empty());
    EXPECT_EQ(store.writer().last_written(), "");
    std::filesystem::create_directory(folder);
    store.poll(t0 + 1s);  // not due yet
    EXPECT_FALSE(std::filesystem::exists(store.path()));
    store.poll(t0 + 3s);
    EXPECT_EQ(file_text(store.path()), kDefaultText);
    ASSERT_EQ(store.take_notes().size(), 1u);  // "saved on retry"
    EXPECT_FALSE(store.writer().pending());
}

// The file is moved under a new name with its content intact before anything is written, and the
// note tells the user that name. The path is then free, so the next autosave writes there
// normally.
TEST_F(WorkspaceStoreTest, UnreadableFileIsSetAsideNotOverwritten) {
    const auto path = dir / "layout.json";
    write_text(path, R"({"mode":"tiles"})");
    WorkspaceStore store(path, keyring);
    EXPECT_FALSE(store.load());
    const auto notes = store.take_notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].text.find("layout.json.bad"), std::string::npos);
    EXPECT_EQ(file_text(dir / "layout.json.bad"), R"({"mode":"tiles"})");
    store.autosave(LayoutConfig{}, "", t0);
    EXPECT_EQ(file_text(path), kDefaultText);
}

TEST_F(WorkspaceStoreTest, UnreadableFileThatCannotBeMovedIsHeld) {
    // A folder in the file's place: it cannot be read, and the held store never replaces it.
    const auto path = dir / "layout.json";
    std::filesystem::create_directory(path);
    // Every set-aside name taken, so the folder cannot be moved out of the way.
    std::filesystem::create_directory(dir / "layout.json.bad");
    // The numbered names run from 1 to kSetAsideCopies inclusive, and the plain ".bad" comes on
    // top of them. One name left free would let the folder be moved, and the store would not be
    // held.
    for (unsigned i = 1; i <= kSetAsideCopies; ++i) {
        std::filesystem::create_directory(dir / ("layout.json.bad." + std::to_string(i)));
    }
    WorkspaceStore store(path, keyring);
    EXPECT_FALSE(store.load());
    EXPECT_EQ(store.take_notes().size(), 1u);
    store.autosave(LayoutConfig{}, "", t0);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(store.writer().held());
}

TEST_F(WorkspaceStoreTest, MapTilerKeyGoesToTheKeyring) {
    WorkspaceStore store(dir / "layout.json", keyring);
    EXPECT_FALSE(store.load_maptiler_key());
    LayoutConfig c;
    c.maptiler_key = "from-an-older-file";
    // The key is passed both inside the record and as an argument. Only the keyring may receive
    // it, and the file must show it from neither source.
    store.autosave(c, "from-an-older-file", t0);
    EXPECT_EQ(file_text(store.path()).find("from-an-older-file"), std::string::npos);
    ASSERT_EQ(keyring.entries().size(), 1u);
    EXPECT_EQ(keyring.entries().begin()->second, "from-an-older-file");
    // Unchanged key, unchanged text: no keyring call.
    const int calls = keyring.store_calls();
    store.autosave(c, "from-an-older-file", t0 + 1s);
    EXPECT_EQ(keyring.store_calls(), calls);
    // A second store on the same keyring plays the next run. It reads the key first and is then
    // given an empty one, which must delete the entry instead of storing an empty secret.
    WorkspaceStore next_run(dir / "layout.json", keyring);
    EXPECT_EQ(next_run.load_maptiler_key(), "from-an-older-file");
    // An emptied key loses its entry.
    next_run.autosave(c, "", t0);
    EXPECT_TRUE(keyring.entries().empty());
}

// Only the language and theme are wanted here, so a missing or unreadable file gives no value.
// Unlike WorkspaceStore::load, this reading leaves an unreadable file where it is.
TEST(WorkspaceFile, PreferencesTakeTheLookOfTheWorkspaceFile) {
    TempDir dir;
    EXPECT_FALSE(workspace_file_look(dir / "none.json"));
    write_text(dir / "w.json", R"({"lang":"En","theme":"Dark"})");
    auto look = workspace_file_look(dir / "w.json");
    ASSERT_TRUE(look);
    EXPECT_EQ(look->lang, Lang::En);
    EXPECT_EQ(look->theme, "Dark");
    write_text(dir / "bad.json", "{");
    EXPECT_FALSE(workspace_file_look(dir / "bad.json"));
    EXPECT_EQ(file_text(dir / "bad.json"), "{");
}

}  // namespace
