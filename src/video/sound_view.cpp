// The estimator window's spectrum and rainfall, computed without drawing.
#include "video/sound_view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "views/xy_window.hpp"

namespace {

// The level of the bin nearest frequency f: index round(f / Δf) − 1, within the levels.
double level_near(const std::vector<float>& levels, double f, double bin_width) {
    // Level i stands for frequency (i + 1) · Δf, hence the − 1. With Δf = 10 Hz, 97 Hz rounds to
    // 10 and reads index 9. The floor of 0 keeps a frequency below half a bin from turning
    // negative before the unsigned cast.
    const double idx = std::max(std::round(f / bin_width) - 1.0, 0.0);
    // The levels must not be empty, or size() − 1 would wrap; spectrum_view returns before calling
    // this in that case.
    const auto i = std::min(static_cast<std::size_t>(idx), levels.size() - 1);
    return levels[i];
}

// The candidate with the highest score, the highest index on a tie.
std::size_t best_candidate(const std::vector<float>& scores) {
    // Scores of 0.2, 0.7, 0.7 give index 2. An empty list also gives 0, so the caller needs at
    // least one candidate before indexing with the result.
    std::size_t best = 0;
    for (std::size_t i = 1; i < scores.size(); ++i)
        if (scores[i] >= scores[best]) best = i;
    return best;
}

}  // namespace

std::optional<SpectrumView> spectrum_view(const AudioPcm& pcm, const AnalyseurConfig& settings,
                                          double t) {
    const std::optional<std::vector<float>> levels = sound_spectrum_at(pcm, settings.nfft, t);
    if (!levels || levels->empty()) return std::nullopt;
    SpectrumView v;
    v.bin_width = static_cast<double>(pcm.rate) / static_cast<double>(settings.nfft);
    const double df = v.bin_width;
    // One bin of margin is kept on each side of the studied range. With Δf = 10 Hz and a range of
    // 55 to 205 Hz, first is 5 − 2 = 3 (40 Hz) and last is 21 + 1 = 22, exclusive, so the final
    // bin is 220 Hz.
    const double first = std::max(std::floor(settings.pics_min / df) - 2.0, 0.0);
    const double last = std::min(static_cast<double>(levels->size()),
                                 std::ceil(settings.pics_max / df) + 1.0);
    for (double j = first; j < last; j += 1.0) {
        const auto i = static_cast<std::size_t>(j);
        v.hz.push_back((j + 1.0) * df);
        v.db.push_back((*levels)[i]);
    }
    const CandidateGrid grid = candidate_grid(settings.pics_min, settings.pics_max);
    // The comb is scored on the whole spectrum, not just the plotted bins, so harmonics above the
    // studied range still reach the scoring.
    const std::vector<float> scores = comb_scores(*levels, grid.freqs, df);
    v.fundamental = grid.freqs[best_candidate(scores)];
    v.fundamental_db = level_near(*levels, v.fundamental, df);
    // A range lying wholly above the spectrum leaves no plotted bin, and front() and back() need
    // one.
    if (!v.hz.empty()) {
        for (int h = 2; h <= 6; ++h) {
            const double f = h * v.fundamental;
            if (f < v.hz.front() || f > v.hz.back()) continue;
            v.harmonic_hz.push_back(f);
            v.harmonic_db.push_back(level_near(*levels, f, df));
        }
    }
    return v;
}

std::string comb_label(const SpectrumView& view, std::uint32_t cylindres) {
    // Both templates take the same three values in the same order, so a change to one translation
    // must keep the placeholders of the other.
    return french_minus(trf("Peigne harmonique à cet instant : {:.0} Hz, soit {:.0} tr/min · "
                            "résolution {:.1} Hz",
                            "Harmonic comb at this instant: {:.0} Hz, i.e. {:.0} rpm · "
                            "resolution {:.1} Hz",
                            view.fundamental, engine_speed_rpm(view.fundamental, cylindres),
                            view.bin_width));
}

std::string sound_decoding_text(float fraction) {
    return trf("Décodage du son… {:.0} %", "Decoding the sound… {:.0}%", fraction * 100.0f);
}

