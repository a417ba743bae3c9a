// Engine speed from sound: the candidate grid, spectra, the harmonic comb, the best path, whole
// runs over synthetic and real sound, the analysis state with stand-in starters, RPM_VIDEO and
// the sound-analysis settings.
#include "video/sound_engine_speed.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <system_error>
#include <thread>

#include "base/i18n.hpp"
#include "base/json.hpp"
#include "tests/support/ffmpeg_test_support.hpp"
#include "session/session.hpp"
#include "workspace/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using regime_son_detail::Starters;

constexpr double kPi = std::numbers::pi;

struct Lang {
    explicit Lang(std::uint8_t l) : saved(LANG.load()) { LANG = l; }
    ~Lang() { LANG = saved; }
    std::uint8_t saved;
};

// A sound at 22050 Hz from a function of time (full scale = 1).
AudioPcm synth(double seconds, const std::function<double(double)>& f, std::uint32_t rate = 22050) {
    AudioPcm pcm;
    pcm.path = "synth.mp4";
    pcm.rate = rate;
    const auto n = static_cast<std::size_t>(seconds * rate);
    pcm.samples.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = std::clamp(f(static_cast<double>(i) / rate), -1.0, 32767.0 / 32768.0);
        pcm.samples[i] = static_cast<std::int16_t>(std::lround(v * 32767.0));
    }
    return pcm;
}

TEST(CandidateGrid, SizesAndEnds) {
    struct Case {
        double f_min, f_max;
        double lo, hi;
        std::size_t r;
    } cases[] = {
        {30, 300, 30, 300, 232},
        {100, 100, 100, 101, 3},  // f_hi = 1.01 f_lo, and at least 3 candidates
        {0, 300, 1, 300, 572},    // a bottom of 0 is taken as 1 Hz
        {std::nan(""), 50, 1, 50, 393},
        {30, std::nan(""), 30, 30.3, 3},
        {1, 1e6, 1, 1e6, 800},  // at most 800
        {300, 30, 300, 303, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f_min << " … " << c.f_max);
        const CandidateGrid g = candidate_grid(c.f_min, c.f_max);
        const double span = std::log(c.hi / c.lo);
        const std::size_t r =
            std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(span / 0.01)) + 1, 3, 800);
        EXPECT_EQ(r, c.r);
        ASSERT_EQ(g.freqs.size(), c.r);
        EXPECT_DOUBLE_EQ(g.log_step, span / static_cast<double>(c.r - 1));
        EXPECT_EQ(g.freqs.front(), c.lo);
        EXPECT_DOUBLE_EQ(g.freqs.back(), c.hi);
        for (std::size_t i = 1; i < g.freqs.size(); ++i) {
            EXPECT_NEAR(std::log(g.freqs[i] / g.freqs[i - 1]), g.log_step, 1e-12);
        }
    }
    // The studied range of the defaults: w = ln 10 / 231.
    EXPECT_NEAR(candidate_grid(30, 300).log_step, 0.0099679, 5e-8);
}

TEST(SoundSpectrum, FullScaleSineOnABinReadsZeroDb) {
    const double bin = 100.0 * 22050.0 / 2048.0;
    const AudioPcm pcm = synth(1.0, [&](double t) { return std::sin(2 * kPi * bin * t); });
    const auto levels = sound_spectrum_at(pcm, 2048, 0.5);
    ASSERT_TRUE(levels);
    ASSERT_EQ(levels->size(), 1024u);
    EXPECT_NEAR((*levels)[99], 0.0, 0.01);  // level j belongs to bin j + 1
    EXPECT_LT((*levels)[300], -100.0f);
    // Sizes that are no power of two >= 4, and windows outside the sound.
    for (std::size_t n : {0u, 1u, 2u, 3u, 6u, 1000u}) EXPECT_FALSE(sound_spectrum_at(pcm, n, 0.5));
    EXPECT_TRUE(sound_spectrum_at(pcm, 4, 0.5));
    EXPECT_FALSE(sound_spectrum_at(pcm, 2048, 0.0));
    EXPECT_FALSE(sound_spectrum_at(pcm, 2048, 0.99));
    EXPECT_FALSE(sound_spectrum_at(pcm, 2048, std::nan("")));
}

