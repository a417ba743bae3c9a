/*
 * Changes the video window's state when a transport control is used, and builds the texts those
 * controls show. The toggle and apply functions write into the VideoWindow passed in, while the
 * text functions only read, so a text reflects a change once it is built again.
 */
#include "video_window/video_transport.hpp"

#include <cmath>

#include "base/i18n.hpp"
#include "session/data.hpp"

void toggle_link(VideoWindow& w, const SessionData& session, double& cursor) {
    w.linked = !w.linked;
    if (w.linked) {
        // Linking moves the cursor to the video's time, not the video to the cursor; last_cursor
        // takes the same value so the two start equal.
        cursor = session_time_of(w, session.epoch_utc, w.video_time);
        w.last_cursor = cursor;
    }
}

std::string mount_button_text(float mount_deg) {
    // The negated test also gives NaN an empty text.
    if (!(std::fabs(mount_deg) >= 0.001f)) return {};
    return french_minus(rfmt("{:.0}°", mount_deg));
}

// A choice equal to the control's starting value is ignored even when mount_deg differs: start 10,
// chosen 10 and mount 20 return false and keep 20.
bool apply_mount_choice(VideoWindow& w, float start, float chosen) {
    if (!(std::fabs(chosen - start) > 0.001f) || !(std::fabs(chosen - w.mount_deg) >= 0.001f))
        return false;
    w.mount_deg = chosen;
    return true;
}

bool sound_alert(const VideoWindow& w) { return w.sound_error && w.sound_on; }

SoundButton sound_button(const VideoWindow& w) {
    if (sound_alert(w))
        return {trf("Son indisponible : {}", "Sound unavailable: {}", *w.sound_error), true};
    if (w.sound_on)
        return {std::string(tr("Son activé : il joue pendant la lecture, à vitesse normale. "
                               "Cliquer pour le couper.",
                               "Sound on: it plays during playback, at normal speed. Click to "
                               "mute it.")),
                false};
    return {std::string(tr("Son coupé. Cliquer pour entendre la vidéo pendant la lecture.",
                           "Sound off. Click to hear the video during playback.")),
            false};
}

void toggle_sound(VideoWindow& w) {
    w.sound_on = !w.sound_on;
    // Cleared in both directions, so turning the sound back on does not show an old failure.
    w.sound_error.reset();
}

void toggle_level(VideoWindow& w) {
    w.level = !w.level;
    if (w.level) w.angle_taken = true;
}

void toggle_angle_lock(VideoWindow& w) {
    if (!w.angle_locked) {
        w.angle_locked = true;
    } else {
        w.angle_locked = false;
        w.angle_taken = true;
    }
}

void toggle_lrv(VideoWindow& w) {
    // Decided by what is in use rather than by the stored lane_detail.
    w.lane_detail = lrv_in_use(w) ? LaneDetail::Full : LaneDetail::Light;
}

std::string speed_text(double speed) { return rfmt("×{}", speed); }

std::string decoding_button_text(std::optional<std::string_view> way,
                                 std::optional<std::string_view> vendor, std::uint32_t width,
                                 std::uint64_t skipped, bool emulated) {
    std::string out;
    if (way) {
        if (vendor) out += rfmt("{} · ", *vendor);
        out += rfmt("{} · ", *way);
    }
    out += rfmt("{} px", width);
    // The skipped-pictures part reads in French in both languages.
    if (skipped != 0) out += rfmt(" · {} sautée{}", skipped, skipped == 1 ? "" : "s");
    if (emulated) out += tr(" · émulé", " · emulated");
    return out;
}

void apply_quality_choice(VideoWindow& w, VideoQuality chosen) {
    // Choosing the current quality again keeps degraded, the step count and the monitor start; a
    // real change resets them before the new width is applied.
    if (chosen == w.quality) return;
    w.quality = chosen;
    w.degraded = false;
    w.step_count = 0;
    w.monitor_start.reset();
    apply_decode_width(w, quality_width(chosen));
}
