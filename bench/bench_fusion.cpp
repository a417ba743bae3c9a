// The navigation fusion's cost: one covariance propagation (P ← Φ P Φᵀ + Q, 21×21) as the
// filter does it, with two dense products, with a plain triple loop and with Eigen; and a whole
// run over one hour at 100 Hz. The hour run also reports the largest asymmetry of P at its end.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>

#include "signal/fusion.hpp"
#include "tests/support/fusion_trajectory.hpp"

namespace {

using Propagate = void (*)(Mat21&, const NavState&, const Vec3&, const Vec3&, double,
                           const NavNoise&);

struct Sample {
    NavState state;
    Vec3 f_b{0.3, -0.8, -9.7};
    Vec3 w_b{0.01, -0.02, 0.3};
    double dt = 0.01;
    NavNoise noise = nav_noise(FusionConfig{});
    Mat21 p0;
    Sample() {
        state.lat = 0.8;
        state.h = 200;
        state.v_n = 12;
        state.v_e = 9;
        state.q = quat_from_euler(0.02, -0.03, 0.9);
        // A covariance with correlations, as after a few minutes of a run.
        fusion_traj::Normal rnd(3);
        Mat21 a;
        for (double& x : a.a) x = 0.1 * rnd();
        p0 = mul_21x21(a, transpose(a)) + initial_covariance(noise);
    }
};

// The filter's propagation: Φ's structural zeros skipped, or two dense mul_21x21 products.
void BM_Propagate(benchmark::State& st, Propagate propagate) {
    const Sample s;
    Mat21 p = s.p0;
    for (auto _ : st) {
        propagate(p, s.state, s.f_b, s.w_b, s.dt, s.noise);
        benchmark::DoNotOptimize(p);
        if (!std::isfinite(p(0, 0)) || p(0, 0) > 1e12) p = s.p0;
    }
}
BENCHMARK_CAPTURE(BM_Propagate, structured, propagate_covariance);
BENCHMARK_CAPTURE(BM_Propagate, dense, propagate_covariance_dense);

// The same propagation written as the textbook triple loop over row-major arrays.
void BM_PropagateTripleLoop(benchmark::State& st) {
    const Sample s;
    const Mat21 f = error_model(s.state, s.f_b, s.w_b);
    double phi[21][21], p[21][21], tmp[21][21];
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c) {
            phi[r][c] = f(r, c) * s.dt + (r == c ? 1.0 : 0.0);
            p[r][c] = s.p0(r, c);
        }
    for (auto _ : st) {
        for (int r = 0; r < 21; ++r)
            for (int c = 0; c < 21; ++c) {
                double sum = 0.0;
                for (int k = 0; k < 21; ++k) sum += phi[r][k] * p[k][c];
                tmp[r][c] = sum;
            }
        for (int r = 0; r < 21; ++r)
            for (int c = 0; c < 21; ++c) {
                double sum = 0.0;
                for (int k = 0; k < 21; ++k) sum += tmp[r][k] * phi[c][k];
                p[r][c] = sum;
            }
        for (int i = 3; i < 21; ++i) p[i][i] += 1e-6 * s.dt;
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_PropagateTripleLoop);

void BM_PropagateEigen(benchmark::State& st) {
    const Sample s;
    const Mat21 f = error_model(s.state, s.f_b, s.w_b);
    using M = Eigen::Matrix<double, 21, 21>;
    const M phi = M::Identity() + Eigen::Map<const M>(f.a.data()) * s.dt;
    M p = Eigen::Map<const M>(s.p0.a.data());
    M q = M::Zero();
    for (int i = 3; i < 21; ++i) q(i, i) = 1e-6 * s.dt;
    M tmp;
    for (auto _ : st) {
        tmp.noalias() = phi * p;
        p.noalias() = tmp * phi.transpose();
        p += q;
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_PropagateEigen);

const fusion_traj::Run& hour_run() {
    static const fusion_traj::Run run = [] {
        fusion_traj::Options o;
        o.duration_s = 3600;
        return fusion_traj::generate(fusion_traj::Motion{15.0, 0.3, 10.0}, o);
    }();
    return run;
}

void BM_RunNavFusionOneHour(benchmark::State& st) {
    const fusion_traj::Run& run = hour_run();
    const FusionConfig config = fusion_traj::config_for(fusion_traj::Options{});
    for (auto _ : st) {
        std::vector<Channel> out = run_nav_fusion(run.session, config);
        benchmark::DoNotOptimize(out.data());
    }
    st.counters["samples"] = static_cast<double>(run.session.time.size());
}
BENCHMARK(BM_RunNavFusionOneHour)->Unit(benchmark::kSecond)->Iterations(2);

// The filter driven as the run drives it over the hour (inputs already on the session base), with
// the structured or the dense propagation, to read P at the end: the largest |P(r, c) − P(c, r)|
// and the same relative to √(P(r,r)P(c,c)).
void BM_FilterOneHour(benchmark::State& st, Propagate propagate) {
    const fusion_traj::Run& run = hour_run();
    const FusionConfig config = fusion_traj::config_for(fusion_traj::Options{});
    const NavNoise noise = nav_noise(config);
    const auto& ch = run.session.channels;
    const std::span<const double> t = run.session.time.span();
    double worst = 0, worst_rel = 0;
    for (auto _ : st) {
        NavState s;
        s.lat = ch[6].values[0];
        s.lon = ch[7].values[0];
        s.h = ch[8].values[0];
        const double chi = ch[10].values[0] * 0.017453292519943295;
        s.v_n = ch[9].values[0] * std::cos(chi);
        s.v_e = ch[9].values[0] * std::sin(chi);
        s.q = quat_from_euler(0, 0, chi);
        Mat21 p = initial_covariance(noise);
        Vec3 dtheta_prev{};
        double last = std::nan("");
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double dt = i == 0 ? 0.0 : t[i] - t[i - 1];
            const StrapdownOut o =
                strapdown_step(s, dtheta_prev, {ch[3].values[i], ch[4].values[i], ch[5].values[i]},
                               {ch[0].values[i], ch[1].values[i], ch[2].values[i]}, dt);
            s = o.state;
            propagate(p, s, o.f_b, o.w_b, dt, noise);
            if (ch[6].values[i] != last) {
                last = ch[6].values[i];
                gnss_position_update(s, p, ch[6].values[i], ch[7].values[i], ch[8].values[i],
                                     noise);
                const double c = ch[10].values[i] * 0.017453292519943295;
                gnss_velocity_update(s, p, ch[9].values[i] * std::cos(c),
                                     ch[9].values[i] * std::sin(c), noise);
            }
            dtheta_prev = o.dtheta;
        }
        for (std::size_t r = 0; r < kNavStates; ++r)
            for (std::size_t c = 0; c < kNavStates; ++c) {
                const double d = std::fabs(p(r, c) - p(c, r));
                worst = std::max(worst, d);
                worst_rel = std::max(worst_rel, d / std::sqrt(p(r, r) * p(c, c)));
            }
    }
    st.counters["max_abs_asymmetry"] = worst;
    st.counters["max_rel_asymmetry"] = worst_rel;
}
BENCHMARK_CAPTURE(BM_FilterOneHour, structured, propagate_covariance)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_FilterOneHour, dense, propagate_covariance_dense)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
