// The video window's state and its per-frame update.
#include "video_window/video_window_state.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/i18n.hpp"
#include "session/data.hpp"
#include "video/video360.hpp"
#include "video/video_decode.hpp"
#include "video/video_monitor.hpp"
#include "video/video_reserve.hpp"

namespace fs = std::filesystem;

namespace {

// In seconds: two times closer than this count as equal, both for a moved cursor and for a new
// picture.
constexpr double kMoveTolerance = 1e-9;
// A lane counts as ended slightly early: a lap from 30 to 90 s ends at 89.95.
constexpr double kLaneEndMargin = 0.05;
constexpr double kTrackDropDelay = 2.0;
constexpr double kViewSaveDelay = 1.5;
constexpr double kViewSaveRecheck = 0.5;
// The shortest measuring window, in seconds, shared by measure_and_ease and lane_lag.
constexpr double kMeasureSeconds = 3.0;

double seconds(VideoInstant from, VideoInstant to) {
    return std::chrono::duration<double>(to - from).count();
}

// Paths compared component by component ("a/./b" is "a/b"); equal paths, the steady case, are
// told without building the normal forms.
bool same_path(const fs::path& a, const fs::path& b) {
    return a == b || a.lexically_normal() == b.lexically_normal();
}

// Searches once per cache and remembers a miss as well, so a steady frame does not touch the disk;
// reset_video_lookups makes it search again. The returned reference points into `cache` or is
// `path` itself, so it must not outlive either.
const fs::path& companion_or(LrvLookup& cache, const fs::path& path) {
    if (!cache.looked_up) {
        cache.path = find_lrv_companion(path);
        cache.looked_up = true;
    }
    return cache.path ? *cache.path : path;
}

std::size_t spherical_lanes(const VideoWindow& w) {
    return static_cast<std::size_t>(std::count_if(
        w.lanes.begin(), w.lanes.end(), [](const VideoLane& l) { return l.source.spherical; }));
}

// Auto turns to the companions from two spherical lanes on; a single one, or a window without
// lanes, stays on the full file.
bool light_wanted(const VideoWindow& w) {
    return w.lane_detail == LaneDetail::Light ||
           (w.lane_detail == LaneDetail::Auto && spherical_lanes(w) >= 2);
}

std::uint8_t accel_now(const VideoWindowServices& s) {
    const std::uint8_t a = s.accel ? s.accel() : 0;
    // Anything above 2 reads as 0, so the result can never equal 255, the value accel_at_open uses
    // for no known setting.
    return a > 2 ? 0 : a;
}

// Takes the result of an opening job when there is one; returns the decoder installed, or sets
// the error. The job is dropped once it has answered or its thread has gone.
template <class Owner>
bool poll_opening(Owner& o) {
    if (!o.opening || o.opening->done) return false;
    // The channel is read before its state is checked, so an answer already waiting is used even
    // when the thread has ended.
    auto got = o.opening->rx.try_recv();
    bool installed = false;
    if (got) {
        if (*got) {
            o.decoder = std::move(*got).value();
            installed = true;
        } else {
            o.open_error = got->error();
        }
    } else if (o.opening->rx.disconnected()) {
        o.open_error = opening_interrupted_text();
    } else {
        // No answer yet: the job stays and is asked again at the next update.
        return false;
    }
    o.opening.reset();
    return installed;
}

std::vector<ViewAngles> view_angles(const std::vector<VideoView>& views) {
    std::vector<ViewAngles> out;
    out.reserve(views.size());
    for (const VideoView& v : views) out.push_back({v.yaw, v.pitch, v.fov});
    return out;
}

// Compares the floats exactly and in order, so the smallest turn counts as a change and so does a
// reordering.
bool same_views(const std::vector<VideoView>& views, const std::vector<ViewAngles>& angles) {
    if (views.size() != angles.size()) return false;
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (views[i].yaw != angles[i].yaw || views[i].pitch != angles[i].pitch ||
            views[i].fov != angles[i].fov)
            return false;
    }
    return true;
}

// A NaN, infinite, zero or negative field becomes 100; a finite positive one is only clamped, so
// 10 becomes 30.
float clamp_fov(float fov) {
    return std::isfinite(fov) && fov > 0.0f ? std::clamp(fov, 30.0f, 140.0f) : 100.0f;
}

void update_statistics(VideoWindow& w, VideoInstant now) {
    if (w.last_update) {
        const double interval_ms = seconds(*w.last_update, now) * 1000.0;
        // Gaps of half a second or more are idle time between repaints, not slow frames, and would
        // distort the average.
        if (interval_ms >= 0.0 && interval_ms < 500.0) {
            // The first sample is taken whole, then each new one weighs a tenth: 16 ms followed by
            // 26 ms gives 17.
            w.ui_interval_ms =
                w.ui_interval_ms <= 0.0f
                    ? static_cast<float>(interval_ms)
                    : 0.9f * w.ui_interval_ms + 0.1f * static_cast<float>(interval_ms);
        }
    }
    w.last_update = now;
    if (w.decoder) {
        const auto length = static_cast<float>(w.decoder->reserve.size());
        w.reserve_fill = w.reserve_fill <= 0.0f ? length : 0.9f * w.reserve_fill + 0.1f * length;
        if (w.decoder->shown) {
            const double t = w.decoder->shown->time;
            // The NaN test is needed for the first picture: a difference with NaN compares false,
            // and no picture would ever be counted.
            if (std::isnan(w.last_frame_time) ||
                std::fabs(t - w.last_frame_time) > kMoveTolerance) {
                w.last_frame_time = t;
                ++w.frames_counted;
            }
        }
    }
    const double elapsed = seconds(w.fps_window_start, now);
    if (elapsed >= 1.0) {
        // Divides by the real length of the window, which can exceed a second: 45 pictures in 1.5
        // s read as 30.
        w.display_fps = static_cast<float>(w.frames_counted / elapsed);
        w.frames_counted = 0;
        w.fps_window_start = now;
    }
}

