// What a video window keeps of the studio preview: the 360 views' state (the source's layout
// and frames and the picture made for each slot) and the preview's picture of the window. The
// studio (studio_paint.hpp) fills them in; the window only holds them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "video/video360.hpp"
#include "vorl-proj/eac.hpp"
#include "vorl-video/lib.hpp"

// The 360 views of the studio: the source's layout and frames at one time and the last picture
// made for each uniform slot, under one lock. `parameter_copies` counts layout changes taken.
struct Studio360Slot {
    std::shared_ptr<void> texture;
    std::uint32_t width = 0, height = 0;
    double time = 0.0;
    std::array<float, 3> angles{};
    Quatf orientation{};
    bool valid = false;
};
struct Studio360State {
    std::mutex lock;
    std::optional<EacLayout> layout;
    std::vector<DecodedFrame> frames;
    double time = 0.0;
    std::uint64_t uploads = 0;
    std::uint64_t parameter_copies = 0;
    ReprojectionCache cache;
    std::array<Studio360Slot, 16> slots;
};

// The studio preview's picture of a video window: its texture and the frame time it shows.
struct StudioPreviewVideo {
    std::shared_ptr<void> texture;
    std::uint32_t width = 0, height = 0;
    double time = 0.0;
    bool has_time = false;
    std::uint64_t uploads = 0;
    std::shared_ptr<Studio360State> view360 = std::make_shared<Studio360State>();
};
