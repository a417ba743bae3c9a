// The shell's side of the video window: attachment, import entry, per-frame update, views.
#include "app/video_window_windows.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/comparaison.hpp"
#include "app/file_chooser.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "laps/laps.hpp"
#include "laps/merge.hpp"
#include "platform/gui/repaint.hpp"
#include "formats/video_telemetry.hpp"
#include "video_window/video_view_rules.hpp"
#include "video_window/video_window_state.hpp"
#include "video_window/ui/video_view_windows.hpp"
#include "workspace/workspace.hpp"

namespace fs = std::filesystem;

namespace {

// The merge name of a recording: its `source` text's file stem through source_name_from_path,
// "video" when it has no last component or that is not valid text.
std::string merge_name_of(const SessionData& session) {
    const fs::path source(session.source);
    std::string name;
    // Converting a path to a narrow string can throw where paths are stored as wide characters and
    // one has no narrow form; the name is then emptied and falls back to "video".
    try {
        name = source.filename().string();
    } catch (...) {
        name.clear();
    }
    if (name.empty() || !is_valid_utf8(name)) return "video";
    // The stem up to the last "."; a name whose only "." is its first character, and "..", whole.
    const std::size_t dot = name.rfind('.');
    // "run.2.mp4" gives "run.2" and ".mp4" stays whole because its dot is at 0. ".." needs its own
    // test: its last dot is at 1, so it would be cut to ".".
    if (name != ".." && dot != std::string::npos && dot > 0) name.resize(dot);
    return source_name_from_path(name);
}

// Each segment maps a stretch of the uncut axis to its place on the cut one. The total is the
// furthest end reached, so it does not depend on the order of the segments: 10–40 placed at 0 and
// 70–95 placed at 30 give max(30, 55) = 55.
CutTimeline cut_timeline(const App& app) {
    CutTimeline cut;
    for (const CutSegment& s : app.data.cut_segments) {
        cut.intervals.push_back({s.source_start, s.source_end, s.new_start});
        cut.total = std::max(cut.total, s.new_start + (s.source_end - s.source_start));
    }
    return cut;
}

// The floating windows' pane: video_pane on the App passed as context.
ViewRequest app_video_pane(void* app, const platform::Rect& area, std::uint64_t view_id) {
    // The cast holds only because video_view_windows passes the address of the App together with
    // this function; the two must stay paired.
    return video_pane(*static_cast<App*>(app), area, view_id);
}

// Built on the first call and shared by all later ones. The two callbacks capture nothing, so they
// do not depend on an App staying alive.
VideoWindowServices& app_video_services() {
    static VideoWindowServices services = default_video_services(
        [] { platform::request_repaint(); }, [](double s) { platform::request_repaint_after(s); });
    return services;
}

}  // namespace

