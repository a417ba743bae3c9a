// The engine-speed estimator: its cylinders row (the menu's other rows are the shell's:
// app/video_windows) and its floating window, which shows the video's sound spectrum at the
// cursor with its harmonic comb, or a rainfall of the last seconds with the path the estimate
// would follow, under the analysis settings.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "base/keyed_text.hpp"
#include "platform/gui/plot_area.hpp"
#include "platform/gui/textures.hpp"
#include "video/sound_engine_speed.hpp"
#include "video/sound_view.hpp"

// The window's own state between frames (nothing of it is saved).
struct SoundWindowState {
    // The value of the drag field being dragged or typed; the setting takes it at release.
    ImGuiID draft_id = 0;
    double draft = 0.0;
    // The spectrum view of the last frame and what it was taken for.
    std::optional<SpectrumView> spectrum;
    const AudioPcm* spectrum_pcm = nullptr;
    std::optional<double> spectrum_t;
    AnalyseurConfig spectrum_settings;
    std::vector<platform::PlotXY> line;
    // The rainfall: what its path was worked out for, its picture and the texture showing it.
    RainfallTrack track;
    SoundRainfallPicture picture;
    std::size_t picture_columns = 0;  // columns computed since the picture was made
    std::optional<std::int64_t> picture_newest;
    RainfallBins picture_bins;
    float picture_db = 0.0f;
    ImTextureID texture = 0;
    platform::RgbaPixels upload;
    // The texts of the last frame and what they were made from, so that a steady frame makes
    // none: the comb line, the rainfall depth, and the rainfall's frequency and time labels.
    struct Texts {
        // For the fundamental, the bin width, the cylinders and the language.
        KeyedText<std::tuple<double, double, std::uint32_t, std::uint8_t>> comb;
        KeyedText<double> depth;  // for the depth in seconds
        std::array<std::string, 5> frequencies;
        std::string now, half, full;
        double labels_f0 = -1.0, labels_f1 = -1.0, labels_s = -1.0;
        std::uint8_t labels_lang = 255;
    } texts;
};

// The cylinders row: the label and a drag value on `cylindres`, 1 … 16, committed at release.
void cylinders_setting(std::uint32_t& cylindres, SoundWindowState& state);

// The window content over the settings; `cursor_video_time` is none without a video.
void spectre_son_window(SoundAnalysis& analysis, SoundWindowState& state,
                        std::optional<double> cursor_video_time);

// One frame of the window, drawn while `open` is set: the sound is asked for (so that opening
// starts its extraction), then the floating window "analyseur_spectre_son".
void engine_speed_window(SoundAnalysis& analysis, SoundWindowState& state,
                         const std::optional<std::filesystem::path>& video_path,
                         std::optional<double> cursor_video_time,
                         const regime_son_detail::Starters& start);
void engine_speed_window(SoundAnalysis& analysis, SoundWindowState& state,
                         const std::optional<std::filesystem::path>& video_path,
                         std::optional<double> cursor_video_time);
