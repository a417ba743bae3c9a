// Engine speed from a video's sound.
#include "video/sound_engine_speed.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <system_error>
#include <thread>
#include <utility>

#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "session/session.hpp"
#include "signal/fourier.hpp"

namespace fs = std::filesystem;

namespace {

// Estimates engine speed from recorded sound: every 0.05 s it takes a spectrum, scores candidate
// frequencies by how far their first six harmonics rise above the noise, and lets a Viterbi search
// pick the best run of candidates that does not jump too fast. frequency_extraction does this for
// a whole recording and store_rpm_video turns the track into a session channel. Around it,
// SoundAnalysis holds a sound state and a job state that move forward by repeated calls:
// run_engine_speed_estimate first calls request_pcm, then starts a worker once the sound is ready
// and later collects its result from a channel. engine_speed_due decides when an estimate starts,
// and its outcome must go to engine_speed_finished, which clears the running mark.
constexpr double kStepS = 0.05;
// Widest logarithmic distance between neighbouring candidates, about 1 % in frequency, as long as
// kMaxCandidates does not cap the grid.
constexpr double kGridStep = 0.01;
constexpr std::size_t kMinCandidates = 3;
constexpr std::size_t kMaxCandidates = 800;
constexpr int kHarmonics = 6;
constexpr float kSaturation = 1000.0f;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reused buffers of the spectra of one run.
struct SpectrumWork {
    std::vector<double> re, im;
    // The size hann_sum was computed for. 0 means not yet, and no accepted size equals it.
    std::size_t hann_n = 0;
    double hann_sum = 0.0;
};

// A power of two has a single bit set, which n & (n - 1) clears: 1024 & 1023 is 0, while 1536 &
// 1535 is 1024. The lower bound also keeps n - 1, a divisor in the window sum, above zero.
bool fft_size_ok(std::size_t n) { return n >= 4 && (n & (n - 1)) == 0; }

std::optional<std::vector<float>> spectrum_at(const AudioPcm& pcm, std::size_t n, double t,
                                              SpectrumWork& work) {
    if (!fft_size_ok(n)) return std::nullopt;
    const std::optional<std::vector<double>> samples = pcm_window(pcm, n, t);
    if (!samples) return std::nullopt;
    work.re.assign(n, 0.0);
    work.im.assign(n, 0.0);
    if (!fft_radix2(*samples, PsdWindow::Hann, work.re, work.im)) return std::nullopt;
    // The sum takes one cosine per sample and depends on n alone, so it is kept between steps and
    // redone only when the size changes.
    if (work.hann_n != n) {
        double s = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            s += 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                      static_cast<double>(n - 1));
        }
        work.hann_n = n;
        work.hann_sum = s;
    }
    // Half the window's sum is the magnitude that a sine of amplitude 1, centred on a bin, has in
    // an unscaled transform, so it serves as the reference level.
    return magnitude_db(work.re, work.im, work.hann_sum / 2.0);
}

// NaN sorts first, so that a selection over any levels keeps a strict weak order.
bool level_less(float a, float b) { return a < b || (std::isnan(a) && !std::isnan(b)); }

// The comb's noise floor: the median (upper for an even count) of the first c levels, c =
// floor(6 × top / bin_width) within [1, number of levels].
float comb_floor(std::span<const float> levels, double top, double bin_width,
                 std::vector<float>& scratch) {
    // Only levels that the sixth harmonic of the highest candidate can reach count: with top = 200
    // Hz and bins of 5 Hz, c = 240.
    const double c_real = std::floor(kHarmonics * top / bin_width);
    std::size_t c = levels.size();
    // Written as a negation so that NaN also ends up here and never reaches the cast to an integer
    // below.
    if (!(c_real >= 1.0)) {
        c = 1;
    } else if (c_real < static_cast<double>(levels.size())) {
        c = static_cast<std::size_t>(c_real);
    }
    // nth_element reorders what it works on, so it gets a copy; the caller's buffer keeps its
    // capacity from one step to the next.
    scratch.assign(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(c));
    // Five levels give index 2, the middle one; four also give index 2, the upper of the two
    // middle ones.
    const auto mid = scratch.begin() + static_cast<std::ptrdiff_t>(c / 2);
    std::nth_element(scratch.begin(), mid, scratch.end(), level_less);
    return *mid;
}