// Judges playback over windows of at least kMeasureSeconds, by how far the film advanced and by
// how many pictures were shown. Poor results may freeze the angle of a spherical video and, in
// Auto quality, take one easing step, which the next window then keeps or undoes.
void measure_and_ease(VideoWindow& w, VideoInstant now) {
    if (!w.playing || !w.decoder || !w.decoder->shown) {
        w.monitor_start.reset();
        return;
    }
    const double shown = w.decoder->shown->time;
    const double length =
        w.decoder->duration_s > 0.0 ? w.decoder->duration_s : w.duration_s.value_or(0.0);
    // The last second of the film is not measured: the picture stops there and would look like a
    // decoder falling behind.
    if (length > 0.0 && shown >= length - 1.0) {
        w.monitor_start.reset();
        return;
    }
    // A picture earlier than the window's first one means the film jumped back, so the measurement
    // starts again.
    if (!w.monitor_start || shown < w.monitor_start_frame) {
        w.monitor_start = now;
        w.monitor_start_frame = shown;
        return;
    }
    const double s = seconds(*w.monitor_start, now);
    if (s < kMeasureSeconds) return;
    const double advanced = shown - w.monitor_start_frame;
    // Four fifths of the due advance is enough: 3 s at speed 2 must move the film by at least 4.8
    // s.
    const bool keeping_up = advanced >= 0.8 * s * w.speed;
    double ratio = 1.0;
    // Above normal speed the picture rate is not judged: the ratio stays 1 and only keeping_up can
    // report trouble.
    if (w.speed <= 1.01) {
        // Half cadence halves the expected rate. A 60 fps film then wants 30, so 24 shown pictures
        // give 0.8, below the 0.85 limit.
        const double rate = w.decoder->fps * (w.half_cadence ? 0.5 : 1.0);
        const double wanted = w.speed * rate;
        ratio = wanted > 0.0 ? std::min(w.display_fps / wanted, 1.0) : 1.0;
    }
    // Independent of the quality setting, unlike the easing below.
    if ((!keeping_up || ratio < 0.85) && w.spherical) automatic_freeze(w);
    if (w.quality == VideoQuality::Auto) {
        // The step taken in an earlier window is judged first. It must have raised the ratio by
        // 0.05, say from 0.70 to 0.75; otherwise it is undone and gave_up stops further easing and
        // restoring here.
        if (w.pending_step) {
            const EasingStep step = *w.pending_step;
            w.pending_step.reset();
            if (ratio < w.ratio_at_step + 0.05) {
                undo_easing_step(w, step);
                w.gave_up = true;
            }
        } else if (keeping_up && ratio >= 0.85) {
            // Restoring asks for 0.97 while easing starts below 0.85; the gap keeps the quality
            // from swinging back and forth. restore_one_rung leaves step_count alone, so once two
            // steps are counted nothing is restored here.
            if (ratio >= 0.97 && w.degraded && !w.gave_up && w.step_count < 2 && w.speed <= 1.01)
                restore_one_rung(w);
        } else if (!w.gave_up) {
            std::optional<EasingStep> step;
            // Cadence goes first because it needs no reopening; then the width drops from 4096 to
            // 2048 and from there to 1024, one step per window.
            if (!w.half_cadence) {
                w.half_cadence = true;
                step = EasingStep{EasingStep::Kind::CadenceHalved, 0};
            } else if (w.decode_width > 1024) {
                const std::uint32_t width = w.decode_width > 2048 ? 2048 : 1024;
                apply_decode_width(w, width);
                step = EasingStep{EasingStep::Kind::WidthLowered, width};
            }
            if (step) {
                w.pending_step = step;
                w.degraded = true;
                w.ratio_at_step = static_cast<float>(ratio);
                ++w.step_count;
            }
        }
    }
    // Uses the copied `shown`, since a width change above may have dropped the decoder.
    w.monitor_start = now;
    w.monitor_start_frame = shown;
}

