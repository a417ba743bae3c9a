// The comma2k19 car recording of the shared fixtures for the fusion tests: a reader for its
// little-endian float64 .npy arrays, and the session its IMU and GNSS arrays make.
#pragma once

#include <GeographicLib/Geocentric.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "session/data.hpp"
#include "signal/fusion.hpp"
#include "tests/support/fusion_trajectory.hpp"

// A little-endian float64 .npy array (version 1), with its shape and storage order.
struct Npy {
    std::vector<double> data;
    std::size_t rows = 0, cols = 1;
    bool fortran = false;
    double at(std::size_t i, std::size_t j) const {
        return fortran ? data[i + rows * j] : data[i * cols + j];
    }
};

inline std::optional<Npy> read_npy(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 10 || bytes.compare(0, 6, "\x93NUMPY") != 0 || bytes[6] != 1)
        return std::nullopt;
    const std::size_t hlen = static_cast<unsigned char>(bytes[8]) |
                             static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8;
    if (10 + hlen > bytes.size()) return std::nullopt;
    const std::string header = bytes.substr(10, hlen);
    if (header.find("'<f8'") == std::string::npos) return std::nullopt;
    Npy n;
    n.fortran = header.find("'fortran_order': True") != std::string::npos;
    const std::size_t open = header.find('(', header.find("'shape'"));
    if (open == std::string::npos) return std::nullopt;
    n.rows = std::strtoull(header.c_str() + open + 1, nullptr, 10);
    const std::size_t comma = header.find(',', open);
    const std::size_t next = header.find_first_not_of(' ', comma + 1);
    if (comma != std::string::npos && next != std::string::npos && header[next] != ')')
        n.cols = std::strtoull(header.c_str() + next, nullptr, 10);
    if (n.rows == 0 || n.cols == 0) return std::nullopt;
    if ((bytes.size() - 10 - hlen) / 8 < n.rows * n.cols) return std::nullopt;
    n.data.resize(n.rows * n.cols);
    std::memcpy(n.data.data(), bytes.data() + 10 + hlen, n.data.size() * 8);
    return n;
}

// The arrays of the segment: IMU (forward, right, down), the phone's GNSS fixes and the reference
// pose per video frame.
struct CommaRecording {
    Npy acc, gyr, imu_t, gnss, gnss_t, ref_t, ref_p, ref_v, ref_q;
    double t0 = 0.0;        // first IMU time, boot seconds
    std::vector<double> t;  // IMU times from t0: the session's time base

    // The session of the IMU times with the three accelerometer axes (m/s²) and the three gyro
    // axes (rad/s times `gyro_scale`) under `names`.
    SessionData imu_session(const std::array<const char*, 6>& names, double gyro_scale) const {
        const std::size_t n = t.size();
        SessionData ses;
        ses.time = TimeBase(t);
        for (std::size_t c = 0; c < 6; ++c) {
            std::vector<double> v(n);
            for (std::size_t i = 0; i < n; ++i)
                v[i] = c < 3 ? acc.at(i, c) : gyr.at(i, c - 3) * gyro_scale;
            ses.channels.push_back(fusion_traj::series(names[c], v));
        }
        return ses;
    }

    // Channels ax, ay, az, wx, wy, wz on the IMU times, then the GNSS columns lat, lon (°), speed
    // (m/s), alt (m) and course (°), held on the IMU samples as a logger records them (NaN before
    // the first fix) or on their own time base.
    SessionData session(bool gnss_own_base) const {
        const std::size_t n = t.size();
        SessionData ses = imu_session({"ax", "ay", "az", "wx", "wy", "wz"}, 1.0);
        // GNSS columns: latitude °, longitude °, speed m/s, UTC ms, altitude m, bearing °.
        const std::pair<const char*, std::size_t> cols[] = {
            {"lat", 0}, {"lon", 1}, {"speed", 2}, {"alt", 4}, {"course", 5}};
        for (auto [name, col] : cols) {
            if (gnss_own_base) {
                std::vector<double> ft, v;
                for (std::size_t j = 0; j < gnss.rows; ++j) {
                    ft.push_back(gnss_t.data[j] - t0);
                    v.push_back(gnss.at(j, col));
                }
                ses.channels.push_back(fusion_traj::series(name, v, ft));
                continue;
            }
            std::vector<double> held(n, std::nan(""));
            std::size_t j = 0;
            for (std::size_t i = 0; i < n; ++i) {
                while (j < gnss.rows && gnss_t.data[j] <= imu_t.data[i]) ++j;
                if (j > 0) held[i] = gnss.at(j - 1, col);
            }
            ses.channels.push_back(fusion_traj::series(name, held));
        }
        return ses;
    }

