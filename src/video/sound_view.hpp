// What the engine-speed estimator window shows, computed without drawing: the spectrum at the
// cursor with its harmonic comb, and the rainfall of the last seconds (its column cache, the
// path the estimate would follow through it, the displayed bins and the picture), with their
// texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "video/sound_engine_speed.hpp"
#include "video/video_records.hpp"

// The spectrum at one instant as the window plots it.
struct SpectrumView {
    double bin_width = 0.0;        // Hz per bin
    std::vector<double> hz, db;    // the plotted bins, ascending frequency
    double fundamental = 0.0;      // Hz, the best candidate of the comb
    double fundamental_db = 0.0;   // level of its nearest bin
    std::vector<double> harmonic_hz, harmonic_db;  // harmonics 2 … 6 inside the plotted bins
};

// The spectrum view at video time t, or none when the spectrum cannot be taken there (outside
// the sound, or an FFT length that is not a power of two of at least 4).
std::optional<SpectrumView> spectrum_view(const AudioPcm& pcm, const AnalyseurConfig& settings,
                                          double t);

// "Harmonic comb at this instant: {} Hz, i.e. {} rpm · resolution {} Hz" in the language.
std::string comb_label(const SpectrumView& view, std::uint32_t cylindres);
// "Decoding the sound… {}%" with the fraction × 100, no decimals, in the language.
std::string sound_decoding_text(float fraction);
// A rainfall frequency label: "{:.0} Hz" from 1 Hz, "{:.2} Hz" below, empty for 0 or less.
std::string rainfall_frequency_label(double hz);

// The rainfall shows this many columns, newest first.
inline constexpr std::int64_t kRainfallColumns = 160;

// Column duration: max(duree_s / 160, 0.001) s (a duration that is not a number gives 0.001).
double rainfall_column_s(double duree_s);
// The newest column ⌊t / h⌋, saturated to the signed 64-bit range so that the oldest shown
// column stays representable; none for a time that is not finite.
std::optional<std::int64_t> newest_column(double t, double column_s);

// How a column's spectrum is taken (a seam for counting in tests): the levels at time t or none.
using ColumnSpectrum = std::function<std::optional<std::vector<float>>(double t)>;

// What the last rainfall path was worked out for.
struct RainfallPathKey {
    std::optional<std::int64_t> newest;
    double pics_min = 0.0, pics_max = 0.0, saut_max_pct = 0.0;
    std::uint64_t nfft = 0;
    friend bool operator==(const RainfallPathKey&, const RainfallPathKey&) = default;
};

// The path's upkeep between frames: its key, so that a frame with nothing new computes nothing,
// and the comb scores of each cached column over the grid of the studied range they were taken
// for, so that a new column scores only itself.
struct RainfallTrack {
    RainfallPathKey key;
    double scores_min = 0.0, scores_max = 0.0;
    std::map<std::int64_t, std::vector<float>> scores;  // empty: the column has no spectrum
};

// One frame of the rainfall's upkeep: the cache is emptied when its key (FFT length, column
// duration, sound path) changes, columns outside the 160 shown are dropped, each missing one is
// computed (empty outside the sound), and the tracked path (newest first) is worked out again
// when a column came in or the studied range, jump or newest column changed. Returns how many
// columns were computed.
std::size_t update_rainfall(RainfallCache& cache, RainfallTrack& track, const AudioPcm& pcm,
                            const AnalyseurConfig& settings, double cursor_t,
                            const ColumnSpectrum& spectrum);
// The same with the columns taken by sound_spectrum_at.
std::size_t update_rainfall(RainfallCache& cache, RainfallTrack& track, const AudioPcm& pcm,
                            const AnalyseurConfig& settings, double cursor_t);

// The displayed bins: the first level index and how many (zero count: nothing to show).
struct RainfallBins {
    std::size_t lo = 0, count = 0;
    friend bool operator==(const RainfallBins&, const RainfallBins&) = default;
};
// lo = min(max(⌊pics_min / Δf⌋, 1) − 1, N/2 − 2), count = ⌈pics_max / Δf⌉ − lo within
// [2, N/2 − lo]; nothing for N below 4 or a bin width that is not positive.
RainfallBins rainfall_bins(std::uint64_t nfft, double pics_min, double pics_max, double bin_width);

// The widest picture the window draws, bins; wider asks (a stored FFT length far above the
// edited ones) show nothing rather than allocate for columns that cannot hold such spectra.
inline constexpr std::size_t kRainfallMaxBins = 8192;

// The rainfall picture, 8-bit RGBA rows from the top: one pixel per displayed bin (lowest
// frequency left), one row per column (newest at the top), background (16, 19, 25, 255),
// a level coloured value_colormap((D + level) / D) with D = max(plage_db, 1).
struct SoundRainfallPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
// Fills `picture` for the columns newest … newest − 159 of the cache (reusing its storage).
void rainfall_picture(const RainfallCache& cache, std::int64_t newest, RainfallBins bins,
                      float plage_db, SoundRainfallPicture& picture);