// Compares each lane's picture time with its wanted time over at least kMeasureSeconds, and
// freezes the angle as soon as one lane lags. Lanes are matched by key between the two samples, so
// reordering them does no harm.
void lane_lag(VideoWindow& w, VideoInstant now) {
    std::vector<LaneStat> stats;
    if (w.playing) {
        for (const VideoLane& l : w.lanes) {
            if (l.decoder && l.decoder->shown)
                stats.push_back({l.key, l.time, l.decoder->shown->time});
        }
    }
    // Paused, or no lane has a picture yet: the old sample is dropped, so that the stop is not
    // counted as lag later.
    if (stats.empty()) {
        w.lane_stats.reset();
        w.lane_stats_at.reset();
        return;
    }
    if (!w.lane_stats || !w.lane_stats_at) {
        w.lane_stats = std::move(stats);
        w.lane_stats_at = now;
        return;
    }
    const double elapsed = seconds(*w.lane_stats_at, now);
    if (elapsed < kMeasureSeconds) return;
    for (const LaneStat& n : stats) {
        auto old = std::find_if(w.lane_stats->begin(), w.lane_stats->end(),
                                [&](const LaneStat& o) { return o.key == n.key; });
        // A lane that had no picture at the earlier sample has nothing to compare with and waits
        // for the next window.
        if (old == w.lane_stats->end()) continue;
        const double p = n.picture_time - old->picture_time;
        const double q = n.time - old->time;
        // A lane is judged only if its own time moved on by at least half of what was due and its
        // picture did not go back; this leaves out ended laps and jumps. Over 3 s at speed 1, a
        // picture that advanced 2 s is below 2.4 and counts as lagging.
        const bool fine = p >= 0.8 * q || q < 0.5 * elapsed * w.speed || p < 0.0;
        if (!fine) {
            automatic_freeze(w);
            break;
        }
    }
    w.lane_stats = std::move(stats);
    w.lane_stats_at = now;
}

// Finds which of the two tracks of the film any view needs and has the decoders show just those. A
// missing track is added at once, as a view would lack part of its picture; a track no longer
// needed is dropped only after kTrackDropDelay, so turning back and forth does not switch it each
// time.
void choose_tracks(VideoWindow& w, VideoInstant now) {
    if (!w.decoder || !w.decoder->layout) return;
    std::optional<Vec3f> vertical;
    // Must match how the views are drawn: levelling changes the orientation, and with it the
    // tracks a view sees.
    if (w.level && w.decoder->gravity.valid) vertical = w.decoder->gravity.mean;
    const auto orientation = view_orientation(vertical, w.mount_deg);
    std::array<bool, 2> wanted{false, false};
    auto need = [&](std::uint32_t width, std::uint32_t height, float yaw, float pitch, float fov) {
        const auto [a, b] =
            tracks_seen(*w.decoder->layout, width, height, orientation, yaw, pitch, fov);
        wanted[0] = wanted[0] || a;
        wanted[1] = wanted[1] || b;
    };
    for (const VideoView& v : w.views) need(v.size.first, v.size.second, v.yaw, v.pitch, v.fov);
    if (w.studio_views) {
        // Studio views have no measured size here, so they are tested at 1280 × 720.
        for (const ViewAngles& a : *w.studio_views) need(1280, 720, a.yaw, a.pitch, a.fov);
    }
    if (wanted != w.tracks_wanted || !w.tracks_wanted_at) {
        if (wanted != w.tracks_wanted) w.tracks_wanted = wanted;
        // The time of the last change of the wish, not of the last update; the drop delay runs
        // from it.
        w.tracks_wanted_at = now;
    }
    if (wanted == w.tracks_shown) return;
    // With both tracks shown and only the first wanted, nothing is added, so the change waits out
    // the delay.
    const bool adds = (wanted[0] && !w.tracks_shown[0]) || (wanted[1] && !w.tracks_shown[1]);
    if (!adds && seconds(*w.tracks_wanted_at, now) < kTrackDropDelay) return;
    w.tracks_shown = wanted;
    const std::vector<bool> flags{wanted[0], wanted[1]};
    set_shown_lanes(*w.decoder, flags);
    for (VideoLane& l : w.lanes) {
        if (l.decoder) set_shown_lanes(*l.decoder, flags);
    }
}

// Gives each lane its file, an opening job, then a decoder polled at the lane's time. That time
// comes from assign_lanes and is not advanced here.
void update_lanes(VideoWindow& w, const VideoWindowServices& s) {
    if (w.lanes.empty()) return;
    const bool light = light_wanted(w);
    const std::vector<bool> flags{w.tracks_shown[0], w.tracks_shown[1]};
    for (VideoLane& l : w.lanes) {
        const fs::path& file = l.source.spherical && light
                                   ? companion_or(l.lrv_companion, l.source.path)
                                   : l.source.path;
        // The light or full choice has changed, or the lane's path has: everything tied to the old
        // file goes, its error included, so that the new file gets its own try.
        if (l.open_path && !same_path(*l.open_path, file)) {
            l.decoder.reset();
            l.opening.reset();
            l.open_error.reset();
            l.open_path.reset();
        }
        // An error blocks further tries, otherwise a broken file would be opened at every frame.
        // It is cleared by a change of file or acceleration, or by reset_video_lookups.
        if (!l.decoder && !l.open_error && !l.opening && s.open) {
            auto rx = s.open(file, w.decode_width, s.repaint, l.time);
            if (rx) {
                l.opening = OpeningJob{std::move(*rx), false};
                l.open_path = file;
            } else {
                l.open_error = rx.error();
            }
        }
        poll_opening(l);
        if (l.decoder) {
            // Repeated at every update because a decoder that has just opened does not know the
            // current choice.
            set_shown_lanes(*l.decoder, flags);
            poll_frames(*l.decoder, l.time);
        }
    }
}

