// The fusion run away from the UI thread: the copy of what the filters read, each mode on that
// copy giving what it gives on the whole session, the stop request and the progress counters,
// and the job that runs it.
#include "signal/fusion_run.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/fusion_trajectory.hpp"

namespace {

using fusion_traj::config_for;
using fusion_traj::generate;
using fusion_traj::Motion;
using fusion_traj::Options;
using fusion_traj::same_bits;

SessionData drive(double seconds = 30.0) {
    Options o;
    o.duration_s = seconds;
    SessionData s = generate(Motion{}, o).session;
    Channel extra;
    extra.name = "not_read";
    extra.values.assign(s.time.size(), 1.0);
    s.channels.insert(s.channels.begin(), extra);
    Channel valid;
    valid.name = "gps_valid";
    valid.values.assign(s.time.size(), 1.0);
    s.channels.push_back(valid);
    return s;
}

}  // namespace

TEST(FusionRun, TheCopyHoldsWhatTheFiltersReadOnce) {
    const SessionData s = drive(2.0);
    FusionConfig c = config_for(Options{});
    c.ay = c.ax;  // one channel named twice is copied once
    const SessionData copy = fusion_inputs_copy(s, c);
    EXPECT_TRUE(copy.time.shares(s.time));
    std::vector<std::string> names;
    for (const Channel& ch : copy.channels) names.push_back(ch.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ax", "az", "wx", "wy", "wz", "lat", "lon", "alt",
                                               "speed", "course", "gps_valid"}));
}

TEST(FusionRun, EachModeGivesOnTheCopyWhatItGivesOnTheSession) {
    const SessionData s = drive(10.0);
    for (const FusionMode mode :
         {FusionMode::Orientation, FusionMode::Navigation, FusionMode::MonoAntenna}) {
        SCOPED_TRACE(std::string(fusion_mode_name(mode)));
        FusionConfig c = config_for(Options{});
        c.mode = mode;
        const std::vector<Channel> whole = run_fusion_filter(s, c);
        ASSERT_FALSE(whole.empty());
        EXPECT_TRUE(same_bits(run_fusion_filter(fusion_inputs_copy(s, c), c), whole));
        // Counters at the end: all the work done.
        JobProgress progress;
        const FusionControl control{std::stop_token{}, &progress};
        EXPECT_TRUE(same_bits(run_fusion_filter(s, c, &control), whole));
        EXPECT_GT(progress.total.load(), 0u);
        EXPECT_EQ(progress.done.load(), progress.total.load());
        // A stop asked before the start gives nothing.
        std::stop_source stop;
        stop.request_stop();
        const FusionControl stopped{stop.get_token(), nullptr};
        EXPECT_TRUE(run_fusion_filter(s, c, &stopped).empty());
    }
}

TEST(FusionRun, TheJobSendsTheChannelsOrNothingOnceStopped) {
    const SessionData s = drive(10.0);
    const FusionConfig c = config_for(Options{});
    Job<std::vector<Channel>> job = start_fusion_job(s, c);
    job.join();
    std::optional<Result<std::vector<Channel>>> got = job.rx.try_recv();
    ASSERT_TRUE(got && *got);
    EXPECT_TRUE(same_bits(**got, run_fusion_filter(s, c)));

    // An hour of samples stopped at once: the thread ends without a value.
    const SessionData hour = drive(3600.0);
    Job<std::vector<Channel>> stopped = start_fusion_job(hour, c);
    stopped.request_stop();
    stopped.join();
    EXPECT_FALSE(stopped.rx.try_recv());
    EXPECT_TRUE(stopped.rx.disconnected());
}
