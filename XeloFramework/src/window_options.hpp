// The main window's description (name, version, icon, sizes) and its translation into the window
// shell's native options.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gui/shell.hpp"

// The main window as the start-up code describes it.
struct WindowSpec {
    std::string name;                               // the product name
    std::string version;                            // the build number, four digits
    std::optional<std::vector<std::uint8_t>> icon;  // PNG bytes
    platform::Size2 inner_size;                     // points
    platform::Size2 min_inner_size;                 // points
};

// The native options of the window: title "{name} — v{version}" (U+2014 between spaces), the
// application id `name`, the decoded icon (none when absent or unreadable), the inner and minimum
// sizes, resizable and decorated; everything else keeps the shell's defaults.
platform::NativeOptions native_options(const WindowSpec& desc);

// `bytes` decoded as PNG into 8-bit RGBA; none when they are not a readable PNG (another image
// format included).
std::optional<platform::IconImage> decode_window_icon(std::span<const std::uint8_t> bytes);