// Writes the views once they have stayed unchanged for kViewSaveDelay, so that a drag causes one
// write and not one per frame. `pending_views` holds the state being timed and `saved_views` the
// last one counted as written.
void save_views_when_settled(VideoWindow& w, const VideoWindowServices& s, VideoInstant now) {
    // Without a baseline nothing is saved; load_window_views leaves it empty for a video that is
    // not spherical.
    if (!w.saved_views) return;
    // Turned back to the saved state before the delay ran out: there is nothing left to write.
    if (w.mount_deg == w.saved_mount_deg && same_views(w.views, *w.saved_views)) {
        w.pending_views.reset();
        w.pending_since.reset();
        return;
    }
    if (w.pending_views && w.pending_since && w.mount_deg == w.pending_mount_deg &&
        same_views(w.views, *w.pending_views)) {
        if (seconds(*w.pending_since, now) >= kViewSaveDelay) {
            // A failed write still counts as saved: it is tried again at the next change.
            if (s.save_views) (void)s.save_views(w.path, *w.pending_views, w.mount_deg);
            w.saved_views = std::move(w.pending_views);
            w.saved_mount_deg = w.mount_deg;
            // Needed after the move: a moved-from optional still holds a value, and the next
            // update would compare against it.
            w.pending_views.reset();
            w.pending_since.reset();
        } else {
            // A paused window may not be drawn again by itself, so a later frame is requested for
            // the delay to be noticed.
            s.repaint_after(kViewSaveRecheck);
        }
        return;
    }
    // First change, or a further one during the wait: the delay starts again from this state.
    w.pending_views = view_angles(w.views);
    w.pending_mount_deg = w.mount_deg;
    w.pending_since = now;
    s.repaint_after(kViewSaveRecheck);
}

}  // namespace

bool lrv_in_use(const VideoWindow& w) { return light_wanted(w); }

// Takes the window non-const because it fills the companion caches. It stops at the first
// companion found, so later lanes may still be unsearched.
bool lrv_choice_shown(VideoWindow& w) {
    if (!w.spherical) return false;
    companion_or(w.lrv_companion, w.path);
    if (w.lrv_companion.path) return true;
    for (VideoLane& l : w.lanes) {
        if (!l.source.spherical) continue;
        companion_or(l.lrv_companion, l.source.path);
        if (l.lrv_companion.path) return true;
    }
    return false;
}

bool lane_at_end(const VideoLane& l) {
    // A valid lap range decides alone, whatever the film's length. Without one, a lane whose
    // length is not yet known has not ended.
    if (l.lap_range && l.lap_range->second > l.lap_range->first)
        return l.time >= l.lap_range->second - kLaneEndMargin;
    if (!l.decoder || !(l.decoder->duration_s > 0.0)) return false;
    return l.time >= l.decoder->duration_s - kLaneEndMargin;
}

VideoWindowServices default_video_services(std::function<void()> repaint,
                                           std::function<void(double)> repaint_after) {
    VideoWindowServices s;
    s.open = [](const fs::path& path, std::uint32_t width, std::function<void()> rp, double start) {
        return spawn_video_open(path, width, std::move(rp), start);
    };
    s.repaint = std::move(repaint);
    s.repaint_after = std::move(repaint_after);
    s.sound = [](VideoWindow& w) { update_video_sound(w); };
    s.monitor = [] { spawn_video_monitor(); };
    s.accel = [] { return static_cast<std::uint8_t>(accel_preference()); };
    s.save_views = [](const fs::path& p, const std::vector<ViewAngles>& v, float m) {
        return save_view_sidecar(p, v, m);
    };
    return s;
}

const PresetView& preset_view(std::size_t n) {
    static const PresetView presets[] = {
        {"Avant", "Front", 0.0f, 0.0f},
        {"Droite", "Right", 90.0f, 0.0f},
        {"Gauche", "Left", -90.0f, 0.0f},
        {"Arrière", "Rear", 180.0f, 0.0f},
    };
    // A fourth view and those after it share the last preset, Rear.
    return presets[std::min<std::size_t>(n, 3)];
}

std::uint32_t quality_width(VideoQuality q) {
    switch (q) {
        case VideoQuality::Auto:
        case VideoQuality::Max:
            return 4096;
        case VideoQuality::Balanced:
            return 2048;
        case VideoQuality::Smooth:
            return 1024;
    }
    // Reached only by a value outside the enumeration.
    return 4096;
}

std::string opening_interrupted_text() {
    return std::string(
        tr("L'ouverture de la vidéo s'est interrompue.", "Opening the video was interrupted."));
}

// The preset is chosen by the number of views already present. The returned reference is valid
// only until the next view is added, since the vector may move its elements.
VideoView& add_video_view(VideoWindow& w) {
    const PresetView& p = preset_view(w.views.size());
    VideoView v;
    v.id = w.next_view_id++;
    v.yaw = p.yaw;
    v.pitch = p.pitch;
    w.views.push_back(v);
    return w.views.back();
}

