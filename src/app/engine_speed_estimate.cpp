// The engine-speed estimate's upkeep in the per-frame update.
#include "app/engine_speed_estimate.hpp"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/canaux_calcules.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "platform/gui/repaint.hpp"
#include "session/session.hpp"
#include "video_window/video_window_state.hpp"

namespace fs = std::filesystem;

std::string sound_reading_text(double fraction) {
    return trf("Estimation du régime : lecture de la bande son… {:.0} %",
               "Engine speed estimate: reading the sound track… {:.0}%", fraction * 100.0);
}

namespace {

bool has_rpm_video(const SessionData& session) {
    return channel_index_exact(session, "RPM_VIDEO").has_value();
}

// Whether `in` are the inputs of this video window, source and settings.
bool same_inputs(const EngineSpeedInputs& in, const VideoWindow& w, const std::string& source,
                 const AnalyseurConfig& s) {
    if (in.source != source || in.nfft != s.nfft || in.pics_min != s.pics_min ||
        in.pics_max != s.pics_max || in.saut_max_pct != s.saut_max_pct || !in.video)
        return false;
    return w.spherical ? *in.video == lrv_or_video_path(w) : *in.video == w.path;
}

// The estimate switched off: no RPM_VIDEO, nothing scheduled, nothing kept, no run heard.
void estimate_off(App& app) {
    EngineSpeedState& e = app.data.engine_speed;
    if (app.data.session && channel_index_exact(*app.data.session, "RPM_VIDEO")) {
        // The curves on RPM_VIDEO go with it.
        const ShownChannels shown = record_shown_channels(app);
        const std::size_t before = app.data.session->channels.size();
        remove_computed_channel(*app.data.session, "RPM_VIDEO");
        if (app.data.session->channels.size() != before) main_session_changed(app, &shown);
    }
    e.schedule = {};
    e.result.reset();
    e.applied = false;
    app.sound.job.value = EstimateJob::Idle{};
}

// A finished run: its times moved to the session's clock and RPM_VIDEO built from them.
void estimate_received(App& app, FrequencyTrack& track) {
    EngineSpeedState& e = app.data.engine_speed;
    if (!app.video || !app.data.session) return;
    const VideoWindow& w = *app.video;
    const std::optional<double> epoch = app.data.session->epoch_utc;
    for (double& t : track.times) t = session_time_of(w, epoch, t);
    // The schedule only needs to know that a result is kept; the values live in `e.result`.
    e.result.emplace(std::move(track.times), std::move(track.freqs));
    e.applied = false;
    app.status_message.reset();
    app.status_is_error = false;
    compute_sound_channels(app);
}

}  // namespace

void engine_speed_upkeep(App& app, double now_s, const regime_son_detail::Starters& start) {
    EngineSpeedState& e = app.data.engine_speed;
    SoundAnalysis& sound = app.sound;
    if (!sound.settings.estimer_regime) {
        estimate_off(app);
        return;
    }
    std::optional<fs::path> path;
    if (app.video && app.data.session) {
        const VideoWindow& w = *app.video;
        const SessionData& session = *app.data.session;
        // Steady frames compare with the last run's inputs in place instead of copying them.
        const bool same =
            e.schedule.last && same_inputs(*e.schedule.last, w, session.source, sound.settings);
        std::optional<EngineSpeedInputs> fresh;
        if (!same) {
            path = lrv_or_video_path(w);
            fresh = engine_speed_inputs(path, session.source, sound.settings);
        }
        const EngineSpeedInputs& inputs = same ? *e.schedule.last : *fresh;
        if (engine_speed_due(e.schedule, inputs, true, has_rpm_video(session), now_s)) {
            sound.job.value = EstimateJob::Requested{};  // a run under way is dropped unheard
        } else if (e.schedule.waiting) {
            platform::request_repaint_after(0.4);
        }
    }
    if (std::holds_alternative<EstimateJob::Idle>(sound.job.value)) {
        compute_sound_channels(app);
        return;
    }
    if (!path && app.video && app.data.session) path = lrv_or_video_path(*app.video);
    EstimateOutcome outcome = regime_son_detail::run_engine_speed_estimate(sound, path, start);
    engine_speed_finished(e.schedule, outcome);
    std::visit(
        [&](auto& o) {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, EstimateFailed>) {
                app.status_message.reset();
                app.status_is_error = false;
                app.status_warning =
                    trf("Analyse du son impossible : {}", "Sound analysis impossible: {}", o.text);
            } else if constexpr (std::is_same_v<O, EstimatePending>) {
                const auto* reading = std::get_if<PcmState::Extracting>(&sound.pcm.value);
                app.status_message = reading ? sound_reading_text(reading->progress)
                                             : std::string(tr("Estimation du régime : calcul…",
                                                              "Engine speed estimate: computing…"));
                app.status_is_error = false;
                platform::request_repaint_after(0.1);
            } else {
                estimate_received(app, o);
            }
        },
        outcome);
    // The schedule keeps only the fact that a result is there.
    if (e.schedule.kept) e.schedule.kept = FrequencyTrack{};
}

void engine_speed_upkeep(App& app) {
    static const regime_son_detail::Starters start = regime_son_detail::default_starters();
    engine_speed_upkeep(app, platform::clock_s(), start);
}
