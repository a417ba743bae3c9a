// The application's vehicle-dynamics command: channels on the main session, the status message
// and the standing warning.
#include "app/vehicle_dynamics.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "app/mod.hpp"
#include "session/session.hpp"
#include "tests/app/app_test_support.hpp"
#include "tests/support/channels.hpp"

using app_test::Folder;
using app_test::LangGuard;
using app_test::start_in;
using test_channels::chan;

namespace {

// `metres_per_s` due east at 20 Hz for 10 s.
SessionData driving_east(double metres_per_s) {
    SessionData s;
    std::vector<double> t, lat, lon;
    for (int i = 0; i <= 200; ++i) {
        t.push_back(i * 0.05);
        lat.push_back(45.0);
        lon.push_back(7.0 + metres_per_s * i * 0.05 / (111320.0 * std::cos(45.0 * M_PI / 180)));
    }
    s.time = TimeBase(t);
    s.channels.push_back(chan("gps_lat", lat));
    s.channels.push_back(chan("gps_lng", lon));
    return s;
}

TEST(VehicleDynamicsCommand, StoresTheChannelsOrKeepsTheWarning) {
    LangGuard lang_guard;
    Folder f;
    App app(start_in(f));
    LANG = 1;  // after the start, which takes the preferences' language
    app.status_warning.reset();
    compute_vehicle_dynamics(app);  // no session: nothing
    EXPECT_FALSE(app.status_warning);

    app.data.session = driving_east(2.0);  // 20 m: too short for a path
    app.status_message = "earlier";
    compute_vehicle_dynamics(app);
    EXPECT_EQ(app.status_warning,
              "Unusable GPS track: the vehicle dynamics channels depend on it (trajectory "
              "curvature).");
    EXPECT_EQ(app.status_message, "earlier");
    EXPECT_EQ(app.data.session->channels.size(), 2u);

    app.data.session = driving_east(20.0);
    app.data.vehicle.mass_kg = 1000.0;
    app.status_is_error = true;
    compute_vehicle_dynamics(app);
    EXPECT_EQ(app.status_message,
              "6 vehicle dynamics channels added (grip_use, load_fl, load_fr, load_rl, load_rr, "
              "load_front) — accelerations from: GPS trajectory only.");
    EXPECT_FALSE(app.status_is_error);
    const auto fl = channel_index_exact(*app.data.session, "load_fl");
    ASSERT_TRUE(fl);
    const auto& values = app.data.session->channels[*fl].values;
    EXPECT_NEAR(values[values.size() / 2], 1000 * 0.52 / 2, 1e-6);  // the application's mass
}

}  // namespace