// Levels of 10 Hz bins (level j at (j + 1) × 10 Hz) at -100 dB, with peaks.
std::vector<float> levels_with(std::initializer_list<std::pair<double, float>> peaks) {
    std::vector<float> levels(1024, -100.0f);
    for (auto [f, db] : peaks) levels[static_cast<std::size_t>(std::lround(f / 10.0)) - 1] = db;
    return levels;
}

std::size_t best_of(const std::vector<float>& scores) {
    std::size_t k = 0;
    for (std::size_t i = 1; i < scores.size(); ++i)
        if (scores[i] >= scores[k]) k = i;
    return k;
}

TEST(HarmonicComb, FundamentalsHarmonicsAndFloor) {
    const CandidateGrid g = candidate_grid(30, 300);
    auto nearest = [&](double f) {
        std::size_t k = 0;
        for (std::size_t i = 1; i < g.freqs.size(); ++i)
            if (std::fabs(g.freqs[i] - f) < std::fabs(g.freqs[k] - f)) k = i;
        return k;
    };
    const auto all =
        levels_with({{100, -40}, {200, -40}, {300, -40}, {400, -40}, {500, -40}, {600, -40}});
    // Candidates within a bin of 100 Hz read the same two bins: the nearest is among the best.
    const auto s_all = comb_scores(all, g.freqs, 10.0);
    EXPECT_EQ(s_all[nearest(100)], s_all[best_of(s_all)]);
    EXPECT_GT(s_all[nearest(100)], s_all[nearest(90)]);
    EXPECT_GT(s_all[nearest(100)], s_all[nearest(110)]);
    // Even harmonics only: h = 1, 3, 5 of 100 Hz find nothing, so 200 Hz scores higher.
    const auto even = levels_with({{200, -40}, {400, -40}, {600, -40}});
    const auto s = comb_scores(even, g.freqs, 10.0);
    EXPECT_GT(s[nearest(200)], s[nearest(100)]);

    // One fundamental 60 dB over the floor (amplitude ratio 1000) gives 1000 × 999 / 1999; a
    // harmonic at the floor gives nothing.
    const std::vector<double> f0{100.0, 300.0};
    const auto one = comb_scores(levels_with({{100, -40}}), f0, 10.0);
    EXPECT_NEAR(one[0], 1000.0 * 999.0 / 1999.0, 0.01);
    EXPECT_EQ(comb_scores(levels_with({{100, -100}}), f0, 10.0)[0], 0.0f);
    // A saturated second harmonic adds at most 1000 / 2.
    const auto two = comb_scores(levels_with({{100, -40}, {200, 100}}), f0, 10.0);
    EXPECT_NEAR(two[0] - one[0], 500.0, 0.01);

    // The floor is the median of the levels up to 6 × the top candidate, not all of them: half
    // of those 180 bins at -40 dB make -40 the floor, and the tone no longer stands out.
    auto raised = levels_with({{100, -40}});
    for (std::size_t j = 0; j < 90; ++j) raised[2 * j] = -40.0f;
    EXPECT_EQ(comb_scores(raised, f0, 10.0)[0], 0.0f);

    EXPECT_EQ(comb_scores({}, f0, 10.0), (std::vector<float>{0.0f, 0.0f}));
    EXPECT_TRUE(comb_scores(all, {}, 10.0).empty());
    // Levels that are not numbers, and a bin width of 0, score without failing.
    std::vector<float> odd(64, std::nanf(""));
    odd[9] = 0.0f;
    EXPECT_EQ(comb_scores(odd, f0, 10.0).size(), 2u);
    EXPECT_EQ(comb_scores(all, f0, 0.0).size(), 2u);
}

// A grid of n candidates from 100 Hz with log step w.
std::vector<double> grid_of(std::size_t n, double w) {
    std::vector<double> c(n);
    for (std::size_t i = 0; i < n; ++i) c[i] = 100.0 * std::exp(static_cast<double>(i) * w);
    return c;
}

// Scores of n candidates, zero but for the given ones.
StepScores scores(std::size_t n, std::initializer_list<std::pair<std::size_t, float>> at) {
    std::vector<float> s(n, 0.0f);
    for (auto [i, v] : at) s[i] = v;
    return s;
}

