// The headless rules of a video view: the name of a view's direction, the seek row's position,
// length and time label, the Space key's start of play, turning a 360-degree view by the pointer,
// and the layout and captions of the compared-lap grid. The drawing calls these every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "video_window/video_window_state.hpp"

struct SessionData;

// "Avant" / "Front", "Droite" / "Right", "Gauche" / "Left", "Arrière" / "Rear" within 15° of
// 0, 90, −90 and 180 (modulo 360); else the yaw in whole degrees and "°" (U+2212 in French).
std::string view_direction_label(const VideoView& view);
// Yaw, pitch and field of view in whole degrees: "{}° / {}° · {}°".
std::string view_angle_text(const VideoView& view);

// A time of the seek row: minutes, ":" and the seconds to a tenth padded to four characters
// (187.5 → "3:07.5"); negative times count as 0; "—" when not finite.
std::string video_clock_text(double seconds);

// The seek row of a window: shown only with a known positive film length.
struct SeekRow {
    double length = 0.0;
    double shown = 0.0;  // the shown position, in [0, length]
    bool back_enabled() const { return shown > 0.0; }
    bool forward_enabled() const { return shown < length; }
};
constexpr double kSeekStep = 5.0;
// The film length is the open decoder's positive duration, else the window's; the shown position
// is the window's own time while it plays unlinked, else the cursor on the video's axis.
std::optional<SeekRow> seek_row(const VideoWindow& w, const SessionData& session, double cursor);
// Moves the video to `asked` (clamped into the film) and the cursor with it, when it differs from
// the shown position by more than 1e-9; true when it moved.
bool seek_video(VideoWindow& w, const SessionData& session, const SeekRow& row, double asked,
                double& cursor);

// Space: toggles playing; a start at the end goes back first (linked: the cursor to the session's
// start; unlinked: the video to 0 and the cursor with it).
void toggle_play(VideoWindow& w, const SessionData& session, double& cursor);

// The pointer over a 360-degree view in one frame.
struct TurnInput {
    bool dragging = false;
    float dx = 0.0f, dy = 0.0f;  // movement since the previous frame, points
    bool double_clicked = false;
    bool hovered = false;
    float wheel_points = 0.0f;  // vertical scroll of this frame, points (up is positive)
};
// Drag turns (dragging right turns left), a double click returns to the view's preset, the wheel
// over the picture zooms; nothing while the angle is locked.
void turn_view(VideoWindow& w, const TurnInput& input, std::size_t view_index, float width);

// The grid of n lane pictures of aspect `aspect` in an area of width × height points.
struct LaneGrid {
    std::size_t columns = 1, rows = 1;
    float cell_w = 0.0f, cell_h = 0.0f;
    float picture_w = 0.0f, picture_h = 0.0f;
};
constexpr float kLaneLabelStrip = 16.0f;
LaneGrid lane_grid(std::size_t lanes, float width, float height, float aspect);
// The top-left corner of lane i's picture relative to the area; the last incomplete row is
// centred.
struct LaneCell {
    float x = 0.0f, y = 0.0f;
};
LaneCell lane_picture_origin(const LaneGrid& grid, std::size_t lanes, std::size_t i);

// A picture of width × height pixels shown in a box of box_w × box_h points: scaled by
// max(min(box_w ÷ width, box_h ÷ height), 0.01), keeping its aspect, and centred in the box;
// its offset from the box's corner and its size (the whole box for a picture with a zero side).
struct FittedPicture {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};
FittedPicture fit_picture(float box_w, float box_h, std::uint32_t width, std::uint32_t height);

// The caption over a lane: its label, with " · " and "fin du tour" / "end of lap" while playing
// once it has reached its end (or failed to open).
std::string lane_caption(const VideoWindow& w, const VideoLane& lane);

// The lens-seam measurement of an EAC video.
constexpr std::uint32_t kSeamAttempts = 20;
// The payload of the telemetry entry in effect at t (entries ascending by time): the last whose
// time is at or before t, or the first when t precedes them all; empty when there is none.
std::span<const std::uint8_t> telemetry_blob_at(std::span<const DisparityMap> entries, double t);
// Whether any of the six entries has a seam or a non-zero column.
bool seam_result_nonzero(const SeamResult& result);
// One measurement from the picture on screen while none has found a seam and fewer than
// kSeamAttempts were made: counts the try and keeps the result when a face has a seam. Nothing
// without a width table. True when a measurement ran.
bool measure_eac_seams(SeamResult& result, std::uint32_t& attempts, const EacLayout& layout,
                       std::span<const DecodedFrame> frames, std::span<const std::uint8_t> table,
                       float scale);
