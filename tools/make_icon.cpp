// Paints the program's icon, a 256 x 256 RGBA picture, and writes it as PNG.
// Usage: make_icon OUTPUT.png
// A rounded dark tile holding a speed trace that runs from cool to warm colours, a lap marker
// crossing it and a tick on the time axis where the lap ends.
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int SIZE = 256;

struct Color {
    float r, g, b, a;
};

Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

Color hex(std::uint32_t rgb, float alpha = 1.0f) {
    return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f,
            alpha};
}

// Straight-alpha "over" into a canvas of straight-alpha pixels.
struct Canvas {
    std::vector<Color> px = std::vector<Color>(SIZE * SIZE, Color{0, 0, 0, 0});

    void blend(int x, int y, Color c, float coverage) {
        const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
        if (a <= 0.0f) return;
        Color& d = px[y * SIZE + x];
        const float out_a = a + d.a * (1.0f - a);
        auto channel = [&](float s, float dst) { return (s * a + dst * d.a * (1.0f - a)) / out_a; };
        d = {channel(c.r, d.r), channel(c.g, d.g), channel(c.b, d.b), out_a};
    }
};

// Coverage of a pixel by a shape whose signed distance at the pixel centre is `d` (negative
// inside), with one pixel of anti-aliasing.
float coverage(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

float rounded_rect_distance(float x, float y, float x0, float y0, float x1, float y1, float r) {
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    const float hx = (x1 - x0) * 0.5f - r, hy = (y1 - y0) * 0.5f - r;
    const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

struct Point {
    float x, y;
};

// Distance from p to segment ab, and where along it (0..1) the nearest point lies.
float segment_distance(Point p, Point a, Point b, float& t) {
    const float vx = b.x - a.x, vy = b.y - a.y;
    const float len2 = vx * vx + vy * vy;
    t = len2 > 0 ? std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(p.x - (a.x + vx * t), p.y - (a.y + vy * t));
}

// A lap's speed: straights where it climbs, braking zones where it drops, read left to right.
std::vector<Point> speed_trace() {
    std::vector<Point> pts;
    const float x0 = 40, x1 = 216, top = 70, bottom = 180;
    for (int i = 0; i <= 240; ++i) {
        const float u = i / 240.0f;
        float s = 0.46f + 0.30f * std::sin(u * 6.2832f * 1.5f - 1.2f) +
                  0.12f * std::sin(u * 6.2832f * 4.0f + 0.4f) + 0.08f * u;
        s = std::clamp(s, 0.0f, 1.0f);
        pts.push_back({x0 + (x1 - x0) * u, bottom - (bottom - top) * s});
    }
    return pts;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.png\n");
        return 2;
    }
    Canvas canvas;
    const Color tile_top = hex(0x232a36), tile_bottom = hex(0x12161d);
    const Color rim = hex(0x3a4456);
    const Color grid = hex(0x8fa3bf, 0.16f);
    const Color trace_cool = hex(0x2fc6ff), trace_mid = hex(0xc8e04a), trace_warm = hex(0xff7a2a);
    auto trace_color = [&](float u) {
        return u < 0.5f ? mix(trace_cool, trace_mid, u * 2.0f)
                        : mix(trace_mid, trace_warm, u * 2.0f - 1.0f);
    };
    const Color marker = hex(0xf2f5f9, 0.85f);

    const std::vector<Point> trace = speed_trace();
    const float lap_x = 176.0f;  // where the lap ends
    const float trace_half_width = 5.5f;
    float cross_y = 0.0f;
    for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
        if (trace[i].x <= lap_x && trace[i + 1].x >= lap_x) {
            const float t = (lap_x - trace[i].x) / (trace[i + 1].x - trace[i].x);
            cross_y = trace[i].y + (trace[i + 1].y - trace[i].y) * t;
            break;
        }
    }

    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;

            // The tile and its rim.
            const float d_tile = rounded_rect_distance(px, py, 8, 8, 248, 248, 44);
            const float tile = coverage(d_tile);
            if (tile <= 0.0f) continue;
            canvas.blend(x, y, mix(tile_top, tile_bottom, py / SIZE), tile);
            const float rim_cov = coverage(std::fabs(d_tile + 2.0f) - 1.5f);
            canvas.blend(x, y, rim, rim_cov * 0.9f);

            // Faint grid: three speed levels and the time axis.
            const float inner = coverage(rounded_rect_distance(px, py, 30, 30, 226, 226, 20));
            for (float gy : {70.0f, 125.0f, 180.0f}) {
                canvas.blend(x, y, grid, coverage(std::fabs(py - gy) - 0.75f) * inner);
            }
            const float axis = coverage(std::fabs(py - 206.0f) - 1.5f) *
                               coverage(std::max(34.0f - px, px - 222.0f));
            canvas.blend(x, y, hex(0x8fa3bf, 0.55f), axis);

            // The lap marker: a thin vertical line, and its tick below the axis.
            const float marker_line = coverage(std::fabs(px - lap_x) - 1.25f) *
                                      coverage(std::max(52.0f - py, py - 206.0f));
            canvas.blend(x, y, marker, marker_line * 0.55f);
            const float tick = coverage(std::fabs(px - lap_x) - 3.0f) *
                               coverage(std::max(198.0f - py, py - 222.0f));
            canvas.blend(x, y, marker, tick);

            // The speed trace, its colour following the position along the lap.
            float best = 1e9f, best_u = 0.0f;
            for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
                float t = 0;
                const float d = segment_distance({px, py}, trace[i], trace[i + 1], t);
                if (d < best) {
                    best = d;
                    best_u = (i + t) / static_cast<float>(trace.size() - 1);
                }
            }
            // A soft dark halo first, so the trace stands off the grid.
            canvas.blend(x, y, hex(0x0b0e13, 0.6f), coverage(best - trace_half_width - 3.0f));
            canvas.blend(x, y, trace_color(best_u), coverage(best - trace_half_width));

            // The point where the marker crosses the trace.
            const float dot = std::hypot(px - lap_x, py - cross_y);
            canvas.blend(x, y, hex(0x12161d), coverage(dot - 11.0f));
            canvas.blend(x, y, hex(0xffffff), coverage(dot - 7.5f));
        }
    }

    std::vector<std::uint8_t> rgba(SIZE * SIZE * 4);
    for (int i = 0; i < SIZE * SIZE; ++i) {
        const Color& c = canvas.px[i];
        const std::array<float, 4> v = {c.r, c.g, c.b, c.a};
        for (int k = 0; k < 4; ++k) {
            rgba[i * 4 + k] =
                static_cast<std::uint8_t>(std::lround(std::clamp(v[k], 0.0f, 1.0f) * 255));
        }
    }
    return stbi_write_png(argv[1], SIZE, SIZE, 4, rgba.data(), SIZE * 4) ? 0 : 1;
}
