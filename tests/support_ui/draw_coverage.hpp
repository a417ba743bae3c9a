// What the last frame painted in one colour, as a picture: the pixels covered by the triangles of
// the frame's draw lists whose three vertices have that colour, and the gaps met walking along a
// line through that picture.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace test_ui {

// A width × height picture of covered pixels (rows from the top).
struct Coverage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> on;
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height &&
               on[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)] != 0;
    }
    // Whether a pixel within one pixel of (x, y) is covered.
    bool near(float x, float y) const {
        const int cx = static_cast<int>(std::floor(x)), cy = static_cast<int>(std::floor(y));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (at(cx + dx, cy + dy)) return true;
        return false;
    }
};

// The pixels whose centre lies in a triangle of the last frame drawn in `rgb` (alpha ignored,
// but not 0) over a picture of the display's size.
inline Coverage covered_by_colour(ImU32 rgb, int width, int height) {
    Coverage c;
    c.width = width;
    c.height = height;
    c.on.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return c;
    const auto same = [&](ImU32 col) {
        return (col & ~IM_COL32_A_MASK) == (rgb & ~IM_COL32_A_MASK) && (col & IM_COL32_A_MASK);
    };
    const auto edge = [](ImVec2 a, ImVec2 b, ImVec2 p) {
        return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    };
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const ImDrawVert* v[3];
                for (unsigned k = 0; k < 3; ++k) {
                    const ImDrawIdx idx = list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i + k)];
                    v[k] = &list->VtxBuffer[static_cast<int>(cmd.VtxOffset + idx)];
                }
                if (!same(v[0]->col) || !same(v[1]->col) || !same(v[2]->col)) continue;
                const ImVec2 a = v[0]->pos, b = v[1]->pos, d = v[2]->pos;
                const float area = edge(a, b, d);
                if (area == 0.0f) continue;
                const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, d.x}))));
                const int x1 =
                    std::min(width - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, d.x}))));
                const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, d.y}))));
                const int y1 =
                    std::min(height - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, d.y}))));
                for (int y = y0; y <= y1; ++y) {
                    for (int x = x0; x <= x1; ++x) {
                        const ImVec2 p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
                        const float e0 = edge(a, b, p) / area, e1 = edge(b, d, p) / area,
                                    e2 = edge(d, a, p) / area;
                        if (e0 >= 0.0f && e1 >= 0.0f && e2 >= 0.0f)
                            c.on[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                 static_cast<std::size_t>(x)] = 1;
                    }
                }
            }
        }
    }
    return c;
}

// The runs of a walk along the polyline `path` in half-pixel steps (carried from one segment to
// the next) over which no pixel within one pixel is covered: the length of each, in pixels.
inline std::vector<float> gaps_along(const Coverage& c, std::span<const ImVec2> path) {
    std::vector<float> gaps;
    int run = 0;
    const auto visit = [&](ImVec2 p) {
        if (c.near(p.x, p.y)) {
            if (run > 0) gaps.push_back(0.5f * static_cast<float>(run));
            run = 0;
        } else {
            ++run;
        }
    };
    float carry = 0.0f;  // how far into the next segment the next step falls
    for (std::size_t j = 1; j < path.size(); ++j) {
        const ImVec2 a = path[j - 1], b = path[j];
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        float at = carry;
        for (; at <= len; at += 0.5f) {
            const float f = len > 0.0f ? at / len : 0.0f;
            visit({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
        }
        carry = at - len;
    }
    if (run > 0) gaps.push_back(0.5f * static_cast<float>(run));
    return gaps;
}

}  // namespace test_ui
