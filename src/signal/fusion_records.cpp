// Fusion and vehicle records: the fusion defaults of a session, writers and readers.
#include "signal/fusion_records.hpp"

#include "base/jobs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <span>

#include "session/channel_records.hpp"
#include "session/session.hpp"

namespace {

// Indexed by the enum's numeric value, so the order must follow `FusionMode`. The reader matches
// against the same table, so changing a spelling here makes records saved with the old one
// unreadable.
constexpr std::array<std::string_view, 3> kFusionModeNames{"Orientation", "Navigation",
                                                           "MonoAntenna"};

constexpr double kG = 9.80665;                      // g to m/s²
constexpr double kDegToRad = 0.017453292519943295;  // °/s to rad/s, ° to rad
constexpr double kKmhToMs = 0.2777777777777778;     // km/h to m/s

}  // namespace

std::string_view fusion_mode_name(FusionMode mode) {
    return kFusionModeNames[static_cast<std::size_t>(mode)];
}

// The candidate order decides, not the order of the session's channels: with both acc_x and bno_ax
// present, the ax list below picks bno_ax because it stands first.
InputRef pick_input_channel(std::span<const std::string> channel_names,
                            std::span<const InputCandidate> candidates) {
    for (const InputCandidate& c : candidates) {
        for (const std::string& name : channel_names) {
            if (name == c.channel) return InputRef{std::string(c.channel), c.mult};
        }
    }
    // With no match the reference has no channel, which later reads as a missing input, but it
    // keeps the first candidate's factor; an empty candidate list gives 1.
    return InputRef{std::nullopt, candidates.empty() ? 1.0 : candidates.front().mult};
}

// Each input is picked on its own, so axes can come from different sensors: if bno_ay is absent
// but qmi_ay is there, ax may use bno_ax while ay uses qmi_ay.
FusionConfig default_fusion_config(std::span<const std::string> channel_names) {
    FusionConfig c;
    const auto pick = [&](std::initializer_list<InputCandidate> candidates) {
        // The span points into the initializer list, which lives only until the `pick` call ends.
        // That is enough, since the result holds its own copy of the channel name.
        return pick_input_channel(
            channel_names, std::span<const InputCandidate>(candidates.begin(), candidates.size()));
    };
    // The factor brings each source to m/s². The acc_ channels get 1.0, so their values are used
    // as they stand, while a bno_ or qmi_ reading of 1 becomes 9.80665.
    c.ax = pick({{"bno_ax", kG}, {"qmi_ax", kG}, {"acc_x", 1.0}});
    c.ay = pick({{"bno_ay", kG}, {"qmi_ay", kG}, {"acc_y", 1.0}});
    c.az = pick({{"bno_az", kG}, {"qmi_az", kG}, {"acc_z", 1.0}});
    c.wx = pick({{"bno_gx", kDegToRad}, {"qmi_gx", kDegToRad}, {"gyr_x", kDegToRad}});
    c.wy = pick({{"bno_gy", kDegToRad}, {"qmi_gy", kDegToRad}, {"gyr_y", kDegToRad}});
    c.wz = pick({{"bno_gz", kDegToRad}, {"qmi_gz", kDegToRad}, {"gyr_z", kDegToRad}});
    c.gps_lat = pick({{"gps_lat", kDegToRad}});
    c.gps_lon = pick({{"gps_lng", kDegToRad}});
    c.gps_alt = pick({{"gps_alt", 1.0}});
    c.gps_speed = pick({{"gps_speed_kmh", kKmhToMs}});
    // Unlike latitude and longitude, the course keeps its degrees; the orientation filter converts
    // it to radians itself.
    c.gps_course = pick({{"gps_course", 1.0}});
    return c;
}

namespace {

// How a channel on its own time base comes onto the session's.
enum class OntoSession : std::uint8_t { Interpolated, Held };

// Each session time takes the value of the last fix at or before it, a fix within `tol` after
// it counting as at it; NaN before the first fix. Fixes without a time are passed over.
std::vector<double> held_on(std::span<const double> fix_t, std::span<const double> fix_v,
                            std::span<const double> base, double tol) {
    std::vector<double> out(base.size(), std::numeric_limits<double>::quiet_NaN());
    // Uses only the pairs that have both a time and a value.
    const std::size_t m = std::min(fix_t.size(), fix_v.size());
    // `j` moves forward only and carries over from one session time to the next, so the whole pass
    // is linear in both lengths. It relies on both time lists ascending.
    std::size_t j = 0;
    double held = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < base.size(); ++i) {
        const double until = base[i] + tol;
        // The negated test lets a NaN time through so that the loop steps past it; written as `<=`
        // it would stop there and no later fix would be reached. When several fixes fall between
        // two session times, the last one wins. A fix with a valid time but a NaN value does
        // replace the held one.
        for (; j < m && !(fix_t[j] > until); ++j)
            if (!std::isnan(fix_t[j])) held = fix_v[j];
        out[i] = held;
    }
    return out;
}