TEST(BestPath, TiesRefinementAndMissingSteps) {
    const double w = 0.01;
    const auto c = grid_of(5, w);
    // Equal final values: the higher candidate ends the path (at the grid's end: no refinement).
    {
        const std::vector<StepScores> s{scores(5, {{3, 5}, {4, 5}})};
        EXPECT_EQ(best_frequency_path(s, c, w, 0.2), std::vector<double>{c[4]});
    }
    // Equal predecessors: the lower one is kept. Candidates 1 and 3 tie at step 0; step 1 only
    // scores candidate 2, reached from either at the same cost.
    {
        const std::vector<StepScores> s{scores(5, {{1, 10}, {3, 10}}), scores(5, {{2, 50}})};
        const auto path = best_frequency_path(s, c, w, 0.02);
        ASSERT_EQ(path.size(), 2u);
        EXPECT_EQ(path[0], c[1]);
        EXPECT_EQ(path[1], c[2]);
    }
    // The parabola through the neighbours: scores 5, 5, 0 around candidate 1 give δ = −0.5.
    {
        const std::vector<StepScores> s{scores(5, {{0, 5}, {1, 5}, {2, 0}})};
        // Candidate 0 ends at the grid edge with the same score; 1 wins the tie.
        EXPECT_NEAR(best_frequency_path(s, c, w, 0.2)[0], c[1] * std::exp(-0.5 * w), 1e-12);
        const std::vector<StepScores> s2{scores(5, {{1, 4}, {2, 10}, {3, 7}})};
        const double d = 4.0 - 20.0 + 7.0;
        EXPECT_NEAR(best_frequency_path(s2, c, w, 0.2)[0],
                    c[2] * std::exp(0.5 * (4.0 - 7.0) / d * w), 1e-12);
    }
    // Steps without scores give NaN and cost nothing; no candidates or no steps.
    {
        const std::vector<StepScores> s{std::nullopt, scores(5, {{2, 9}}), std::nullopt,
                                        std::vector<float>(3, 1.0f)};  // wrong length: none
        const auto path = best_frequency_path(s, c, w, 0.2);
        EXPECT_TRUE(std::isnan(path[0]));
        EXPECT_EQ(path[1], c[2]);
        EXPECT_TRUE(std::isnan(path[2]));
        EXPECT_TRUE(std::isnan(path[3]));
        const auto none = best_frequency_path(s, {}, w, 0.2);
        ASSERT_EQ(none.size(), 4u);
        for (double f : none) EXPECT_TRUE(std::isnan(f));
        EXPECT_TRUE(best_frequency_path({}, c, w, 0.2).empty());
    }
}

TEST(BestPath, JumpBoundAndPenalty) {
    // The default grid and jump: K = floor(ln 1.2 / w) = 18.
    const CandidateGrid g = candidate_grid(30, 300);
    const std::size_t n = g.freqs.size();
    EXPECT_EQ(std::floor(std::log(1.2) / g.log_step), 18.0);
    auto peak_at = [&](double f) {
        std::size_t k = 0;
        for (std::size_t i = 1; i < n; ++i)
            if (std::fabs(g.freqs[i] - f) < std::fabs(g.freqs[k] - f)) k = i;
        std::vector<float> s(n, 0.0f);
        s[k] = 500.0f;
        s[k - 1] = s[k + 1] = 250.0f;
        return StepScores(s);
    };
    // A tone stepping from 100 to 150 Hz: followed over several steps, never faster than K.
    std::vector<StepScores> steps;
    for (int j = 0; j < 10; ++j) steps.push_back(peak_at(100));
    for (int j = 0; j < 20; ++j) steps.push_back(peak_at(150));
    const auto path = best_frequency_path(steps, g.freqs, g.log_step, 0.2);
    const double bound = std::exp(19 * g.log_step);  // K moves plus the refinement's half steps
    for (std::size_t j = 1; j < path.size(); ++j) {
        EXPECT_LE(std::max(path[j] / path[j - 1], path[j - 1] / path[j]), bound) << j;
    }
    EXPECT_NEAR(path[5], 100.0, 1.0);
    EXPECT_NEAR(path.back(), 150.0, 1.5);
    // A 50 % change is more than K candidates: the path passes through at least two steps
    // between the tones.
    std::size_t between = 0;
    for (double f : path) between += f > 105.0 && f < 145.0;
    EXPECT_GE(between, 2u);

    // The cost of a move of k candidates is 20 (k w / ln 1.05)²: on a grid where 10 candidates
    // are 10 %, that is 20 (ln 1.1 / ln 1.05)² ≈ 76.3, so a gain of 77 pays for the move and one
    // of 76 does not.
    const double w = std::log(1.1) / 10.0;
    const auto c = grid_of(21, w);
    for (auto [gain, moves] : {std::pair{77.0f, true}, std::pair{76.0f, false}}) {
        const std::vector<StepScores> s{scores(21, {{0, 1000}}), scores(21, {{10, gain}})};
        const auto p = best_frequency_path(s, c, w, 0.2);
        EXPECT_EQ(p[1], moves ? c[10] : c[0]) << gain;
    }
    // A jump that is not a number counts as 0: one candidate per step at most.
    const std::vector<StepScores> s{scores(21, {{0, 1000}}), scores(21, {{5, 999}})};
    EXPECT_EQ(best_frequency_path(s, c, w, std::nan(""))[1], c[0]);
    EXPECT_EQ(best_frequency_path(s, c, w, 0.2)[1], c[5]);
}

