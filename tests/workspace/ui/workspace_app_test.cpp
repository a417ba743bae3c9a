// The application's workspace through its one model: what the user set on the shared MoTeC
// sample (a calibration from a time window's curve menu, a channel filter, formula channels, pins,
// the A→Z flag, a second tab with a tiled window, the tabs' maps) survives quitting and starting
// again, a value cleared stays cleared, Display → Save / Load layout brings it all back, and a
// restore that stops half-way never writes over the workspace file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/barre_menus.hpp"
#include "app/canaux_calcules.hpp"
#include "app/close_session.hpp"
#include "app/fin_de_trame.hpp"
#include "app/channels_menu.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/workspace_windows.hpp"
#include "app/panneau_canaux.hpp"
#include "app/time_windows.hpp"
#include "app/vchan_panel.hpp"
#include "app/video_window_windows.hpp"
#include "tests/app/app_test_support.hpp"
#include "tests/app/lap_state_support.hpp"
#include "formats/open_file.hpp"
#include "formats/motec.hpp"
#include "platform/core/dialogs.hpp"
#include "platform/gui/keys.hpp"
#include "session/session.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "session/vchan.hpp"
#include "formats/video_telemetry.hpp"
#include "workspace/workspace_file.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::EnvGuard;
using app_test::Folder;
using app_test::LangGuard;
using app_test::start_in;

const fs::path kSample = test_fixtures::path("motec/Sample1.ld");
const fs::path kVbox = test_fixtures::path("vbox/25IR05_RdAm_FP1_Run04_KO.vbo");
const fs::path kClip = test_fixtures::path("gpmf/max-heromode.mp4");

const Channel* named(const SessionData& s, std::string_view name) {
    for (const Channel& c : s.channels)
        if (c.name == name) return &c;
    return nullptr;
}

std::size_t index_of(const SessionData& s, std::string_view name) {
    for (std::size_t i = 0; i < s.channels.size(); ++i)
        if (s.channels[i].name == name) return i;
    ADD_FAILURE() << "no channel " << name;
    return 0;
}

std::size_t formula_count(const SessionData& s) {
    std::size_t n = 0;
    for (const Channel& c : s.channels) n += c.formula.has_value();
    return n;
}

// One run of the program after another over one private profile folder: each start opens the
// sample as the command line would, and frames run the real per-frame update.
class Restart : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_FIXTURE(kSample);
        ui.load_fonts(theme::fonts());
    }
    void start() {
        app = std::make_unique<App>(start_in(folder, kSample));
        app->dialogs.about_open = false;
        app->native_dialogs = &dialogs;
        ASSERT_TRUE(app->data.session) << app->file_error.value_or("");
        frames(3);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            ui.frame([&] { update_frame(*app, ui.context(), platform::frame_keys()); });
    }
    void quit() {
        frames(1);
        app.reset();
    }
    SessionData& session() { return *app->data.session; }

    // What the user sets in one run: a calibration through a time window's curve menu, a filter
    // from the channel list, a formula channel from the Virtual channels form, two pins taken
    // off again, A→Z unticked, and a second tab with a tiled window on Engine RPM.
    void set_everything() {
        const std::size_t brake = index_of(session(), "Brake Temp FL");
        open_channel_window(*app, brake);
        frames(2);
        ASSERT_FALSE(app->workspace.plot_windows.empty());
        app->workspace.plot_windows.back().pending_cal =
            ChannelCalEdit{brake, ChannelCal{1000.0, 0.0, "kK"}};
        frames(1);

        ChannelListRequests r;
        r.filters.push_back({index_of(session(), "Engine RPM"), Filter::low_pass(2.0)});
        r.pin_toggles = {"Engine RPM", "Brake Temp FL"};
        apply_channel_list_requests(*app, r);
        app->channel_list.sort_az = true;
        frames(2);
        ChannelListRequests off;
        off.pin_toggles = {"Engine RPM", "Brake Temp FL"};
        apply_channel_list_requests(*app, off);
        app->channel_list.sort_az = false;

        app->vchan.name = "rpm_half";
        app->vchan.formula = "[Engine RPM] / 2";
        ASSERT_TRUE(submit_virtual_channel(app->vchan, session())) << *app->vchan.error;

        // The settings whose windows this build may not draw are held all the same.
        app->data.vehicle.name = "proto";
        app->data.vehicle.mass_kg = 950.0;
        ASSERT_TRUE(app->data.fusion);
        app->data.fusion->mode = FusionMode::Orientation;
        app->workspace.minimap.open = true;
        app->sound.settings.nfft = 4096;
        app->channel_list.glossary["Engine RPM"] = "engine speed";

        apply_tab_strip(*app, {.new_tab = true});
        open_channel_window(*app, index_of(session(), "Engine RPM"));
        frames(3);
    }

    LangGuard lang;
    Folder folder;
    EnvGuard profile{"USERPROFILE", std::nullopt};
    EnvGuard home{"HOME", folder.path().string()};
    EnvGuard local{"XDG_DATA_HOME", folder.path().string()};
    test_ui::HeadlessUi ui;
    dialogs::FakeDialogs dialogs;
    std::unique_ptr<App> app;
};