// The channel count, the presence of a clock and the video are read first, because the session is
// moved out of `recording` further down. A first recording becomes the main session; a later one
// is only queued for the merge dialog, and the main session is not changed here.
void attach_video(App& app, TelemetrySource recording, const std::string& display_name,
                  std::optional<fs::path> closed_before) {
    const std::size_t channels = recording.session.channels.size();
    const bool absolute = recording.session.epoch_utc.has_value();
    const std::optional<TelemetryVideo> video = recording.video;
    // The video the user had open goes below, and the status bar says so unless the same file
    // comes back (read before a first session's install restores the workspace's own video).
    std::optional<fs::path> closed = app.video ? app.video->path : std::move(closed_before);
    // Importing the file that is already open replaces its window without announcing that it was
    // closed.
    if (closed && video && paths_equal(*closed, video->path)) closed.reset();
    if (!app.data.session) {
        app.install_session(std::move(recording.session), std::nullopt);
    } else {
        MergeSource m;
        // The name has to be taken before the session is moved two lines below.
        m.prefix = merge_name_of(recording.session);
        m.label = display_name;
        m.session = std::move(recording.session);
        app.dialogs.merge_sources.push_back(std::move(m));
        app.dialogs.merge_open = true;
    }
    // Comes after install_session, which may itself have opened a video; dropping it here lets the
    // recording's own video win. It runs for a recording without video too, and the application
    // then has no video window.
    drop_video_window(app);
    if (video) app.video = new_video_window(*video);
    app.status_warning.reset();
    const std::string alignment =
        absolute ? std::string(tr("alignement automatique sur l'heure GPS",
                                  "automatic alignment on GPS time"))
                 : std::string(tr("pas d'heure GPS absolue : décalage manuel à régler",
                                  "no absolute GPS clock: manual offset to set"));
    const std::string video_text =
        !video             ? std::string()
        : video->spherical ? std::string(tr(" · vidéo 360 détectée", " · 360 video detected"))
                           : std::string(tr(" · vidéo détectée", " · video detected"));
    app.status_message =
        trf("« {} » : {} canaux importés — {}{}.", "“{}”: {} channels imported — {}{}.",
            display_name, channels, alignment, video_text);
    app.status_is_error = false;
    // Comes after status_message has been assigned, since that assignment would wipe out a notice
    // appended earlier.
    if (closed) {
        // A path that ends in a separator has no file name, so the whole path is shown instead of
        // empty quotes.
        const std::string name =
            closed->has_filename() ? path_text(closed->filename()) : path_text(*closed);
        app.append_status_message(
            trf("La vidéo « {} » a été fermée.", "The video “{}” was closed.", name), false);
    }
}

// Refusals and a lack of memory end as an error in the status bar. A recording that is ready is
// attached at once; one that is still pending is parked in the dialogs' state, and nothing is
// attached here.
void import_video_file(App& app, const fs::path& path) {
    try {
        const SessionData* loaded = app.data.session ? &*app.data.session : nullptr;
        auto prepared = prepare_telemetry_import(path, app.data.vbo_utc_offset_h, loaded);
        if (!prepared) {
            app.append_status_message(prepared.error(), true);
            return;
        }
        if (auto* ready = std::get_if<ReadyTelemetryImport>(&*prepared)) {
            attach_video(app, std::move(ready->source), ready->name);
        } else {
            app.dialogs.pending_telemetry_import =
                std::move(std::get<PendingTelemetryImport>(*prepared));
        }
    } catch (const std::bad_alloc&) {
        app.append_status_message(std::string(tr("Mémoire insuffisante pour importer la vidéo.",
                                                 "Out of memory importing the video.")),
                                  true);
    }
}

void import_video_telemetry_dialog(App& app) {
    dialogs::OpenRequest request;
    request.title =
        std::string(tr("Importer vidéo (GoPro / VBOX)…", "Import video (GoPro / VBOX)…"));
    dialogs::FileFilter filter;
    filter.name = telemetry_dialog_filter_name();
    for (std::string_view e : kTelemetryDialogExtensions) filter.extensions.emplace_back(e);
    request.filters.push_back(std::move(filter));
    // The callback captures nothing and gets the App as an argument, so it holds no reference to
    // this function's locals if it runs after the return.
    choose_path(app, request, [](App& a, const fs::path& p) { import_video_file(a, p); });
}

namespace {

// Runs `step` on the video window with the shared cursor on the uncut session's axis (mapped
// through the cut segments while the lap-cut session is shown) and writes back a moved cursor.
bool cut_shown(const App& app) {
    // Both are required: without segments there is nothing to map through, and the cursor is then
    // used as it stands.
    return app.data.cut_session.has_value() && !app.data.cut_segments.empty();
}

// The shared cursor on the uncut session's axis.
double uncut_cursor(const App& app) {
    const double shown = app.workspace.cursor_time;
    // With 10–40 placed at 0 and 70–95 placed at 30, a shown cursor of 35 lies 5 s into the second
    // segment and stands for 75 on the uncut axis.
    return cut_shown(app) ? cut_to_source_time(cut_timeline(app), shown) : shown;
}

// Dereferences the video window and the main session, so callers check both first. The step works
// on a local cursor; the application's cursor changes only through follow_video_time, which
// compares the value before with the value after.
template <class Step>
void on_uncut_cursor(App& app, Step&& step) {
    const double before = uncut_cursor(app);
    double cursor = before;
    step(*app.video, *app.data.session, cursor);
    follow_video_time(app, before, cursor);
}

}  // namespace

