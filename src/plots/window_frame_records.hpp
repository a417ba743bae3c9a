// The records of a floating data window's frame (the plot windows and the map): the one-frame
// placement order its owner leaves for it, and the frame's margins.
#pragma once

#include <array>
#include <cstdint>

// A one-frame placement order for a floating window.
struct RequestedRect {
    enum class State : std::uint8_t { None, Position, PositionSize };
    State state = State::None;
    std::array<float, 2> pos{0.0f, 0.0f};
    std::array<float, 2> size{0.0f, 0.0f};
};

// The window frame's margins: left + right (x), top + bottom (y).
struct FrameMargins {
    float x = 0, y = 0;
};