// Replaces the views and the mount angle by those of the view file, if there is one, and sets the
// baseline that save_views_when_settled compares with. Values are made finite and the pitch and
// field are clamped here, as the file gives them raw.
void load_window_views(VideoWindow& w) {
    w.pending_views.reset();
    w.pending_since.reset();
    if (!w.spherical) {
        w.saved_views.reset();
        return;
    }
    if (auto file = load_view_sidecar(w.path)) {
        w.views.clear();
        w.next_view_id = 0;
        for (const ViewAngles& a : file->views) {
            VideoView& v = add_video_view(w);
            v.yaw = std::isfinite(a.yaw) ? a.yaw : 0.0f;
            v.pitch = std::isfinite(a.pitch) ? std::clamp(a.pitch, -90.0f, 90.0f) : 0.0f;
            v.fov = clamp_fov(a.fov);
        }
        if (std::isfinite(file->mount_deg)) w.mount_deg = file->mount_deg;
    }
    // Taken after the clamping, so that merely opening a video with out-of-range angles does not
    // rewrite its file.
    w.saved_views = view_angles(w.views);
    w.saved_mount_deg = w.mount_deg;
}

VideoWindow new_video_window(const VideoSource& source, VideoInstant now) {
    VideoWindow w;
    w.epoch_utc = source.start_utc;
    w.path = source.path;
    w.offset_s = source.offset_s;
    w.spherical = source.spherical;
    w.fps_window_start = now;
    w.opened_at = now;
    w.next_view_id = 0;
    // The default view stays only if the view file gives none.
    add_video_view(w);
    load_window_views(w);
    return w;
}

void follow_video_rename(VideoWindow& w, const fs::path& path) {
    // Must run before w.path changes, since the lanes are recognised by the old path.
    for (VideoLane& l : w.lanes)
        if (same_path(l.source.path, w.path)) l.source.path = path;
    w.path = path;
}

void reset_video_lookups(VideoWindow& w) {
    w.lrv_companion = {};
    // With the error gone, the next update tries to open the file again.
    w.open_error.reset();
    for (VideoLane& l : w.lanes) {
        if (!same_path(l.source.path, w.path)) continue;
        l.lrv_companion = {};
        l.open_error.reset();
    }
}

// With both start times known the clocks are aligned: session start 1000, video start 990 and
// offset 2 put session time 5 at 17 in the video. If either is missing only the offset counts.
// session_time_of is the exact reverse, and the two must be changed together.
double video_time_of(const VideoWindow& w, std::optional<double> session_epoch, double t) {
    if (session_epoch && w.epoch_utc) return t + *session_epoch - *w.epoch_utc + w.offset_s;
    return t + w.offset_s;
}

double session_time_of(const VideoWindow& w, std::optional<double> session_epoch, double v) {
    if (session_epoch && w.epoch_utc) return v - w.offset_s + *w.epoch_utc - *session_epoch;
    return v - w.offset_s;
}

double session_end(const SessionData& session) {
    const TimeBase& t = session.time;
    if (t.size() >= 2 && t.back() > t.front()) return t.back();
    // A session without a usable time base still gets a positive length.
    return 1.0;
}

// Closes the window's decoder and those of the lanes; the next update finds none and opens them at
// the new width. Calling it with the current width is a plain reopening, as the acceleration
// change does. Open errors are kept.
void apply_decode_width(VideoWindow& w, std::uint32_t width) {
    w.decode_width = width;
    w.decoder.reset();
    w.opening.reset();
    for (VideoLane& l : w.lanes) {
        l.decoder.reset();
        l.opening.reset();
    }
}

fs::path lrv_or_video_path(const VideoWindow& w) {
    if (!w.spherical) return w.path;
    if (w.lrv_companion.looked_up) return w.lrv_companion.path.value_or(w.path);
    // The window is const, so this search is not remembered and is repeated at each call until
    // something else fills the cache.
    return find_lrv_companion(w.path).value_or(w.path);
}

// Goes back in the reverse order of easing: first the width, one rung at a time up to that of the
// chosen quality, then the full cadence. In Auto, 1024 at half cadence takes three calls: 2048,
// 4096, full cadence.
void restore_one_rung(VideoWindow& w) {
    const std::uint32_t top = quality_width(w.quality);
    if (w.quality != VideoQuality::Smooth) {
        const std::uint32_t next = w.decode_width < 2048 ? 2048 : 4096;
        if (w.decode_width < next && next <= top) {
            apply_decode_width(w, next);
        } else {
            w.half_cadence = false;
        }
    } else {
        w.half_cadence = false;
    }
    w.degraded = w.half_cadence || w.decode_width < top;
}

void undo_easing_step(VideoWindow& w, const EasingStep& step) {
    // The step did not help, so it no longer counts towards the limit of two that measure_and_ease
    // sets on restoring.
    if (w.step_count > 0) --w.step_count;
    const std::uint32_t top = quality_width(w.quality);
    if (step.kind == EasingStep::Kind::WidthLowered) {
        const std::uint32_t next = w.decode_width < 2048 ? 2048 : 4096;
        if (w.decode_width < next && next <= top) apply_decode_width(w, next);
        w.degraded = w.half_cadence || w.decode_width < top;
    } else {
        w.half_cadence = false;
        w.degraded = w.decode_width < top;
    }
}

void automatic_freeze(VideoWindow& w) {
    // With lanes on screen their sources decide, not the window's own video.
    const bool spherical = w.lanes.empty() ? w.spherical : spherical_lanes(w) > 0;
    // An angle taken by hand is respected: slow playback does not lock it again.
    if (!spherical || w.angle_taken) return;
    if (w.angle_locked && !w.level) return;
    w.angle_locked = true;
    // Levelling is switched off together with the lock.
    if (w.level) {
        w.level = false;
        // The view frees its textures when it sees them dropped.
        for (VideoView& v : w.views) v.shown_time = std::numeric_limits<double>::quiet_NaN();
    }
}

