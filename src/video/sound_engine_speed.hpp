// Engine speed from a video's sound: spectra of the decoded sound, a harmonic comb that scores
// candidate fundamentals, a best-path search through the steps, the analysis state polled by the
// UI each frame (sound extraction and one worker per run), and the RPM_VIDEO channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "video/audio_pcm.hpp"
#include "base/jobs.hpp"
#include "session/data.hpp"
#include "video/video_records.hpp"

// The followed frequency of one run: one step every 50 ms on the video's time axis.
struct FrequencyTrack {
    std::vector<double> times;  // seconds, video time
    std::vector<double> freqs;  // Hz, NaN where the step has no estimate
};

// Candidate fundamentals spaced evenly on a log scale over the studied range.
struct CandidateGrid {
    std::vector<double> freqs;  // ascending, first = bottom, last = top of the range
    double log_step = 0.0;      // natural-log step between neighbours
};

// The grid of [f_min, f_max]: f_lo = max(f_min, 1) (not a finite number: 1), f_hi = max(f_max,
// 1.01 f_lo) (not a finite number: 1.01 f_lo), r = ceil(ln(f_hi/f_lo) / 0.01) + 1 within
// [3, 800] candidates.
CandidateGrid candidate_grid(double f_min, double f_max);

// Levels in dB of bins 1 ... n/2 of the Hann-windowed n samples centred on t (video time), 0 dB
// for a full-scale sine on a bin. None when n is not a power of two >= 4 or the window does not
// fit inside the sound.
std::optional<std::vector<float>> sound_spectrum_at(const AudioPcm& pcm, std::size_t n, double t);

// One score per candidate: harmonics 1 ... 6 above the median of the levels up to 6 × the top
// candidate, weighted 1/h, each saturating at 1000. All zeros without levels.
std::vector<float> comb_scores(std::span<const float> levels, std::span<const double> candidates,
                               double bin_width);

// The scores of one step, or none when the step has no spectrum.
using StepScores = std::optional<std::vector<float>>;

// Viterbi search: one frequency per step, moving at most K = floor(ln(1 + max_jump) / log_step)
// candidates (at least 1) between steps at a cost of 20 per 5 % squared; ties keep the lower
// predecessor and end on the higher candidate. A step without scores gives NaN; others are
// refined by a parabola through the neighbouring scores. All NaN without candidates.
std::vector<double> best_frequency_path(std::span<const StepScores> step_scores,
                                        std::span<const double> candidates, double log_step,
                                        double max_jump);

// The whole run over the sound: a step every 50 ms from start_s, the comb of each step's
// spectrum of nfft samples over the grid of [f_min, f_max], and the best path with max_jump (a
// fraction). Keeps only the 16-bit back-pointers of the search (about 115 MB for an hour at 800
// candidates) and computes each spectrum twice instead of keeping every step's scores.
FrequencyTrack frequency_extraction(const AudioPcm& pcm, std::size_t nfft, double f_min,
                                    double f_max, double max_jump);

// Engine speed of a four-stroke engine: frequency × 120 / max(cylinders, 1).
double engine_speed_rpm(double frequency_hz, std::uint32_t cylinders);

// The studied range after an edit of either end: pics_min = max(min(pics_min, pics_max − 10),
// 5), then pics_max = max(pics_max, pics_min + 10).
void keep_studied_range(double& pics_min, double& pics_max);

// Where the analysis takes its sound from.
struct PcmState {
    struct None {};
    struct Extracting {
        std::filesystem::path path;
        Receiver<PcmMessage> rx;
        float progress = 0.0f;
    };
    struct Ready {
        std::shared_ptr<const AudioPcm> pcm;
    };
    struct Failed {
        std::filesystem::path path;
        std::string text;
    };
    std::variant<None, Extracting, Ready, Failed> value;
};

// The estimate run the application asked for.
struct EstimateJob {
    struct Idle {};
    struct Requested {};
    struct Running {
        Receiver<FrequencyTrack> rx;
    };
    std::variant<Idle, Requested, Running> value;
};

// The rainfall's spectra by column, for one FFT length, column duration and sound.
struct RainfallCache {
    std::size_t nfft = 0;
    double column_s = 0.0;
    std::filesystem::path path;
    std::map<std::int64_t, std::vector<float>> columns;  // empty: outside the sound
    std::vector<double> tracked;                         // last path, newest first
};