void follow_video_time(App& app, double before, double returned) {
    // Differences up to 1e-9 s count as no movement, so rounding alone does not set the cursor.
    // The negated comparison also returns when `before` is NaN, as any comparison with NaN is
    // false.
    if (!std::isfinite(returned) || !(std::fabs(returned - before) > 1e-9)) return;
    if (!cut_shown(app)) {
        app.set_cursor_time(returned);
        return;
    }
    // The playing flag travels in a local because there may be no video window; whatever the
    // mapping leaves in it is written back below once the cursor is set.
    bool playing = app.video && app.video->playing;
    app.set_cursor_time(
        source_to_cut_time(cut_timeline(app), returned, app.workspace.cursor_time, playing));
    if (app.video) app.video->playing = playing;
}

// Gives a lane to each selection that has a video and valid indices; the others are passed over
// silently, so there may be fewer lanes than selections.
std::vector<LaneRequest> video_lane_requests(const App& app) {
    std::vector<LaneRequest> out;
    if (!app.video || !app.data.compare_mode) return out;
    const VideoWindow& w = *app.video;
    const double cursor = app.workspace.cursor_time;
    for (const CompareSelection& sel : app.data.compare_selection) {
        const SessionData* session = nullptr;
        const std::vector<Lap>* laps = nullptr;
        std::optional<VideoSource> video;
        std::string name;
        if (sel.file) {
            // An index beyond the compared files, or beyond the laps further down, drops the
            // selection instead of reading past the end.
            if (*sel.file >= app.data.compared_files.size()) continue;
            const ComparedFile& f = *app.data.compared_files[*sel.file];
            if (!f.video) continue;
            session = &f.session;
            laps = &f.laps;
            video = f.video;
            name = f.name;
        } else {
            if (!app.data.session) continue;
            session = &*app.data.session;
            laps = &app.data.laps;
            // The main session's source is made from the open window, so an offset the user has
            // just changed counts in the next request.
            video = VideoSource{w.epoch_utc, w.path, w.offset_s, w.spherical};
            name = fs::path(session->source).filename().string();
        }
        // m: a time of the file on the video's clock.
        double shift = video->offset_s;
        // With a session epoch of 1000, a video start of 990 and an offset of 0.5, the shift is
        // 10.5: time 0 of the file is 10.5 s into the video. If either clock is missing, the
        // offset alone aligns them.
        if (session->epoch_utc && video->start_utc)
            shift += *session->epoch_utc - *video->start_utc;
        LaneRequest r;
        double reference = 0.0;
        if (sel.lap) {
            if (*sel.lap >= laps->size()) continue;
            const Lap& lap = (*laps)[*sel.lap];
            reference = lap.start;
            r.label = rfmt("{} · {}", name, lap_label(lap, laps->size()));
            r.lap_range = std::pair{lap.start + shift, lap.end + shift};
        } else {
            // front() needs at least one sample, so an empty session gets no lane.
            if (session->time.empty()) continue;
            reference = session->time.front();
            r.label = name;
        }
        // The cursor counts from the start of the lap, or from the first sample for a whole file.
        // Cursor 5, lap start 120, selection offset 2 and shift 10.5 give 133.5 on the video's
        // clock.
        r.time = cursor + reference - sel.offset_s + shift;
        // "2:5" is lap index 5 of file 2, ":5" the same lap index of the main session and "2:" the
        // whole file. The colon keeps file 1, lap 23 apart from file 12, lap 3.
        r.key = (sel.file ? std::to_string(*sel.file) : std::string()) + ":" +
                (sel.lap ? std::to_string(*sel.lap) : std::string());
        // Moved only now, because the shift above still read the source's offset and start.
        r.source = std::move(*video);
        // Red ends up in the lowest byte: components 1, 2, 3, 4 give 0x04030201. Widening to 32
        // unsigned bits before the shift keeps a large alpha from overflowing a signed int.
        r.color = std::uint32_t{sel.colour.r} | std::uint32_t{sel.colour.g} << 8 |
                  std::uint32_t{sel.colour.b} << 16 | std::uint32_t{sel.colour.a} << 24;
        out.push_back(std::move(r));
    }
    return out;
}