double cadence_time(const VideoWindow& w, double v) {
    if (!w.decoder || !(w.decoder->fps > 0.0) || !w.half_cadence || !std::isfinite(v)) return v;
    const double step = 2.0 / w.decoder->fps;
    // Rounds down to every second picture: at 50 fps the step is 0.04 s, so 1.03 becomes 1.00 and
    // the same picture is asked for twice as long.
    return step * std::floor(v / step);
}

// Runs once per frame, and its steps depend on their order: the clock sets the time that sound and
// decoding use, the file is settled before it is opened, and the measurements come after the
// pictures they judge. `cursor` is both read and written: it follows the video while playing and
// leads it while paused.
void video_window_update(VideoWindow& w, const VideoWindowServices& s, const SessionData& session,
                         double& cursor) {
    const std::optional<double> epoch = session.epoch_utc;
    auto map = [&](double t) { return video_time_of(w, epoch, t); };
    auto back = [&](double v) { return session_time_of(w, epoch, v); };
    if (s.monitor) s.monitor();
    const VideoInstant now = s.now();

    // 2. Clock.
    if (w.playing) {
        double elapsed = w.last_tick ? seconds(*w.last_tick, now) : 0.0;
        // No earlier tick, or a clock that did not advance, moves nothing; the negated test
        // catches NaN as well.
        if (!(elapsed > 0.0)) elapsed = 0.0;
        const double step = elapsed * w.speed;
        if (w.linked) {
            const double end = session_end(session);
            // A cursor that differs from the one stored at the last update was moved elsewhere, so
            // the video follows it. Otherwise the video continues from its own time.
            double v = std::fabs(cursor - w.last_cursor) > kMoveTolerance ? map(cursor) + step
                                                                          : w.video_time + step;
            double t = back(v);
            // Linked play stops at the end of the session, even if the film is longer.
            if (t >= end) {
                t = end;
                v = map(end);
                w.playing = false;
            }
            w.video_time = v;
            cursor = t;
        } else {
            double v = w.video_time + step;
            // Unlinked play stops at the end of the film, which is known only once the decoder is
            // open.
            if (w.decoder && w.decoder->duration_s > 0.0 && v >= w.decoder->duration_s) {
                v = w.decoder->duration_s;
                w.playing = false;
            }
            w.video_time = v;
            cursor = back(v);
        }
        w.last_cursor = cursor;
        w.last_tick = now;
        if (!w.lanes.empty()) {
            // Lanes that failed to open are left out; with none left there is no end to wait
            // for (else the play would restart at every frame).
            bool all_ended = true, any = false;
            for (const VideoLane& l : w.lanes) {
                if (l.open_error) continue;
                any = true;
                if (!lane_at_end(l)) all_ended = false;
            }
            all_ended = all_ended && any;
            // With lanes, play is a loop: reaching the end above, or every lane reaching its own,
            // starts again from session time 0.
            if (!w.playing || all_ended) {
                cursor = 0.0;
                // Set with the cursor, so that the restart is not taken for a jump made elsewhere.
                w.last_cursor = 0.0;
                w.video_time = map(0.0);
                w.playing = true;
                // The lane times jump back, so a comparison with the old sample would mean
                // nothing.
                w.lane_stats.reset();
                w.lane_stats_at.reset();
                for (VideoLane& l : w.lanes) l.time = l.lap_range ? l.lap_range->first : 0.0;
            }
        }
        s.repaint();
    } else {
        w.last_tick.reset();
    }

    // 3. Sound.
    if (s.sound) s.sound(w);

    // 4. No view.
    if (w.views.empty() && !w.studio_views) {
        // With nothing to show, decoding stops and the remaining steps are skipped. This comes
        // after the sound step, so the sound still learns that no view is left.
        w.decoder.reset();
        w.opening.reset();
        return;
    }

    // 5. Acceleration change.
    const std::uint8_t accel = accel_now(s);
    // 255 means nothing has been opened since the last change; step 7 stores the real value when
    // an opening starts.
    if (w.accel_at_open != 255 && w.accel_at_open != accel) {
        w.accel_at_open = 255;
        w.open_error.reset();
        w.open_path.reset();
        // A file that failed under the old setting may open under the new one, so the lanes get
        // another try too.
        for (VideoLane& l : w.lanes) l.open_error.reset();
        apply_decode_width(w, w.decode_width);
    }

    // 6. File to decode.
    // A reference, so that a steady frame copies no path.
    const fs::path& file =
        w.spherical && light_wanted(w) ? companion_or(w.lrv_companion, w.path) : w.path;
    // Switching between the video and its companion, or renaming the video, closes what was open;
    // step 7 then opens the new file in this same update.
    if (w.open_path && !same_path(*w.open_path, file)) {
        w.decoder.reset();
        w.opening.reset();
        w.open_error.reset();
        w.open_path.reset();
    }

    // 7. Opening.
    if (!w.decoder && !w.opening && !w.open_error && s.open) {
        // While paused, video_time is brought up to date only in step 8, so the start is taken
        // from the cursor.
        const double start = w.playing ? w.video_time : map(cursor);
        auto rx = s.open(file, w.decode_width, s.repaint, start);
        if (rx) {
            w.opening = OpeningJob{std::move(*rx), false};
            w.open_path = file;
            w.accel_at_open = accel;
        } else {
            w.open_error = rx.error();
        }
    }
    // True only in the update that installs the decoder, so open_count rises once per opening.
    if (poll_opening(w)) {
        w.duration_s = w.decoder->duration_s;
        ++w.open_count;
    }

    // 8. Current video time.
    double v = w.video_time;
    // Paused, the cursor leads: moving it anywhere in the session moves the picture.
    if (!w.playing) {
        v = map(cursor);
        w.video_time = v;
        w.last_cursor = cursor;
    }
    w.outside_gap_s.reset();
    if (w.decoder && w.decoder->duration_s > 0.0) {
        const double d = w.decoder->duration_s;
        // Half a second of overshoot is ignored. For a film of 100 s, 100.3 gives no gap, 103
        // gives 3 and −2 gives 2.
        if (v < -0.5) {
            w.outside_gap_s = -v;
        } else if (v - d > 0.5) {
            w.outside_gap_s = v - d;
        }
    }

    // 9. Tracks.
    choose_tracks(w, now);

    // 10. Half cadence, then the window's own picture.
    v = cadence_time(w, v);
    if (w.lanes.empty() && w.decoder) poll_frames(*w.decoder, v);

    // 11, 12. Statistics, measurement and easing.
    update_statistics(w, now);
    // Follows update_statistics because it judges by the display_fps computed there.
    measure_and_ease(w, now);

    // 13, 14. Lanes and their lag.
    update_lanes(w, s);
    lane_lag(w, now);

    // 15. View file.
    save_views_when_settled(w, s, now);
}

