/*
 * Keeps two caches for plotted curves, one of power spectra and one of spectrogram pictures, and
 * turns their numbers into plot values, colours and labels. Both refresh functions pair cache
 * entry i with curve i and compare what the entry was built from before computing again. For a
 * spectrum, psd_slice cuts the period out of the samples, welch_psd estimates it, and psd_plotted
 * later derives the plotted values on demand. For a picture, the spectrogram becomes dB cells,
 * then pixels, then a texture; the cells stay in the entry so that a new dB range needs no new
 * transform.
 */
#include "spectre.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "base/i18n.hpp"
#include "base/jobs.hpp"
#include "base/numbers.hpp"
#include "plot_curve.hpp"
#include "plot_text.hpp"
#include "session.hpp"
#include "xy_window.hpp"

namespace {

// Doubles from lo until the request is covered or hi is reached, so the result is a power of two
// as long as lo and hi are. With 256 and 16384, a request of 3000 gives 4096, 0 gives 256 and
// 100000 gives 16384.
std::size_t power_of_two_within(std::uint64_t requested, std::size_t lo, std::size_t hi) {
    std::size_t n = lo;
    while (n < requested && n < hi) n <<= 1;
    return n;
}

const Channel* channel_of(const SessionData& session, std::size_t index) {
    return index < session.channels.size() ? &session.channels[index] : nullptr;
}

// A curve whose channel index is out of range yields a rate of 0 here instead of an invalid
// access.
double sample_rate_of(const SessionData& session, std::size_t channel) {
    const Channel* ch = channel_of(session, channel);
    return ch ? estimate_sample_rate(session, *ch) : 0.0;
}

// The lowest power taken into a logarithm, -300 dB. It keeps zero and negative powers from giving
// -∞ or NaN.
constexpr double kFloor = 1e-30;

// NaN is tested apart because std::max(NaN, kFloor) returns its first argument, the NaN. Both NaN
// and zero power come out at -300 dB.
float cell_db(float p) {
    const double v = std::isnan(p) ? kFloor : std::max(static_cast<double>(p), kFloor);
    return static_cast<float>(10.0 * std::log10(v));
}

// Copies the bytes in memory order, so writing the integer back with memcpy restores the same four
// bytes whatever the byte order of the machine.
std::uint32_t packed(const Rgba& c) {
    std::uint32_t v = 0;
    std::memcpy(&v, c.data(), 4);
    return v;
}

// The colour of a cell of L dB over the picture's bottom and range: value_colormap of
// clamp((L - bottom) / range, 0, 1), as the cell's colour is defined.
std::uint32_t cell_colour(double d, double range) {
    return packed(value_colormap(std::clamp(d / range, 0.0, 1.0)));
}

// The colours of one range, looked up instead of computed. The levels 0 … 1 are cut into
// kSteps steps; a step takes one colour when value_colormap gives the same colour at both of its
// ends (widened by far more than the rounding of the level) and the ends lie between the same
// stops of the map (0.4 and 0.7), where each channel moves one way only, so every level between
// has that colour. The other steps, and levels above the top, are computed cell by cell.
class ColourSteps {
  public:
    // The colour table is built over the level as a fraction from 0 to 1, so its contents depend
    // on neither argument; bottom and range only decide which step a level falls in. A range of 80
    // dB gives 204.8 steps per dB.
    ColourSteps(double bottom, double range)
        : bottom_(bottom), range_(range), per_db_(static_cast<double>(kSteps) / range) {
        below_ = cell_colour(-1.0, 1.0);
        for (std::size_t j = 0; j < kSteps; ++j) {
            const double lo = (static_cast<double>(j) - kMargin) / kSteps;
            const double hi = (static_cast<double>(j) + 1.0 + kMargin) / kSteps;
            bool exact = false;
            // A step that holds a stop is computed cell by cell, since a channel may turn there
            // and equal end colours would prove nothing. With 16384 steps these are step 6553 (0.4
            // × 16384 = 6553.6) and step 11468 (0.7 × 16384 = 11468.8).
            for (const double stop : {0.4, 0.7}) exact = exact || (lo <= stop && hi > stop);
            const std::uint32_t a = cell_colour(lo, 1.0);
            exact = exact || a != cell_colour(hi, 1.0);
            colours_[j] = a;
            exact_[j] = exact;
        }
    }
    // Colours `count` cells from `levels` into the pixel at `out` and those `row` bytes above it
    // in turn.
    void paint(const float* levels, std::size_t count, std::uint8_t* out, std::size_t row) const {
        // Locals: the stores are bytes, which the compiler must take as reaching any member.
        const double bottom = bottom_;
        const double range = range_;
        const double per_db = per_db_;
        const std::uint32_t below = below_;
        const std::uint32_t* const colours = colours_.data();
        const bool* const exact = exact_.data();
        for (std::size_t k = 0; k < count; ++k) {
            const double d = levels[k] - bottom;
            // The position in steps above the bottom. It is compared with 0 and kSteps before
            // being cast, because converting NaN or a value outside the integer's range is
            // undefined.
            const double x = d * per_db;
            std::uint32_t px;
            if (!(x >= 0.0)) {
                px = below;  // below the bottom (or NaN): level 0
            } else if (x < static_cast<double>(kSteps) && !exact[static_cast<std::size_t>(x)]) {
                px = colours[static_cast<std::size_t>(x)];
            } else {
                // Reached by the steps marked exact and by levels at or above the top, which
                // cell_colour clamps to 1.
                px = cell_colour(d, range);
            }
            // Goes up one picture row per cell, as low bins lie at the bottom. memcpy asks no
            // alignment of the byte buffer.
            std::memcpy(out - k * row, &px, 4);
        }
    }