// A harmonic tone whose fundamental follows f(t).
AudioPcm harmonic_tone(double seconds, double f0, double slope) {
    return synth(seconds, [=](double t) {
        const double phase = 2 * kPi * (f0 * t + 0.5 * slope * t * t);
        double v = 0.0;
        for (int h = 1; h <= 6; ++h) v += 0.15 / h * std::sin(h * phase);
        return v;
    });
}

TEST(FrequencyExtraction, StepsAndWindows) {
    const AudioPcm pcm = harmonic_tone(10.0, 80.0, 0.0);
    const FrequencyTrack t = frequency_extraction(pcm, 2048, 30, 300, 0.2);
    ASSERT_EQ(t.times.size(), 200u);
    ASSERT_EQ(t.freqs.size(), 200u);
    EXPECT_EQ(t.times[1], 0.05);
    EXPECT_DOUBLE_EQ(t.times[199], 9.95);
    // Only the step at 0 s lacks room for its window; the one at 9.95 s still ends inside.
    EXPECT_TRUE(std::isnan(t.freqs[0]));
    for (std::size_t j = 1; j < 200; ++j) ASSERT_NEAR(t.freqs[j], 80.0, 1.6) << j;

    // The same as the search over every step's stored scores, value for value.
    const AudioPcm shorter = harmonic_tone(2.0, 60.0, 10.0);
    const FrequencyTrack a = frequency_extraction(shorter, 2048, 30, 300, 0.2);
    const CandidateGrid g = candidate_grid(30, 300);
    std::vector<StepScores> all;
    for (double time : a.times) {
        auto levels = sound_spectrum_at(shorter, 2048, time);
        all.push_back(levels ? StepScores(comb_scores(*levels, g.freqs, 22050.0 / 2048))
                             : std::nullopt);
    }
    const auto b = best_frequency_path(all, g.freqs, g.log_step, 0.2);
    ASSERT_EQ(a.freqs.size(), b.size());
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (std::isnan(b[j])) {
            EXPECT_TRUE(std::isnan(a.freqs[j])) << j;
        } else {
            EXPECT_EQ(a.freqs[j], b[j]) << j;
        }
    }

    // An FFT size that is no power of two: every step NaN. Under 50 ms: an empty track.
    for (double f : frequency_extraction(pcm, 1000, 30, 300, 0.2).freqs) EXPECT_TRUE(std::isnan(f));
    EXPECT_TRUE(frequency_extraction(synth(0.049, [](double) { return 0.0; }), 2048, 30, 300, 0.2)
                    .times.empty());
    AudioPcm no_rate = pcm;
    no_rate.rate = 0;
    EXPECT_TRUE(frequency_extraction(no_rate, 2048, 30, 300, 0.2).times.empty());
}