float comb_score(std::span<const float> levels, double f0, double bin_width, float floor) {
    float score = 0.0f;
    const double last = static_cast<double>(levels.size()) - 1.0;
    for (int h = 1; h <= kHarmonics; ++h) {
        // One bin width maps to index 0. With bins of 5 Hz, the second harmonic of 52 Hz gives 104
        // / 5 - 1 = 19.8, so levels 19 and 20 are compared.
        const double p = h * f0 / bin_width - 1.0;
        float g = 0.0f;
        // p below the last index keeps d + 1 inside the list; a harmonic outside the spectrum adds
        // nothing.
        if (p >= 0.0 && p < last) {
            const auto d = static_cast<std::size_t>(p);
            const float v = std::max(levels[d], levels[d + 1]) - floor;
            if (v > 0.0f) {
                // Decibels above the floor become an amplitude ratio less one, then are squeezed
                // below kSaturation: 20 dB gives s = 9 and g ≈ 8.9, 80 dB gives s = 9999 and g ≈
                // 909. However loud, one harmonic cannot add 1000.
                const float s = std::pow(10.0f, v / 20.0f) - 1.0f;
                g = kSaturation * s / (s + kSaturation);
            }
        }
        // The weight 1/h works against candidates at half the true frequency: they meet the real
        // fundamental only as their second harmonic, at half weight.
        score += g / static_cast<float>(h);
    }
    return score;
}

// The Viterbi search one step at a time, keeping two rows of values and the 16-bit
// back-pointers of every step.
class PathSearch {
  public:
    PathSearch(std::size_t n, double log_step, double max_jump, std::size_t steps) : n_(n) {
        // A NaN or negative limit counts as no jump; the lower bound on k_ further down still
        // allows one grid step.
        const double jump = std::isnan(max_jump) ? 0.0 : std::max(max_jump, 0.0);
        // The relative jump is turned into grid steps: 0.15 with a log_step of 0.01 gives
        // floor(0.1398 / 0.01) = 13.
        const double k = std::floor(std::log1p(jump) / log_step);
        // n means no limit, and it stays when the quotient is NaN or at least n, neither of which
        // may be cast.
        k_ = n;
        if (k >= 0.0 && k < static_cast<double>(n)) k_ = static_cast<std::size_t>(k);
        k_ = std::max<std::size_t>(k_, 1);
        const float ln105 = static_cast<float>(std::log(1.05));
        pen_.resize(k_ + 1);
        for (std::size_t i = 0; i <= k_; ++i) {
            // The cost of a move grows with the square of its size in units of 5 %: a 5 % change
            // between steps costs 20 and two such units cost 80.
            const float x = static_cast<float>(i) * static_cast<float>(log_step) / ln105;
            pen_[i] = 20.0f * x * x;
        }
        // Equal starting values let the path begin at any candidate without cost.
        value_.assign(n, 0.0);
        next_.assign(n, 0.0);
        // This is the largest buffer: one hour is 72000 steps, which with 800 candidates takes
        // about 115 MB. Reserving it here makes a lack of memory show before any step is added and
        // spares add a reallocation.
        back_.reserve(steps * n);
    }

