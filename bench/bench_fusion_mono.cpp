// The single-antenna fusion's cost. A whole run over 10 minutes at 100 Hz and at 1 kHz (and one
// hour at 1 kHz with checkpoints), with the checkpointed smoother and with the whole forward
// record: each run in a child process of its own, which reports its wall time and its peak
// resident memory (getrusage), with the memory of the generated session alone next to it. And
// the filter's per-step work (propagation and one 3-dimensional update) with our fixed-size
// matrices next to the same with Eigen's fixed-size 15 × 15 ones.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Eigen/Dense>
#include <chrono>
#include <cmath>

#include "signal/fusion_mono.hpp"
#include "tests/support/fusion_trajectory.hpp"

namespace {

double peak_rss_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // KiB on Linux
}

struct ChildReport {
    double wall_s = 0, session_mib = 0, peak_mib = 0, steps = 0, record_mib = 0;
    bool ok = false;
};

// Generates the drive and runs the fusion in a child, so that each run's peak is its own.
ChildReport run_in_child(double rate_hz, double duration_s, bool full_record) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        ChildReport r;
        fusion_traj::Options o;
        o.rate_hz = rate_hz;
        o.duration_s = duration_s;
        const fusion_traj::Run run = fusion_traj::generate(fusion_traj::Motion{15.0, 0.1, 10.0}, o);
        FusionConfig c = fusion_traj::config_for(o);
        c.mode = FusionMode::MonoAntenna;
        r.session_mib = peak_rss_mib();
        MonoRunStats stats;
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<Channel> out =
            run_mono_fusion(run.session, c, {.full_record = full_record}, &stats);
        r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.peak_mib = peak_rss_mib();
        r.steps = static_cast<double>(stats.steps);
        r.record_mib = static_cast<double>(stats.peak_bytes) / (1024.0 * 1024.0);
        r.ok = out.size() == 14;
        const ssize_t w = write(fds[1], &r, sizeof r);
        _exit(w == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    ChildReport r;
    if (pid < 0 || read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r = {};
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return r;
}

// Arguments: rate (Hz), duration (s), whole record (1) or checkpoints (0).
void BM_MonoRun(benchmark::State& st) {
    const double rate = static_cast<double>(st.range(0));
    const double duration = static_cast<double>(st.range(1));
    const bool full = st.range(2) != 0;
    ChildReport r;
    for (auto _ : st) {
        r = run_in_child(rate, duration, full);
        if (!r.ok) {
            st.SkipWithError("the run failed or ran out of memory");
            break;
        }
        st.SetIterationTime(r.wall_s);
    }
    st.counters["steps"] = r.steps;
    st.counters["session_rss_MiB"] = r.session_mib;
    st.counters["peak_rss_MiB"] = r.peak_mib;
    st.counters["record_MiB"] = r.record_mib;
}
BENCHMARK(BM_MonoRun)
    ->ArgNames({"hz", "s", "full"})
    ->Args({100, 600, 0})
    ->Args({100, 600, 1})
    ->Args({1000, 600, 0})
    ->Args({1000, 600, 1})
    ->Args({1000, 3600, 0})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A filter a few minutes into a run: correlated covariance, a turning vehicle.
struct StepSample {
    MonoFilter f;
    MonoConfig m;
    Vec3 a{0.3, 2.5, -9.7}, g{0.01, -0.02, 0.2};
    double dt = 0.01;
    Mat<3, kMonoStates> h;
    Vec<3> y;
    Mat<3, 3> rm;
    StepSample() {
        f.x.q = quat_from_euler(0.02, -0.03, 0.9);
        f.x.v = {12.0, 9.0, 0.1};
        fusion_traj::Normal rnd(5);
        Mat15 a0;
        for (double& x : a0.a) x = 0.05 * rnd();
        f.p = mul(a0, transpose(a0)) + Mat15::identity();
        for (std::size_t i = 0; i < 3; ++i) h(i, i) = 1.0;
        h(0, 7) = -0.4;
        h(1, 6) = 0.4;
        h(2, 8) = 0.1;
        y.a = {0.3, -0.2, 0.1};
        rm(0, 0) = rm(1, 1) = 0.25;
        rm(2, 2) = 25.0;
    }
};

void BM_MonoStep(benchmark::State& st) {
    const StepSample s;
    MonoFilter f = s.f;
    for (auto _ : st) {
        mono_propagate(f, s.a, s.g, s.dt, s.m);
        mono_vector_update(f, s.h, s.y, s.rm, 1e300);
        benchmark::DoNotOptimize(f.p.a.data());
        f.x = s.f.x;
    }
}
BENCHMARK(BM_MonoStep);

// The same step with Eigen's fixed-size matrices: Φ built the same way, P ← Φ P Φᵀ + Q,
// symmetrised, then S, K and the Joseph form.
void BM_MonoStepEigen(benchmark::State& st) {
    using M15 = Eigen::Matrix<double, 15, 15>;
    using M3 = Eigen::Matrix3d;
    const StepSample s;
    M15 p = Eigen::Map<const M15>(s.f.p.a.data());
    const Eigen::Matrix<double, 3, 15> h =
        Eigen::Map<const Eigen::Matrix<double, 3, 15>>(s.h.a.data());
    const Eigen::Vector3d y(s.y.a[0], s.y.a[1], s.y.a[2]);
    const M3 rm = Eigen::Map<const M3>(s.rm.a.data());
    const auto skew = [](const Eigen::Vector3d& v) {
        M3 m;
        m << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
        return m;
    };
    const Eigen::Quaterniond q0(s.f.x.q[3], s.f.x.q[0], s.f.x.q[1], s.f.x.q[2]);
    for (auto _ : st) {
        const M3 r = q0.toRotationMatrix();
        const Eigen::Vector3d fb(s.a[0], s.a[1], s.a[2]), om(s.g[0], s.g[1], s.g[2]);
        M15 phi = M15::Identity();
        phi.block<3, 3>(0, 3) = M3::Identity() * s.dt;
        phi.block<3, 3>(3, 6) = -r * skew(fb) * s.dt;
        phi.block<3, 3>(3, 9) = -r * s.dt;
        phi.block<3, 3>(6, 6) -= skew(om) * s.dt;
        phi.block<3, 3>(6, 12) = -M3::Identity() * s.dt;
        M15 tmp;
        tmp.noalias() = phi * p;
        p.noalias() = tmp * phi.transpose();
        for (int i = 3; i < 15; ++i) p(i, i) += 1e-6 * s.dt;
        p = ((p + p.transpose()) / 2.0).eval();
        const Eigen::Matrix<double, 15, 3> pht = p * h.transpose();
        const M3 sm = h * pht + rm;
        const M3 s_inv = sm.inverse();
        const double d = y.dot(s_inv * y) / 3.0;
        benchmark::DoNotOptimize(d);
        const Eigen::Matrix<double, 15, 3> k = pht * s_inv;
        const Eigen::Matrix<double, 15, 1> dx = k * y;
        benchmark::DoNotOptimize(dx.data());
        const M15 ikh = M15::Identity() - k * h;
        tmp.noalias() = ikh * p;
        p.noalias() = tmp * ikh.transpose();
        p.noalias() += k * rm * k.transpose();
        p = ((p + p.transpose()) / 2.0).eval();
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_MonoStepEigen);

// One backward step's inverse: our Gauss-Jordan next to Eigen's partial-pivoting LU inverse.
void BM_Inverse15(benchmark::State& st) {
    const StepSample s;
    Mat15 inv;
    for (auto _ : st) {
        benchmark::DoNotOptimize(invert(s.f.p, inv));
        benchmark::DoNotOptimize(inv.a.data());
    }
}
BENCHMARK(BM_Inverse15);

void BM_Inverse15Eigen(benchmark::State& st) {
    using M15 = Eigen::Matrix<double, 15, 15>;
    const StepSample s;
    const M15 p = Eigen::Map<const M15>(s.f.p.a.data());
    M15 inv;
    for (auto _ : st) {
        inv = p.partialPivLu().inverse();
        benchmark::DoNotOptimize(inv.data());
    }
}
BENCHMARK(BM_Inverse15Eigen);

}  // namespace
