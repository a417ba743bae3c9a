// The decode details panel of the video window's transport bar: which adapter decodes, the
// window's decoding detail and compared-lap choices, the emulation warnings, where the view is
// computed, the on-screen rate, and the button that copies the decode report.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "video/video_monitor.hpp"
#include "video/video_records.hpp"

struct VideoWindow;

// The program, or the ffmpeg file, runs emulated on/for `arch`.
struct EmulationWarning {
    enum class Kind : std::uint8_t { Program, Ffmpeg } kind = Kind::Program;
    std::string arch;
};
// Program emulated when the machine's architecture is known, else ffmpeg emulated when its
// architecture differs from this build's, else none.
std::optional<EmulationWarning> emulation_warning(const std::optional<std::string>& machine,
                                                  const std::optional<std::string>& ffmpeg);

struct DecodePanelInputs {
    std::optional<GpuAdapter> adapter;  // behind the main decoder's way (acceleration_device)
    VideoQuality quality = VideoQuality::Auto;  // copies the panel may change
    LaneDetail lane_detail = LaneDetail::Auto;
    const VideoWindow* window = nullptr;
    std::optional<EmulationWarning> warning;
    bool gpu_view = false;  // the window computes its 360-degree view on the graphics card
};

// How a line of the panel is coloured: secondary text (palette colour 40) or alert (47); the
// alert lines with an icon carry "triangle-alert".
enum class PanelTone : std::uint8_t { Secondary, Alert, AlertIcon };
struct PanelLine {
    PanelTone tone = PanelTone::Secondary;
    std::string text;
};

// The informational lines, in the current language, top to bottom: the decoding adapter and the
// software-renderer warning; the current lanes; the emulation warning; where the 360-degree view
// is computed (only for a window that shows one: a flat video has no view to compute); the
// on-screen rate.
struct DecodePanelText {
    std::vector<PanelLine> adapter;
    std::optional<PanelLine> lanes;
    std::optional<PanelLine> emulation;
    std::optional<PanelLine> view;
    std::string rate;
};
DecodePanelText decode_panel_text(const DecodePanelInputs& in);

// The entry text of a decoding detail: the name, and "{} — {} px" with its width.
std::string quality_entry_text(VideoQuality q);

// Draws the panel inside the open menu. A click on a detail or compared-lap entry changes the
// inputs' copy; "Copier le relevé" puts report(window) on the clipboard and closes the menu.
// `report` is decode_report when not given.
void decode_details_panel(DecodePanelInputs& in,
                          const std::function<std::string(const VideoWindow&)>& report = {});