    // The recording under the channel names and units the fusion dock maps by default
    // (default_fusion_config): acc_x, acc_y, acc_z (m/s²) and gyr_x, gyr_y, gyr_z (°/s) on the
    // IMU times; gps_lat, gps_lng (°), gps_alt (m), gps_speed_kmh (km/h) and gps_course (°) on
    // the fixes' own time base.
    SessionData dock_session() const {
        SessionData ses =
            imu_session({"acc_x", "acc_y", "acc_z", "gyr_x", "gyr_y", "gyr_z"}, 57.29577951308232);
        std::vector<double> ft;
        for (std::size_t j = 0; j < gnss.rows; ++j) ft.push_back(gnss_t.data[j] - t0);
        // GNSS columns: latitude °, longitude °, speed m/s, UTC ms, altitude m, bearing °.
        const struct {
            const char* name;
            std::size_t col;
            double scale;
        } cols[] = {{"gps_lat", 0, 1.0},
                    {"gps_lng", 1, 1.0},
                    {"gps_speed_kmh", 2, 3.6},
                    {"gps_alt", 4, 1.0},
                    {"gps_course", 5, 1.0}};
        for (const auto& c : cols) {
            std::vector<double> v;
            for (std::size_t j = 0; j < gnss.rows; ++j) v.push_back(gnss.at(j, c.col) * c.scale);
            ses.channels.push_back(fusion_traj::series(c.name, v, ft));
        }
        return ses;
    }

    // The horizontal distance (m) from a position (degrees, m) to the reference position of frame
    // k, in the local north-east plane.
    double horizontal_error(std::size_t k, double lat_deg, double lon_deg, double alt) const {
        double x, y, z;
        GeographicLib::Geocentric::WGS84().Forward(lat_deg, lon_deg, alt, x, y, z);
        const Vec3 d{x - ref_p.at(k, 0), y - ref_p.at(k, 1), z - ref_p.at(k, 2)};
        const auto [north, east, down] = ned_axes(k);
        const double dn = d[0] * north[0] + d[1] * north[1] + d[2] * north[2];
        const double de = d[0] * east[0] + d[1] * east[1] + d[2] * east[2];
        return std::hypot(dn, de);
    }

    // The horizontal error (m) of fused channels (fused_lat, fused_lon, fused_alt first) at
    // every reference frame, taken at the session sample nearest in time; frames without a fused
    // position are left out.
    std::vector<double> track_errors(const std::vector<Channel>& fused) const {
        std::vector<double> out;
        for (std::size_t k = 0; k < ref_t.rows; ++k) {
            const std::optional<std::size_t> i = nearest_sample(k);
            if (!i || !std::isfinite(fused[0].values[*i])) continue;
            out.push_back(
                horizontal_error(k, fused[0].values[*i], fused[1].values[*i], fused[2].values[*i]));
        }
        return out;
    }

    // The session sample nearest in time to reference frame k (the earlier on a tie); none past
    // the last sample.
    std::optional<std::size_t> nearest_sample(std::size_t k) const {
        const double tk = ref_t.data[k] - t0;
        const auto it = std::lower_bound(t.begin(), t.end(), tk);
        if (it == t.end()) return std::nullopt;
        std::size_t i = static_cast<std::size_t>(it - t.begin());
        if (i > 0 && tk - t[i - 1] < t[i] - tk) --i;
        return i;
    }

    // The north, east and down axes in ECEF at the reference position of frame k.
    std::array<Vec3, 3> ned_axes(std::size_t k) const {
        constexpr double deg = 0.017453292519943295;
        double lat, lon, h;
        GeographicLib::Geocentric::WGS84().Reverse(ref_p.at(k, 0), ref_p.at(k, 1), ref_p.at(k, 2),
                                                   lat, lon, h);
        const double sl = std::sin(lat * deg), cl = std::cos(lat * deg);
        const double so = std::sin(lon * deg), co = std::cos(lon * deg);
        return {Vec3{-sl * co, -sl * so, cl}, Vec3{-so, co, 0.0}, Vec3{-cl * co, -cl * so, -sl}};
    }
};

// The settings the fusion dock builds for a session's channels (default_fusion_config).
inline FusionConfig dock_defaults(const SessionData& s) {
    std::vector<std::string> names;
    for (const Channel& ch : s.channels) names.push_back(ch.name);
    return default_fusion_config(names);
}

// a − b in degrees, brought into [−180, 180].
inline double angle_diff_deg(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
}

// The recording from the shared fixtures; none when a file is missing or the IMU arrays do not
// pair with their times.
inline std::optional<CommaRecording> load_comma2k19() {
    const std::string dir = std::string(OSTRALE_FIXTURES_DIR) + "/comma2k19/";
    const char* paths[] = {
        "processed_log/IMU/accelerometer/value", "processed_log/IMU/gyro/value",
        "processed_log/IMU/accelerometer/t",     "processed_log/GNSS/live_gnss_qcom/value",
        "processed_log/GNSS/live_gnss_qcom/t",   "global_pose/frame_times",
        "global_pose/frame_positions",           "global_pose/frame_velocities",
        "global_pose/frame_orientations"};
    CommaRecording r;
    Npy* arrays[] = {&r.acc,   &r.gyr,   &r.imu_t, &r.gnss, &r.gnss_t,
                     &r.ref_t, &r.ref_p, &r.ref_v, &r.ref_q};
    for (std::size_t i = 0; i < std::size(paths); ++i) {
        std::optional<Npy> a = read_npy(dir + paths[i]);
        if (!a) return std::nullopt;
        *arrays[i] = std::move(*a);
    }
    if (r.acc.rows != r.imu_t.rows || r.gyr.rows != r.imu_t.rows) return std::nullopt;
    r.t0 = r.imu_t.data[0];
    r.t.resize(r.imu_t.rows);
    for (std::size_t i = 0; i < r.t.size(); ++i) r.t[i] = r.imu_t.data[i] - r.t0;
    return r;
}