void video_lanes_frame(App& app) {
    if (!app.video) return;
    if (!app.data.compare_mode) {
        // Leaving comparison mode clears the lanes once; the following frames find them empty and
        // do nothing.
        if (!app.video->lanes.empty()) assign_lanes(*app.video, {});
        return;
    }
    assign_lanes(*app.video, video_lane_requests(app));
}

void video_view_windows(App& app) {
    if (!app.video || !app.data.session) return;
    const FloatingVideoViews asked = floating_video_views(app.video, {&app_video_pane, &app});
    // The closed views are removed after floating_video_views has returned, so none is erased
    // while the views are being drawn.
    for (std::uint64_t id : asked.closed) close_video_view(app, id);
    if (asked.add && app.video) add_video_view(*app.video);
}

void video_window_frame(App& app) {
    if (!app.video || !app.data.session) return;
    on_uncut_cursor(app, [](VideoWindow& w, const SessionData& session, double& cursor) {
        video_window_update(w, app_video_services(), session, cursor);
    });
}

// The request leaves the step through a captured reference, because on_uncut_cursor ignores what
// the step returns.
ViewRequest video_pane(App& app, const platform::Rect& area, std::uint64_t view_id) {
    if (!app.video || !app.data.session) return ViewRequest::None;
    ViewRequest request = ViewRequest::None;
    on_uncut_cursor(app, [&](VideoWindow& w, const SessionData& session, double& cursor) {
        request = video_view(w, area, session, cursor, view_id);
    });
    return request;
}

void drop_video_window(App& app) {
    if (!app.video) return;
    // The textures are released while the views still exist; the reset then destroys the views
    // together with the window.
    for (VideoView& v : app.video->views) release_view_textures(v);
    app.video.reset();
}

void close_video_view(App& app, std::uint64_t view_id) {
    if (!app.video) return;
    auto& views = app.video->views;
    for (auto it = views.begin(); it != views.end(); ++it) {
        if (it->id != view_id) continue;
        release_view_textures(*it);
        views.erase(it);
        // Leaves right after the erase, which invalidates the iterator. An unknown id changes
        // nothing, and closing the last view keeps the video window itself.
        return;
    }
}

std::optional<double> cursor_video_time(const App& app) {
    if (!app.video || !app.data.session) return std::nullopt;
    const bool cut = app.data.cut_session.has_value() && !app.data.cut_segments.empty();
    const double shown = app.workspace.cursor_time;
    // The epoch passed below belongs to the uncut session, so a cursor on the cut axis has to be
    // mapped back first.
    const double t = cut ? cut_to_source_time(cut_timeline(app), shown) : shown;
    return video_time_of(*app.video, app.data.session->epoch_utc, t);
}

// Needs only the video window, so it gives values even while no session is loaded, unlike
// cursor_video_time.
std::optional<VideoLinkValues> video_link_values(const App& app) {
    if (!app.video) return std::nullopt;
    return VideoLinkValues{app.video->path, app.video->offset_s, app.video->epoch_utc,
                           app.video->spherical};
}
