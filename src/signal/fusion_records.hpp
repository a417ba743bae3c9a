// The fusion settings (`FusionConfig` with its inputs and the single-antenna block), the vehicle
// description (`VehicleConfig`), with the JSON forms the workspace file keeps them in, and the
// fusion defaults built from a session's channel names. The corner-detection parameters
// (`CornerConfig`) are the laps' (laps/corner_records.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "session/data.hpp"
#include "session/dsp.hpp"
#include "session/record_json.hpp"
#include "laps/corner_records.hpp"

// Which fusion runs. Written "Orientation", "Navigation", "MonoAntenna".
enum class FusionMode : std::uint8_t { Orientation, Navigation, MonoAntenna };

std::string_view fusion_mode_name(FusionMode mode);

// One input of the fusion: the stored values of a channel (exact name) times `mult`, into SI
// units (the course in degrees); the sign of `mult` sets the direction.
struct InputRef {
    std::optional<std::string> channel;  // none: the input is not connected
    double mult = 1.0;

    friend bool operator==(const InputRef&, const InputRef&) = default;
};

// The single-antenna sideslip, roll and pitch filter and its smoother.
struct MonoConfig {
    double sigma_acc = 0.08;                          // m/s²/√Hz
    double sigma_gyro = 0.005235987755982988;         // rad/s/√Hz (0.3 °/s)
    double sigma_acc_bias = 0.0005;                   // m/s²/√s
    double sigma_gyro_bias = 0.00017453292519943296;  // rad/s/√s (0.01 °/s)
    double sigma_pos_h = 3.0;                         // m
    double sigma_pos_v = 5.0;                         // m
    double sigma_vel_h = 0.3;                         // m/s
    double sigma_vel_v = 0.5;                         // m/s
    double sigma_nhc_lat = 0.1;                       // m/s
    double sigma_nhc_vert = 0.1;                      // m/s
    double sigma_zupt = 0.02;                         // m/s
    double nhc_lat_accel_gate = 3.0;                  // m/s²
    double nhc_lat_inflate = 10000.0;
    double gate_chi2 = 25.0;  // per degree of freedom
    double zupt_speed = 0.3;  // m/s
    bool straight_recal = true;
    double straight_lat_gate = 1.0;  // m/s²
    double straight_speed = 3.0;     // m/s
    double straight_relax_s = 1.0;   // s
    double sigma_straight_yaw_deg = 2.0;
    double sigma_straight_roll_deg = 2.0;
    bool roll_gyro_only = true;

    friend bool operator==(const MonoConfig&, const MonoConfig&) = default;
};

// The fusion settings. Member initialisers are the values of a new record (mode MonoAntenna, the
// noise model below); the inputs of a session's defaults come from default_fusion_config.
// Body axes forward, right, down; navigation axes north, east, down.
struct FusionConfig {
    FusionMode mode = FusionMode::MonoAntenna;
    InputRef ax{std::nullopt, 9.80665};  // accelerometer, m/s²
    InputRef ay{std::nullopt, 9.80665};
    InputRef az{std::nullopt, 9.80665};
    InputRef wx{std::nullopt, 0.017453292519943295};  // gyroscope, rad/s
    InputRef wy{std::nullopt, 0.017453292519943295};
    InputRef wz{std::nullopt, 0.017453292519943295};
    InputRef gps_lat{std::nullopt, 0.017453292519943295};  // rad
    InputRef gps_lon{std::nullopt, 0.017453292519943295};  // rad
    InputRef gps_alt{std::nullopt, 1.0};                   // m
    InputRef gps_speed{std::nullopt, 0.2777777777777778};  // m/s
    InputRef gps_course{std::nullopt, 1.0};                // degrees
    std::array<double, 3> lever{0.0, 0.0, 0.0};            // antenna in the body frame, m
    double gyro_noise = 0.02;                              // rad/s
    double accel_noise = 0.2;                              // m/s²
    double gyro_bias_std = 0.0005;                         // rad/s
    double gyro_bias_tau = 3600.0;                         // s
    double accel_bias_std = 0.02;                          // m/s²
    double accel_bias_tau = 3600.0;                        // s
    double scale_std = 0.001;
    double scale_tau = 3600.0;     // s
    double gnss_horiz_std = 3.0;   // m
    double gnss_vert_std = 5.0;    // m
    bool gps_exact = true;         // the single-antenna filter snaps onto the GNSS position
    double gnss_vel_std = 0.3;     // m/s; 0: GNSS speed not used
    double init_speed_gate = 1.0;  // m/s
    bool comp_kinematic = true;    // remove GNSS speed × yaw rate before taking the vertical
    double accel_gate = 0.1;       // fraction of g
    Filter accel_filter;
    Filter gyro_filter;
    MonoConfig mono;