TEST(EngineSpeed, CylindersRangeAndChannel) {
    EXPECT_EQ(engine_speed_rpm(50, 0), 6000.0);
    EXPECT_EQ(engine_speed_rpm(50, 1), 6000.0);
    EXPECT_EQ(engine_speed_rpm(50, 4), 1500.0);
    struct Case {
        double min_in, max_in, min_out, max_out;
    } cases[] = {{295, 300, 290, 300}, {30, 20, 10, 20}, {3, 8, 5, 15}, {30, 300, 30, 300}};
    for (const Case& c : cases) {
        double lo = c.min_in, hi = c.max_in;
        keep_studied_range(lo, hi);
        EXPECT_EQ(lo, c.min_out) << c.min_in << " " << c.max_in;
        EXPECT_EQ(hi, c.max_out) << c.min_in << " " << c.max_in;
    }

    SessionData s;
    s.time = std::vector<double>{0, 1, 2};
    FrequencyTrack t{{10.0, 10.05}, {50.0, std::nan("")}};
    store_rpm_video(s, t, 2.0, 4);
    ASSERT_EQ(s.channels.size(), 1u);
    const Channel& ch = s.channels[0];
    EXPECT_EQ(ch.name, "RPM_VIDEO");
    EXPECT_TRUE(ch.computed);
    ASSERT_TRUE(ch.cal);
    EXPECT_EQ(ch.cal->unit, "tr/min");
    ASSERT_TRUE(ch.time);
    EXPECT_EQ(ch.time->vector(), (std::vector<double>{8.0, 10.05 - 2.0}));
    EXPECT_EQ(ch.values[0], 1500.0);
    EXPECT_TRUE(std::isnan(ch.values[1]));
    // Rewritten in place, with another cylinder count.
    store_rpm_video(s, t, 2.0, 2);
    ASSERT_EQ(s.channels.size(), 1u);
    EXPECT_EQ(s.channels[0].values[0], 3000.0);
}

TEST(EngineSpeedSchedule, FirstRunAtOnceLaterOnesAfterStillness) {
    AnalyseurConfig cfg;
    const auto inputs = [&](std::uint64_t nfft) {
        cfg.nfft = nfft;
        return engine_speed_inputs(fs::path("/v/a.mp4"), "/s/a.ld", cfg);
    };
    const FrequencyTrack track{{0.0}, {50.0}};
    EngineSpeedSchedule sc;
    EXPECT_FALSE(engine_speed_due(sc, inputs(2048), false, false, 0.0));  // option off
    EXPECT_TRUE(engine_speed_due(sc, inputs(2048), true, false, 0.0));    // the first at once
    EXPECT_FALSE(engine_speed_due(sc, inputs(2048), true, false, 0.1));   // running
    engine_speed_finished(sc, track);
    ASSERT_TRUE(sc.kept);
    // The same inputs: nothing, RPM_VIDEO present or not (it is written from the kept track).
    EXPECT_FALSE(engine_speed_due(sc, inputs(2048), true, true, 0.5));
    EXPECT_FALSE(engine_speed_due(sc, inputs(2048), true, false, 0.6));
    // A new FFT size must stay 0.4 s; another change starts the wait again.
    struct Step {
        std::uint64_t nfft;
        double t;
        bool due;
    } steps[] = {{4096, 1.0, false},  {4096, 1.25, false}, {4096, 1.5, true}, {1024, 2.0, false},
                 {8192, 2.25, false}, {8192, 2.5, false},  {8192, 2.75, true}};
    for (const Step& st : steps) {
        EXPECT_EQ(engine_speed_due(sc, inputs(st.nfft), true, true, st.t), st.due) << st.t;
        if (st.due) engine_speed_finished(sc, track);
    }
    // A failure is not retried with the same inputs, even without a channel or a result.
    EngineSpeedSchedule f;
    EXPECT_TRUE(engine_speed_due(f, inputs(2048), true, false, 0.0));
    engine_speed_finished(f, EstimateFailed{"x"});
    EXPECT_FALSE(engine_speed_due(f, inputs(2048), true, false, 0.5));
    EXPECT_FALSE(engine_speed_due(f, inputs(4096), true, false, 1.0));
    EXPECT_TRUE(engine_speed_due(f, inputs(4096), true, false, 1.5));
    // No result kept and RPM_VIDEO missing after a run: the same inputs run again.
    EngineSpeedSchedule g;
    EXPECT_TRUE(engine_speed_due(g, inputs(2048), true, false, 0.0));
    g.running = false;
    EXPECT_TRUE(engine_speed_due(g, inputs(2048), true, false, 0.1));
}

