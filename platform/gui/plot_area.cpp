#include "plot_area.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

namespace platform {

namespace {

// What a plot keeps between frames.
struct PlotMemory {
    PlotLimits x{0.0, 1.0};
    bool x_set = false;
    PlotLimits fit{0.0, 1.0};  // y extent of the last frame's items
    bool fit_any = false;
    PlotLimits fit_x{0.0, 1.0};  // their x extent
    bool fit_x_any = false;
    PlotLimits y{0.0, 1.0};  // a free view's y bounds
    bool y_set = false;
    bool fit_pending = true;  // a free view fits to its items as soon as they are known
    int last_frame = -1;      // the frame it was last shown in
    float area_width = 0.0f;  // the data area's width when it was last shown, points
};

// The plot being built.
struct CurrentPlot {
    bool open = false;
    bool locked = false;
    ImGuiID id = 0;
    PlotMemory* memory = nullptr;
    PlotSetup setup;
    Rect rect;
    Rect area;
    PlotLimits x, y;
    PlotLimits* link = nullptr;
    bool y_given = false;
    bool x_given = false;
    std::string_view label;
    TickFormatter fmt = nullptr;
    double origin = 0.0;
    bool y_axis = false;
    TickFormatter y_fmt = nullptr;
    std::string_view y_label;
    bool hovered = false;
    bool active = false;
    // The primary drag's move of this frame, points, applied to the x bounds as they are taken
    // (from the plot's memory or its link) so that the owner settles its range on them.
    float pan_dx = 0.0f;
    bool panned = false;
    // y extent of this frame's lines, for the next frame's fit
    double fit_lo = std::numeric_limits<double>::infinity();
    double fit_hi = -std::numeric_limits<double>::infinity();
    double fit_xlo = std::numeric_limits<double>::infinity();
    double fit_xhi = -std::numeric_limits<double>::infinity();
};

std::unordered_map<ImGuiID, PlotMemory>& memories() {
    static std::unordered_map<ImGuiID, PlotMemory> m;
    return m;
}
CurrentPlot g_plot;

double nice_step(double span, double target) {
    if (!(span > 0.0) || !std::isfinite(span)) return 1.0;
    const double raw = span / std::max(target, 1.0);
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double r = raw / p;
    return (r < 1.5 ? 1.0 : r < 3.5 ? 2.0 : r < 7.5 ? 5.0 : 10.0) * p;
}

void default_format(double v, double step, double, char* out, std::size_t cap) {
    const int dec = std::clamp(static_cast<int>(-std::round(std::log10(step))), 0, 16);
    // A value that reads as zero is written without a sign (no "-0").
    if (std::abs(v) < 0.5 * std::pow(10.0, -dec)) v = 0.0;
    std::snprintf(out, cap, "%.*f", dec, v);
}

// `label` turned a quarter left (read upwards), centred on `centre`: drawn level around the
// centre without clipping, then its new vertices are turned in place.
void vertical_text(ImDrawList* dl, ImVec2 centre, ImU32 colour, std::string_view label) {
    const char* b = label.data();
    const char* e = b + label.size();
    const ImVec2 size = ImGui::CalcTextSize(b, e);
    const int first = dl->VtxBuffer.Size;
    dl->PushClipRectFullScreen();
    dl->AddText({centre.x - size.x * 0.5f, centre.y - size.y * 0.5f}, colour, b, e);
    dl->PopClipRect();
    for (int i = first; i < dl->VtxBuffer.Size; ++i) {
        ImVec2& v = dl->VtxBuffer[i].pos;
        const float dx = v.x - centre.x;
        const float dy = v.y - centre.y;
        v = {centre.x + dy, centre.y - dx};
    }
}

PlotLimits padded(PlotLimits r, double frac) {
    const double pad = std::max((r.hi - r.lo) * frac, 1e-9);
    return {r.lo - pad, r.hi + pad};
}

// A free view's bounds fitted to the last items, when they are known.
void fit_free_view(CurrentPlot& p) {
    PlotMemory& m = *p.memory;
    if (!m.fit_any || !m.fit_x_any) return;
    p.x = m.fit_x.hi > m.fit_x.lo ? m.fit_x : padded(m.fit_x, 0.05);
    p.y = padded(m.fit, 0.05);
    m.fit_pending = false;
}

// Pan, wheel zoom and double-click fit of a free view, after the input item.
void free_view_input(CurrentPlot& p) {
    const ImGuiIO& io = ImGui::GetIO();
    const double w = std::max(p.area.width(), 1.0f);
    const double h = std::max(p.area.height(), 1.0f);
    if (p.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        p.memory->fit_pending = true;
        fit_free_view(p);
        return;
    }
    if (p.active && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
        const double dx = io.MouseDelta.x * (p.x.hi - p.x.lo) / w;
        const double dy = io.MouseDelta.y * (p.y.hi - p.y.lo) / h;
        p.x = {p.x.lo - dx, p.x.hi - dx};
        p.y = {p.y.lo + dy, p.y.hi + dy};
    }
    if (p.hovered && io.MouseWheel != 0.0f) {
        const double f = std::pow(0.9, static_cast<double>(io.MouseWheel));
        const double mx = p.x.lo + (io.MousePos.x - p.area.min.x) / w * (p.x.hi - p.x.lo);
        const double my = p.y.lo + (p.area.max.y - io.MousePos.y) / h * (p.y.hi - p.y.lo);
        PlotLimits x{mx + (p.x.lo - mx) * f, mx + (p.x.hi - mx) * f};
        PlotLimits y{my + (p.y.lo - my) * f, my + (p.y.hi - my) * f};
        if (x.hi > x.lo && y.hi > y.lo && std::isfinite(x.hi - x.lo) &&
            std::isfinite(y.hi - y.lo)) {
            p.x = x;
            p.y = y;
        }
    }
}

// `x` moved by this frame's drag: the data follows the pointer over the area the pointer moved
// across, as it was shown.
PlotLimits panned_x(const CurrentPlot& p, PlotLimits x) {
    if (p.pan_dx == 0.0f) return x;
    const float width = p.memory->area_width > 0.0f ? p.memory->area_width : p.area.width();
    const double per = (x.hi - x.lo) / std::max(width, 1.0f);
    return {x.lo - p.pan_dx * per, x.hi - p.pan_dx * per};
}

// The id of the plot's input button (lock() makes it with the same ID stack).
ImGuiID input_id(const CurrentPlot& p) {
    ImGui::PushID(static_cast<int>(p.id));
    const ImGuiID id = ImGui::GetID("##plot_area");
    ImGui::PopID();
    return id;
}

void lock() {
    CurrentPlot& p = g_plot;
    if (p.locked) return;
    p.locked = true;
    if (p.setup.free_view) {
        const PlotLimits given_x = p.x;
        const PlotLimits given_y = p.y;
        if (!p.y_given && p.memory->y_set) p.y = p.memory->y;
        if (p.memory->fit_pending) fit_free_view(p);
        if (p.y_given) p.y = given_y;
        if (p.x_given) p.x = given_x;
        p.y_given = true;
    }
    if (!p.y_given) {
        if (p.setup.y_fit && p.memory->fit_any) {
            const double pad = std::max((p.memory->fit.hi - p.memory->fit.lo) * 0.05, 1e-9);
            p.y = {p.memory->fit.lo - pad, p.memory->fit.hi + pad};
        } else {
            p.y = {0.0, 1.0};
        }
    }
    if (!(p.x.hi > p.x.lo)) p.x.hi = p.x.lo + 1e-9;
    if (!(p.y.hi > p.y.lo)) p.y.hi = p.y.lo + 1e-9;

    // Input: one invisible button over the data area, both buttons.
    ImGui::SetCursorScreenPos(p.area.min);
    ImGui::PushID(static_cast<int>(p.id));
    ImGui::InvisibleButton("##plot_area",
                           {std::max(p.area.width(), 1.0f), std::max(p.area.height(), 1.0f)},
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    ImGui::SetItemAllowOverlap();
    ImGui::PopID();
    p.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                p.area.contains(ImGui::GetIO().MousePos);
    p.active = ImGui::IsItemActive();
    p.memory->area_width = p.area.width();
    if (p.setup.free_view) {
        free_view_input(p);
    } else if (!p.panned && p.active && p.setup.pan_x &&
               ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
        // A drag that began in this very frame: its move is applied here, after the set-up.
        p.pan_dx = ImGui::GetIO().MouseDelta.x;
        p.x = panned_x(p, p.x);
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 grid = ImGui::GetColorU32(ImGuiCol_Border, 0.6f);
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    // The x axis: ticks and labels under the data area.
    const double step = nice_step(p.x.hi - p.x.lo, std::max(p.area.width() / 110.0, 2.0));
    const TickFormatter fmt = p.fmt ? p.fmt : default_format;
    char buf[64];
    const float font_h = ImGui::GetFontSize();
    int count = 0;
    for (double v = std::ceil(p.x.lo / step) * step; v <= p.x.hi + step * 1e-6 && count < 200;
         v += step, ++count) {
        const float sx = x_to_screen(v);
        if (p.setup.show_grid) dl->AddLine({sx, p.area.min.y}, {sx, p.area.max.y}, grid, 1.0f);
        dl->AddLine({sx, p.area.max.y}, {sx, p.area.max.y + 4.0f}, text, 1.0f);
        fmt(std::abs(v) < step * 1e-9 ? 0.0 : v, step, p.origin, buf, sizeof buf);
        const float w = ImGui::CalcTextSize(buf).x;
        const float lx = std::clamp(sx - w * 0.5f, p.rect.min.x, p.rect.max.x - w);
        dl->AddText({lx, p.area.max.y + 5.0f}, text, buf);
    }
    if (!p.label.empty()) {
        const char* b = p.label.data();
        const char* e = b + p.label.size();
        const float w = ImGui::CalcTextSize(b, e).x;
        dl->AddText({p.area.center().x - w * 0.5f, p.area.max.y + 6.0f + font_h}, text, b, e);
    }
    if (p.setup.show_grid || p.y_axis) {
        const double ys = nice_step(p.y.hi - p.y.lo, std::max(p.area.height() / 60.0, 2.0));
        const TickFormatter yfmt = p.y_fmt ? p.y_fmt : default_format;
        float widest = 0.0f;
        count = 0;
        for (double v = std::ceil(p.y.lo / ys) * ys; v <= p.y.hi && count < 100; v += ys, ++count) {
            const float sy = y_to_screen(v);
            if (p.setup.show_grid) dl->AddLine({p.area.min.x, sy}, {p.area.max.x, sy}, grid, 1.0f);
            if (!p.y_axis) continue;
            dl->AddLine({p.area.min.x - 4.0f, sy}, {p.area.min.x, sy}, text, 1.0f);
            yfmt(std::abs(v) < ys * 1e-9 ? 0.0 : v, ys, 0.0, buf, sizeof buf);
            const ImVec2 size = ImGui::CalcTextSize(buf);
            widest = std::max(widest, size.x);
            dl->AddText({p.area.min.x - 6.0f - size.x, sy - size.y * 0.5f}, text, buf);
        }
        if (p.y_axis && !p.y_label.empty()) {
            const ImVec2 centre{p.area.min.x - 10.0f - widest - font_h * 0.5f, p.area.center().y};
            vertical_text(dl, centre, text, p.y_label);
        }
    }
    dl->PushClipRect(p.area.min, p.area.max, true);
}

void note_fit_x(double x) {
    if (!std::isfinite(x)) return;
    g_plot.fit_xlo = std::min(g_plot.fit_xlo, x);
    g_plot.fit_xhi = std::max(g_plot.fit_xhi, x);
}

void note_fit(double y) {
    if (!std::isfinite(y)) return;
    g_plot.fit_lo = std::min(g_plot.fit_lo, y);
    g_plot.fit_hi = std::max(g_plot.fit_hi, y);
}

}  // namespace

PlotLimits* PlotLinks::group(std::string_view id) {
    auto it = groups_.find(id);
    if (it == groups_.end()) it = groups_.emplace(std::string(id), PlotLimits{0.0, 0.0}).first;
    return &it->second;
}

void forget_plot_views() {
    assert(!g_plot.open);
    memories().clear();
}

bool begin_plot(std::string_view id, const Rect& rect, const PlotSetup& setup) {
    assert(!g_plot.open);
    CurrentPlot& p = g_plot;
    p = CurrentPlot{};
    p.open = true;
    p.id = ImGui::GetID(id.data(), id.data() + id.size());
    p.memory = &memories()[p.id];
    // A plot not shown in the previous frame (or met in another context) starts afresh: its
    // owner gives its range again through setup_x_initial.
    const int now = ImGui::GetFrameCount();
    if (p.memory->last_frame + 1 < now || p.memory->last_frame > now) *p.memory = PlotMemory{};
    p.memory->last_frame = now;
    p.setup = setup;
    p.rect = rect;
    const float axis_h = ImGui::GetFontSize() * 2.0f + 10.0f;
    p.area = {rect.min, {rect.max.x, std::max(rect.min.y + 1.0f, rect.max.y - axis_h)}};
    // A primary drag held since an earlier frame pans by this frame's move before the owner
    // reads the bounds, so the frame that handles the move draws the range it ends on.
    if (!setup.free_view && setup.pan_x && p.memory->x_set && ImGui::GetActiveID() == input_id(p) &&
        ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
        p.pan_dx = ImGui::GetIO().MouseDelta.x;
        p.panned = true;
    }
    p.x = panned_x(p, p.memory->x);
    return true;
}

void setup_x_axis(std::string_view label, TickFormatter fmt, double origin) {
    g_plot.label = label;
    g_plot.fmt = fmt;
    g_plot.origin = origin;
}

void setup_y_axis(TickFormatter fmt, std::string_view label) {
    CurrentPlot& p = g_plot;
    assert(!p.locked);
    // Room for the tick labels, and for the turned name beside them when there is one.
    const float width = kYAxisWidth + (label.empty() ? 0.0f : ImGui::GetFontSize() + 4.0f);
    if (!p.y_axis) p.area.min.x = std::min(p.area.min.x + width, p.area.max.x - 1.0f);
    p.y_axis = true;
    p.y_fmt = fmt;
    p.y_label = label;
}

void request_fit() {
    PlotMemory& m = *g_plot.memory;
    m.fit_pending = true;
    m.fit_any = false;
    m.fit_x_any = false;
}

void setup_x_link(PlotLimits* link) {
    CurrentPlot& p = g_plot;
    assert(!p.locked);
    p.link = link;
    if (!link) return;
    if (link->hi > link->lo) {
        p.x = panned_x(p, *link);
        p.memory->x_set = true;
    } else if (p.memory->x_set) {
        *link = p.x;
    }
}

void setup_x_initial(double lo, double hi) {
    CurrentPlot& p = g_plot;
    if (!p.memory->x_set && hi > lo) {
        p.x = {lo, hi};
        p.memory->x_set = true;
    }
}

void set_x_bounds(double lo, double hi) {
    assert(!g_plot.locked);
    g_plot.x = {lo, hi};
    g_plot.x_given = true;
    g_plot.memory->x_set = true;
}

void set_y_bounds(double lo, double hi) {
    assert(!g_plot.locked);
    g_plot.y = {lo, hi};
    g_plot.y_given = true;
}

void setup_finish() { lock(); }

PlotLimits plot_x_bounds() { return g_plot.x; }
PlotLimits plot_y_bounds() { return g_plot.y; }
Rect plot_data_area() { return g_plot.area; }
bool plot_hovered() {
    lock();
    return g_plot.hovered;
}
bool plot_active() {
    lock();
    return g_plot.active;
}
bool plot_dragged(int button) {
    lock();
    return g_plot.active && ImGui::IsMouseDown(button);
}

std::optional<PlotXY> plot_mouse() {
    lock();
    if (!g_plot.hovered) return std::nullopt;
    const ImVec2 m = ImGui::GetIO().MousePos;
    return PlotXY{screen_to_x(m.x), screen_to_y(m.y)};
}

float x_to_screen(double x) {
    const CurrentPlot& p = g_plot;
    return static_cast<float>(p.area.min.x + (x - p.x.lo) / (p.x.hi - p.x.lo) * p.area.width());
}
float y_to_screen(double y) {
    const CurrentPlot& p = g_plot;
    return static_cast<float>(p.area.max.y - (y - p.y.lo) / (p.y.hi - p.y.lo) * p.area.height());
}
double screen_to_x(float sx) {
    const CurrentPlot& p = g_plot;
    return p.x.lo + (sx - p.area.min.x) / std::max(p.area.width(), 1.0f) * (p.x.hi - p.x.lo);
}
double screen_to_y(float sy) {
    const CurrentPlot& p = g_plot;
    return p.y.lo + (p.area.max.y - sy) / std::max(p.area.height(), 1.0f) * (p.y.hi - p.y.lo);
}

namespace {

// Writes quads into reserved space; flushes when the reservation is used up.
class QuadWriter {
  public:
    QuadWriter(ImDrawList* list, ImU32 color, std::size_t expected)
        : list_(list), color_(color), uv_(list->_Data->TexUvWhitePixel), expected_(expected) {}
    ~QuadWriter() { release(); }

    // A segment from a to b, `half` wide on each side, extended by `half` at both ends.
    void segment(ImVec2 a, ImVec2 b, float half) {
        float dx = b.x - a.x, dy = b.y - a.y;
        const float len2 = dx * dx + dy * dy;
        if (len2 > 0.0f) {
            const float inv = half / std::sqrt(len2);
            dx *= inv;
            dy *= inv;
        } else {
            dx = half;
            dy = 0.0f;
        }
        quad({a.x - dx - dy, a.y - dy + dx}, {b.x + dx - dy, b.y + dy + dx},
             {b.x + dx + dy, b.y + dy - dx}, {a.x - dx + dy, a.y - dy - dx});
        ++drawn;
    }

    // An axis-aligned filled rectangle.
    void rect(ImVec2 a, ImVec2 b) {
        quad(a, {b.x, a.y}, b, {a.x, b.y});
        ++drawn;
    }

    std::size_t drawn = 0;
    // The colour of the quads written from now on.
    void set_color(ImU32 color) { color_ = color; }

  private:
    // At most this many quads per reservation: 4 vertices each, inside one 16-bit window.
    static constexpr std::size_t kBatch = 4096;

    void quad(ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3) {
        if (left_ == 0) {
            release();
            left_ = std::clamp<std::size_t>(expected_ - std::min(expected_, drawn), 1, kBatch);
            list_->PrimReserve(static_cast<int>(left_ * 6), static_cast<int>(left_ * 4));
        }
        const ImDrawIdx base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
        list_->PrimWriteVtx(p0, uv_, color_);
        list_->PrimWriteVtx(p1, uv_, color_);
        list_->PrimWriteVtx(p2, uv_, color_);
        list_->PrimWriteVtx(p3, uv_, color_);
        list_->PrimWriteIdx(base);
        list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
        list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
        list_->PrimWriteIdx(base);
        list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
        list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + 3));
        --left_;
    }
    // Gives back what was reserved and not written.
    void release() {
        if (left_ > 0)
            list_->PrimUnreserve(static_cast<int>(left_ * 6), static_cast<int>(left_ * 4));
        left_ = 0;
    }

    ImDrawList* list_;
    ImU32 color_;
    ImVec2 uv_;
    std::size_t expected_;
    std::size_t left_ = 0;
};

bool finite(ImVec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

namespace {

void polyline_into(QuadWriter& out, std::span<const ImVec2> points, float half) {
    // Points that fall in the same column of whole points form a run, drawn as one vertical
    // stroke from its lowest to its highest point; runs are joined by plain segments. A dense
    // reduction (first, lowest, highest, last per column) so costs about two quads a column.
    std::size_t i = 0;
    while (i < points.size()) {
        if (!finite(points[i])) {
            ++i;
            continue;
        }
        const ImVec2 first = points[i];
        const float column = std::floor(first.x);
        float lo = first.y, hi = first.y;
        ImVec2 last = first;
        std::size_t j = i + 1;
        while (j < points.size() && finite(points[j]) && std::floor(points[j].x) == column) {
            lo = std::min(lo, points[j].y);
            hi = std::max(hi, points[j].y);
            last = points[j];
            ++j;
        }
        if (j > i + 1 && hi > lo) out.segment({first.x, lo}, {first.x, hi}, half);
        if (j < points.size() && finite(points[j])) out.segment(last, points[j], half);
        i = j;
    }
}

}  // namespace

std::size_t draw_polyline(ImDrawList* list, std::span<const ImVec2> points, ImU32 color,
                          float width) {
    if (points.size() < 2 || (color & IM_COL32_A_MASK) == 0) return 0;
    QuadWriter out(list, color, points.size());
    polyline_into(out, points, width * 0.5f);
    return out.drawn;
}

std::size_t draw_polyline_runs(ImDrawList* list, std::span<const ImVec2> points,
                               std::span<const PolylineRun> runs, float width) {
    std::size_t expected = 0;
    for (const PolylineRun& r : runs) expected += r.count;
    QuadWriter out(list, 0, expected);
    for (const PolylineRun& r : runs) {
        if (r.count < 2 || r.first > points.size() || r.count > points.size() - r.first) continue;
        if ((r.color & IM_COL32_A_MASK) == 0) continue;
        out.set_color(r.color);
        polyline_into(out, points.subspan(r.first, r.count), width * 0.5f);
    }
    return out.drawn;
}

std::size_t draw_squares(ImDrawList* list, std::span<const ImVec2> centres,
                         std::span<const std::array<std::uint8_t, 4>> colours, ImU32 color,
                         float half) {
    const bool each = !colours.empty();
    if (each && colours.size() < centres.size()) return 0;
    if (!each && (color & IM_COL32_A_MASK) == 0) return 0;
    QuadWriter out(list, color, centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const ImVec2 c = centres[i];
        if (!finite(c)) continue;
        if (each) {
            const auto& k = colours[i];
            out.set_color(IM_COL32(k[0], k[1], k[2], k[3]));
        }
        out.rect({c.x - half, c.y - half}, {c.x + half, c.y + half});
    }
    return out.drawn;
}

namespace {

// The dashes of a screen polyline: runs `dash` long, `dash` apart, measured along the line and
// starting over after every break (a point that is not finite), each run followed by a NaN point
// so that the polyline drawing keeps them apart.
void dash_polyline(std::span<const ImVec2> in, float dash, ImVector<ImVec2>& out) {
    const ImVec2 gap{std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::quiet_NaN()};
    out.resize(0);
    bool on = true;
    float left = dash;  // what remains of the current dash or space
    bool open = false;  // a run of finite points is going on
    for (std::size_t i = 0; i < in.size(); ++i) {
        const ImVec2 b = in[i];
        if (!finite(b)) {
            if (open && on) out.push_back(gap);
            open = false;
            continue;
        }
        if (!open) {
            open = true;
            on = true;
            left = dash;
            out.push_back(b);
            continue;
        }
        const ImVec2 a = in[i - 1];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        if (!(len > 0.0f)) continue;
        float at = 0.0f;
        while (len - at > left) {
            at += left;
            const ImVec2 p{a.x + dx * (at / len), a.y + dy * (at / len)};
            out.push_back(p);
            if (on) out.push_back(gap);
            on = !on;
            left = dash;
        }
        left -= len - at;
        if (on) out.push_back(b);
    }
}

}  // namespace

void plot_line(std::span<const PlotXY> points, const LineStyle& style) {
    lock();
    // Screen points in a buffer kept across frames.
    static ImVector<ImVec2> screen;
    screen.resize(static_cast<int>(points.size()));
    const CurrentPlot& p = g_plot;
    const double sx = p.area.width() / (p.x.hi - p.x.lo);
    const double sy = p.area.height() / (p.y.hi - p.y.lo);
    // Points far outside are pulled in so float coordinates stay exact enough.
    const double lim = 1e6;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const PlotXY q = points[i];
        note_fit(q.y);
        if (std::isfinite(q.y)) note_fit_x(q.x);
        const double x = std::clamp(p.area.min.x + (q.x - p.x.lo) * sx, -lim, lim);
        const double y = std::isfinite(q.y)
                             ? std::clamp(p.area.max.y - (q.y - p.y.lo) * sy, -lim, lim)
                             : std::numeric_limits<double>::quiet_NaN();
        screen[static_cast<int>(i)] = {static_cast<float>(x), static_cast<float>(y)};
    }
    std::span<const ImVec2> line(screen.Data, static_cast<std::size_t>(screen.Size));
    if (style.dash > 0.0f) {
        static ImVector<ImVec2> dashed;
        dash_polyline(line, style.dash, dashed);
        line = std::span<const ImVec2>(dashed.Data, static_cast<std::size_t>(dashed.Size));
    }
    draw_polyline(ImGui::GetWindowDrawList(), line, style.color, style.width);
}

namespace {

void straight(ImVec2 a, ImVec2 b, const LineStyle& style) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (!(style.dash > 0.0f)) {
        dl->AddLine(a, b, style.color, style.width);
        return;
    }
    const float len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len > 0.0f)) return;
    const ImVec2 u{(b.x - a.x) / len, (b.y - a.y) / len};
    for (float s = 0.0f; s < len; s += 2.0f * style.dash) {
        const float e = std::min(s + style.dash, len);
        dl->AddLine({a.x + u.x * s, a.y + u.y * s}, {a.x + u.x * e, a.y + u.y * e}, style.color,
                    style.width);
    }
}

}  // namespace