// What set_everything left, as the application shows it.
void expect_everything(const App& app) {
    const SessionData& s = *app.data.session;
    const Channel* brake = named(s, "Brake Temp FL");
    ASSERT_TRUE(brake);
    ASSERT_TRUE(brake->cal);
    EXPECT_EQ(*brake->cal, (ChannelCal{1000.0, 0.0, "kK"}));
    const Channel* rpm = named(s, "Engine RPM");
    ASSERT_TRUE(rpm);
    EXPECT_EQ(rpm->filter, Filter::low_pass(2.0));
    const Channel* half = named(s, "rpm_half");
    ASSERT_TRUE(half);
    ASSERT_TRUE(half->formula);
    EXPECT_FALSE(half->values.empty()) << "recomputed";
    EXPECT_TRUE(app.channel_list.pins.empty());
    EXPECT_FALSE(app.channel_list.sort_az);
    EXPECT_EQ(app.data.vehicle.name, "proto");
    EXPECT_EQ(app.data.vehicle.mass_kg, 950.0);
    ASSERT_TRUE(app.data.fusion);
    EXPECT_EQ(app.data.fusion->mode, FusionMode::Orientation);
    EXPECT_TRUE(app.workspace.minimap.open);
    EXPECT_EQ(app.sound.settings.nfft, 4096u);
    EXPECT_EQ(app.channel_list.glossary.at("Engine RPM"), "engine speed");
    const Workspace& ws = app.workspace;
    ASSERT_EQ(ws.tabs.size(), 2u);
    EXPECT_EQ(ws.active_tab, 1u);
    EXPECT_TRUE(ws.tiles_mode);
    ASSERT_EQ(ws.plot_windows.size(), 1u);
    ASSERT_EQ(ws.plot_windows[0].curves.size(), 1u);
    EXPECT_EQ(ws.plot_windows[0].curves[0].channel_name, "Engine RPM");
    ASSERT_EQ(ws.tabs[0].windows.size(), 1u);
    ASSERT_EQ(ws.tabs[0].windows[0].curves.size(), 1u);
    EXPECT_EQ(ws.tabs[0].windows[0].curves[0].channel_name, "Brake Temp FL");
}

TEST_F(Restart, WhatTheUserSetComesBackAndWhatTheyClearedStaysCleared) {
    // The file as an earlier run left it: a pin, A→Z on and a formula channel of its own.
    LayoutConfig earlier;
    earlier.pins = {"Air Temp Inlet"};
    earlier.channel_sort_az = true;
    earlier.virtual_channels = {{"earlier", "[Engine RPM] * 2"}};
    ASSERT_TRUE(save_layout(earlier, layout_path()));

    start();
    EXPECT_EQ(app->channel_list.pins, (std::set<std::string>{"Air Temp Inlet"}));
    EXPECT_TRUE(app->channel_list.sort_az);
    ASSERT_TRUE(named(session(), "earlier"));
    EXPECT_TRUE(app->workspace.plot_windows.empty()) << "no window opens by itself";
    app->channel_list.pins.clear();
    delete_virtual_channel(app->vchan, session(), index_of(session(), "earlier"));
    set_everything();
    quit();

    start();
    expect_everything(*app);
    EXPECT_FALSE(named(session(), "earlier")) << "a deleted formula channel stays deleted";
    // The first tab's window shows the calibrated readout.
    apply_tab_strip(*app, {.activate = 0});
    frames(3);
    EXPECT_TRUE(ui.drew_text("kK"));

    // Every formula channel deleted: none comes back.
    delete_virtual_channel(app->vchan, session(), index_of(session(), "rpm_half"));
    EXPECT_EQ(formula_count(session()), 0u);
    quit();
    start();
    EXPECT_EQ(formula_count(session()), 0u);
    auto file = load_layout(layout_path());
    ASSERT_TRUE(file) << file.error();
    EXPECT_TRUE(file->virtual_channels.empty());
    EXPECT_TRUE(file->pins.empty());
    EXPECT_FALSE(file->channel_sort_az);
}