  private:
    static constexpr std::size_t kSteps = 16384;
    // Counted in steps, not in levels: each step is tested one millionth of its width beyond both
    // ends.
    static constexpr double kMargin = 1e-6;
    double bottom_;
    double range_;
    double per_db_;
    std::uint32_t below_ = 0;
    std::array<std::uint32_t, kSteps> colours_{};
    std::array<bool, kSteps> exact_{};
};

// Redraws the entry's kept cells over `range` into its own texture. False, the entry untouched
// but for its pixel storage, when the texture cannot take them.
bool remap_in_place(RainfallCacheEntry& e, float range, const RainfallTextureUpdater& update) {
    try {
        RainfallPicture picture;
        picture.width = static_cast<int>(e.cells->columns);
        picture.height = static_cast<int>(e.cells->bins);
        // Borrows the buffer kept from the last redraw so that its capacity is reused. It is
        // handed back below whether or not the texture accepted the pixels.
        picture.rgba.swap(e.remap_pixels);
        rainfall_pixels(*e.cells, range, picture.rgba);
        const bool ok = update(e.texture.get(), picture);
        e.remap_pixels.swap(picture.rgba);
        // The range is recorded only once the texture shows it. After a false return the caller
        // builds a new texture from the same cells.
        if (ok) e.range = range;
        return ok;
    } catch (const std::bad_alloc&) {
        e.remap_pixels = {};
        return false;
    }
}

}  // namespace

std::size_t psd_fft_length(std::uint64_t requested) {
    return power_of_two_within(requested, 256, 16384);
}

PsdPeriod psd_period(bool follow, const std::optional<std::pair<double, double>>& follow_period) {
    if (follow && follow_period) return {follow_period->first, follow_period->second};
    return {};
}

// The period is on the plotted axis, where the curve is displaced by `shift`, so the shift is
// taken off before searching the channel's own times. A period of 10 to 20 s with a shift of 3 s
// selects samples from 7 to 17 s, both ends included. The times must be ascending for the binary
// searches.
PsdSlice psd_slice(std::span<const double> times, std::span<const double> values, double shift,
                   const PsdPeriod& period) {
    if (period.whole()) return {times.first(std::min(times.size(), values.size())), values};
    const double a = period.t0 - shift;
    const double b = period.t1 - shift;
    const auto start =
        static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), a) - times.begin());
    const auto upper =
        static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), b) - times.begin());
    // A period whose end lies before its start gives an empty slice; without the max, the
    // subtraction below would wrap around.
    const std::size_t end = std::max(start, upper);
    const std::size_t t_end = std::min(end, times.size());
    // The values may be fewer than the times, so their bounds are clamped separately to keep
    // subspan within the data.
    const std::size_t v_start = std::min(start, values.size());
    const std::size_t v_end = std::min(end, values.size());
    return {times.subspan(start, t_end - start), values.subspan(v_start, v_end - v_start)};
}

