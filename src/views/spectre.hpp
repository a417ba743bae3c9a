// What the PSD and rainfall windows compute, headless: the effective FFT lengths and dB range,
// the analysed period and slice, the per-curve caches of Welch spectra and spectrogram pictures
// with their keys, and the colour levels of a spectrogram. The drawing is plot_window/spectre_view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "session/data.hpp"
#include "signal/fourier.hpp"
#include "base/keyed_text.hpp"

struct PlotCurve;

// ---- PSD ----

// The FFT length of a PSD: the smallest power of two not below `requested`, within 256 … 16384.
std::size_t psd_fft_length(std::uint64_t requested);

// The period a PSD analyses: the time windows' visible period while following and one is known,
// else the whole series (bounds minus and plus infinity).
struct PsdPeriod {
    double t0 = -std::numeric_limits<double>::infinity();
    double t1 = std::numeric_limits<double>::infinity();
    bool whole() const { return t0 == -std::numeric_limits<double>::infinity(); }
};
PsdPeriod psd_period(bool follow, const std::optional<std::pair<double, double>>& follow_period);

// The spectrum of one curve and what it was computed from. A new entry matches no real key; an
// empty `frequencies` means the curve has no spectrum.
struct PsdCacheEntry {
    std::vector<double> frequencies;  // Hz, ascending
    std::vector<double> psd;          // unit² / Hz
    std::size_t channel = std::numeric_limits<std::size_t>::max();
    std::size_t nfft = 0;
    double t0 = 0.0;
    double t1 = 0.0;
    PsdWindow window = PsdWindow::Hann;
    std::size_t value_count = 0;
    std::uint64_t values_version = 0;  // the curve's; a filter or calibration change recomputes
    // psd_plot_value of every density for the scale of `plotted_db`, made on first need.
    std::vector<double> plotted;
    std::optional<bool> plotted_db;
};

// The analysed samples of a series over a period: indices [start, end) of the times strictly
// above t0 - shift and at or below t1 - shift (binary search on the ascending times), the values
// cut to their own length. The whole period gives every time (up to the value count) and every
// value.
struct PsdSlice {
    std::span<const double> times;
    std::span<const double> values;
};
PsdSlice psd_slice(std::span<const double> times, std::span<const double> values, double shift,
                   const PsdPeriod& period);

// Brings `cache` to one entry per curve and recomputes every entry whose key differs from
// (channel, N, period, window, value count, values version). Returns how many were computed.
// Allocation failure leaves that curve without a spectrum.
std::size_t refresh_psd_cache(std::span<const PlotCurve> curves, std::vector<PsdCacheEntry>& cache,
                              const SessionData& session, std::size_t nfft, PsdWindow window,
                              const PsdPeriod& period);

// The plotted value of a density: 10 log10(max(p, 1e-30)) in dB (NaN counting as 1e-30, so -300
// dB), p itself in linear units.
double psd_plot_value(double p, bool db);
// The plotted values of an entry's densities on that scale, kept in the entry until the scale or
// the spectrum changes.
std::span<const double> psd_plotted(PsdCacheEntry& entry, bool db);

// The readout at the pointer: "125.00 Hz", a line break, then "+3.2 dB" or "1.234e-5", through
// french_minus.
std::string psd_hover_label(double frequency, double value, bool db);

// ---- rainfall ----

// The FFT length of a spectrogram: the smallest power of two not below `requested`, within
// 64 … 4096. The dB range: `requested` within 20 … 140 (NaN as 20).
std::size_t rainfall_fft_length(std::uint64_t requested);
float rainfall_range(float requested);
// The most time slices of a picture.
inline constexpr std::size_t kRainfallMaxColumns = 4096;

// A spectrogram's cells in dB, column by column (bins lowest first), with its strongest level.
struct RainfallCells {
    std::size_t columns = 0;
    std::size_t bins = 0;         // N / 2
    std::vector<float> level_db;  // columns × bins: 10 log10(max(p, 1e-30)), NaN as 1e-30
    double max_db = -300.0;       // 10 log10 of the largest power (at least 1e-30)
    double sample_rate = 0.0;
    double first_time = 0.0;
    double last_time = 0.0;
};

// The cells of a spectrogram (N/2 powers per column). None when a column is short.
std::optional<RainfallCells> rainfall_cells(const Spectrogram& s);

// The picture of the cells over `range` dB: width = columns, height = bins, rows from the top
// (the top row is the highest frequency), straight RGBA from value_colormap of the level
// (L - (max - range)) / range clamped to 0 … 1. `rgba` is resized to width × height × 4.
void rainfall_pixels(const RainfallCells& cells, float range, std::vector<std::uint8_t>& rgba);

// The level classes of a spectrogram's cells: two levels share a class when every whole-dB range
// of 20 … 140 gives them one colour, so that the picture over such a range is one colour per
// class. A cell of level L is of class upper_bound(bounds, L) (a NaN of class 0); at most 65,536
// classes.
struct RainfallLevels {
    double max_db = 0.0;        // the cells' strongest level the bounds were found for
    std::vector<float> bounds;  // ascending, distinct: the lowest level of classes 1, 2 …
    std::size_t classes() const { return bounds.size() + 1; }
};