TEST_F(Restart, AWorkspaceWithoutCalibrationsKeepsTheFilesUnits) {
    // The workspace an earlier run on another recording left: no calibration at all.
    ASSERT_TRUE(save_layout(LayoutConfig{}, layout_path()));
    auto file = read_motec_ld(kSample);
    ASSERT_TRUE(file.has_value()) << file.error();
    const auto expect_file_units = [&](const char* when) {
        SCOPED_TRACE(when);
        std::size_t units = 0;
        for (const Channel& c : file->channels) {
            const Channel* shown = named(session(), c.name);
            ASSERT_TRUE(shown) << c.name;
            EXPECT_EQ(shown->cal, c.cal) << c.name;
            units += !channel_unit(c).empty();
        }
        EXPECT_GT(units, 60u);
        EXPECT_EQ(channel_display_name(session().channels, index_of(session(), "Ground Speed")),
                  "Ground Speed [km/h]");
    };
    start();
    expect_file_units("opening");
    // Load layout… with such a file: a calibration of the user's goes, the file's unit comes
    // back.
    const fs::path bare = folder.path() / "bare.json";
    ASSERT_TRUE(save_layout(LayoutConfig{}, bare));
    session().channels[index_of(session(), "Ground Speed")].cal = ChannelCal{2.0, 0.0, "x"};
    frames(1);
    dialogs.answers.push_back(bare);
    command("load_layout").act(*app);
    frames(2);
    expect_file_units("load layout");
}

TEST_F(Restart, SaveLayoutThenLoadLayoutBringsEverythingBack) {
    start();
    set_everything();
    const fs::path mine = folder.path() / "mine.json";
    dialogs.answers.push_back(mine);
    command("save_layout").act(*app);
    ASSERT_TRUE(fs::exists(mine));

    // Everything changed: no calibration, no filter, no formula channel, pins and A→Z on, the
    // other settings back to their defaults, one tab.
    for (Channel& c : session().channels) {
        c.cal.reset();
        c.filter = Filter::none();
    }
    delete_virtual_channel(app->vchan, session(), index_of(session(), "rpm_half"));
    app->channel_list.pins = {"Engine RPM"};
    app->channel_list.sort_az = true;
    app->data.vehicle = VehicleConfig{};
    app->data.fusion->mode = FusionMode::MonoAntenna;
    app->workspace.minimap.open = false;
    app->sound.settings = AnalyseurConfig{};
    apply_tab_strip(*app, {.close = 0});
    app->workspace.tiles_mode = false;
    frames(2);
    ASSERT_EQ(app->workspace.tabs.size(), 1u);

    dialogs.answers.push_back(mine);
    command("load_layout").act(*app);
    frames(2);
    expect_everything(*app);
}

// ---- a layout across recordings ----

CurveConfig named_curve(const char* channel, std::uint8_t red) {
    CurveConfig c;
    c.channel = channel;
    c.color = {red, 40, 40, 255};
    return c;
}

// A time window on three channels of the MoTeC sample and a table on one, none of which the
// VBOX log has, and a pin.
LayoutConfig motec_layout() {
    LayoutConfig c;
    TabConfig tab;
    tab.name = "Moteur";
    WindowConfig time;
    time.title = "Régime";
    time.curves = {named_curve("Ground Speed", 200), named_curve("Engine RPM", 150),
                   named_curve("Gear", 100)};
    WindowConfig table = time;
    table.title = "Table";
    table.kind = PlotKind::Table;
    table.curves = {named_curve("Engine RPM", 50)};
    tab.windows = {time, table};
    c.tabs = {tab};
    c.pins = {"Engine RPM"};
    return c;
}