    friend bool operator==(const FusionConfig&, const FusionConfig&) = default;
};

// The first candidate (name, multiplier) that names a channel exactly, with its multiplier;
// none present: no channel and the first candidate's multiplier.
struct InputCandidate {
    std::string_view channel;
    double mult;
};
InputRef pick_input_channel(std::span<const std::string> channel_names,
                            std::span<const InputCandidate> candidates);

// The fusion settings for a freshly loaded session: mode MonoAntenna, the inertial inputs from the
// first present of bno_*, qmi_*, then acc_*/gyr_* channels, the GNSS inputs from gps_lat,
// gps_lng, gps_alt, gps_speed_kmh and gps_course (exact names), the rest at the record's values.
FusionConfig default_fusion_config(std::span<const std::string> channel_names);

// The series of an input on the session's common time base, one value per session time: the
// stored values (uncalibrated, unfiltered) of the first channel named exactly `channel`, each
// times `mult`. A channel on its own time base is interpolated onto the session's with
// resample_linear (NaN outside its span); one whose values do not pair with its time base (or,
// without one, with the session's) is absent, as is an input without channel or whose channel
// is not in the session.
std::optional<std::vector<double>> input_values(const InputRef& input, const SessionData& session);
// input_values for a GNSS input (fix position, speed, course, validity): on its own time base
// each fix is held from the first session sample at or after its time (a sample before it by
// less than a hundredth of the session step counts as at it) until the next fix takes over, the
// last one to the end; NaN before the first fix. No value between two fixes is made up: the
// series steps at fixes only. On the session's time base as input_values.
std::optional<std::vector<double>> gnss_input_values(const InputRef& input,
                                                     const SessionData& session);
struct JobProgress;

// What a run in the background hands a filter: a stop request, checked every 1,024 samples (a
// stopped run returns no channel), and the counters of the work done it moves as it goes.
struct FusionControl {
    std::stop_token stop;
    JobProgress* progress = nullptr;
    // At every 1,024th unit of work: `done` of `total` written to the counters, and true when
    // the run must stop.
    bool tick(std::size_t done, std::size_t total) const {
        return (done & 1023) == 0 && report(done, total);
    }
    bool report(std::size_t done, std::size_t total) const;
};

// input_values, then smoothed over the session time by `filter` (None: unchanged).
std::optional<std::vector<double>> input_values_filtered(const InputRef& input,
                                                         const SessionData& session,
                                                         const Filter& filter);

// The vehicle description of the vehicle-dynamics channels. Initialisers are the application's
// first values.
struct VehicleConfig {
    std::string name;
    double mass_kg = 1300.0;
    double wheelbase_m = 2.6;
    double track_m = 1.55;
    double cg_height_m = 0.5;
    double front_mass_pct = 52.0;
    double grip_g = 1.2;

    friend bool operator==(const VehicleConfig&, const VehicleConfig&) = default;
};

// Writers: one object, every key in declaration order; inputs as {"channel","mult"}, `lever` as
// three numbers, the filters in the Filter form, `mono` nested. A number that is not finite is
// written as the value a new record holds for it (the reader refuses null there).
// `fallback_mult` is written when `mult` is not finite.
void write_input_ref(RecordWriter& w, const InputRef& in, double fallback_mult);
void write_mono_config(RecordWriter& w, const MonoConfig& m);
void write_fusion_config(RecordWriter& w, const FusionConfig& c);
void write_vehicle_config(RecordWriter& w, const VehicleConfig& v);
std::string serialize_fusion_config(const FusionConfig& c,
                                    json::Style style = json::Style::Compact);

// Readers: object or array form, keys in any order, unknown keys skipped, a key given twice
// refused, integers taken as floats, null refused for a number. Required: every key of
// FusionConfig but `mode` (Navigation when absent), `gps_exact` (true), `gnss_vel_std` (0.3),
// `comp_kinematic` (true), `accel_gate` (0.1), the two filters (None) and `mono` (all defaults);
// `mult` of InputRef (`channel` absent or null: not connected); every key of VehicleConfig.
// MonoConfig has no required key. Texts name the record ("struct FusionConfig",
// "struct InputRef", "struct MonoConfig", "struct VehicleConfig").
Result<void> read_value(const json::Value& v, FusionMode& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, InputRef& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, MonoConfig& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, FusionConfig& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, VehicleConfig& out, const json::Reader& r);
