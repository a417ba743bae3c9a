// Steady frames of the application allocate nothing: the update frame with no window open, and
// with the studio, the GNSS correction and the GPS map windows open. What the frames keep to get
// there gives what is made afresh: the channel list's rates (the estimate of every channel, again
// after a change of session) and the workspace text written over a kept record and buffer.
#include "tests/support/counting_allocator.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/barre_menus.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/workspace_windows.hpp"
#include "app/panneau_canaux.hpp"
#include "app/time_windows.hpp"
#include "tests/app/lap_state_support.hpp"
#include "platform/gui/keys.hpp"
#include "session/session.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_file.hpp"

namespace {

using lap_state_test::Fixture;

// Ten minutes at 20 Hz around a 1.3 km loop, with a GPS of its own at 5 Hz, a calibrated channel
// whose name and unit are longer than a short string holds, a filtered one and a text-free
// formula-less one: every kind of entry the channel list and the workspace record carry.
SessionData loop_session() {
    constexpr std::size_t n = 12000;
    SessionData s;
    s.source = "/data/a_fairly_long_recording_name_from_the_logger.ld";
    std::vector<double> t(n), speed(n), oil(n), throttle(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * static_cast<double>(i % 1800) / 1800.0;
        t[i] = 0.05 * static_cast<double>(i);
        speed[i] = 120.0 + 60.0 * std::sin(5.0 * a);
        oil[i] = 90.0 + 5.0 * std::cos(a);
        throttle[i] = 50.0 + 50.0 * std::sin(3.0 * a);
    }
    s.time = std::move(t);
    constexpr std::size_t m = n / 4;
    std::vector<double> gt(m), lat(m), lon(m);
    for (std::size_t i = 0; i < m; ++i) {
        const double a = 2.0 * M_PI * static_cast<double>(i % 450) / 450.0;
        gt[i] = 0.2 * static_cast<double>(i);
        lat[i] = 48.0 + 0.002 * std::sin(a);
        lon[i] = 2.0 + 0.003 * std::cos(a);
    }
    const TimeBase gps_time(std::move(gt));
    for (auto [name, values] : {std::pair{"gps_lat", &lat}, std::pair{"gps_lng", &lon}}) {
        Channel c;
        c.name = name;
        c.values = *values;
        c.time = gps_time;
        s.channels.push_back(std::move(c));
    }
    Channel sp;
    sp.name = "speed";
    sp.values = std::move(speed);
    s.channels.push_back(std::move(sp));
    Channel o;
    o.name = "engine_oil_temperature_after_cooler";
    o.values = std::move(oil);
    o.cal = ChannelCal{1.0, 0.0, "degrees Celsius (sensor)"};
    s.channels.push_back(std::move(o));
    Channel th;
    th.name = "throttle_position_pedal_percent";
    th.values = std::move(throttle);
    th.filter = Filter::low_pass(5.0);
    s.channels.push_back(std::move(th));
    return s;
}

enum class Opened { Nothing, StudioRtkMap, TimeWindow };

struct Case {
    const char* name;
    Opened opened;
};

class SteadyUpdateFrame : public ::testing::TestWithParam<Case> {};

TEST_P(SteadyUpdateFrame, AllocatesNothing) {
    Fixture f;
    test_ui::HeadlessUi ui{{1600, 1000}};
    ui.load_fonts(theme::fonts());
    App& app = f.app;
    app.install_session(loop_session(), std::nullopt);
    app.dialogs.about_open = false;
    app.workspace.cursor_time = 123.4;
    // Pinned and folded groups, so that both kinds of header row are drawn.
    app.channel_list.pins.insert("engine_oil_temperature_after_cooler");
    app.channel_list.collapsed_groups.insert("gps");
    switch (GetParam().opened) {
        case Opened::Nothing:
            break;
        case Opened::StudioRtkMap:
            app.studio.fenetre_ouverte = true;
            app.rtk_window.window_open = true;
            open_map_window(app);
            app.workspace.map->background = MapBackground::Aucun;  // no tile downloads
            break;
        case Opened::TimeWindow:
            open_channel_window(app, 2);
            break;
    }
    const auto update = [&] { update_frame(app, ui.context(), platform::frame_keys()); };
    for (int i = 0; i < 10; ++i) ui.frame(update);  // fonts, caches, the first save settle
    for (int i = 0; i < 5; ++i) {
        std::uint64_t allocations = 0;
        ui.frame([&] { allocations = allocations_during(update); });
        EXPECT_EQ(allocations, 0u) << "steady frame " << i;
    }
    // The frames drew the list (its pinned group, a rate with its unit) and the windows asked
    // for.
    EXPECT_TRUE(ui.drew_text("\xC3\x89pingl\xC3\xA9s  (1)"));
    EXPECT_TRUE(ui.drew_text("20 Hz  degrees Celsius (sensor)"));
    if (GetParam().opened == Opened::StudioRtkMap) {
        EXPECT_TRUE(app.studio.fenetre_ouverte);
        EXPECT_TRUE(app.rtk_window.window_open);
        ASSERT_TRUE(app.workspace.map.has_value());
        EXPECT_TRUE(app.workspace.map->open);
    }
    if (GetParam().opened == Opened::TimeWindow) {
        EXPECT_EQ(app.workspace.plot_windows.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, SteadyUpdateFrame,
                         ::testing::Values(Case{"NoWindow", Opened::Nothing},
                                           Case{"StudioRtkAndMap", Opened::StudioRtkMap},
                                           Case{"OneTimeWindow", Opened::TimeWindow}),
                         [](const auto& info) { return std::string(info.param.name); });

// Steps of irregular length: the median step of the middle decides, as the estimate says.
std::vector<double> jittered_times(std::size_t n, double step) {
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i)
        t[i] = step * static_cast<double>(i) + (i % 3 == 0 ? 0.1 * step : 0.0);
    return t;
}

TEST(ChannelRates, TheKeptRatesAreTheEstimateAndFollowTheSession) {
    SessionData s;
    s.time = jittered_times(2000, 0.01);
    const auto add = [&](std::string name, std::optional<TimeBase> time, std::size_t values) {
        Channel c;
        c.name = std::move(name);
        c.time = std::move(time);
        c.values.assign(values, 1.0);
        s.channels.push_back(std::move(c));
    };
    add("session_base", std::nullopt, 2000);
    add("own_25hz", TimeBase(jittered_times(500, 0.04)), 500);
    add("one_sample", TimeBase(std::vector<double>{3.0}), 1);
    add("still", TimeBase(std::vector<double>(50, 7.0)), 50);
    add("slow", TimeBase(jittered_times(40, 2.5)), 40);

    SampleRateCache cache;
    for (std::size_t k = 0; k < s.channels.size(); ++k) {
        SCOPED_TRACE(s.channels[k].name);
        EXPECT_EQ(cache.rate(s, k, 1), estimate_sample_rate(s, s.channels[k]));
    }
    EXPECT_EQ(cache.rate(s, s.channels.size(), 1), 0.0);
    // Asked again under the same generation: read from the cache.
    const std::uint64_t made = cache.estimates();
    for (std::size_t k = 0; k < s.channels.size(); ++k) cache.rate(s, k, 1);
    EXPECT_EQ(cache.estimates(), made);

    // A channel given another time base is estimated again, even under the same generation.
    s.channels[1].time = TimeBase(jittered_times(500, 0.02));
    EXPECT_EQ(cache.rate(s, 1, 1), estimate_sample_rate(s, s.channels[1]));
    EXPECT_NEAR(cache.rate(s, 1, 1), 50.0, 1e-9);

    // A new generation (channels removed and added): every rate made again.
    s.channels.erase(s.channels.begin());
    add("own_200hz", TimeBase(jittered_times(800, 0.005)), 800);
    for (std::size_t k = 0; k < s.channels.size(); ++k) {
        SCOPED_TRACE(s.channels[k].name);
        EXPECT_EQ(cache.rate(s, k, 2), estimate_sample_rate(s, s.channels[k]));
    }
}

TEST(ChannelRates, TheListsRateTextsFollowANewSession) {
    SessionData s = loop_session();
    ChannelListKept kept;
    const std::set<std::string> none;
    const auto rates = [&] {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < kept.rows.size(); ++k)
            if (kept.rows[k].kind == ChannelListRow::Kind::Channel) out.push_back(kept.texts[k]);
        return out;
    };
    const auto expected = [&](const SessionData& session) {
        std::vector<std::string> out;
        for (const Channel& c : session.channels) {
            const std::optional<std::string> unit =
                c.cal && !c.cal->unit.empty() ? std::optional(c.cal->unit) : std::nullopt;
            out.push_back(channel_rate_text(estimate_sample_rate(session, c), unit));
        }
        return out;
    };
    EXPECT_TRUE(refresh_channel_list(kept, s, 1, 0, "", false, none, none));
    EXPECT_EQ(rates(), expected(s));
    // Nothing changed: nothing made again.
    EXPECT_FALSE(refresh_channel_list(kept, s, 1, 0, "", false, none, none));

    // The channels rebound after their time bases changed (same session, a new rebinding).
    for (Channel& c : s.channels) c.time = TimeBase(jittered_times(c.values.size(), 0.1));
    EXPECT_TRUE(refresh_channel_list(kept, s, 1, 1, "", false, none, none));
    EXPECT_EQ(rates(), expected(s));
    EXPECT_EQ(rates()[2], "10 Hz");

    // Another session installed in the same place.
    s = loop_session();
    s.channels.resize(3);
    EXPECT_TRUE(refresh_channel_list(kept, s, 2, 1, "", false, none, none));
    EXPECT_EQ(rates(), expected(s));
}

TEST(WorkspaceAutosaveText, TheKeptRecordAndBufferHoldTheTextMadeAfresh) {
    Fixture f;
    App& app = f.app;
    app.install_session(loop_session(), std::nullopt);
    WorkspaceState state;
    LayoutConfig kept;
    std::string text;
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Step> steps{
        {"as installed", [] {}},
        {"a time window", [&] { open_channel_window(app, 2); }},
        {"a second one", [&] { open_channel_window(app, 3); }},
        {"the map", [&] { open_map_window(app); }},
        {"pins and a glossary entry",
         [&] {
             app.channel_list.pins.insert("speed");
             app.channel_list.glossary["speed"] = "ground speed from the wheel sensors";
         }},
        {"a second tab", [&] { apply_tab_strip(app, TabStripReport{.new_tab = true}); }},
        {"a window on it", [&] { open_channel_window(app, 4); }},
        {"back to the first", [&] { apply_tab_strip(app, TabStripReport{.activate = 0}); }},
        {"a window closed", [&] { app.workspace.plot_windows.erase(app.workspace.plot_windows.begin()); }},
        {"the map closed", [&] { app.workspace.map.reset(); }},
        {"a calibration dropped and a filter set",
         [&] {
             app.data.session->channels[3].cal.reset();
             app.data.session->channels[2].filter = Filter::moving_average(20.0);
         }},
        {"the glossary emptied", [&] { app.channel_list.glossary.clear(); }},
        {"the second tab again", [&] { apply_tab_strip(app, TabStripReport{.activate = 1}); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        app_layout_snapshot(app, state, kept);
        serialize_layout(text, kept);
        const LayoutConfig fresh = app_layout_snapshot(app);
        EXPECT_EQ(kept, fresh);
        EXPECT_EQ(text, serialize_layout(fresh));
    }
}

}  // namespace