std::vector<std::vector<std::string>> file_curves() {
    std::vector<std::vector<std::string>> out;
    auto file = load_layout(layout_path());
    if (!file) {
        ADD_FAILURE() << file.error();
        return out;
    }
    for (const TabConfig& t : file->tabs)
        for (const WindowConfig& w : t.windows) {
            out.emplace_back();
            for (const CurveConfig& c : w.curves) out.back().push_back(c.channel);
        }
    return out;
}

TEST_F(Restart, AGlanceAtAnotherRecordingStripsNoLayout) {
    SKIP_WITHOUT_FIXTURE(kVbox);
    ASSERT_TRUE(save_layout(motec_layout(), layout_path()));
    const std::vector<std::vector<std::string>> saved = {{"Ground Speed", "Engine RPM", "Gear"},
                                                         {"Engine RPM"}};
    start();
    ASSERT_EQ(app->workspace.plot_windows.size(), 2u);
    for (const PlotWindow& w : app->workspace.plot_windows)
        for (const PlotCurve& c : w.curves) EXPECT_FALSE(curve_channel_absent(session(), c));

    // The VBOX log as the video import opens it.
    auto vbox = open_telemetry_source(kVbox);
    ASSERT_TRUE(vbox) << vbox.error();
    vbox->session.source = kVbox.string();
    app->install_session(std::move(vbox->session), std::nullopt);
    frames(3);
    ASSERT_TRUE(app->data.session);
    // Both windows stay with every curve, bound to no channel, listed greyed by name.
    ASSERT_EQ(app->workspace.plot_windows.size(), 2u);
    ASSERT_EQ(app->workspace.plot_windows[0].curves.size(), 3u);
    for (const PlotWindow& w : app->workspace.plot_windows)
        for (const PlotCurve& c : w.curves) EXPECT_TRUE(curve_channel_absent(session(), c));
    const test_ui::DrawnText* absent = ui.find_text("Ground Speed (absent)");
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->color, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    EXPECT_TRUE(ui.drew_text("Engine RPM (absent)"));
    app->appearance.lang = Lang::En;
    frames(2);
    EXPECT_TRUE(ui.drew_text("Gear (missing)"));
    app->appearance.lang = Lang::Fr;
    // The auto-saves of those frames kept the layout in the file.
    EXPECT_EQ(file_curves(), saved);
    EXPECT_EQ(load_layout(layout_path())->pins, std::vector<std::string>{"Engine RPM"});

    open_data_file(*app, kSample);
    frames(3);
    ASSERT_EQ(app->workspace.plot_windows.size(), 2u);
    const PlotWindow& time = app->workspace.plot_windows[0];
    ASSERT_EQ(time.curves.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_LT(time.curves[i].channel, session().channels.size());
        EXPECT_EQ(session().channels[time.curves[i].channel].name, saved[0][i]);
        EXPECT_TRUE(time.curves[i].effective ||
                    !session().channels[time.curves[i].channel].values.empty());
    }
    EXPECT_FALSE(ui.drew_text("(absent)"));
    EXPECT_EQ(file_curves(), saved);
}