std::size_t refresh_psd_cache(std::span<const PlotCurve> curves, std::vector<PsdCacheEntry>& cache,
                              const SessionData& session, std::size_t nfft, PsdWindow window,
                              const PsdPeriod& period) {
    // Entries follow the curves by position alone: a curve that moves to another index meets an
    // entry with another key and is computed again.
    cache.resize(curves.size());
    std::size_t computed = 0;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const PlotCurve& c = curves[i];
        PsdCacheEntry& e = cache[i];
        const std::span<const double> values = curve_values(c, session);
        // The period is compared by its bits, so a NaN bound equals itself and does not force a
        // new estimate on each call.
        const bool same =
            e.channel == c.channel && e.nfft == nfft &&
            std::bit_cast<std::uint64_t>(e.t0) == std::bit_cast<std::uint64_t>(period.t0) &&
            std::bit_cast<std::uint64_t>(e.t1) == std::bit_cast<std::uint64_t>(period.t1) &&
            e.window == window && e.value_count == values.size() &&
            e.values_version == c.values_version;
        if (same) continue;
        ++computed;
        const PsdSlice slice = psd_slice(curve_time(c, session), values, c.shift_x, period);
        std::optional<PsdEstimate> est =
            welch_psd(slice.times, slice.values, nfft, window, sample_rate_of(session, c.channel));
        if (est) {
            e.frequencies = std::move(est->freqs);
            e.psd = std::move(est->psd);
        } else {
            // The key is still recorded below, so a curve without an estimate is not tried again
            // until something in the key changes.
            e.frequencies.clear();
            e.psd.clear();
        }
        // The new spectrum can have the length of the old one, which psd_plotted could not tell
        // apart by size; an empty state makes it rebuild.
        e.plotted_db.reset();
        e.channel = c.channel;
        e.nfft = nfft;
        e.t0 = period.t0;
        e.t1 = period.t1;
        e.window = window;
        e.value_count = values.size();
        e.values_version = c.values_version;
    }
    return computed;
}

double psd_plot_value(double p, bool db) {
    if (!db) return p;
    return 10.0 * std::log10(std::isnan(p) ? kFloor : std::max(p, kFloor));
}

// Rebuilds the plotted values when the scale or the size differs; an empty plotted_db differs from
// both true and false. The span points into the entry and lasts until its plotted values are next
// resized.
std::span<const double> psd_plotted(PsdCacheEntry& e, bool db) {
    if (e.plotted_db != db || e.plotted.size() != e.psd.size()) {
        e.plotted.resize(e.psd.size());
        for (std::size_t k = 0; k < e.psd.size(); ++k) e.plotted[k] = psd_plot_value(e.psd[k], db);
        e.plotted_db = db;
    }
    return e.plotted;
}

std::string psd_hover_label(double frequency, double value, bool db) {
    std::string text = rfmt("{:.2} Hz\n", frequency);
    text += db ? rfmt("{:+.1} dB", value) : format_exp(value, 3);
    return french_minus(std::move(text));
}

std::size_t rainfall_fft_length(std::uint64_t requested) {
    return power_of_two_within(requested, 64, 4096);
}

// The negated comparison also sends NaN to 20. A request of 200 gives 140.
float rainfall_range(float requested) {
    if (!(requested >= 20.0f)) return 20.0f;
    return std::min(requested, 140.0f);
}