std::string rainfall_frequency_label(double hz) {
    // Written as a negated comparison so that NaN also gives the empty label.
    if (!(hz > 0.0)) return {};
    return hz >= 1.0 ? rfmt("{:.0} Hz", hz) : rfmt("{:.2} Hz", hz);
}

double rainfall_column_s(double duree_s) {
    // A depth of 20 s gives columns of 0.125 s. The lower bound also keeps newest_column from
    // dividing by zero.
    const double h = duree_s / static_cast<double>(kRainfallColumns);
    return h >= 0.001 ? h : 0.001;
}

std::optional<std::int64_t> newest_column(double t, double column_s) {
    // At t = 10.3 s with columns of 0.125 s, 82.4 floors to column 82, which starts at 10.25 s.
    // Negative times round down too, so −0.1 s falls in column −1.
    const double k = std::floor(t / column_s);
    if (!std::isfinite(k)) return std::nullopt;
    // The oldest shown column, newest − 159, must stay representable.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min() + kRainfallColumns;
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    if (k <= static_cast<double>(lowest)) return lowest;
    if (k >= static_cast<double>(highest)) return highest;  // 2^63 rounds above the range
    return static_cast<std::int64_t>(k);
}

std::size_t update_rainfall(RainfallCache& cache, RainfallTrack& track, const AudioPcm& pcm,
                            const AnalyseurConfig& settings, double cursor_t,
                            const ColumnSpectrum& spectrum) {
    const double h = rainfall_column_s(settings.duree_s);
    // Column numbers only mean something for one column duration, sound and FFT length, so the
    // scores and path key held under the same numbers are reset together with the columns.
    if (cache.nfft != settings.nfft || cache.column_s != h || cache.path != pcm.path) {
        cache.columns.clear();
        cache.tracked.clear();
        cache.nfft = settings.nfft;
        cache.column_s = h;
        cache.path = pcm.path;
        track = RainfallTrack{};
    }
    const std::optional<std::int64_t> newest = newest_column(cursor_t, h);
    const RainfallPathKey key{newest, settings.pics_min, settings.pics_max,
                              settings.saut_max_pct, settings.nfft};
    // Columns are kept here while the path goes. Storing a key without a newest column makes the
    // next finite cursor differ from it, so the path is rebuilt even if all its columns are
    // cached.
    if (!newest) {
        cache.tracked.clear();
        track.key = key;
        return 0;
    }
    const std::int64_t k0 = *newest;
    const std::int64_t oldest = k0 - (kRainfallColumns - 1);
    // After this and the loop below, the map holds exactly the columns oldest … k0, which is what
    // makes the later walk yield one step per displayed row.
    std::erase_if(cache.columns, [&](const auto& c) { return c.first < oldest || c.first > k0; });
    std::size_t computed = 0;
    for (std::int64_t i = 0; i < kRainfallColumns; ++i) {  // k never steps past k0
        const std::int64_t k = oldest + i;
        if (cache.columns.contains(k)) continue;
        std::optional<std::vector<float>> levels = spectrum(static_cast<double>(k) * h);
        // An empty vector records that there is no spectrum at this time, so the column counts as
        // present and is not asked for again on the next frame.
        cache.columns.emplace(k, levels ? std::move(*levels) : std::vector<float>{});
        ++computed;
    }
    if (computed == 0 && track.key == key) return 0;
    track.key = key;
    const CandidateGrid grid = candidate_grid(settings.pics_min, settings.pics_max);
    const double bin_width = static_cast<double>(pcm.rate) / static_cast<double>(settings.nfft);
    // Scores belong to one candidate grid, which depends on the studied range. A change of the
    // largest jump affects only the path, so the scores survive it.
    if (track.scores_min != settings.pics_min || track.scores_max != settings.pics_max) {
        track.scores.clear();
        track.scores_min = settings.pics_min;
        track.scores_max = settings.pics_max;
    }
    std::erase_if(track.scores, [&](const auto& c) { return !cache.columns.contains(c.first); });
    std::vector<StepScores> steps;
    steps.reserve(static_cast<std::size_t>(kRainfallColumns));
    for (const auto& [k, levels] : cache.columns) {  // ascending: oldest first
        auto it = track.scores.find(k);
        if (it == track.scores.end())
            it = track.scores
                     .emplace(k, levels.empty() ? std::vector<float>{}
                                                : comb_scores(levels, grid.freqs, bin_width))
                     .first;
        // A column without scores still takes its place as an empty step, so that steps and
        // columns stay aligned one to one.
        if (it->second.empty())
            steps.emplace_back(std::nullopt);
        else
            steps.emplace_back(it->second);
    }
    std::vector<double> path =
        best_frequency_path(steps, grid.freqs, grid.log_step, settings.saut_max_pct / 100.0);
    // The path was found oldest first like the steps; reversed, its index 0 is the newest column,
    // matching row 0 of the picture.
    std::reverse(path.begin(), path.end());
    cache.tracked = std::move(path);
    return computed;
}