void plot_hline(double y, const LineStyle& style) {
    lock();
    if (!std::isfinite(y)) return;
    note_fit(y);
    const float sy = y_to_screen(y);
    straight({g_plot.area.min.x, sy}, {g_plot.area.max.x, sy}, style);
}

void plot_vline(double x, const LineStyle& style) {
    lock();
    if (!std::isfinite(x)) return;
    const float sx = x_to_screen(x);
    straight({sx, g_plot.area.min.y}, {sx, g_plot.area.max.y}, style);
}

void end_plot() {
    lock();
    CurrentPlot& p = g_plot;
    ImGui::GetWindowDrawList()->PopClipRect();
    p.memory->x = p.x;
    p.memory->x_set = true;
    if (p.link) *p.link = p.x;
    if (p.fit_hi >= p.fit_lo) {
        p.memory->fit = {p.fit_lo, p.fit_hi};
        p.memory->fit_any = true;
    }
    if (p.fit_xhi >= p.fit_xlo) {
        p.memory->fit_x = {p.fit_xlo, p.fit_xhi};
        p.memory->fit_x_any = true;
    }
    p.memory->y = p.y;
    p.memory->y_set = true;
    p.open = false;
}

}  // namespace platform

namespace platform {

StampMark stamp_mark(const ImDrawList* list) {
    return {list->VtxBuffer.Size, list->IdxBuffer.Size, list->CmdBuffer.Size};
}

bool repeat_stamp(ImDrawList* list, const StampMark& mark, ImVec2 first,
                  std::span<const ImVec2> rest) {
    constexpr int kMaxVtx = 128;
    constexpr int kMaxIdx = 512;
    const int nv = list->VtxBuffer.Size - mark.vtx;
    const int ni = list->IdxBuffer.Size - mark.idx;
    if (nv == 0 || rest.empty()) return true;
    if (nv > kMaxVtx || ni > kMaxIdx || list->CmdBuffer.Size != mark.cmds) return false;
    // The shape as offsets from its centre, its indices from its first vertex.
    std::array<ImDrawVert, kMaxVtx> vtx;
    std::array<ImDrawIdx, kMaxIdx> idx;
    ImDrawIdx lowest = std::numeric_limits<ImDrawIdx>::max();
    for (int i = 0; i < ni; ++i) lowest = std::min(lowest, list->IdxBuffer[mark.idx + i]);
    for (int i = 0; i < nv; ++i) {
        vtx[i] = list->VtxBuffer[mark.vtx + i];
        vtx[i].pos.x -= first.x;
        vtx[i].pos.y -= first.y;
    }
    for (int i = 0; i < ni; ++i) {
        const int k = list->IdxBuffer[mark.idx + i] - lowest;
        if (k < 0 || k >= nv) return false;
        idx[i] = static_cast<ImDrawIdx>(k);
    }
    // Reservations that keep each batch inside one 16-bit index window.
    const std::size_t per_batch = std::max<std::size_t>(std::size_t{32768} / nv, 1);
    std::size_t done = 0;
    while (done < rest.size()) {
        const std::size_t count = std::min(per_batch, rest.size() - done);
        list->PrimReserve(static_cast<int>(count) * ni, static_cast<int>(count) * nv);
        for (std::size_t j = 0; j < count; ++j) {
            const ImVec2 c = rest[done + j];
            const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
            ImDrawVert* v = list->_VtxWritePtr;
            for (int i = 0; i < nv; ++i) {
                v[i] = vtx[i];
                v[i].pos.x += c.x;
                v[i].pos.y += c.y;
            }
            ImDrawIdx* w = list->_IdxWritePtr;
            for (int i = 0; i < ni; ++i) w[i] = static_cast<ImDrawIdx>(base + idx[i]);
            list->_VtxWritePtr += nv;
            list->_IdxWritePtr += ni;
            list->_VtxCurrentIdx += static_cast<unsigned>(nv);
        }
        done += count;
    }
    return true;
}

}  // namespace platform
