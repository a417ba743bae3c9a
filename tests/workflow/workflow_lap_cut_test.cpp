// The lap cut by a trigger, typed into the lap cutting window of the real program: the typed
// threshold is the one stored, at any typing speed, and the laps it gives are the laps the lap
// code gives for the same cut outside the window.
#include <gtest/gtest.h>

#include "formats/importers.hpp"
#include "laps/laps.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support_ui/workflow_steps.hpp"

namespace workflow {
namespace {

const fs::path kSample = test_fixtures::path("motec/Sample1.ld").lexically_normal();

// The inner laps of Sample1 cut where "Running Lap Time" falls through 30 (its reset at the line).
constexpr double kInnerLaps[] = {62.979, 65.008, 63.994};

TEST(WorkflowLapCut, TypedThresholdIsStoredAndCutsTheLapsOfTheLapCode) {
    SKIP_WITHOUT_FIXTURE(kSample);

    // The same cut outside the window.
    auto session = import_by_extension(kSample);
    ASSERT_TRUE(session) << session.error();
    LapConfig cut;
    cut.trigger = TriggerConfig{"Running Lap Time", 30.0, Edge::Falling};
    const std::vector<Lap> laps = compute_laps(*session, cut, "gps_lat", "gps_lng");
    std::vector<std::string> expected;
    for (const Lap& lap : laps) {
        if (is_full_lap(lap, laps.size())) expected.push_back(french_lap_time(lap.end - lap.start));
    }
    ASSERT_EQ(expected.size(), std::size(kInnerLaps));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i], french_lap_time(kInnerLaps[i])) << "inner lap " << i + 1;
    }

    std::string why;
    auto desk = Desk::open(OSTRALE_EXE, &why);
    if (!desk) GTEST_SKIP() << why;
    ASSERT_TRUE(desk->start({kSample.string()}));
    ASSERT_TRUE(dismiss_about(*desk));
    ASSERT_TRUE(set_up_trigger(*desk, "Running", "Running Lap Time"));

    // Each run starts from the trigger's first threshold, 1, where the channel gives no lap: the
    // first key typed then brings the lap strip, as it does for a user who has just chosen the
    // channel. The "1" is a single key, taken even by a typing box that closes after its first.
    for (const int ms_per_key : {40, 80, 300}) {
        SCOPED_TRACE(testing::Message() << ms_per_key << " ms a key");
        std::string shown;
        ASSERT_TRUE(type_threshold(*desk, "1", ms_per_key, shown));
        ASSERT_EQ(shown, "1.000000");
        ASSERT_TRUE(desk->wait_for("no lap at 1",
                                   [](const Frame& f) { return lap_strip_times(f).empty(); }));
        ASSERT_TRUE(type_threshold(*desk, "30", ms_per_key, shown));
        EXPECT_EQ(shown, "30.000000") << "the threshold stored after typing “30”";
        // The lap strip: the out lap, the three inner laps, the in lap.
        const auto inner_laps = [](const Frame& f) {
            std::vector<std::string> times = lap_strip_times(f);
            if (times.size() < 2) return std::vector<std::string>{};
            return std::vector<std::string>(times.begin() + 1, times.end() - 1);
        };
        if (!desk->wait_for(
                "the lap strip showing the laps of the cut at 30",
                [&](const Frame& f) { return inner_laps(f) == expected; }, 5.0)) {
            EXPECT_EQ(inner_laps(desk->frame()), expected)
                << "the inner laps on the lap strip, and those of the cut at 30";
        }
    }
}

}  // namespace
}  // namespace workflow