std::size_t update_rainfall(RainfallCache& cache, RainfallTrack& track, const AudioPcm& pcm,
                            const AnalyseurConfig& settings, double cursor_t) {
    const std::size_t n = settings.nfft;
    return update_rainfall(cache, track, pcm, settings, cursor_t,
                           [&](double t) { return sound_spectrum_at(pcm, n, t); });
}

RainfallBins rainfall_bins(std::uint64_t nfft, double pics_min, double pics_max,
                           double bin_width) {
    // N of at least 4 makes half − 2 non-negative, and lo never exceeds it, so the clamp below has
    // an upper bound of at least 2.
    if (nfft < 4 || !(bin_width > 0.0) || !std::isfinite(bin_width)) return {};
    const double half = static_cast<double>(nfft / 2);
    const double low = std::floor(pics_min / bin_width);
    // With Δf = 10 Hz and a range of 55 to 205 Hz on a long FFT, lo is 5 − 1 = 4 (50 Hz) and count
    // is 21 − 4 = 17, ending at 210 Hz.
    const double lo = std::min(std::max(std::isfinite(low) ? low : 1.0, 1.0) - 1.0, half - 2.0);
    double count = std::ceil(pics_max / bin_width) - lo;
    // Catches NaN as well as a range ending below lo; the clamp then raises the count to 2.
    if (!(count > 0.0)) count = 0.0;
    count = std::clamp(count, 2.0, half - lo);
    return {static_cast<std::size_t>(lo), static_cast<std::size_t>(count)};
}

void rainfall_picture(const RainfallCache& cache, std::int64_t newest, RainfallBins bins,
                      float plage_db, SoundRainfallPicture& picture) {
    const int rows = static_cast<int>(kRainfallColumns);
    if (bins.count == 0 || bins.count > kRainfallMaxBins) {
        picture.width = picture.height = 0;
        picture.rgba.clear();
        return;
    }
    picture.width = static_cast<int>(bins.count);
    picture.height = rows;
    picture.rgba.resize(bins.count * static_cast<std::size_t>(rows) * 4);
    // A level of −D maps to 0 and 0 dB to 1: with D = 60, −15 dB gives 0.75. The minimum of 1
    // prevents a division by zero.
    const double d = std::max(static_cast<double>(plage_db), 1.0);
    std::uint8_t* px = picture.rgba.data();
    for (int y = 0; y < rows; ++y) {
        const auto it = cache.columns.find(newest - y);
        const std::vector<float>* levels =
            it == cache.columns.end() || it->second.empty() ? nullptr : &it->second;
        for (std::size_t x = 0; x < bins.count; ++x, px += 4) {
            const std::size_t bin = bins.lo + x;
            // Columns that are missing, empty or shorter than the displayed range get background
            // pixels, so every pixel is written even though the buffer is reused.
            if (!levels || bin >= levels->size()) {
                px[0] = 16, px[1] = 19, px[2] = 25, px[3] = 255;
                continue;
            }
            const Rgba c = value_colormap((d + (*levels)[bin]) / d);
            px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = c[3];
        }
    }
}