// The sound analysis of the application.
struct SoundAnalysis {
    PcmState pcm;
    EstimateJob job;
    AnalyseurConfig settings;
    RainfallCache rainfall;
};

// Keeps `pcm` on the session's video (none: no video): a new path starts an extraction (and
// empties the rainfall cache); an extraction under way is polled without waiting. An extraction
// that ends without its last message becomes Failed "extraction interrompue" / "extraction
// interrupted". A failed extraction is not retried for the same video.
void request_pcm(SoundAnalysis& analysis, const std::optional<std::filesystem::path>& video);

// What one frame of the estimate gives.
struct EstimatePending {};
struct EstimateFailed {
    std::string text;
};
using EstimateOutcome = std::variant<EstimatePending, EstimateFailed, FrequencyTrack>;

// One frame of the estimate: Pending while idle, extracting or computing; Failed with the
// extraction's text, "pas de vidéo dans la séance" / "no video in the session", "le calcul des
// fréquences a échoué" / "frequency extraction failed" (the worker ended without a result) or the
// system's text when the worker cannot start; the track when the worker has sent it.
EstimateOutcome run_engine_speed_estimate(SoundAnalysis& analysis,
                                          const std::optional<std::filesystem::path>& video);

// The worker of one run: the extraction over the shared sound, sent once on `tx`.
void engine_speed_thread(std::shared_ptr<const AudioPcm> pcm, std::size_t nfft, double f_min,
                         double f_max, double max_jump, Sender<FrequencyTrack> tx);

// Writes RPM_VIDEO (unit "tr/min") from a track: times moved from video to session time by
// subtracting `video_minus_session_s`, speed = engine_speed_rpm of each frequency.
void store_rpm_video(SessionData& session, const FrequencyTrack& track,
                     double video_minus_session_s, std::uint32_t cylinders);

// What a run depends on; a change asks for a new run.
struct EngineSpeedInputs {
    std::optional<std::filesystem::path> video;
    std::string source;  // the session's
    std::uint64_t nfft = 0;
    double pics_min = 0.0, pics_max = 0.0, saut_max_pct = 0.0;

    friend bool operator==(const EngineSpeedInputs&, const EngineSpeedInputs&) = default;
};
EngineSpeedInputs engine_speed_inputs(const std::optional<std::filesystem::path>& video,
                                      const std::string& source, const AnalyseurConfig& settings);

// When the application asks for a run: the first at once, later ones once a new set of inputs
// has stayed unchanged for 0.4 s; the same set again only when no result is kept, RPM_VIDEO is
// missing and the last run did not fail.
struct EngineSpeedSchedule {
    std::optional<EngineSpeedInputs> last;     // inputs of the last run asked for
    std::optional<EngineSpeedInputs> waiting;  // a new set, and since when (seconds)
    double waiting_since = 0.0;
    bool running = false;
    bool failed = false;
    std::optional<FrequencyTrack> kept;  // frequencies of the last result
};

// One frame: true when a run is to be requested now (`job` then becomes Requested).
bool engine_speed_due(EngineSpeedSchedule& schedule, const EngineSpeedInputs& inputs,
                      bool estimer_regime, bool rpm_video_present, double now_s);
// The end of a run: a track is kept (RPM_VIDEO is then written from it), a failure is not
// retried with the same inputs.
void engine_speed_finished(EngineSpeedSchedule& schedule, const EstimateOutcome& outcome);

// Seams open to tests: how an extraction and a worker are started.
namespace regime_son_detail {

struct Starters {
    std::function<Receiver<PcmMessage>(const std::filesystem::path&)> extraction;
    // Runs the body on a new thread; throws std::system_error when it cannot.
    std::function<void(std::function<void()>)> worker;
};
Starters default_starters();

void request_pcm(SoundAnalysis& analysis, const std::optional<std::filesystem::path>& video,
                 const Starters& start);
EstimateOutcome run_engine_speed_estimate(SoundAnalysis& analysis,
                                          const std::optional<std::filesystem::path>& video,
                                          const Starters& start);

}  // namespace regime_son_detail