TEST(AnalyseurSettings, DefaultsAndTheStoredJump) {
    auto only_nfft = json::from_text<AnalyseurConfig>(R"({"nfft": 4096})");
    ASSERT_TRUE(only_nfft) << only_nfft.error();
    AnalyseurConfig expected;
    expected.nfft = 4096;
    EXPECT_EQ(*only_nfft, expected);
    EXPECT_EQ(only_nfft->mode, AnalyseurMode::Instantane);
    EXPECT_EQ(only_nfft->pics_min, 30.0);
    EXPECT_EQ(only_nfft->pics_max, 300.0);
    EXPECT_EQ(only_nfft->saut_max_pct, 20.0);
    EXPECT_EQ(only_nfft->cylindres, 4u);
    EXPECT_FALSE(json::from_text<AnalyseurConfig>(R"({"mode": "Spectre"})"));
    for (auto [stored, applied] : {std::pair{15.0, 20.0}, std::pair{15.5, 15.5}}) {
        WorkspaceState ws;
        SessionData session;
        session.time = std::vector<double>{0.0, 1.0};
        LayoutConfig c;
        c.analyseur_son = AnalyseurConfig{};
        c.analyseur_son->saut_max_pct = stored;
        apply_layout(ws, &session, c);
        ASSERT_TRUE(ws.analyseur);
        EXPECT_EQ(ws.analyseur->saut_max_pct, applied);
    }
}

// Stand-in starters: extractions hand out the receiving end of a channel the test feeds, and the
// worker runs its body at once (or not at all, or fails to start).
struct Fake {
    int extractions = 0;
    std::optional<Sender<PcmMessage>> tx;
    enum class Worker { Run, Drop, Refuse } worker = Worker::Run;
    Starters starters() {
        return {[this](const fs::path&) {
                    ++extractions;
                    auto [s, r] = make_channel<PcmMessage>();
                    tx = std::move(s);
                    return std::move(r);
                },
                [this](std::function<void()> body) {
                    if (worker == Worker::Refuse)
                        throw std::system_error(
                            std::make_error_code(std::errc::resource_unavailable_try_again));
                    if (worker == Worker::Run) body();
                }};
    }
};

TEST(SoundSource, FollowsTheVideo) {
    Fake fake;
    const Starters st = fake.starters();
    SoundAnalysis a;
    a.rainfall.columns[3] = {1.0f};
    regime_son_detail::request_pcm(a, fs::path("/v/a.mp4"), st);
    ASSERT_TRUE(std::holds_alternative<PcmState::Extracting>(a.pcm.value));
    EXPECT_TRUE(a.rainfall.columns.empty());
    fake.tx->send({PcmMessage::Progress{0.25f}});
    fake.tx->send({PcmMessage::Progress{0.456f}});
    // The same video, spelt another way: no new extraction.
    regime_son_detail::request_pcm(a, fs::path("/v//a.mp4"), st);
    EXPECT_EQ(fake.extractions, 1);
    EXPECT_EQ(std::get<PcmState::Extracting>(a.pcm.value).progress, 0.456f);
    AudioPcm pcm;
    pcm.path = "/v/a.mp4";
    pcm.samples = {1, 2};
    fake.tx->send({PcmMessage::Done{pcm}});
    regime_son_detail::request_pcm(a, fs::path("/v/a.mp4"), st);
    ASSERT_TRUE(std::holds_alternative<PcmState::Ready>(a.pcm.value));
    EXPECT_EQ(std::get<PcmState::Ready>(a.pcm.value).pcm->samples.size(), 2u);
    regime_son_detail::request_pcm(a, fs::path("/v/a.mp4"), st);
    EXPECT_EQ(fake.extractions, 1);

    // Another video: a new extraction; its failure is kept and not retried.
    regime_son_detail::request_pcm(a, fs::path("/v/b.mp4"), st);
    EXPECT_EQ(fake.extractions, 2);
    fake.tx->send({PcmMessage::Failed{"no sound in this video"}});
    regime_son_detail::request_pcm(a, fs::path("/v/b.mp4"), st);
    ASSERT_TRUE(std::holds_alternative<PcmState::Failed>(a.pcm.value));
    EXPECT_EQ(std::get<PcmState::Failed>(a.pcm.value).text, "no sound in this video");
    regime_son_detail::request_pcm(a, fs::path("/v/b.mp4"), st);
    EXPECT_EQ(fake.extractions, 2);

    // No video: none.
    regime_son_detail::request_pcm(a, std::nullopt, st);
    EXPECT_TRUE(std::holds_alternative<PcmState::None>(a.pcm.value));

    // An extraction that closes without its last message.
    for (auto [lang, text] :
         {std::pair{0, "extraction interrompue"}, std::pair{1, "extraction interrupted"}}) {
        Lang l(static_cast<std::uint8_t>(lang));
        SoundAnalysis b;
        regime_son_detail::request_pcm(b, fs::path("/v/c.mp4"), st);
        fake.tx->send({PcmMessage::Progress{0.5f}});
        fake.tx.reset();
        regime_son_detail::request_pcm(b, fs::path("/v/c.mp4"), st);
        ASSERT_TRUE(std::holds_alternative<PcmState::Failed>(b.pcm.value));
        EXPECT_EQ(std::get<PcmState::Failed>(b.pcm.value).text, text);
    }
}