// Cells are stored column after column, bin k of column c at c × bins + k. An empty spectrogram,
// empty columns or columns of unequal length give nothing.
std::optional<RainfallCells> rainfall_cells(const Spectrogram& s) {
    if (s.columns.empty()) return std::nullopt;
    RainfallCells out;
    out.columns = s.columns.size();
    out.bins = s.columns.front().size();
    if (out.bins == 0) return std::nullopt;
    for (const auto& col : s.columns)
        if (col.size() != out.bins) return std::nullopt;
    out.level_db.resize(out.columns * out.bins);
    // Each column's strongest power on some worker; the largest of them is the largest power.
    std::vector<double> column_max(out.columns, kFloor);
    // Each run writes only the cells and the column_max elements of its own columns, so the
    // workers need no lock.
    for_each_run(out.columns, out.bins, [&](std::size_t first, std::size_t end) {
        for (std::size_t c = first; c < end; ++c) {
            double p_max = kFloor;
            float* cell = out.level_db.data() + c * out.bins;
            for (const float p : s.columns[c]) {
                // NaN fails this comparison and so cannot become the maximum. If nothing exceeds
                // the floor, max_db is -300.
                if (p > p_max) p_max = p;
                *cell++ = cell_db(p);
            }
            column_max[c] = p_max;
        }
    });
    double p_max = kFloor;
    for (const double p : column_max)
        if (p > p_max) p_max = p;
    out.max_db = 10.0 * std::log10(p_max);
    out.sample_rate = s.fs;
    out.first_time = s.t_first;
    out.last_time = s.t_last;
    return out;
}

void rainfall_pixels(const RainfallCells& cells, float range, std::vector<std::uint8_t>& rgba) {
    rgba.resize(cells.columns * cells.bins * 4);
    if (rgba.empty()) return;
    // The picture spans r dB down from its strongest cell: with a maximum of -10 dB and a range of
    // 80, the bottom is -90 dB and a cell at -50 dB takes the colour of level 0.5.
    const double r = rainfall_range(range);
    // The table takes tens of kilobytes, so it is placed on the heap; the workers share it and
    // only read it.
    const auto steps = std::make_unique<const ColourSteps>(cells.max_db - r, r);
    const std::size_t width = cells.columns;
    const std::size_t bins = cells.bins;
    // Tiles of 16 columns (a cache line of the picture's row) by 256 bins: the levels are read
    // in order and the rows a tile writes stay in the cache; each worker takes a run of tiles'
    // columns, so workers write apart.
    constexpr std::size_t kTileColumns = 16;
    constexpr std::size_t kTileBins = 256;
    const float* const levels = cells.level_db.data();
    std::uint8_t* const pixels = rgba.data();
    // Rounded up so that a partial tile is covered: 100 columns make 7 groups, the last with 4
    // columns.
    const std::size_t groups = (width + kTileColumns - 1) / kTileColumns;
    for_each_run(
        groups, kTileColumns * bins, [&, steps = steps.get()](std::size_t g0, std::size_t g1) {
            const std::size_t c_end = std::min(g1 * kTileColumns, width);
            for (std::size_t c0 = g0 * kTileColumns; c0 < c_end; c0 += kTileColumns) {
                const std::size_t c1 = std::min(c0 + kTileColumns, c_end);
                for (std::size_t k0 = 0; k0 < bins; k0 += kTileBins) {
                    const std::size_t count = std::min(kTileBins, bins - k0);
                    // Row 0 is the top of the picture and holds the highest bin. With 513 bins,
                    // the tile at k0 = 256 starts on row 256 and climbs to row 1, and the last bin
                    // lands on row 0.
                    for (std::size_t c = c0; c < c1; ++c)
                        steps->paint(levels + c * bins + k0, count,
                                     pixels + ((bins - 1 - k0) * width + c) * 4, width * 4);
                }
            }
        });
}