// Channels the program computes after the open carry their unit as their own calibration: a
// layout applied afterwards takes away only what the user set on them. On the shared VBOX log:
// the GPS accelerations from the Channels menu (the open found no usable GPS track for them
// here) and a GNSS correction's channels.
TEST_F(Restart, ChannelsComputedAfterTheOpenKeepTheirUnitsThroughALayout) {
    SKIP_WITHOUT_FIXTURE(kVbox);
    start();
    auto vbox = open_telemetry_source(kVbox);
    ASSERT_TRUE(vbox) << vbox.error();
    vbox->session.source = kVbox.string();
    const GpsAccelerationsFn saved = gps_accelerations_hook;
    gps_accelerations_hook = [](const SessionData&) -> std::optional<GpsAccelerations> {
        return std::nullopt;
    };
    app->install_session(std::move(vbox->session), std::nullopt);
    gps_accelerations_hook = saved;
    frames(2);
    ASSERT_TRUE(app->data.session);
    ASSERT_FALSE(named(session(), "gps_a_long"));
    command("gps_accelerations").act(*app);
    const std::vector<double> times(session().time.begin(), session().time.end());
    ASSERT_FALSE(times.empty());
    std::vector<CorrectedChannel> rtk;
    for (const auto& [name, unit] : {std::pair{"gps_rtk_lat", "deg"}, {"gps_rtk_alt", "m"}})
        rtk.push_back({std::vector<double>(times.size(), 1.0), times, name, unit});
    apply_track_alignment(*app, std::move(rtk));
    frames(1);
    const auto unit_of = [&](std::string_view name) {
        const Channel* c = named(session(), name);
        return c ? std::string(channel_unit(*c)) : std::string("(no channel)");
    };
    const auto expect_own_units = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(unit_of("gps_a_long"), "g");
        EXPECT_EQ(unit_of("gps_a_lat"), "g");
        EXPECT_EQ(unit_of("gps_slope"), "%");
        EXPECT_EQ(unit_of("gps_rtk_lat"), "deg");
        EXPECT_EQ(unit_of("gps_rtk_alt"), "m");
        EXPECT_EQ(unit_of("gps_speed_kmh"), "km/h") << "a unit of the file";
    };
    expect_own_units("computed");

    const fs::path bare = folder.path() / "bare.json";
    ASSERT_TRUE(save_layout(LayoutConfig{}, bare));
    const auto load_bare = [&] {
        dialogs.answers.push_back(bare);
        command("load_layout").act(*app);
        frames(2);
    };
    load_bare();
    expect_own_units("a layout without calibrations");

    // The user's calibration from a time window's curve menu goes: the channel's own unit
    // comes back.
    const std::size_t a_long = index_of(session(), "gps_a_long");
    open_channel_window(*app, a_long);
    frames(2);
    ASSERT_FALSE(app->workspace.plot_windows.empty());
    app->workspace.plot_windows.back().pending_cal =
        ChannelCalEdit{a_long, ChannelCal{9.81, 0.0, "m/s²"}};
    frames(1);
    ASSERT_EQ(unit_of("gps_a_long"), "m/s²");
    load_bare();
    const Channel* back = named(session(), "gps_a_long");
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->cal);
    EXPECT_EQ(*back->cal, (ChannelCal{1.0, 0.0, "g"}));
    expect_own_units("the user's calibration reset");

    // A layout's own calibration of the channel is applied over its unit.
    LayoutConfig with_cal;
    with_cal.channel_cals.push_back({"gps_a_long", 9.81, 0.0, "m/s²"});
    const fs::path scaled = folder.path() / "scaled.json";
    ASSERT_TRUE(save_layout(with_cal, scaled));
    dialogs.answers.push_back(scaled);
    command("load_layout").act(*app);
    frames(2);
    EXPECT_EQ(unit_of("gps_a_long"), "m/s²");
    EXPECT_EQ(unit_of("gps_a_lat"), "g");
}

TEST_F(Restart, TheCloseSessionLayoutChoiceHoldsAtTheNextOpen) {
    struct Case {
        const char* name;
        bool reset;
        std::size_t windows_back;
    };
    for (const Case& c : {Case{"reset", true, 0}, Case{"kept", false, 2}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(save_layout(motec_layout(), layout_path()));
        start();
        ASSERT_EQ(app->workspace.plot_windows.size(), 2u);
        app->dialogs.close_session_open = true;
        app->dialogs.close_resets_layout = c.reset;
        apply_close_session(*app, {.confirm = true});
        EXPECT_EQ(app->status_message.value_or(""), "Séance fermée.");
        EXPECT_FALSE(app->status_is_error);
        frames(2);

        open_data_file(*app, kSample);
        frames(3);
        ASSERT_TRUE(app->data.session);
        EXPECT_EQ(app->workspace.plot_windows.size(), c.windows_back);
        EXPECT_EQ(app->workspace.tabs.size(), 1u);
        auto file = load_layout(layout_path());
        ASSERT_TRUE(file) << file.error();
        ASSERT_EQ(file->tabs.size(), 1u);
        EXPECT_EQ(file->tabs[0].windows.size(), c.windows_back);
        // The file's other settings stay.
        EXPECT_EQ(file->pins, std::vector<std::string>{"Engine RPM"});
        quit();
    }
}

// A session closed with its video open takes the video out of the workspace file too: neither
// the next file opened (a recording without a UTC clock, which any video would fit) nor the next
// run brings it back.
TEST_F(Restart, AClosedVideoStaysClosedAtTheNextOpenAndTheNextRun) {
    SKIP_WITHOUT_FIXTURE(kClip);
    start();
    apply_close_session(*app, {.confirm = true});
    import_video_file(*app, kClip);
    frames(3);
    ASSERT_TRUE(app->data.session);
    ASSERT_TRUE(app->video);
    auto file = load_layout(layout_path());
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->video);
    EXPECT_EQ(fs::path(file->video->path), kClip);

    app->dialogs.close_session_open = true;
    app->dialogs.close_resets_layout = false;
    apply_close_session(*app, {.confirm = true});
    EXPECT_FALSE(app->video);
    file = load_layout(layout_path());
    ASSERT_TRUE(file) << file.error();
    EXPECT_FALSE(file->video);
    frames(2);

    open_data_file(*app, kSample);
    frames(3);
    ASSERT_TRUE(app->data.session);
    EXPECT_FALSE(app->video);
    file = load_layout(layout_path());
    ASSERT_TRUE(file) << file.error();
    EXPECT_FALSE(file->video);
    quit();

    start();
    EXPECT_FALSE(app->video);
    quit();
}