TEST(EstimateFrame, States) {
    Fake fake;
    const Starters st = fake.starters();
    const fs::path video = "/v/a.mp4";
    auto ready = [&](SoundAnalysis& a, double seconds) {
        AudioPcm pcm = harmonic_tone(seconds, 80.0, 0.0);
        pcm.path = video;
        a.pcm.value = PcmState::Ready{std::make_shared<const AudioPcm>(std::move(pcm))};
    };
    auto failed_text = [](const EstimateOutcome& o) {
        const auto* f = std::get_if<EstimateFailed>(&o);
        return f ? f->text : std::string("(not failed)");
    };

    // Idle: nothing happens, not even the sound request.
    SoundAnalysis a;
    EXPECT_TRUE(std::holds_alternative<EstimatePending>(
        regime_son_detail::run_engine_speed_estimate(a, video, st)));
    EXPECT_EQ(fake.extractions, 0);

    // Requested while the sound is extracted: pending; a failed extraction ends the job.
    a.job.value = EstimateJob::Requested{};
    EXPECT_TRUE(std::holds_alternative<EstimatePending>(
        regime_son_detail::run_engine_speed_estimate(a, video, st)));
    EXPECT_EQ(fake.extractions, 1);
    fake.tx->send({PcmMessage::Failed{"le son ne se décode pas : x"}});
    EXPECT_EQ(failed_text(regime_son_detail::run_engine_speed_estimate(a, video, st)),
              "le son ne se décode pas : x");
    EXPECT_TRUE(std::holds_alternative<EstimateJob::Idle>(a.job.value));

    // No video.
    for (auto [lang, text] :
         {std::pair{0, "pas de vidéo dans la séance"}, std::pair{1, "no video in the session"}}) {
        Lang l(static_cast<std::uint8_t>(lang));
        SoundAnalysis b;
        b.job.value = EstimateJob::Requested{};
        EXPECT_EQ(failed_text(regime_son_detail::run_engine_speed_estimate(b, std::nullopt, st)),
                  text);
        EXPECT_TRUE(std::holds_alternative<EstimateJob::Idle>(b.job.value));
    }

    // Ready: the worker runs with the settings of the moment and its track comes back.
    SoundAnalysis c;
    ready(c, 1.0);
    c.settings.nfft = 4096;
    c.settings.pics_min = 60.0;
    c.settings.pics_max = 120.0;
    c.job.value = EstimateJob::Requested{};
    auto done = regime_son_detail::run_engine_speed_estimate(c, video, st);
    ASSERT_TRUE(std::holds_alternative<FrequencyTrack>(done)) << failed_text(done);
    const auto& track = std::get<FrequencyTrack>(done);
    EXPECT_EQ(track.times.size(), 20u);
    // 4096 samples do not fit around 0, 0.05 and 0.95 s of a 1 s sound.
    EXPECT_TRUE(std::isnan(track.freqs[1]));
    EXPECT_TRUE(std::isnan(track.freqs[19]));
    for (std::size_t j = 2; j < 19; ++j) {
        EXPECT_GE(track.freqs[j], 60.0);
        EXPECT_LE(track.freqs[j], 120.0);
        EXPECT_NEAR(track.freqs[j], 80.0, 1.6);
    }
    EXPECT_TRUE(std::holds_alternative<EstimateJob::Idle>(c.job.value));

    // A worker that ends without a result, and one that cannot start.
    for (auto [lang, text] : {std::pair{0, "le calcul des fréquences a échoué"},
                              std::pair{1, "frequency extraction failed"}}) {
        Lang l(static_cast<std::uint8_t>(lang));
        fake.worker = Fake::Worker::Drop;
        SoundAnalysis d;
        ready(d, 0.5);
        d.job.value = EstimateJob::Requested{};
        EXPECT_EQ(failed_text(regime_son_detail::run_engine_speed_estimate(d, video, st)), text);
        EXPECT_TRUE(std::holds_alternative<EstimateJob::Idle>(d.job.value));
    }
    fake.worker = Fake::Worker::Refuse;
    SoundAnalysis e;
    ready(e, 0.5);
    e.job.value = EstimateJob::Requested{};
    EXPECT_EQ(failed_text(regime_son_detail::run_engine_speed_estimate(e, video, st)),
              std::make_error_code(std::errc::resource_unavailable_try_again).message());
    EXPECT_TRUE(std::holds_alternative<EstimateJob::Idle>(e.job.value));
}

