// Lens seams of GoPro 360 cubemaps: where the seam lies on each side face, measured once from a
// decoded picture, and a sampler that reads past the band both lenses repeat along it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "vorl-proj/eac.hpp"
#include "vorl-video/nv12.hpp"

// One face's seam: `present` 0 or 1, `column` from the face's left edge in decoded pixels.
struct SeamEntry {
    std::uint32_t present = 0;
    float column = 0.0f;
    bool operator==(const SeamEntry&) const = default;
};

// Indexed by face id; faces 1 and 4 never have a seam. All absent: not measured.
struct SeamResult {
    std::array<SeamEntry, 6> faces{};
    bool operator==(const SeamResult&) const = default;
};

// What the seam sampler needs at one picture time: the measured columns, the telemetry width
// table in effect (any length, possibly empty; source pixels) and decoded / source face size.
struct SeamState {
    SeamResult seams;
    std::span<const std::uint8_t> table;
    float scale = 1.0f;
};

// Index of the width table at direction d (any length, not zero): the angle about z from +y
// towards −x, offset by 45 degrees, spread over the table. 0 for an empty table.
std::size_t seam_table_index(Vec3f d, std::size_t table_len);
// The band's width in decoded pixels at direction d; 0 for an empty table.
float seam_width(Vec3f d, std::span<const std::uint8_t> table, float scale);

// Finds the seam column of faces 0, 2, 5 and 3 by correlating a strip left of each candidate
// column with the strip one band width further right; with two or more faces found, all four get
// their median. Never fails: faces without texture or without a usable table get none.
SeamResult stitch_eac_faces(const EacLayout& layout, std::span<const DecodedFrame> frames,
                            std::span<const std::uint8_t> table, float scale);

// The colour in direction d with the repeated band skipped on faces that have a seam column;
// elsewhere the ordinary cube-face sample. Black where no face or picture is.
Rgbf sample_with_seams(const EacLayout& layout, std::span<const DecodedFrame> frames, Vec3f d,
                       const SeamState& state);