std::optional<std::vector<double>> values_on_session_time(const InputRef& input,
                                                          const SessionData& session,
                                                          OntoSession onto) {
    // An input that names no channel, or one the session lacks, gives nullopt rather than an
    // error, and the caller decides how to go on without it.
    if (!input.channel) return std::nullopt;
    const std::optional<std::size_t> index = channel_index_exact(session, *input.channel);
    if (!index) return std::nullopt;
    const Channel& ch = session.channels[*index];
    const std::span<const double> base = session.time.span();
    try {
        std::vector<double> out;
        // A channel whose own stamps equal the session's, value for value, counts as being on the
        // session's time and is copied without resampling.
        const bool own_base =
            ch.time && !ch.time->shares(session.time) && !std::ranges::equal(ch.time->span(), base);
        if (own_base) {
            // Stamps and values must pair up one to one; otherwise the input counts as missing.
            if (ch.time->size() != ch.values.size()) return std::nullopt;
            if (onto == OntoSession::Held) {
                // Ties within a hundredth of the session's step: stamps are not exact.
                const double rate = estimate_sample_rate(session, Channel{});
                // At 100 Hz the tolerance is 0.01 / 100 = 0.0001 s, so a fix stamped 0.10005 still
                // lands on the sample at 0.10 instead of one sample late. Without a usable rate it
                // is 0.
                const double tol = rate > 0.0 ? 0.01 / rate : 0.0;
                out = held_on(ch.time->span(), ch.values, base, tol);
            } else {
                out = resample_linear(ch.time->span(), ch.values, base);
            }
        } else {
            // Guarantees one value per session sample, which callers need because they index the
            // result by session sample without checking its length.
            if (ch.values.size() != base.size()) return std::nullopt;
            out = ch.values;
        }
        // Scaling comes last and covers all three paths above. A NaN stays NaN through it.
        for (double& v : out) v *= input.mult;
        return out;
    } catch (const std::bad_alloc&) {
        // Running out of memory looks to the caller just like a missing channel.
        return std::nullopt;
    }
}

}  // namespace

// Publishes the progress and answers whether the caller should stop. The stop request is checked
// even when no progress target is set.
bool FusionControl::report(std::size_t done, std::size_t total) const {
    if (progress) {
        // Relaxed stores keep each number whole but do not tie the two together, so a reader may
        // briefly see a new total beside an old count. `done` is capped at `total`.
        progress->total.store(total, std::memory_order_relaxed);
        progress->done.store(std::min(done, total), std::memory_order_relaxed);
    }
    return stop.stop_requested();
}

std::optional<std::vector<double>> input_values(const InputRef& input, const SessionData& session) {
    return values_on_session_time(input, session, OntoSession::Interpolated);
}

// Held rather than interpolated, so no value appears that the receiver never gave. For a flag such
// as gps_valid, a blend of 0 and 1 would give 0.5, which the orientation filter's test against 0
// would take as valid.
std::optional<std::vector<double>> gnss_input_values(const InputRef& input,
                                                     const SessionData& session) {
    return values_on_session_time(input, session, OntoSession::Held);
}