RainfallRefresh refresh_rainfall_cache(std::span<const PlotCurve> curves,
                                       std::vector<RainfallCacheEntry>& cache,
                                       const SessionData& session, std::size_t nfft, float range,
                                       const RainfallTextureMaker& make_texture,
                                       const RainfallTextureUpdater& update_texture) {
    cache.resize(curves.size());
    RainfallRefresh done;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const PlotCurve& c = curves[i];
        RainfallCacheEntry& e = cache[i];
        const std::span<const double> values = curve_values(c, session);
        const bool same_series = e.channel == c.channel && e.nfft == nfft &&
                                 e.value_count == values.size() &&
                                 e.values_version == c.values_version;
        const bool same_range =
            std::bit_cast<std::uint32_t>(e.range) == std::bit_cast<std::uint32_t>(range);
        // Curves with an unchanged series and range keep their texture. An entry without a texture
        // goes on to the steps below even when its key matches.
        if (e.texture && same_series && same_range) continue;
        std::shared_ptr<const RainfallCells> cells;
        if (e.texture && same_series && e.cells) {
            cells = e.cells;
            ++done.remapped;
            // The series part of the key already matches and remap_in_place has recorded the
            // range, so nothing is left to update. When it fails, the shared cells serve to build
            // a new texture below.
            if (update_texture && remap_in_place(e, range, update_texture)) continue;
        } else {
            ++done.computed;
            // The old picture and cells go before the new ones are built.
            e.texture.reset();
            e.cells.reset();
            try {
                const std::optional<Spectrogram> s =
                    spectrogram(curve_time(c, session), values, nfft, kRainfallMaxColumns,
                                PsdWindow::Hann, sample_rate_of(session, c.channel));
                if (s) {
                    if (auto made = rainfall_cells(*s))
                        cells = std::make_shared<const RainfallCells>(std::move(*made));
                }
            } catch (const std::bad_alloc&) {
                // Running out of memory is handled like a series without a spectrogram: the entry
                // ends up with neither texture nor cells.
                cells.reset();
            }
        }
        e.channel = c.channel;
        e.nfft = nfft;
        e.range = range;
        e.value_count = values.size();
        e.values_version = c.values_version;
        e.texture.reset();
        if (!cells) {
            e.cells.reset();
            continue;
        }
        try {
            RainfallPicture picture;
            picture.width = static_cast<int>(cells->columns);
            picture.height = static_cast<int>(cells->bins);
            rainfall_pixels(*cells, range, picture.rgba);
            e.texture = make_texture ? make_texture(std::move(picture)) : nullptr;
        } catch (const std::bad_alloc&) {
            e.texture.reset();
        }
        if (!e.texture) {
            // Cells are kept only beside a texture drawn from them.
            e.cells.reset();
            continue;
        }
        e.cells = std::move(cells);
        e.sample_rate = e.cells->sample_rate;
        e.first_time = e.cells->first_time;
        e.last_time = e.cells->last_time;
    }
    return done;
}

// The highest frequency of the picture is half the sample rate: a rate of 100 Hz reads 50 Hz, a
// rate of 1.5 Hz reads 0.75 Hz, and a rate of zero or NaN gives an empty label. The text is
// rebuilt when the rate or the language changes.
const std::string& rainfall_top_label(RainfallCacheEntry& e) {
    const std::uint8_t lang = LANG.load(std::memory_order_relaxed);
    if (std::bit_cast<std::uint64_t>(e.top_label_rate) ==
            std::bit_cast<std::uint64_t>(e.sample_rate) &&
        e.top_label_lang == lang)
        return e.top_label;
    const double f = e.sample_rate / 2.0;
    e.top_label = f >= 1.0  ? plot_text(rfmt("{:.0} Hz", f))
                  : f > 0.0 ? plot_text(rfmt("{:.2} Hz", f))
                            : std::string();
    e.top_label_rate = e.sample_rate;
    e.top_label_lang = lang;
    return e.top_label;
}

// Falls back from the followed period to the session's whole time, then to 0 … 1, so the span
// returned has a positive width. NaN bounds fail the comparisons and fall through as well.
std::pair<double, double> rainfall_span(
    const SessionData& session, bool follow,
    const std::optional<std::pair<double, double>>& follow_period) {
    if (follow && follow_period && follow_period->second > follow_period->first)
        return *follow_period;
    const TimeBase& t = session.time;
    if (!t.empty() && t.back() > t.front()) return {t.front(), t.back()};
    return {0.0, 1.0};
}