std::vector<std::optional<VideoLane>> take_lane_by_key(std::vector<VideoLane>& old,
                                                       const std::vector<LaneRequest>& requests) {
    // Indexed like `requests`; an empty slot means that no old lane had the key.
    std::vector<std::optional<VideoLane>> taken(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        auto it = std::find_if(old.begin(), old.end(),
                               [&](const VideoLane& l) { return l.key == requests[i].key; });
        if (it == old.end()) continue;
        taken[i] = std::move(*it);
        // Erased once taken, so a key requested twice finds the lane only the first time.
        old.erase(it);
    }
    return taken;
}

// Rebuilds the lanes in the order of the requests while keeping open decoders where possible:
// first by key, then by file for the requests left. Going through all the keys first keeps a file
// match from taking a lane that a later request names.
void assign_lanes(VideoWindow& w, const std::vector<LaneRequest>& requests) {
    std::vector<VideoLane> old = std::move(w.lanes);
    w.lanes.clear();
    std::vector<std::optional<VideoLane>> taken = take_lane_by_key(old, requests);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (taken[i]) continue;
        const LaneRequest& r = requests[i];
        VideoLane lane;
        lane.source = r.source;
        lane.key = r.key;
        lane.label = r.label;
        lane.color = r.color;
        auto same_file = std::find_if(old.begin(), old.end(), [&](const VideoLane& l) {
            return same_path(l.source.path, r.source.path);
        });
        if (same_file != old.end()) {
            // The opening job, error and path must move with the decoder; without open_path the
            // next update could not tell which file it is showing.
            lane.decoder = std::move(same_file->decoder);
            lane.opening = std::move(same_file->opening);
            lane.open_error = std::move(same_file->open_error);
            lane.open_path = std::move(same_file->open_path);
            lane.lrv_companion = std::move(same_file->lrv_companion);
            // The textures on the card hold that decoder's pictures: they go with it.
            lane.gpu = std::move(same_file->gpu);
            // Two new lanes of the same file cannot share a decoder: the second finds no match and
            // opens its own.
            old.erase(same_file);
        }
        taken[i] = std::move(lane);
    }
    w.lanes.reserve(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const LaneRequest& r = requests[i];
        VideoLane& lane = *taken[i];
        lane.label = r.label;
        lane.lap_range = r.lap_range;
        lane.color = r.color;
        lane.time = r.time;
        // An empty or reversed lap range does not limit the time.
        if (r.lap_range && r.lap_range->second > r.lap_range->first)
            lane.time = std::clamp(r.time, r.lap_range->first, r.lap_range->second);
        w.lanes.push_back(std::move(lane));
    }
    // `old` goes out of scope here: the lanes left over stop their decoders.
}

VideoConfig video_config_of(const VideoWindow& w) {
    VideoConfig c;
    video_config_into(w, c);
    return c;
}

// Fills a config the caller already has, so that its string and list storage can be reused; the
// list is cleared first because views are appended.
void video_config_into(const VideoWindow& w, VideoConfig& c) {
    c.path.assign(w.path.native());
    c.spherical = w.spherical;
    c.offset_s = w.offset_s;
    c.epoch_utc = w.epoch_utc;
    c.open = !w.views.empty();
    c.views.clear();
    for (const VideoView& v : w.views) c.views.push_back({v.yaw, v.pitch, v.fov});
    c.duration_s = w.duration_s;
    c.linked = w.linked;
    c.quality = w.quality;
    c.level = w.level;
    c.mount_deg = w.mount_deg;
    c.lane_detail = w.lane_detail;
    c.angle_locked = w.angle_locked;

}