// The classes of cells whose strongest level is `max_db`; none when they pass 65,536.
std::optional<RainfallLevels> rainfall_levels(double max_db);

// The class of every cell, laid out as rainfall_pixels lays out its pixels (rows from the top,
// the highest frequency first); `index` is resized to columns × bins. The levels must be the
// cells' own (made for their max_db).
void rainfall_indices(const RainfallCells& cells, const RainfallLevels& levels,
                      std::vector<std::uint16_t>& index);

// The colour of each class over `range` dB (rainfall_range of it), packed as the picture's RGBA
// bytes: a class's cells take its colour in rainfall_pixels. False, `palette` left as it may be,
// when the range's colours change inside a class (a range between whole dB, mostly); the picture
// is then recoloured cell by cell.
bool rainfall_palette(const RainfallLevels& levels, float range,
                      std::vector<std::uint32_t>& palette);

// A picture handed to the texture maker: it may take the pixels.
struct RainfallPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};
// Makes a texture of the picture; the handle releases it when its last copy goes (null: none).
using RainfallTextureMaker = std::function<std::shared_ptr<void>(RainfallPicture&&)>;
// Replaces the pixels of a texture the maker made with a picture of the same size, leaving the
// picture's storage to its caller; false when it cannot (the texture is then made again).
using RainfallTextureUpdater = std::function<bool(void* texture, RainfallPicture& picture)>;

// A picture of classes handed to the indexed texture maker: one class per cell, rows as
// rainfall_pixels's, and the colour of each class. The maker may take the indices.
struct RainfallIndexedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> index;
    std::span<const std::uint32_t> palette;
};
// Makes a texture showing palette[index] of each cell; null when it cannot.
using RainfallIndexedMaker = std::function<std::shared_ptr<void>(RainfallIndexedPicture&&)>;
// Gives an indexed texture another palette; false when it cannot.
using RainfallPaletteSetter =
    std::function<bool(void* texture, std::span<const std::uint32_t> palette)>;
// The indexed road of the pictures: with both, a move of the range only sets a palette.
struct RainfallPaletteTextures {
    RainfallIndexedMaker make;
    RainfallPaletteSetter set_palette;
};

// The picture of one curve and what it was computed from. A new entry has no texture.
struct RainfallCacheEntry {
    std::shared_ptr<void> texture;
    std::size_t channel = std::numeric_limits<std::size_t>::max();
    std::size_t nfft = 0;
    float range = 0.0f;
    std::size_t value_count = 0;
    std::uint64_t values_version = 0;
    double sample_rate = 0.0;
    double first_time = 0.0;
    double last_time = 0.0;
    // The last spectrogram's cells, so that another range only remaps the colours.
    std::shared_ptr<const RainfallCells> cells;
    // The pixels of the last remap, their storage reused by the next one.
    std::vector<std::uint8_t> remap_pixels;
    // The texture shows the cells' classes through a palette (else straight RGBA): the classes
    // of the cells and the palette of the range, its storage reused by the next range.
    bool indexed = false;
    std::shared_ptr<const RainfallLevels> levels;
    std::vector<std::uint32_t> palette;
    // rainfall_top_label's text, for the rate and language it was made for.
    KeyedText<std::pair<double, std::uint8_t>> top_label;
};

// The label of a picture's top edge, half the entry's sample rate: "500 Hz" (no decimals from
// 1 Hz up), "0.25 Hz" below, empty for a rate that is not positive, in the current language's
// typography. Kept in the entry until the rate or the language changes.
const std::string& rainfall_top_label(RainfallCacheEntry& entry);

// What refresh_rainfall_cache did.
struct RainfallRefresh {
    std::size_t computed = 0;  // spectrograms computed
    std::size_t remapped = 0;  // pictures remade from kept cells (another range only)
};

// Brings `cache` to one entry per curve. An entry with a texture whose key equals (channel, N,
// range, value count, values version) is kept; every other entry (one without a texture
// included) computes the spectrogram of the curve's whole series with a Hann window, unless it
// differs only by the range: then it remaps its kept cells. A picture is made indexed through
// `palette` when both its functions are given, the classes fit and rainfall_palette gives the
// range (a remap then only sets the texture's palette); else straight RGBA through
// `make_texture`, a remap going into the texture through `update_texture` when one is given and
// succeeds, else into a new one. A failed spectrogram or texture leaves the entry without a
// texture (and without cells) under the new key. The transforms, levels and colours are computed
// on all cores; the result is the same as one core's.
RainfallRefresh refresh_rainfall_cache(std::span<const PlotCurve> curves,
                                       std::vector<RainfallCacheEntry>& cache,
                                       const SessionData& session, std::size_t nfft, float range,
                                       const RainfallTextureMaker& make_texture,
                                       const RainfallTextureUpdater& update_texture = {},
                                       const RainfallPaletteTextures& palette = {});

// The time span [g, h] of the pictures: the session's time base (when its last time is above its
// first, else [0, 1]), or the followed period when following and its end is above its start.
std::pair<double, double> rainfall_span(
    const SessionData& session, bool follow,
    const std::optional<std::pair<double, double>>& follow_period);
