// The whole window under X, opening recordings as the user does: the MoTeC sample through the
// front door, a QXR file written from it with its own lap cuts, and the VBOX sample through the
// video telemetry road (which installs it as the open session). A workspace file and a circuit
// library lie in the profile folder. Each is installed with its distance, its laps and its
// curves bound by name; a screenshot of each is kept in the build folder (install_screenshots/).
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/mod.hpp"
#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "base/version.hpp"
#include "laps/circuits.hpp"
#include "laps/dist.hpp"
#include "formats/importers.hpp"
#include "tests/app/lap_state_support.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/shell.hpp"
#include "qxr/qxr.hpp"
#include "session/session.hpp"
#include "tests/app/shot_window_support.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/screenshot.hpp"
#include "tests/support_ui/test_display.hpp"
#include "theme.hpp"
#include "formats/video_telemetry.hpp"
#include "window_options.hpp"
#include "workspace/workspace_file.hpp"

namespace fs = std::filesystem;

namespace {

// What the window had once drawn.
struct Outcome {
    std::optional<test_ui::Screenshot> shot;
    std::string error;
    std::optional<SessionData> session;
    std::vector<Lap> laps;
    std::vector<std::vector<std::string>> curve_names;  // per live window, its curves' channels
    bool curves_bound = true;  // every curve's index names the channel it holds
};

// What the window shows once drawn, read from the application.
void record(const ::App& app, Outcome& out) {
    out.session = app.data.session;
    out.laps = app.data.laps;
    const SessionData* s = app.active_session();
    if (!s) return;
    for (const PlotWindow& w : app.workspace.plot_windows) {
        out.curve_names.push_back(lap_state_test::bound_names(w, *s));
        for (const PlotCurve& c : w.curves) {
            // A curve on a channel this recording lacks keeps its name, bound to no channel.
            if (c.channel >= s->channels.size()) {
                if (c.channel_name.empty()) out.curves_bound = false;
            } else if (s->channels[c.channel].name != c.channel_name) {
                out.curves_bound = false;
            }
        }
    }
}

// A finish line across the VBOX track a third of the way in, where the car moves (slowly).
std::optional<Circuit> circuit_for(const SessionData& s) {
    const auto lat_i = channel_index_exact(s, "gps_lat");
    const auto lng_i = channel_index_exact(s, "gps_lng");
    if (!lat_i || !lng_i) return std::nullopt;
    const Series lat = channel_series(s, *lat_i), lng = channel_series(s, *lng_i);
    const std::size_t n = std::min(lat.values.size(), lng.values.size());
    for (std::size_t i = n / 3; i + 50 < n; ++i) {
        const double dlat = lat.values[i + 50] - lat.values[i];
        const double dlng = lng.values[i + 50] - lng.values[i];
        const double len = std::hypot(dlat, dlng);
        if (!(len > 1e-9)) continue;
        const double k = 0.0004 / len;  // about 40 m either side, across the motion
        Circuit c;
        c.name = "Piste VBOX";
        c.bbox = {-90, 90, -180, 180};
        c.finish = Seg{{lat.values[i] - dlng * k, lng.values[i] + dlat * k},
                       {lat.values[i] + dlng * k, lng.values[i] - dlat * k}};
        return c;
    }
    return std::nullopt;
}

TEST(InstallWindow, RecordingsOpenWithDistanceLapsAndCurvesBound) {
    const fs::path ld = fs::path(OSTRALE_FIXTURES_DIR) / "motec" / "Sample1.ld";
    const fs::path vbo = fs::path(OSTRALE_FIXTURES_DIR) / "vbox" / "Example_File.VBO";
    SKIP_WITHOUT_FIXTURE(ld);
    SKIP_WITHOUT_FIXTURE(vbo);
    std::string why;
    auto display = test_ui::TestDisplay::open(1400, 1000, &why);
    if (!display) GTEST_SKIP() << "no X display for the window test: " << why;
    app_test::EnvGuard display_guard("DISPLAY", display->name());
    app_test::Folder home;
    lap_state_test::HomeGuard home_guard(home.path());

    // The workspace: an alias that gives the MoTeC file a "speed", and a window on it.
    LayoutConfig layout;
    layout.aliases = {{"speed", {{"Ground Speed", 1.0, 0.0}, {"gps_speed_kmh", 1.0, 0.0}}}};
    TabConfig tab;
    WindowConfig w;
    w.title = "Vitesse";
    CurveConfig speed, rpm;
    speed.channel = "speed";
    rpm.channel = "Engine RPM";
    speed.color = {200, 50, 42, 255};
    rpm.color = {19, 122, 78, 255};
    w.curves = {speed, rpm};
    tab.windows = {w};
    layout.tabs = {tab};
    ASSERT_TRUE(save_layout(layout, layout_path()));

    // The circuit library, read when the program starts.
    auto telemetry = open_telemetry_source(vbo);
    ASSERT_TRUE(telemetry) << telemetry.error();
    const std::optional<Circuit> circuit = circuit_for(telemetry->session);
    ASSERT_TRUE(circuit);
    {
        Library library{{*circuit}};
        fs::create_directories(home.path() / ".ostrale");
        std::ofstream(home.path() / ".ostrale" / "circuits.json")
            << circuit_library_to_json(library);
    }

    // The QXR copy of the MoTeC file, with two cuts of its own.
    const fs::path qxr = home.path() / "Sample1.qxr";
    const auto written = app_test::write_motec_qxr_copy(ld, qxr);
    ASSERT_TRUE(written) << written.error();

    struct Case {
        const char* name;
        std::optional<fs::path> path;
        std::function<void(::App&)> first;
        std::size_t laps;  // 0: at least two
        std::vector<std::string> curves;
    };
    const Case cases[] = {
        {"motec", ld, {}, 0, {"speed", "Engine RPM"}},
        {"qxr", qxr, {}, 3, {"speed", "Engine RPM"}},
        // The VBOX log has no Engine RPM: its curve stays in the window, absent.
        {"vbox",
         std::nullopt,
         [&](::App& app) { app.install_session(telemetry->session, std::nullopt); },
         0,
         {"speed", "<none>"}},
    };

    const fs::path shots = app_test::build_folder() / "install_screenshots";
    fs::create_directories(shots);
    const WindowSpec desc = app_test::program_window_spec();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shot_path = (shots / (std::string(c.name) + ".png")).string();
        fs::remove(shot_path);
        Outcome out;
        AppStart start;
        start.path = c.path;
        start.prefs_file = home.path() / "prefs.json";
        start.keyring = std::make_unique<keyring::FakeKeyring>();
        const int code = platform::run_native(desc.name, native_options(desc), [&] {
            platform::set_fonts(theme::fonts());
            theme::apply(ImGui::GetCurrentContext(), Settings{Theme::Paper});
            app_test::ShotWindow::Hooks hooks{c.first, [&](const ::App& app) { record(app, out); },
                                              8};
            return std::make_unique<app_test::ShotWindow>(
                std::move(start), display->env(), shot_path, out.shot, out.error, std::move(hooks));
        });
        ASSERT_EQ(code, 0);
        ASSERT_TRUE(out.shot) << out.error;
        ASSERT_TRUE(out.session);

        const SessionData& s = *out.session;
        const auto distance = channel_index_exact(s, "distance");
        ASSERT_TRUE(distance) << "from the alias speed or the GPS speed";
        EXPECT_TRUE(s.channels[*distance].computed);
        if (c.laps) {
            EXPECT_EQ(out.laps.size(), c.laps);
        } else if (std::string(c.name) == "vbox") {
            EXPECT_GE(out.laps.size(), 2u) << "the circuit's finish line was recognised";
        }
        ASSERT_EQ(out.curve_names.size(), 1u);
        EXPECT_EQ(out.curve_names[0], c.curves);
        EXPECT_TRUE(out.curves_bound);

        // The window drew the traces: the plot area is not one flat colour.
        const test_ui::Screenshot& shot = *out.shot;
        const test_ui::Rgb corner = shot.at(40, 120);
        int differing = 0;
        for (int x = 40; x < 1160; x += 4)
            for (int y = 120; y < 700; y += 4)
                if (!test_ui::near(shot.at(x, y), corner, 20)) ++differing;
        EXPECT_GT(differing, 200) << "nothing drawn in the time window";
    }
}

}  // namespace