    // One step: the scores of its candidates, or null for a step without scores.
    void add(const float* scores) {
        const std::size_t at = back_.size();
        back_.resize(at + n_);
        for (std::size_t i = 0; i < n_; ++i) {
            // Only predecessors within k_ grid steps are tried; the comparison keeps the unsigned
            // subtraction from wrapping below zero.
            const std::size_t lo = i > k_ ? i - k_ : 0;
            const std::size_t hi = std::min(i + k_, n_ - 1);
            std::size_t best_e = lo;
            double best = value_[lo] - pen_[i - lo];
            for (std::size_t e = lo + 1; e <= hi; ++e) {
                const double v = value_[e] - pen_[e > i ? e - i : i - e];
                // The strict comparison keeps the lowest predecessor on a tie.
                if (v > best) {
                    best = v;
                    best_e = e;
                }
            }
            // A step without scores still pays for moves, and staying put costs nothing, so the
            // path is carried across a silent gap.
            next_[i] = best + (scores ? scores[i] : 0.0f);
            // The cast loses nothing as long as n is at most kMaxPathCandidates, since the largest
            // index is then 65535.
            back_[at + i] = static_cast<std::uint16_t>(best_e);
        }
        // next_ now holds the older row, which the next step overwrites completely.
        value_.swap(next_);
    }

    // The chosen candidate of each step: the best end (the highest on a tie), read back.
    std::vector<std::size_t> chosen() const {
        const std::size_t steps = n_ == 0 ? 0 : back_.size() / n_;
        std::vector<std::size_t> out(steps);
        if (steps == 0) return out;
        std::size_t k = 0;
        for (std::size_t i = 1; i < n_; ++i) {
            if (value_[i] >= value_[k]) k = i;
        }
        // Row j holds, for each candidate, its best predecessor at step j - 1, so the path can
        // only be read from the end. The pointer taken from row 0 is not used.
        for (std::size_t j = steps; j-- > 0;) {
            out[j] = k;
            k = back_[j * n_ + k];
        }
        return out;
    }

  private:
    std::size_t n_ = 0;
    std::size_t k_ = 1;
    std::vector<float> pen_;
    std::vector<double> value_, next_;
    std::vector<std::uint16_t> back_;
};

// The refined frequency of candidate k from its scores and its neighbours'.
double refined(std::span<const double> candidates, std::size_t k, double log_step, float y_minus,
               float y0, float y_plus) {
    double delta = 0.0;
    if (k > 0 && k + 1 < candidates.size()) {
        // The peak of a parabola through the three scores: 10, 20 and 16 give d = -14 and delta =
        // 0.5 × (-6) / -14 ≈ 0.21 of a grid step upwards. A d near zero means the three lie on a
        // line, which has no peak.
        const double d = static_cast<double>(y_minus) - 2.0 * y0 + y_plus;
        if (std::fabs(d) > 1e-9) delta = 0.5 * (static_cast<double>(y_minus) - y_plus) / d;
        // The search may choose a candidate that is not a local maximum, and the parabola's peak
        // can then lie far away; the result stays within half a grid step.
        delta = std::clamp(delta, -0.5, 0.5);
    }
    // The grid is even in the logarithm, so the shift is applied as a factor.
    const double f = candidates[k] * std::exp(delta * log_step);
    return std::clamp(f, candidates.front(), candidates.back());
}

// Back-pointers are 16-bit.
constexpr std::size_t kMaxPathCandidates = 65536;

}  // namespace

CandidateGrid candidate_grid(double f_min, double f_max) {
    const double lo = std::isfinite(f_min) ? std::max(f_min, 1.0) : 1.0;
    // At least 1 % of width keeps log_step above zero, which PathSearch divides by. A reversed
    // range such as 50 to 20 becomes 50 to 50.5.
    const double hi = std::isfinite(f_max) && f_max >= 1.01 * lo ? f_max : 1.01 * lo;
    const double span = std::log(hi / lo);
    // From 20 to 200 Hz the span is ln 10 ≈ 2.303, which gives 231 intervals and 232 candidates.
    const double r_real = std::ceil(span / kGridStep) + 1.0;
    std::size_t r = kMaxCandidates;
    if (r_real < static_cast<double>(kMaxCandidates)) r = static_cast<std::size_t>(r_real);
    r = std::max(r, kMinCandidates);
    CandidateGrid g;
    g.log_step = span / static_cast<double>(r - 1);
    g.freqs.resize(r);
    for (std::size_t i = 0; i < r; ++i)
        g.freqs[i] = lo * std::exp(static_cast<double>(i) * g.log_step);
    // The exponential can miss the ends by a rounding error, and refined clamps to them, so they
    // are set exactly.
    g.freqs.front() = lo;
    g.freqs.back() = hi;
    return g;
}

