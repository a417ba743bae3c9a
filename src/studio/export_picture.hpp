// The source picture of one exported frame, handed by the export to the frame renderer.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "vorl-proj/eac.hpp"
#include "vorl-video/lib.hpp"

// A flat source picture: RGBA, 4 bytes a pixel, rows from the top, no gap
// (width × height × 4 bytes exactly), converted from the decoded NV12 frame.
struct FlatPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// A flat source picture as decoded: yuv420p (the Y plane, then the U plane, then the V plane, as
// yuv420p_bytes counts them) in `frame.data`, at an even size. A renderer may take its buffer.
struct PlanarPicture {
    DecodedFrame frame;
};

// A 360-degree source at one instant: its cubemap layout, the time of the decoded frames, the
// source's orientation (unit quaternion, identity when none is known) and the decoded NV12
// frames of every video track (an empty placeholder for a track not decoded).
struct SphericalPicture {
    EacLayout layout;
    double time_s = 0.0;
    Quatf orientation{1.0f, 0.0f, 0.0f, 0.0f};
    std::vector<DecodedFrame> frames;
};

using ExportPicture = std::variant<FlatPicture, SphericalPicture, PlanarPicture>;