// ---- the maps of the tabs ----

TEST(WorkspaceMaps, EachTabsMapComesBackWithItsSettings) {
    LangGuard lang;
    Folder f;
    EnvGuard profile("USERPROFILE", std::nullopt);
    EnvGuard home("HOME", f.path().string());
    auto app = std::make_unique<App>(start_in(f));
    app->install_session(lap_state_test::track_session(), std::nullopt);
    MapView map = session_gps_track(*app->data.session, 0);
    map.show_corners = true;
    map.background = MapBackground::Satellite;
    map.car_silhouette = false;
    map.rect = std::array<float, 4>{0.1f, 0.2f, 0.5f, 0.4f};
    map.corner_detection.r_enter = 55.0;
    app->workspace.map = map;
    apply_tab_strip(*app, {.new_tab = true});  // the map stays with the first tab
    workspace_autosave(*app);
    app.reset();

    app = std::make_unique<App>(start_in(f));
    app->install_session(lap_state_test::track_session(), std::nullopt);
    ASSERT_EQ(app->workspace.tabs.size(), 2u);
    EXPECT_EQ(app->workspace.active_tab, 1u);
    EXPECT_FALSE(app->workspace.map);
    apply_tab_strip(*app, {.activate = 0});
    ASSERT_TRUE(app->workspace.map);
    const MapView& back = *app->workspace.map;
    EXPECT_EQ(back.lat_channel, map.lat_channel);
    EXPECT_EQ(back.lng_channel, map.lng_channel);
    EXPECT_TRUE(back.show_corners);
    EXPECT_EQ(back.background, MapBackground::Satellite);
    EXPECT_FALSE(back.car_silhouette);
    EXPECT_EQ(back.rect, map.rect);
    EXPECT_EQ(back.corner_detection.r_enter, 55.0);
    EXPECT_FALSE(back.track.points.empty()) << "a track to draw";
}

// ---- an unreadable or half-restored workspace ----

TEST(WorkspaceRecords, AnUnreadableFileIsSetAsideAndAHalfRestoreWritesNothing) {
    LangGuard lang;
    Folder f;
    EnvGuard profile("USERPROFILE", std::nullopt);
    EnvGuard home("HOME", f.path().string());
    const std::string broken = R"({"pins": ["a"], "mode": "tiles"})";
    std::ofstream(layout_path(), std::ios::binary) << broken;
    auto app = std::make_unique<App>(start_in(f, f.write("run.csv", app_test::kCsv)));
    ASSERT_TRUE(app->data.session);
    fs::path aside = layout_path();
    aside += ".bad";
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_EQ(f.read(aside.filename().string()), broken);
    ASSERT_TRUE(app->status_message);
    EXPECT_TRUE(app->status_is_error);

    // A restore that stopped half-way: the store writes nothing over the file it came from.
    LayoutConfig good;
    good.pins = {"Speed"};
    ASSERT_TRUE(save_layout(good, layout_path()));
    const std::string kept = f.read(layout_path().filename().string());
    workspace_autosave_store(*app).restore_failed = true;
    app->channel_list.pins.clear();
    workspace_autosave(*app);
    EXPECT_EQ(f.read(layout_path().filename().string()), kept);
}

}  // namespace