// Runs the estimate through the real extraction and worker until it ends.
EstimateOutcome estimate(const fs::path& video, const AnalyseurConfig& settings) {
    SoundAnalysis a;
    a.settings = settings;
    a.job.value = EstimateJob::Requested{};
    // Bounded polling (about two minutes) so that a hang fails instead of blocking the suite.
    for (int i = 0; i < 6000; ++i) {
        EstimateOutcome o = run_engine_speed_estimate(a, video);
        if (!std::holds_alternative<EstimatePending>(o)) return o;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return EstimateFailed{"still pending"};
}

TEST(EngineSpeedFromVideo, RisingHarmonicTone) {
    fftest::TempDir dir;
    const fs::path clip = dir.path() / "rising.mp4";
    // 50 → 75 Hz over 3 s: phase 2π (50 t + 25/6 t²), six harmonics over some noise.
    const std::string phase = "2*PI*(50*t+25/6*t*t)";
    std::string expr;
    for (int h = 1; h <= 6; ++h) {
        if (h > 1) expr += "+";
        expr += "0.15/" + std::to_string(h) + "*sin(" + std::to_string(h) + "*" + phase + ")";
    }
    expr += "+0.03*(random(0)*2-1)";
    fftest::run_ffmpeg({"-f", "lavfi", "-i", "aevalsrc=" + expr + ":s=44100:d=3", "-c:a", "aac",
                        "-b:a", "128k", clip.string()});
    // At FFT 2048 (bins of 10.8 Hz) a 50 Hz fundamental lies on plateaus of equal comb scores
    // about 3 % wide, read up to 2.3 % low; FFT 4096 halves them.
    AnalyseurConfig settings;
    settings.nfft = 4096;
    const EstimateOutcome o = estimate(clip, settings);
    ASSERT_TRUE(std::holds_alternative<FrequencyTrack>(o)) << std::get<EstimateFailed>(o).text;
    const FrequencyTrack& t = std::get<FrequencyTrack>(o);
    ASSERT_GE(t.times.size(), 59u);  // 3 s and the encoder's padding
    SessionData s;
    store_rpm_video(s, t, 0.0, 4);
    const Channel& rpm = s.channels.at(0);
    std::size_t checked = 0;
    for (std::size_t j = 0; j < rpm.values.size(); ++j) {
        const double time = (*rpm.time)[j];
        if (std::isnan(rpm.values[j])) continue;
        const double expected = (50.0 + 25.0 / 3.0 * time) * 30.0;
        EXPECT_NEAR(rpm.values[j], expected, 0.02 * expected) << time;
        ++checked;
    }
    EXPECT_GE(checked, 53u);  // all but the first steps, whose windows reach before 0 s
}

TEST(EngineSpeedFromVideo, GoProSoundRunsThrough) {
    const fs::path mp4 = fs::path(OSTRALE_FIXTURES_DIR) / "gpmf/max-heromode.mp4";
    ASSERT_TRUE(fs::exists(mp4));
    const EstimateOutcome o = estimate(mp4, AnalyseurConfig{});
    ASSERT_TRUE(std::holds_alternative<FrequencyTrack>(o)) << std::get<EstimateFailed>(o).text;
    const FrequencyTrack& t = std::get<FrequencyTrack>(o);
    // 10.52 s of sound: 210 steps, frequencies within the studied range where estimated.
    EXPECT_NEAR(static_cast<double>(t.times.size()), 210.0, 2.0);
    std::size_t finite = 0;
    for (double f : t.freqs) {
        if (std::isnan(f)) continue;
        ++finite;
        EXPECT_GE(f, 30.0);
        EXPECT_LE(f, 300.0);
    }
    EXPECT_GE(finite, t.freqs.size() - 2);
}

}  // namespace