std::optional<std::vector<float>> sound_spectrum_at(const AudioPcm& pcm, std::size_t n, double t) {
    // The window's spectra come one after the other on the UI thread: keep the buffers.
    thread_local SpectrumWork work;
    try {
        return spectrum_at(pcm, n, t, work);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::vector<float> comb_scores(std::span<const float> levels, std::span<const double> candidates,
                               double bin_width) {
    std::vector<float> out(candidates.size(), 0.0f);
    // comb_floor reads an element of the levels, so an empty list must not reach it.
    if (levels.empty() || candidates.empty()) return out;
    std::vector<float> scratch;
    // Candidates may come in any order here, whereas frequency_extraction takes the last one of
    // its rising grid.
    const double top = *std::max_element(candidates.begin(), candidates.end());
    const float floor = comb_floor(levels, top, bin_width, scratch);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        out[i] = comb_score(levels, candidates[i], bin_width, floor);
    }
    return out;
}

std::vector<double> best_frequency_path(std::span<const StepScores> step_scores,
                                        std::span<const double> candidates, double log_step,
                                        double max_jump) {
    const std::size_t steps = step_scores.size(), n = candidates.size();
    // NaN marks a step without an estimate, and it is the whole answer when the grid is empty or
    // too large for the back-pointers.
    std::vector<double> out(steps, kNaN);
    if (steps == 0 || n == 0 || n > kMaxPathCandidates) return out;
    // A score list of another length than the grid counts as no scores.
    auto scores_of = [&](std::size_t j) -> const float* {
        const StepScores& s = step_scores[j];
        return s && s->size() == n ? s->data() : nullptr;
    };
    PathSearch search(n, log_step, max_jump, steps);
    for (std::size_t j = 0; j < steps; ++j) search.add(scores_of(j));
    const std::vector<std::size_t> ks = search.chosen();
    for (std::size_t j = 0; j < steps; ++j) {
        const float* s = scores_of(j);
        if (!s) continue;
        const std::size_t k = ks[j];
        // At either end of the grid a neighbour is missing; refined then ignores the two zeros and
        // returns the candidate itself.
        const bool inside = k > 0 && k + 1 < n;
        out[j] = refined(candidates, k, log_step, inside ? s[k - 1] : 0.0f, s[k],
                         inside ? s[k + 1] : 0.0f);
    }
    return out;
}

FrequencyTrack frequency_extraction(const AudioPcm& pcm, std::size_t nfft, double f_min,
                                    double f_max, double max_jump) {
    FrequencyTrack track;
    if (pcm.rate == 0) return track;
    const CandidateGrid grid = candidate_grid(f_min, f_max);
    // A view into grid, which therefore has to live as long as cands is used.
    const std::span<const double> cands(grid.freqs);
    const std::size_t n = cands.size();
    const double rate = static_cast<double>(pcm.rate);
    const double bin_width = rate / static_cast<double>(nfft);
    // Only whole steps count: 2.52 s of sound gives 50 steps, and less than 0.05 s gives an empty
    // track.
    const double steps_real = std::floor((static_cast<double>(pcm.samples.size()) / rate) / kStepS);
    if (!(steps_real >= 1.0)) return track;
    const auto steps = static_cast<std::size_t>(steps_real);
    auto time_of = [&](std::size_t j) { return pcm.start_s + kStepS * static_cast<double>(j); };

    SpectrumWork work;
    std::vector<float> scratch, scores(n);
    std::vector<bool> has_scores(steps, false);
    PathSearch search(n, grid.log_step, max_jump, steps);
    for (std::size_t j = 0; j < steps; ++j) {
        // A size that fft_size_ok refuses fails at every step: the track then has all its times
        // and only NaN frequencies.
        const auto levels = spectrum_at(pcm, nfft, time_of(j), work);
        if (levels) {
            const float floor = comb_floor(*levels, cands.back(), bin_width, scratch);
            for (std::size_t i = 0; i < n; ++i)
                scores[i] = comb_score(*levels, cands[i], bin_width, floor);
            has_scores[j] = true;
        }
        // Called for steps without a spectrum too, so that row j of the back-pointers remains step
        // j.
        search.add(levels ? scores.data() : nullptr);
    }

    // The refinement needs the scores around the chosen candidate only: the step's spectrum is
    // computed again rather than every step's scores kept through the search.
    const std::vector<std::size_t> ks = search.chosen();
    track.times.resize(steps);
    track.freqs.assign(steps, kNaN);
    for (std::size_t j = 0; j < steps; ++j) {
        track.times[j] = time_of(j);
        if (!has_scores[j]) continue;
        const std::size_t k = ks[j];
        // No neighbour on one side means no refinement, so the spectrum need not be computed
        // again.
        if (k == 0 || k + 1 >= n) {
            track.freqs[j] = cands[k];
            continue;
        }
        const auto levels = spectrum_at(pcm, nfft, time_of(j), work);
        if (!levels) continue;
        const float floor = comb_floor(*levels, cands.back(), bin_width, scratch);
        track.freqs[j] =
            refined(cands, k, grid.log_step, comb_score(*levels, cands[k - 1], bin_width, floor),
                    comb_score(*levels, cands[k], bin_width, floor),
                    comb_score(*levels, cands[k + 1], bin_width, floor));
    }
    return track;
}

double engine_speed_rpm(double frequency_hz, std::uint32_t cylinders) {
    // A four-stroke cylinder fires once in two turns, hence 60 × 2: 100 Hz with 4 cylinders is
    // 3000 turns per minute. A count of 0 is taken as 1, and NaN stays NaN.
    return frequency_hz * 120.0 / static_cast<double>(std::max<std::uint32_t>(cylinders, 1));
}

void keep_studied_range(double& pics_min, double& pics_max) {
    // The order matters: the lower end gives way first, then the upper end is raised if the limit
    // of 5 left too little room. 100 and 60 become 50 and 60; 3 and 8 become 5 and 15.
    pics_min = std::max(std::min(pics_min, pics_max - 10.0), 5.0);
    pics_max = std::max(pics_max, pics_min + 10.0);
}

// The body of the worker thread. It owns its share of the sound, so the samples live on even if
// the analysis moves to another video meanwhile.
void engine_speed_thread(std::shared_ptr<const AudioPcm> pcm, std::size_t nfft, double f_min,
                         double f_max, double max_jump, Sender<FrequencyTrack> tx) {
    try {
        FrequencyTrack track = frequency_extraction(*pcm, nfft, f_min, f_max, max_jump);
        // Released before sending, so that the worker no longer holds the samples when the result
        // is received.
        pcm.reset();
        tx.send(std::move(track));
    } catch (...) {
        // Out of memory for the search: the channel closes without a result.
    }
}

void store_rpm_video(SessionData& session, const FrequencyTrack& track,
                     double video_minus_session_s, std::uint32_t cylinders) {
    const std::size_t n = std::min(track.times.size(), track.freqs.size());
    std::vector<double> times(n), rpm(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Moves from the video's clock to the session's: with an offset of 5 s, the sound at 12 s
        // belongs to session time 7 s.
        times[i] = track.times[i] - video_minus_session_s;
        rpm[i] = engine_speed_rpm(track.freqs[i], cylinders);
    }
    upsert_computed_channel(session, "RPM_VIDEO", std::move(rpm), TimeBase(std::move(times)),
                            "tr/min");
}

EngineSpeedInputs engine_speed_inputs(const std::optional<fs::path>& video,
                                      const std::string& source, const AnalyseurConfig& s) {
    return {video, source, s.nfft, s.pics_min, s.pics_max, s.saut_max_pct};
}

// A true answer has already recorded the inputs as the last ones and marked a run, so the caller
// must then start the estimate.
bool engine_speed_due(EngineSpeedSchedule& sc, const EngineSpeedInputs& inputs, bool estimer_regime,
                      bool rpm_video_present, double now_s) {
    constexpr double kStillS = 0.4;
    if (!estimer_regime) return false;
    bool due = false;
    if (!sc.last) {
        due = true;
    } else if (inputs != *sc.last) {
        // Each further change restarts the wait: inputs changed at 10.0 s and again at 10.3 s
        // become due from about 10.7 s. The first estimate of all does not wait.
        if (!sc.waiting || *sc.waiting != inputs) {
            sc.waiting = inputs;
            sc.waiting_since = now_s;
        }
        due = now_s - sc.waiting_since >= kStillS;
    } else {
        // Going back to the inputs of the last run cancels the wait.
        sc.waiting.reset();
        // With unchanged inputs, a failed run is not repeated and a kept result is not computed
        // again; a new run needs the channel to be gone and nothing kept.
        due = !sc.running && !sc.failed && !sc.kept && !rpm_video_present;
    }
    if (due) {
        sc.last = inputs;
        sc.waiting.reset();
        sc.running = true;
        sc.failed = false;
    }
    return due;
}

// A pending outcome changes nothing, so this can be called after each poll. A failure leaves an
// earlier kept track in place.
void engine_speed_finished(EngineSpeedSchedule& sc, const EstimateOutcome& outcome) {
    if (const auto* track = std::get_if<FrequencyTrack>(&outcome)) {
        sc.running = false;
        sc.kept = *track;
    } else if (std::holds_alternative<EstimateFailed>(outcome)) {
        sc.running = false;
        sc.failed = true;
    }
}

namespace regime_son_detail {

Starters default_starters() {
    return {
        [](const fs::path& p) { return spawn_pcm_extraction(p); },
        [](std::function<void()> body) { std::thread(std::move(body)).detach(); },
    };
}

namespace {

void start_extraction(SoundAnalysis& analysis, const fs::path& video, const Starters& start) {
    analysis.rainfall.columns.clear();
    analysis.pcm.value = PcmState::Extracting{video, start.extraction(video), 0.0f};
}

// Takes what the extraction has sent so far.
void drain(SoundAnalysis& analysis, PcmState::Extracting& e) {
    // Empties the queue at each call, so the latest progress wins. e lives inside
    // analysis.pcm.value: assigning a new state destroys it, which is why both final messages
    // return at once instead of testing the loop again.
    while (auto m = e.rx.try_recv()) {
        if (auto* p = std::get_if<PcmMessage::Progress>(&m->value)) {
            e.progress = p->fraction;
        } else if (auto* d = std::get_if<PcmMessage::Done>(&m->value)) {
            auto pcm = std::make_shared<const AudioPcm>(std::move(d->pcm));
            analysis.pcm.value = PcmState::Ready{std::move(pcm)};
            return;
        } else if (auto* f = std::get_if<PcmMessage::Failed>(&m->value)) {
            analysis.pcm.value = PcmState::Failed{std::move(e.path), std::move(f->text)};
            return;
        }
    }
    // Done and Failed have returned above, so a channel found closed here ended without either
    // having been taken.
    if (e.rx.disconnected()) {
        analysis.pcm.value = PcmState::Failed{
            std::move(e.path), std::string(tr("extraction interrompue", "extraction interrupted"))};
    }
}

}  // namespace

void request_pcm(SoundAnalysis& analysis, const std::optional<fs::path>& video,
                 const Starters& start) {
    if (!video) {
        analysis.pcm.value = PcmState::None{};
        return;
    }
    try {
        auto& state = analysis.pcm.value;
        if (auto* e = std::get_if<PcmState::Extracting>(&state)) {
            // The same video only has its messages read; for another one the code falls through,
            // and the new state replaces the old receiver.
            if (e->path == *video) {
                drain(analysis, *e);
                return;
            }
        } else if (auto* r = std::get_if<PcmState::Ready>(&state)) {
            if (r->pcm && r->pcm->path == *video) return;
        } else if (auto* f = std::get_if<PcmState::Failed>(&state)) {
            // A failure is kept for its video, so polling does not start the same extraction again
            // and again.
            if (f->path == *video) return;
        }
        start_extraction(analysis, *video, start);
    } catch (const std::bad_alloc&) {
        analysis.pcm.value = PcmState::Failed{*video, out_of_memory_text()};
    }
}

EstimateOutcome run_engine_speed_estimate(SoundAnalysis& analysis,
                                          const std::optional<fs::path>& video,
                                          const Starters& start) {
    auto& job = analysis.job.value;
    // Without a requested job nothing is touched, not even the sound, so an idle caller starts no
    // extraction.
    if (std::holds_alternative<EstimateJob::Idle>(job)) return EstimatePending{};
    request_pcm(analysis, video, start);
    // Tested before the missing video: request_pcm sets None in that case, not Failed, so the more
    // precise message below is still reached.
    if (const auto* f = std::get_if<PcmState::Failed>(&analysis.pcm.value)) {
        job = EstimateJob::Idle{};
        return EstimateFailed{f->text};
    }
    if (!video) {
        job = EstimateJob::Idle{};
        return EstimateFailed{
            std::string(tr("pas de vidéo dans la séance", "no video in the session"))};
    }
    const auto* ready = std::get_if<PcmState::Ready>(&analysis.pcm.value);
    if (std::holds_alternative<EstimateJob::Requested>(job)) {
        // The job remains Requested while the sound is being extracted, and a later call takes it
        // up from here.
        if (!ready) return EstimatePending{};
        const AnalyseurConfig& s = analysis.settings;
        auto [tx, rx] = make_channel<FrequencyTrack>();
        try {
            // The settings are copied, so later edits do not reach a run under way. The jump goes
            // from percent to a fraction: 15 becomes 0.15.
            start.worker([pcm = ready->pcm, nfft = static_cast<std::size_t>(s.nfft),
                          lo = s.pics_min, hi = s.pics_max, jump = s.saut_max_pct / 100.0,
                          tx = std::move(tx)]() mutable {
                engine_speed_thread(std::move(pcm), nfft, lo, hi, jump, std::move(tx));
            });
        } catch (const std::system_error& e) {
            job = EstimateJob::Idle{};
            return EstimateFailed{e.code().message()};
        } catch (const std::bad_alloc&) {
            job = EstimateJob::Idle{};
            return EstimateFailed{out_of_memory_text()};
        }
        job = EstimateJob::Running{std::move(rx)};
    }
    // Idle has returned above, and Requested has either returned or just become Running, so this
    // get finds its state.
    auto& running = std::get<EstimateJob::Running>(job);
    if (auto track = running.rx.try_recv()) {
        // This destroys running together with its receiver; the track was already taken out and
        // can still be returned.
        job = EstimateJob::Idle{};
        return std::move(*track);
    }
    // engine_speed_thread swallows its exceptions and drops its sender, so a run that failed shows
    // up here as a closed channel.
    if (running.rx.disconnected()) {
        job = EstimateJob::Idle{};
        return EstimateFailed{
            std::string(tr("le calcul des fréquences a échoué", "frequency extraction failed"))};
    }
    return EstimatePending{};
}

}  // namespace regime_son_detail

void request_pcm(SoundAnalysis& analysis, const std::optional<fs::path>& video) {
    regime_son_detail::request_pcm(analysis, video, regime_son_detail::default_starters());
}

EstimateOutcome run_engine_speed_estimate(SoundAnalysis& analysis,
                                          const std::optional<fs::path>& video) {
    return regime_son_detail::run_engine_speed_estimate(analysis, video,
                                                         regime_son_detail::default_starters());
}
