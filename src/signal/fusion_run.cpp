/*
 * Takes a snapshot of what the filter reads on the calling thread, then moves it into a job, so
 * the running filter never refers to the session object itself. The job hands its stop token and
 * progress counters down to the filter of the chosen mode and sends at most one result. Running
 * out of memory during the snapshot still gives the caller a job, one that only sends the failure.
 */
#include "signal/fusion_run.hpp"

#include <array>
#include <new>
#include <string>
#include <utility>

#include "base/i18n.hpp"
#include "signal/fusion.hpp"
#include "signal/fusion_mono.hpp"
#include "signal/fusion_orientation.hpp"

SessionData fusion_inputs_copy(const SessionData& session, const FusionConfig& config) {
    const std::array<const InputRef*, 11> inputs{
        &config.ax,      &config.ay,      &config.az,      &config.wx,
        &config.wy,      &config.wz,      &config.gps_lat, &config.gps_lon,
        &config.gps_alt, &config.gps_speed, &config.gps_course};
    SessionData copy;
    copy.epoch_utc = session.epoch_utc;
    copy.source = session.source;
    copy.time = session.time;
    // One flag per session channel: a channel named by two inputs is marked twice but copied once,
    // and the copying loop below keeps the session's order. A name the session lacks marks
    // nothing.
    std::vector<bool> taken(session.channels.size(), false);
    auto take = [&](std::string_view name) {
        for (std::size_t i = 0; i < session.channels.size(); ++i) {
            if (session.channels[i].name != name) continue;
            taken[i] = true;
            return;
        }
    };
    for (const InputRef* in : inputs)
        if (in->channel) take(*in->channel);
    take("gps_valid");
    for (std::size_t i = 0; i < session.channels.size(); ++i) {
        if (!taken[i]) continue;
        const Channel& c = session.channels[i];
        Channel kept;
        kept.name = c.name;
        kept.values = c.values;
        kept.time = c.time;
        copy.channels.push_back(std::move(kept));
    }
    return copy;
}

std::vector<Channel> run_fusion_filter(const SessionData& inputs, const FusionConfig& config,
                                       const FusionControl* control) {
    switch (config.mode) {
        case FusionMode::Orientation:
            return run_orientation_fusion(inputs, config, control);
        case FusionMode::Navigation:
            return run_nav_fusion(inputs, config, control);
        case FusionMode::MonoAntenna: {
            MonoRunOptions options;
            options.control = control;
            return run_mono_fusion(inputs, config, options);
        }
    }
    return {};
}

Job<std::vector<Channel>> start_fusion_job(const SessionData& session,
                                           const FusionConfig& config) {
    // An optional, because the copy is built inside the try block and moved into the job after it.
    std::optional<SessionData> inputs;
    try {
        inputs = fusion_inputs_copy(session, config);
    } catch (const std::bad_alloc&) {
        inputs.reset();
    }
    if (!inputs) {
        return spawn_job<std::vector<Channel>>([](JobContext<std::vector<Channel>>& ctx) {
            ctx.tx.send(Result<std::vector<Channel>>(fail(std::string(
                tr("Mémoire insuffisante pour la fusion.", "Not enough memory for the fusion.")))));
        });
    }
    return spawn_job<std::vector<Channel>>(
        [inputs = std::move(*inputs), config](JobContext<std::vector<Channel>>& ctx) {
            const FusionControl control{ctx.stop, &ctx.progress};
            std::vector<Channel> out = run_fusion_filter(inputs, config, &control);
            // A stopped filter returns no channels, which would read as a finished run with
            // nothing to give, so nothing is sent.
            if (ctx.stop.stop_requested()) return;
            ctx.tx.send(Result<std::vector<Channel>>(std::move(out)));
        });
}
