// Writes the bundled sample recording: a few laps of a synthetic circuit driven at the limit of
// grip, as a column text file (names line, units line, then one row a sample at 50 Hz) with GPS
// position, speed, engine speed, gear, throttle, brake pressure and accelerations.
// Usage: make_sample OUTPUT.csv
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kG = 9.80665;
constexpr double kEarthR = 6371000.0;
constexpr double kLat0 = 46.2031, kLon0 = 4.8217;  // an open field; the circuit is invented

struct Point {
    double x, y;  // metres, east and north of the centre
};

// A closed, smooth circuit of about 3.2 km with long straights and corners of varied radius.
std::vector<Point> circuit(int n) {
    std::vector<Point> p(n);
    for (int i = 0; i < n; ++i) {
        double t = 2 * kPi * i / n;
        double r = 470.0 * (1.0 + 0.30 * std::sin(2 * t) + 0.15 * std::cos(3 * t + 0.4) +
                            0.10 * std::sin(5 * t) + 0.05 * std::cos(7 * t + 1.1));
        p[i] = {r * std::cos(t) * 1.15, r * std::sin(t) * 0.8};
    }
    return p;
}

// Deterministic noise so every build writes the same file.
struct Rng {
    unsigned long long s = 0x2545F4914F6CDD1Dull;
    double next() {
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        return static_cast<double>(s >> 11) / 9007199254740992.0 * 2.0 - 1.0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.csv\n");
        return 2;
    }
    const int n = 4000;
    std::vector<Point> pts = circuit(n);
    std::vector<double> seg(n), kappa(n), dist(n + 1, 0.0);
    for (int i = 0; i < n; ++i) {
        const Point &a = pts[(i + n - 1) % n], &b = pts[i], &c = pts[(i + 1) % n];
        seg[i] = std::hypot(c.x - b.x, c.y - b.y);
        dist[i + 1] = dist[i] + seg[i];
        double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        double la = std::hypot(b.x - a.x, b.y - a.y), lc = seg[i], lac = std::hypot(c.x - a.x, c.y - a.y);
        kappa[i] = 2.0 * cross / std::max(la * lc * lac, 1e-9);
    }
    const double lap_len = dist[n];

    // Speed profile: grip limit in corners, then acceleration and braking limits.
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = std::min(72.0, std::sqrt(1.45 * kG / std::max(std::fabs(kappa[i]), 1e-6)));
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < n; ++k) {
            int i = (k + 1) % n, j = k;
            v[i] = std::min(v[i], std::sqrt(v[j] * v[j] + 2 * 0.55 * kG * seg[j]));
        }
        for (int k = n - 1; k >= 0; --k) {
            int i = k, j = (k + 1) % n;
            v[i] = std::min(v[i], std::sqrt(v[j] * v[j] + 2 * 1.35 * kG * seg[i]));
        }
    }

    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(f,
                 "Time,GPS Latitude,GPS Longitude,Speed,Engine Speed,Gear,Throttle,Brake Pressure,"
                 "Lateral Acc,Longitudinal Acc\n");
    std::fprintf(f, "s,deg,deg,km/h,rpm,,%%,bar,g,g\n");

    const double dt = 0.02;
    const int laps = 4;
    const double ratios[] = {0, 3.1, 2.2, 1.7, 1.38, 1.16, 1.0};
    Rng rng;
    double s = 0.0, t = 0.0, prev_v = 4.0;
    int gear = 2;
    double wobble = 0.0, acc_long = 0.0;
    // Leaves the pits slowly, runs the laps, and stops after the last one.
    while (s < laps * lap_len) {
        double lap_pos = std::fmod(s, lap_len);
        int i = static_cast<int>(std::upper_bound(dist.begin(), dist.end(), lap_pos) - dist.begin()) - 1;
        i = std::clamp(i, 0, n - 1);
        int lap = static_cast<int>(s / lap_len);
        double pace = 0.97 + 0.01 * lap + 0.004 * std::sin(lap * 1.7);
        wobble = 0.97 * wobble + 0.03 * rng.next();
        double speed = v[i] * std::min(pace, 1.0) * (1.0 + 0.01 * wobble);
        speed = std::min(speed, prev_v + 0.6 * kG * dt);  // traction limit, from the standing start
        acc_long = 0.85 * acc_long + 0.15 * (speed - prev_v) / dt / kG;
        double acc_lat = speed * speed * kappa[i] / kG;
        prev_v = speed;

        double kmh = speed * 3.6;
        double rpm_of = 60.0 / (2 * kPi * 0.31) * 4.1;  // wheel radius 0.31 m, final drive 4.1
        while (gear < 6 && speed * rpm_of * ratios[gear] > 7600) ++gear;
        while (gear > 1 && speed * rpm_of * ratios[gear] < 4800) --gear;
        double rpm = std::max(1100.0, speed * rpm_of * ratios[gear]) + 15.0 * rng.next();
        double throttle = std::clamp(acc_long > 0.02 ? 60.0 + acc_long * 90.0 : (acc_long > -0.1 ? 25.0 : 0.0), 0.0, 100.0);
        double brake = acc_long < -0.15 ? std::min(95.0, -acc_long * 70.0) : 0.0;

        const Point& p = pts[i];
        double lat = kLat0 + p.y / kEarthR * 180.0 / kPi;
        double lon = kLon0 + p.x / (kEarthR * std::cos(kLat0 * kPi / 180.0)) * 180.0 / kPi;
        lat += 2e-7 * rng.next(), lon += 2e-7 * rng.next();
        std::fprintf(f, "%.2f,%.7f,%.7f,%.2f,%.0f,%d,%.1f,%.1f,%.3f,%.3f\n", t, lat, lon, kmh, rpm,
                     gear, throttle, brake, acc_lat + 0.01 * rng.next(), acc_long);
        s += speed * dt;
        t += dt;
    }
    std::fclose(f);
    return 0;
}
