// The update's side of the studio export.
#include "app/studio_export.hpp"

#include <limits>
#include <mutex>
#include <thread>

#include "app/file_chooser.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "video/ffmpeg.hpp"
#include "platform/gui/headless_gl.hpp"
#include "platform/gui/repaint.hpp"
#include "studio/export_plan.hpp"
#include "studio/ui/rendu.hpp"
#include "video/video360.hpp"

namespace fs = std::filesystem;

bool graphics_device_available() {
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        // The context is made current on a thread of its own: the caller's thread may hold the
        // window's context (GLX), which EGL refuses to replace there (EGL_BAD_ACCESS under
        // libglvnd) and which must stay current for the window's next frame anyway.
        try {
            std::jthread probe([] {
                auto gl = platform::HeadlessGl::create(3, 3);
                available = gl.has_value();
            });
        } catch (const std::exception&) {
            available = false;  // no thread could be started: no device the export could use
        }
    });
    return available;
}

ExportRendererFactory& studio_export_renderers() {
    static ExportRendererFactory factory = studio_frame_renderers();
    return factory;
}

void poll_studio_export(StudioExportState& state,
                        const std::function<void(const std::string&)>& status) {
    if (!state.job) return;
    platform::request_repaint_after(0.2);
    while (state.job) {
        auto m = state.job->messages().try_recv();
        if (!m) {
            // A thread that ended without its final message (it cannot, but a lost job must not
            // stay "running" for ever).
            if (state.job->messages().disconnected()) {
                state.last_message =
                    ExportOutcome{std::string(tr("Échec de l'export.", "Export failed.")), true,
                                  std::move(state.notices)};
                state.notices.clear();
                state.job.reset();
                state.progress = {};
            }
            return;
        }
        if (auto* p = std::get_if<ExportProgress>(&*m)) {
            state.progress = *p;
            continue;
        }
        if (auto* n = std::get_if<ExportNotice>(&*m)) {
            if (status) status(n->text);
            state.notices.push_back(std::move(n->text));
            continue;
        }
        state.last_message = export_outcome(std::get<ExportFinished>(*m));
        state.last_message->notes = std::move(state.notices);
        state.notices.clear();
        state.job.reset();
        state.progress = {};
        state.started.reset();
    }
}

void refresh_export_laps(App& app, StudioExportState& state) {
    const std::vector<Lap>& laps = app.data.laps;
    if (laps.size() != state.lap_count_seen) {
        state.ticked_laps.clear();
        state.lap_count_seen = laps.size();
    }
    update_lap_range_summary(state.laps, laps, state.ticked_laps);
}

std::string proposed_export_name(const fs::path& video) {
    const std::string name = video.filename().string();
    if (name.empty()) return "video_studio.mp4";
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return stem + "_studio.mp4";
}

Result<std::pair<double, double>> studio_export_checks(const App& app, const StudioState& studio,
                                                       const StudioExportState& state,
                                                       const std::optional<fs::path>& ffmpeg) {
    if (!app.video) {
        return fail(std::string(tr("Pas de vidéo dans la séance.", "No video in the session.")));
    }
    if (!graphics_device_available()) {
        return fail(std::string(tr("Carte graphique indisponible.", "Graphics card unavailable.")));
    }
    if (!ffmpeg) return fail(std::string(tr("ffmpeg introuvable.", "ffmpeg not found.")));
    // The range comes from the main session's laps, the list the lap rows show.
    const std::vector<Lap>& laps = app.data.laps;
    if (studio.bibliotheque.export_.plage == Plage::tours && !laps.empty()) {
        const LapRangeSummary range = lap_range_summary(laps, state.ticked_laps);
        if (!range.has_span) return fail(std::string(tr("Aucun tour coché.", "No lap ticked.")));
        double shift = app.video->offset_s;
        const SessionData* session = app.data.session ? &*app.data.session : nullptr;
        if (session && session->epoch_utc && app.video->epoch_utc) {
            shift += *session->epoch_utc - *app.video->epoch_utc;
        }
        return std::pair{range.start + shift, range.end + shift};
    }
    return std::pair{0.0, std::numeric_limits<double>::max()};
}

ExportRequest studio_export_request(const App& app, const StudioState& studio,
                                    const fs::path& output, double start_s, double end_s) {
    ExportRequest r;
    const VideoWindow& video = *app.video;
    r.source = video.path;
    r.video_epoch_utc = video.epoch_utc;
    r.video_offset_s = video.offset_s;
    r.session = app.data.session;  // the main session as loaded, never the lap-cut copy
    r.ffmpeg = ffmpeg_path().value_or(fs::path());
    r.output = output;
    r.layout = studio.mise_en_page;
    r.gpmf_channels = studio.bibliotheque.canaux_gpmf;
    r.settings = studio.bibliotheque.export_;
    r.start_s = start_s;
    r.end_s = end_s;
    // The map's outline, the dials' ranges and the position source: the preview's own cache,
    // copied so that the thread owns them.
    const OutlineCache& cache = app.studio_window.contour;
    r.track_outline = cache.outline;
    r.channel_ranges = cache.channel_ranges;
    if (cache.source) r.position_channels = std::pair{cache.source->lat, cache.source->lng};
    if (video.spherical) {
        r.orientation =
            view_orientation(std::nullopt, video.mount_deg).value_or(Quatf{1.0f, 0.0f, 0.0f, 0.0f});
    }
    return r;
}

namespace {

bool same_path(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) return true;
    const fs::path na = fs::absolute(a, ec).lexically_normal();
    const fs::path nb = fs::absolute(b, ec).lexically_normal();
    return std::equal(na.begin(), na.end(), nb.begin(), nb.end());
}

}  // namespace

void start_studio_export_at(App& app, const StudioState& studio, StudioExportState& state,
                            const fs::path& output, double start_s, double end_s) {
    if (!app.video) return;
    if (same_path(output, app.video->path)) {
        state.last_message = ExportOutcome{export_replaces_source_text(), true};
        return;
    }
    // One export at a time: the one replaced stops writing at its next frame.
    if (state.job) state.job->cancel();
    state.job.reset();
    // The cache follows the main session and the layout being exported.
    circuit_outline_cache(app.studio_window.contour, app.main_session(), &studio.mise_en_page);
    auto job = start_studio_export(studio_export_request(app, studio, output, start_s, end_s),
                                   studio_export_renderers());
    state.progress = {};
    if (!job) {
        state.last_message = ExportOutcome{job.error(), true};
        return;
    }
    state.job.emplace(std::move(*job));
    state.started = StudioExportState::Clock::now();
    state.last_message.reset();
    state.notices.clear();
}

void request_studio_export(App& app, const StudioState& studio, StudioExportState& state) {
    if (!state.requested) return;
    state.requested = false;
    auto range = studio_export_checks(app, studio, state, ffmpeg_path());
    if (!range) {
        state.last_message = ExportOutcome{range.error(), true};
        return;
    }
    dialogs::OpenRequest request;
    request.title = std::string(tr("Exporter la vidéo", "Export the video"));
    request.save = true;
    request.filters = {{"MP4", {"mp4"}}};
    request.proposed_name = proposed_export_name(app.video->path);
    // The studio state and the export state live as long as the application.
    const StudioState* studio_ptr = &studio;
    StudioExportState* state_ptr = &state;
    const auto [start_s, end_s] = *range;
    choose_path(app, request, [studio_ptr, state_ptr, start_s, end_s](App& a, const fs::path& p) {
        start_studio_export_at(a, *studio_ptr, *state_ptr, p, start_s, end_s);
    });
}