std::optional<std::vector<double>> input_values_filtered(const InputRef& input,
                                                         const SessionData& session,
                                                         const Filter& filter) {
    std::optional<std::vector<double>> values = input_values(input, session);
    // A missing input passes through as nullopt, and an empty filter returns the values unchanged.
    if (!values || filter.is_none()) return values;
    try {
        // The filter runs on values already brought onto the session's time and scaled, so it
        // works with the session's stamps and not the sensor's own.
        return apply_filter(filter, session.time.span(), *values);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// ---- writers ----

void write_input_ref(RecordWriter& w, const InputRef& in, double fallback_mult) {
    w.begin_object();
    w.key("channel");
    write_optional(w, in.channel);
    // JSON has no NaN or infinity, so a non-finite factor is replaced by the fallback the caller
    // gives.
    w.key("mult").f64(finite_or(in.mult, fallback_mult));
    w.end_object();
}

void write_mono_config(RecordWriter& w, const MonoConfig& m) {
    // A default record supplies the replacement for each non-finite number, so a damaged setting
    // is saved as its default. Keys must be spelled as in the `MonoConfig` reader below; a new
    // field needs an entry in both places.
    const MonoConfig d;
    w.begin_object();
    w.key("sigma_acc").f64(finite_or(m.sigma_acc, d.sigma_acc));
    w.key("sigma_gyro").f64(finite_or(m.sigma_gyro, d.sigma_gyro));
    w.key("sigma_acc_bias").f64(finite_or(m.sigma_acc_bias, d.sigma_acc_bias));
    w.key("sigma_gyro_bias").f64(finite_or(m.sigma_gyro_bias, d.sigma_gyro_bias));
    w.key("sigma_pos_h").f64(finite_or(m.sigma_pos_h, d.sigma_pos_h));
    w.key("sigma_pos_v").f64(finite_or(m.sigma_pos_v, d.sigma_pos_v));
    w.key("sigma_vel_h").f64(finite_or(m.sigma_vel_h, d.sigma_vel_h));
    w.key("sigma_vel_v").f64(finite_or(m.sigma_vel_v, d.sigma_vel_v));
    w.key("sigma_nhc_lat").f64(finite_or(m.sigma_nhc_lat, d.sigma_nhc_lat));
    w.key("sigma_nhc_vert").f64(finite_or(m.sigma_nhc_vert, d.sigma_nhc_vert));
    w.key("sigma_zupt").f64(finite_or(m.sigma_zupt, d.sigma_zupt));
    w.key("nhc_lat_accel_gate").f64(finite_or(m.nhc_lat_accel_gate, d.nhc_lat_accel_gate));
    w.key("nhc_lat_inflate").f64(finite_or(m.nhc_lat_inflate, d.nhc_lat_inflate));
    w.key("gate_chi2").f64(finite_or(m.gate_chi2, d.gate_chi2));
    w.key("zupt_speed").f64(finite_or(m.zupt_speed, d.zupt_speed));
    w.key("straight_recal").boolean(m.straight_recal);
    w.key("straight_lat_gate").f64(finite_or(m.straight_lat_gate, d.straight_lat_gate));
    w.key("straight_speed").f64(finite_or(m.straight_speed, d.straight_speed));
    w.key("straight_relax_s").f64(finite_or(m.straight_relax_s, d.straight_relax_s));
    w.key("sigma_straight_yaw_deg")
        .f64(finite_or(m.sigma_straight_yaw_deg, d.sigma_straight_yaw_deg));
    w.key("sigma_straight_roll_deg")
        .f64(finite_or(m.sigma_straight_roll_deg, d.sigma_straight_roll_deg));
    w.key("roll_gyro_only").boolean(m.roll_gyro_only);
    w.end_object();
}

void write_fusion_config(RecordWriter& w, const FusionConfig& c) {
    const FusionConfig d;
    w.begin_object();
    w.key("mode").string(fusion_mode_name(c.mode));
    // The replacement factor comes from a plain default record, not from the one
    // `default_fusion_config` would pick for the session.
    const auto input = [&](std::string_view key, const InputRef& in, const InputRef& def) {
        w.key(key);
        write_input_ref(w, in, def.mult);
    };
    input("ax", c.ax, d.ax);
    input("ay", c.ay, d.ay);
    input("az", c.az, d.az);
    input("wx", c.wx, d.wx);
    input("wy", c.wy, d.wy);
    input("wz", c.wz, d.wz);
    input("gps_lat", c.gps_lat, d.gps_lat);
    input("gps_lon", c.gps_lon, d.gps_lon);
    input("gps_alt", c.gps_alt, d.gps_alt);
    input("gps_speed", c.gps_speed, d.gps_speed);
    input("gps_course", c.gps_course, d.gps_course);
    w.key("lever").begin_array();
    // A non-finite lever component becomes 0 here, whatever the default record holds.
    for (const double x : c.lever) w.f64(finite_or(x, 0.0));
    w.end_array();
    w.key("gyro_noise").f64(finite_or(c.gyro_noise, d.gyro_noise));
    w.key("accel_noise").f64(finite_or(c.accel_noise, d.accel_noise));
    w.key("gyro_bias_std").f64(finite_or(c.gyro_bias_std, d.gyro_bias_std));
    w.key("gyro_bias_tau").f64(finite_or(c.gyro_bias_tau, d.gyro_bias_tau));
    w.key("accel_bias_std").f64(finite_or(c.accel_bias_std, d.accel_bias_std));
    w.key("accel_bias_tau").f64(finite_or(c.accel_bias_tau, d.accel_bias_tau));
    w.key("scale_std").f64(finite_or(c.scale_std, d.scale_std));
    w.key("scale_tau").f64(finite_or(c.scale_tau, d.scale_tau));
    w.key("gnss_horiz_std").f64(finite_or(c.gnss_horiz_std, d.gnss_horiz_std));
    w.key("gnss_vert_std").f64(finite_or(c.gnss_vert_std, d.gnss_vert_std));
    w.key("gps_exact").boolean(c.gps_exact);
    w.key("gnss_vel_std").f64(finite_or(c.gnss_vel_std, d.gnss_vel_std));
    w.key("init_speed_gate").f64(finite_or(c.init_speed_gate, d.init_speed_gate));
    w.key("comp_kinematic").boolean(c.comp_kinematic);
    w.key("accel_gate").f64(finite_or(c.accel_gate, d.accel_gate));
    // Both filters and the mono block write themselves as nested values, so the key must come
    // directly before each call.
    w.key("accel_filter");
    write_filter(w, c.accel_filter);
    w.key("gyro_filter");
    write_filter(w, c.gyro_filter);
    w.key("mono");
    write_mono_config(w, c.mono);
    w.end_object();
}

// The numbers fall back to their defaults as in the fusion record, while the name is written as it
// is.
void write_vehicle_config(RecordWriter& w, const VehicleConfig& v) {
    const VehicleConfig d;
    w.begin_object();
    w.key("name").string(v.name);
    w.key("mass_kg").f64(finite_or(v.mass_kg, d.mass_kg));
    w.key("wheelbase_m").f64(finite_or(v.wheelbase_m, d.wheelbase_m));
    w.key("track_m").f64(finite_or(v.track_m, d.track_m));
    w.key("cg_height_m").f64(finite_or(v.cg_height_m, d.cg_height_m));
    w.key("front_mass_pct").f64(finite_or(v.front_mass_pct, d.front_mass_pct));
    w.key("grip_g").f64(finite_or(v.grip_g, d.grip_g));
    w.end_object();
}

std::string serialize_fusion_config(const FusionConfig& c, json::Style style) {
    std::string out;
    // The writer puts its text into `out`, so `out` is declared first and outlives it.
    RecordWriter w(out, style);
    write_fusion_config(w, c);
    return out;
}

// ---- readers ----

Result<void> read_value(const json::Value& v, FusionMode& out, const json::Reader& r) {
    return read_unit_enum(v, out, "FusionMode", kFusionModeNames, r);
}

Result<void> read_value(const json::Value& v, InputRef& out, const json::Reader& r) {
    // Built once, on the first call, and then shared by later ones. Neither key is marked
    // optional, unlike those that pass `true` in the tables below.
    static const std::array<json::Field<InputRef>, 2> fields{
        json::field("channel", &InputRef::channel),
        json::field("mult", &InputRef::mult),
    };
    // Reads into a local record and moves it out only on success, so a failed read leaves the
    // caller's value untouched. The readers below do the same.
    InputRef in{std::nullopt, 0.0};
    if (auto res = json::read_record<InputRef>(v, in, "struct InputRef", fields, r); !res) {
        return res;
    }
    out = std::move(in);
    return ok();
}

Result<void> read_value(const json::Value& v, MonoConfig& out, const json::Reader& r) {
    using M = MonoConfig;
    // All 22 keys are optional, so an empty object reads as a default `MonoConfig`. The array size
    // must follow the list: a 23rd entry does not compile until it is raised.
    static const std::array<json::Field<M>, 22> fields{
        json::field("sigma_acc", &M::sigma_acc, true),
        json::field("sigma_gyro", &M::sigma_gyro, true),
        json::field("sigma_acc_bias", &M::sigma_acc_bias, true),
        json::field("sigma_gyro_bias", &M::sigma_gyro_bias, true),
        json::field("sigma_pos_h", &M::sigma_pos_h, true),
        json::field("sigma_pos_v", &M::sigma_pos_v, true),
        json::field("sigma_vel_h", &M::sigma_vel_h, true),
        json::field("sigma_vel_v", &M::sigma_vel_v, true),
        json::field("sigma_nhc_lat", &M::sigma_nhc_lat, true),
        json::field("sigma_nhc_vert", &M::sigma_nhc_vert, true),
        json::field("sigma_zupt", &M::sigma_zupt, true),
        json::field("nhc_lat_accel_gate", &M::nhc_lat_accel_gate, true),
        json::field("nhc_lat_inflate", &M::nhc_lat_inflate, true),
        json::field("gate_chi2", &M::gate_chi2, true),
        json::field("zupt_speed", &M::zupt_speed, true),
        json::field("straight_recal", &M::straight_recal, true),
        json::field("straight_lat_gate", &M::straight_lat_gate, true),
        json::field("straight_speed", &M::straight_speed, true),
        json::field("straight_relax_s", &M::straight_relax_s, true),
        json::field("sigma_straight_yaw_deg", &M::sigma_straight_yaw_deg, true),
        json::field("sigma_straight_roll_deg", &M::sigma_straight_roll_deg, true),
        json::field("roll_gyro_only", &M::roll_gyro_only, true),
    };
    M m;
    if (auto res = json::read_record<M>(v, m, "struct MonoConfig", fields, r); !res) return res;
    out = m;
    return ok();
}

Result<void> read_value(const json::Value& v, FusionConfig& out, const json::Reader& r) {
    using F = FusionConfig;
    // The eight keys marked `true` may be absent: the mode, gps_exact, gnss_vel_std,
    // comp_kinematic, accel_gate, the two filters and mono. The other 23, among them the eleven
    // inputs and the lever, must be there.
    static const std::array<json::Field<F>, 31> fields{
        json::field("mode", &F::mode, true),
        json::field("ax", &F::ax),
        json::field("ay", &F::ay),
        json::field("az", &F::az),
        json::field("wx", &F::wx),
        json::field("wy", &F::wy),
        json::field("wz", &F::wz),
        json::field("gps_lat", &F::gps_lat),
        json::field("gps_lon", &F::gps_lon),
        json::field("gps_alt", &F::gps_alt),
        json::field("gps_speed", &F::gps_speed),
        json::field("gps_course", &F::gps_course),
        field_with(
            "lever", &F::lever,
            [](const json::Value& e, std::array<double, 3>& a, const json::Reader& rd) {
                // The lever is a fixed array of three numbers, so it goes through its own reading
                // function instead of a plain field.
                return read_fixed_array(e, a, rd);
            },
            false),
        json::field("gyro_noise", &F::gyro_noise),
        json::field("accel_noise", &F::accel_noise),
        json::field("gyro_bias_std", &F::gyro_bias_std),
        json::field("gyro_bias_tau", &F::gyro_bias_tau),
        json::field("accel_bias_std", &F::accel_bias_std),
        json::field("accel_bias_tau", &F::accel_bias_tau),
        json::field("scale_std", &F::scale_std),
        json::field("scale_tau", &F::scale_tau),
        json::field("gnss_horiz_std", &F::gnss_horiz_std),
        json::field("gnss_vert_std", &F::gnss_vert_std),
        json::field("gps_exact", &F::gps_exact, true),
        json::field("gnss_vel_std", &F::gnss_vel_std, true),
        json::field("init_speed_gate", &F::init_speed_gate),
        json::field("comp_kinematic", &F::comp_kinematic, true),
        json::field("accel_gate", &F::accel_gate, true),
        json::field("accel_filter", &F::accel_filter, true),
        json::field("gyro_filter", &F::gyro_filter, true),
        json::field("mono", &F::mono, true),
    };
    // The values of absent optional keys: those of a new record, but mode Navigation.
    F c;
    // Must be set before the read, which overwrites the mode only when the key is present.
    c.mode = FusionMode::Navigation;
    if (auto res = json::read_record<F>(v, c, "struct FusionConfig", fields, r); !res) return res;
    out = std::move(c);
    return ok();
}

Result<void> read_value(const json::Value& v, VehicleConfig& out, const json::Reader& r) {
    using V = VehicleConfig;
    // No key is optional here, so a vehicle record lacking one of the seven is refused rather than
    // filled up from defaults.
    static const std::array<json::Field<V>, 7> fields{
        json::field("name", &V::name),
        json::field("mass_kg", &V::mass_kg),
        json::field("wheelbase_m", &V::wheelbase_m),
        json::field("track_m", &V::track_m),
        json::field("cg_height_m", &V::cg_height_m),
        json::field("front_mass_pct", &V::front_mass_pct),
        json::field("grip_g", &V::grip_g),
    };
    V vc;
    if (auto res = json::read_record<V>(v, vc, "struct VehicleConfig", fields, r); !res) {
        return res;
    }
    out = std::move(vc);
    return ok();
}
