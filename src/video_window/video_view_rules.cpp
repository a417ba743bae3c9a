/*
 * Works out what a video view shows and how input changes it, without drawing anything. Input
 * functions change the VideoWindow and the session cursor in place, while the layout and text
 * functions compute their results from their arguments alone. Seeking goes in two steps: seek_row
 * gives the film length and shown position, and seek_video takes that row to clamp and compare the
 * request. The lane layout works the same way: lane_grid picks the cells, then lane_picture_origin
 * places each picture and needs the same lane count.
 */
#include "video_window/video_view_rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/i18n.hpp"
#include "session/data.hpp"

namespace {

constexpr double kSeekEpsilon = 1e-9;

bool near_angle(float yaw, float centre) {
    return std::fmod(std::fabs(yaw - centre), 360.0f) < 15.0f;
}

// std::lround has no defined result for NaN or infinity, hence the 0.
long whole_degrees(float v) { return std::isfinite(v) ? std::lround(v) : 0; }

// Pairs with session_end: without two samples in ascending order the session counts as running
// from 0 to 1.
double session_start(const SessionData& session) {
    const TimeBase& t = session.time;
    if (t.size() >= 2 && t.back() > t.front()) return t.front();
    return 0.0;
}

}  // namespace

std::string view_direction_label(const VideoView& view) {
    const float y = view.yaw;
    if (near_angle(y, 0.0f)) return std::string(tr("Avant", "Front"));
    if (near_angle(y, 90.0f)) return std::string(tr("Droite", "Right"));
    if (near_angle(y, -90.0f)) return std::string(tr("Gauche", "Left"));
    if (near_angle(y, 180.0f)) return std::string(tr("Arrière", "Rear"));
    return french_minus_sign(rfmt("{}°", whole_degrees(y)));
}

std::string view_angle_text(const VideoView& view) {
    return french_minus_sign(rfmt("{}° / {}° · {}°", whole_degrees(view.yaw),
                                  whole_degrees(view.pitch), whole_degrees(view.fov)));
}

std::string video_clock_text(double seconds) {
    if (!std::isfinite(seconds)) return "—";
    // Rounded to the tenth first, so that 59.96 reads 1:00.0 rather than 0:60.0.
    const double t = std::round(std::max(seconds, 0.0) * 10.0) / 10.0;
    const double minutes = std::floor(t / 60.0);
    const double rest = t - minutes * 60.0;
    char buf[48];
    // snprintf cuts a huge finite time to the buffer instead of overrunning it.
    std::snprintf(buf, sizeof buf, "%.0f:%04.1f", minutes, rest);
    return buf;
}

std::optional<SeekRow> seek_row(const VideoWindow& w, const SessionData& session, double cursor) {
    double length = 0.0;
    if (w.decoder && w.decoder->duration_s > 0.0)
        length = w.decoder->duration_s;
    else if (w.duration_s)
        length = *w.duration_s;
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
    // Playing unlinked, the window's own clock leads; otherwise the cursor does, converted to film
    // time.
    double p = w.playing && !w.linked ? w.video_time
                                      : video_time_of(w, session.epoch_utc, cursor);
    if (!std::isfinite(p)) p = 0.0;
    return SeekRow{length, std::clamp(p, 0.0, length)};
}

bool seek_video(VideoWindow& w, const SessionData& session, const SeekRow& row, double asked,
                double& cursor) {
    if (!std::isfinite(asked) || !(std::fabs(asked - row.shown) > kSeekEpsilon)) return false;
    w.video_time = std::clamp(asked, 0.0, row.length);
    cursor = session_time_of(w, session.epoch_utc, w.video_time);
    // Stored along with the cursor so that the next video_window_update does not take this move
    // for a jump made elsewhere.
    w.last_cursor = cursor;
    return true;
}

void toggle_play(VideoWindow& w, const SessionData& session, double& cursor) {
    if (!w.playing) {
        if (w.linked) {
            // last_cursor is left alone here: the next update sees the cursor jump and derives the
            // video time from it.
            if (cursor >= session_end(session) - kSeekEpsilon) cursor = session_start(session);
        } else if (w.decoder && w.decoder->duration_s > 0.0 &&
                   w.video_time >= w.decoder->duration_s - kSeekEpsilon) {
            w.video_time = 0.0;
            cursor = session_time_of(w, session.epoch_utc, 0.0);
        }
    }
    w.playing = !w.playing;
    // Forgets the last tick, so the first update after a pause advances by nothing rather than by
    // the length of the pause.
    w.last_tick.reset();
}

void turn_view(VideoWindow& w, const TurnInput& in, std::size_t view_index, float width) {
    if (w.angle_locked || view_index >= w.views.size()) return;
    VideoView& v = w.views[view_index];
    if (in.dragging && (in.dx != 0.0f || in.dy != 0.0f)) {
        // Degrees per point: a 100° field over 500 points gives 0.2, so dragging 50 points right
        // turns 10° left, from 0 to 350.
        const float k = v.fov / std::max(width, 1.0f);
        float yaw = std::fmod(v.yaw - in.dx * k, 360.0f);
        if (yaw < 0.0f) yaw += 360.0f;
        if (yaw >= 360.0f) yaw -= 360.0f;  // -tiny + 360 rounds to 360
        v.yaw = yaw;
        v.pitch = std::clamp(v.pitch + in.dy * k, -89.0f, 89.0f);
    }
    // Handled after the drag and before the wheel: the preset overrides a drag of the same frame,
    // and a scroll then zooms from 100°.
    if (in.double_clicked) {
        v.yaw = preset_view(view_index).yaw;
        v.pitch = 0.0f;
        v.fov = 100.0f;
    }
    if (in.hovered && in.wheel_points != 0.0f)
        v.fov = std::clamp(v.fov - 0.05f * in.wheel_points, 30.0f, 140.0f);
}

