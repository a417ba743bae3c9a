// The `MonoAntenna` fusion mode: a 15-state error-state Kalman filter over an IMU and one GNSS
// antenna (position, velocity, a non-holonomic constraint relaxed in corners, zero-velocity
// updates, a straight-line recalibration of heading and roll) and a Rauch-Tung-Striebel backward
// pass, which give sideslip, attitude, velocity and body accelerations for a whole recording.
#pragma once

#include <cstddef>
#include <vector>

#include "session/data.hpp"
#include "signal/fusion.hpp"
#include "signal/fusion_matrix.hpp"
#include "signal/fusion_records.hpp"

// Error state, in this order: δp (0–2), δv (3–5), δθ (6–8, body side), δba (9–11), δbg (12–14).
inline constexpr std::size_t kMonoStates = 15;
using Mat15 = Mat<kMonoStates, kMonoStates>;
using Vec15 = Vec<kMonoStates>;

// The nominal state: attitude (body FRD to local NED), position from the reference point (m),
// velocity (m/s), accelerometer bias (m/s²) and gyro bias (rad/s), body axes.
struct MonoNominal {
    Quat q{0.0, 0.0, 0.0, 1.0};
    Vec3 p{}, v{}, ba{}, bg{};

    friend bool operator==(const MonoNominal&, const MonoNominal&) = default;
};

struct MonoFilter {
    MonoNominal x;
    Mat15 p;  // covariance of the error state
};

// One propagation over dt seconds with the raw specific force `accel` (m/s²) and body rate
// `gyro` (rad/s), both less the state's biases: the state by flat-earth mechanisation, P ← Φ·P·Φᵀ
// + Q, symmetrised. Returns the transition Φ = I + F·dt.
Mat15 mono_propagate(MonoFilter& filter, const Vec3& accel, const Vec3& gyro, double dt,
                     const MonoConfig& m);
// Adds a correction to the nominal state: p, v, ba, bg take + δx, q ← q ⊗ δq(δθ).
void mono_inject(MonoFilter& filter, const Vec15& dx);
// One gated update with H (M × 15), innovation y = z − h(x) and measurement covariance Rm:
// skipped when det(S) = 0, or when yᵀS⁻¹y/M is above `gate` or not finite; otherwise injects
// K·y and sets P by the Joseph form, then symmetrises it. True when applied. M is 2 or 3. P must
// be symmetric, as the filter keeps it.
template <std::size_t M>
bool mono_vector_update(MonoFilter& filter, const Mat<M, kMonoStates>& h, const Vec<M>& y,
                        const Mat<M, M>& rm, double gate);
// The same for one measurement of variance r; skipped when |S| < 1e-12.
bool mono_scalar_update(MonoFilter& filter, const Mat<1, kMonoStates>& h, double y, double r,
                        double gate);

// How the backward pass gets the forward record. By default the run keeps every k-th whole
// filter state (with its covariance, straight-line timer and last fix) and recomputes each
// segment forward from its checkpoint while smoothing, so it holds O(n/k + k) records instead of
// n; the outputs are bit for bit those of the whole record.
struct MonoRunOptions {
    bool full_record = false;          // keep the whole forward record instead
    std::size_t checkpoint_every = 0;  // k; 0: √(steps × checkpoint size / record size)
    // Can stop the run (no channel then) and follows its two passes as 2 × steps units.
    const FusionControl* control = nullptr;
};
// What a run held: processed steps, checkpoints kept, the most forward records held at once and
// the bytes of the record and checkpoint buffers at their peak; and the session samples whose fix
// was taken as it stands after refused position updates (run_mono_fusion).
struct MonoRunStats {
    std::size_t steps = 0;
    std::size_t checkpoints = 0;
    std::size_t peak_records = 0;
    std::size_t peak_bytes = 0;
    std::vector<std::size_t> reacquired;
};
// Bytes of one forward record (two states, three 15 × 15 matrices) and of one checkpoint.
std::size_t mono_record_bytes();
std::size_t mono_checkpoint_bytes();

// The 14 channels fused_lat, fused_lon (degrees), fused_alt (m), fused_vn, fused_ve, fused_vd
// (m/s), fused_roll, fused_pitch, fused_yaw (degrees, yaw in [0, 360)), fused_beta (degrees),
// fused_yaw_rate (degrees/s), fused_a_long, fused_a_lat (m/s²), fused_speed (m/s), one value per
// session sample, NaN before the first usable fix; an empty list with fewer than 3 session
// samples or processed steps, without a latitude input or without a usable fix. Inertial inputs
// on their own time base are interpolated onto the session's (input_values), GNSS ones held from
// fix to fix (gnss_input_values), so each fix is one update. After 3 position updates refused in
// a row (finite innovations the gate turned down), the next moving fix sets the position and the
// velocity, their covariance to the fix's position variances and the velocity σ², so the filter
// cannot lock itself out of the fixes. A non-finite inertial sample is replaced by the last
// finite one of its axis (0 before the first), so one bad sample does not spread through the
// state. The session is only read.
std::vector<Channel> run_mono_fusion(const SessionData& session, const FusionConfig& config);
std::vector<Channel> run_mono_fusion(const SessionData& session, const FusionConfig& config,
                                     const MonoRunOptions& options, MonoRunStats* stats = nullptr);