// Order matters here: the config's values replace those set by new_video_window, then
// load_window_views runs again so that the views and mount angle of the view file win over the
// config's.
VideoWindow video_window_from_config(const VideoConfig& c, VideoInstant now) {
    VideoWindow w =
        new_video_window(VideoSource{c.epoch_utc, fs::path(c.path), c.offset_s, c.spherical}, now);
    w.duration_s = c.duration_s;
    w.linked = c.linked;
    w.quality = c.quality.value_or(VideoQuality::Auto);
    w.decode_width = quality_width(w.quality);
    w.level = c.level.value_or(true);
    w.mount_deg = c.mount_deg.value_or(0.0f);
    w.lane_detail = c.lane_detail.value_or(LaneDetail::Auto);
    w.angle_locked = c.angle_locked;
    w.views.clear();
    w.next_view_id = 0;
    for (const VideoViewConfig& saved : c.views) {
        VideoView& v = add_video_view(w);
        v.yaw = saved.yaw;
        v.pitch = saved.pitch;
        v.fov = clamp_fov(saved.fov);
    }
    // An open window saved without any view gets the default one.
    if (w.views.empty() && c.open) add_video_view(w);
    if (!w.views.empty()) {
        load_window_views(w);
    } else {
        // Drops the baseline set by new_video_window; compared with it, the empty list would count
        // as a change to be saved.
        w.saved_views.reset();
    }
    return w;
}

std::vector<std::string> view_labels(const VideoWindow& w) {
    std::vector<std::string> out;
    for (const VideoView& v : w.views)
        out.push_back(rfmt("{:.0}° de champ sur {}×{} px", v.fov, v.size.first, v.size.second));
    return out;
}

// Counts only lanes with a running decoder; one still opening its companion is left out.
std::uint32_t lanes_on_lrv(const VideoWindow& w) {
    std::uint32_t n = 0;
    for (const VideoLane& l : w.lanes)
        if (l.decoder && l.open_path && l.lrv_companion.path &&
            *l.open_path == *l.lrv_companion.path)
            ++n;
    return n;
}

DecodeReportInputs decode_report_inputs(const VideoWindow& w, MonitorInstant now) {
    DecodeReportInputs in;
    in.film = w.path;
    in.decode_width = w.decode_width;
    in.half_cadence = w.half_cadence;
    in.playback.display_fps = w.display_fps;
    in.playback.reserve_fill = w.reserve_fill;
    in.lanes = static_cast<std::uint32_t>(w.lanes.size());
    in.lanes_on_lrv = lanes_on_lrv(w);
    in.lane_detail = std::string(lane_detail_name(w.lane_detail));
    in.angle_locked = w.angle_locked;
    in.ui_interval_ms = w.ui_interval_ms;
    in.gpu_transfer_ms = w.gpu_transfer_ms;
    in.gpu_view = w.gpu_drawn;
    in.open_seconds = std::max(0.0, std::chrono::duration<double>(now - w.opened_at).count());
    in.open_count = w.open_count;
    in.views = view_labels(w);
    // Without a decoder the fields set below keep their defaults.
    if (w.decoder) {
        const LaneDecoder& d = *w.decoder;
        in.has_decoder = true;
        const DecoderStatus status = decoder_status(d);
        in.playback.way = status.label;
        in.error = status.error;
        in.scaled = d.decode_size.has_value();
        in.playback.film_fps = d.fps;
        in.skipped = d.skipped;
        in.playback.capacity = static_cast<std::uint32_t>(kReserveCapacity);
        in.track_flags = static_cast<std::uint32_t>(d.shown_tracks.size());
        // Counts the tracks switched on, while track_flags holds the number of tracks that have a
        // flag.
        in.playback.tracks_decoded = static_cast<std::uint32_t>(
            std::count(d.shown_tracks.begin(), d.shown_tracks.end(), true));
    }
    return in;
}

std::string decode_report(const VideoWindow& w, VideoMonitor& monitor) {
    const MonitorSnapshot snapshot = monitor.snapshot();
    const ArchitectureReport arch = architecture_report();
    const ProcessMemory ffmpeg = monitor.probe().memory(kFfmpegImage);
    const ProcessMemory app = monitor.probe().memory(kAppImage);
    return decode_report_text(decode_report_inputs(w, VideoClock::now()), snapshot, arch, ffmpeg,
                              app);
}

std::string decode_report(const VideoWindow& w) { return decode_report(w, video_monitor()); }

namespace {

// Sound is wanted only for a window with a view and no compared lanes. The step holds a pointer to
// the window's path, so it must be used before the window goes away.
VideoSoundStep sound_step_of(const VideoWindow& w) {
    return {&w.path, w.sound_on && w.lanes.empty() && !w.views.empty(), w.playing, w.speed,
            w.video_time};
}

}  // namespace

void update_video_sound(VideoWindow& window) {
    // Calls the overload that takes a sound step, not itself; the window keeps the output and its
    // last error between frames.
    update_video_sound(sound_step_of(window), window.sound, window.sound_error);
}

void sound_detail::update_video_sound(VideoWindow& window, const SoundSystem& system) {
    update_video_sound(sound_step_of(window), window.sound, window.sound_error, system);
}