LaneGrid lane_grid(std::size_t lanes, float width, float height, float aspect) {
    const float a = std::isfinite(aspect) && aspect > 0.0f ? aspect : 16.0f / 9.0f;
    const std::size_t n = std::max<std::size_t>(lanes, 1);
    LaneGrid g;
    float best = -std::numeric_limits<float>::infinity();
    for (std::size_t c = 1; c <= n; ++c) {
        // Rows rounded up: 5 lanes in 3 columns need 2 rows.
        const std::size_t r = (n + c - 1) / c;
        const float w = std::max(
            std::min(width / static_cast<float>(c),
                     a * (height / static_cast<float>(r) - kLaneLabelStrip)),
            0.0f);
        const float area = w * w / a;
        // Keeps the column count with the largest picture. For 3 lanes in 900 × 600 at aspect 1.5,
        // the widths are 276, 426 and 300 for 1, 2 and 3 columns, so 2 wins. A tie keeps fewer
        // columns.
        if (area > best + 0.001f) {
            best = area;
            g.columns = c;
            g.rows = r;
        }
    }
    g.cell_w = width / static_cast<float>(g.columns);
    g.cell_h = height / static_cast<float>(g.rows);
    g.picture_h =
        std::max(std::min(g.cell_w / a, std::max(g.cell_h - kLaneLabelStrip, kLaneLabelStrip)),
                 0.01f);
    g.picture_w = a * g.picture_h;
    return g;
}

LaneCell lane_picture_origin(const LaneGrid& g, std::size_t lanes, std::size_t i) {
    const std::size_t row = i / g.columns, col = i % g.columns;
    float shift = 0.0f;
    // `lanes` must be the count the grid was made for, or this unsigned subtraction can wrap. With
    // 5 lanes in 3 columns the last row holds 2 and shifts by half a cell.
    const std::size_t last_row_count = lanes - (g.rows - 1) * g.columns;
    if (row + 1 == g.rows && last_row_count < g.columns)
        shift = 0.5f * static_cast<float>(g.columns - last_row_count) * g.cell_w;
    const float x = shift + static_cast<float>(col) * g.cell_w + 0.5f * (g.cell_w - g.picture_w);
    const float y = static_cast<float>(row) * g.cell_h + kLaneLabelStrip +
                    0.5f * (g.cell_h - kLaneLabelStrip - g.picture_h);
    return {x, y};
}

FittedPicture fit_picture(float box_w, float box_h, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return {0.0f, 0.0f, box_w, box_h};
    const float tw = static_cast<float>(width), th = static_cast<float>(height);
    // A 1600 × 900 picture in a 400 × 400 box gets the scale 0.25, so it is 400 × 225 and sits
    // 87.5 points down.
    const float s = std::max(std::min(box_w / tw, box_h / th), 0.01f);
    const float w = s * tw, h = s * th;
    return {0.5f * (box_w - w), 0.5f * (box_h - h), w, h};
}

std::string lane_caption(const VideoWindow& w, const VideoLane& lane) {
    const bool ended = w.playing && (lane.open_error || lane_at_end(lane));
    if (!ended) return lane.label;
    return rfmt("{} · {}", lane.label, tr("fin du tour", "end of lap"));
}

std::span<const std::uint8_t> telemetry_blob_at(std::span<const DisparityMap> entries, double t) {
    if (entries.empty()) return {};
    const DisparityMap* in_effect = &entries.front();
    for (const DisparityMap& e : entries) {
        // The negated test also stops at a NaN, so a NaN `t` yields the first entry.
        if (!(e.time_s <= t)) break;
        in_effect = &e;
    }
    return in_effect->bytes;
}

bool seam_result_nonzero(const SeamResult& result) {
    for (const SeamEntry& e : result.faces)
        if (e.present != 0 || e.column != 0.0f) return true;
    return false;
}

bool measure_eac_seams(SeamResult& result, std::uint32_t& attempts, const EacLayout& layout,
                       std::span<const DecodedFrame> frames, std::span<const std::uint8_t> table,
                       float scale) {
    const auto found = [](const SeamResult& r) {
        for (const SeamEntry& e : r.faces)
            if (e.present != 0) return true;
        return false;
    };
    // Tested before the try is counted, so calls made while the width table is still empty use up
    // no attempt.
    if (found(result) || attempts >= kSeamAttempts || table.empty()) return false;
    ++attempts;
    const SeamResult measured = stitch_eac_faces(layout, frames, table, scale);
    // A measurement without a seam leaves the former result in place, though the function still
    // returns true.
    if (found(measured)) result = measured;
    return true;
}
