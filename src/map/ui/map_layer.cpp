/*
 * Draws one frame of the map's overlay into the ImGui draw list, back to front, so that a later
 * step covers an earlier one. run_track_layer is the entry: it turns geographic points into screen
 * points through the projector, colours the track by cutting it into runs of equal colour level,
 * and places the labels, lines, cars and legend. Results worth keeping between frames (projected
 * track, colour runs, track mesh, label and legend texts) stay in TrackLayerBuffers, each beside a
 * key or a copy of the inputs it was made from. Something new that affects a kept result must
 * therefore join its key, or the old result stays on screen. Corners are visited twice, and the
 * two passes are matched by index.
 */
#include "map/ui/map_layer.hpp"

#include <algorithm>
#include <cmath>

#include "base/i18n.hpp"
#include "base/mercator.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "platform/gui/plot_area.hpp"

namespace {

using platform::Color32;

constexpr Color32 kHighlight = Color32::rgb(255, 159, 26);
constexpr Color32 kPlain = Color32::rgb(0, 120, 255);
constexpr Color32 kSplit = Color32::rgb(42, 192, 208);
constexpr Color32 kWhite = Color32::rgb(255, 255, 255);
constexpr Color32 kDark = Color32::rgb(32, 36, 42);
constexpr Color32 kCar = Color32::rgb(230, 50, 50);
// Corner label parts are measured and drawn at this one size, so the kept widths agree with the
// glyphs on screen.
constexpr float kLabelFont = 11.0f;

// A straight-alpha colour with its channels premultiplied.
Color32 straight(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return platform::from_imgui(IM_COL32(r, g, b, a));
}

ImU32 im(Color32 c) { return platform::to_imgui(c); }

// Clamping comes before the cast because converting a double outside 0..255 to an 8-bit integer is
// undefined. The cast only drops the fraction, so rounding is left to the callers.
std::uint8_t channel_of(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

void polyline(ImDrawList* list, std::span<const ImVec2> points, Color32 colour, float width) {
    platform::draw_polyline(list, points, im(colour), width);
}

void dot(ImDrawList* list, ImVec2 p, float radius, Color32 colour) {
    if (colour.a == 0) return;
    list->AddCircleFilled(p, radius, im(colour), 16);
}

void ring(ImDrawList* list, ImVec2 p, float radius, Color32 colour, float width) {
    if (colour.a == 0) return;
    list->AddCircle(p, radius, im(colour), 16, width);
}

// Swaps the order: these pairs are [lat, lon] while the projector takes the longitude first. The
// track's own points are [lon, lat] and go to the projector directly; passing them through here
// would exchange the axes.
ImVec2 project_latlon(const platform::MapProjector& pr, const std::array<double, 2>& latlon) {
    return pr.project(latlon[1], latlon[0]);
}

float text_width(std::string_view text, float size) {
    // The end pointer is given because a string_view need not end in a null. The wrap width of 0
    // keeps the text on one line. The result belongs to the current font, which is why texts with
    // kept widths are also keyed on the font.
    return ImGui::GetFont()
        ->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size())
        .x;
}

void text_at(ImDrawList* list, ImVec2 pos, float size, Color32 colour, std::string_view text) {
    list->AddText(ImGui::GetFont(), size, pos, im(colour), text.data(), text.data() + text.size());
}

// A marker with a heading becomes the car silhouette; without one there is no direction to show,
// so it is a ringed dot.
void draw_marker(const platform::Painter& painter, ImVec2 p, std::optional<double> heading,
                 Color32 colour) {
    ImDrawList* list = painter.draw_list();
    if (heading) {
        draw_car(painter, p, *heading, colour);
        return;
    }
    dot(list, p, 6.0f, colour);
    ring(list, p, 6.0f, kWhite, 2.0f);
}

// The track: projected from its unit coordinates (or point by point when they are missing),
// again only when the track or the view changed.
void project_track(const TrackLayer& layer, const platform::MapProjector& pr,
                   TrackLayerBuffers& buf) {
    const TrackLayerBuffers::ProjectionKey key{layer.revision, layer.points.size(), pr.center()[0],
                                               pr.center()[1], pr.zoom(),           pr.rect()};
    // Revision 0 means the points have no identity to compare, so they are projected again at each
    // call. Otherwise the same track in the same view returns here with track_screen as it was.
    if (key.revision != 0 && key == buf.projection_key) return;
    buf.projection_key = key;
    std::vector<ImVec2>& out = buf.track_screen;
    out.resize(layer.points.size());
    // The precomputed coordinates are used only when there is one per point; a differing count
    // would pair points with the wrong positions.
    if (layer.points_world.size() == layer.points.size()) {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = pr.project_unit(layer.points_world[i]);
    } else {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = pr.project(layer.points[i][0], layer.points[i][1]);
    }
}

// The label texts of the corners, made again for the corners that changed.
void refresh_corner_texts(TrackLayerBuffers& buf, std::span<const CornerMarker> corners,
                          Color32 ink) {
    const std::uint8_t lang = LANG.load();
    const void* font = ImGui::GetFont();
    // These three affect every label at once: the ink is stored inside the " km/h" part, the
    // widths depend on the font, and the language is treated as part of the text. The font is
    // compared by address.
    const bool all = lang != buf.texts_lang || font != buf.texts_font || !(ink == buf.texts_ink);
    buf.texts_lang = lang;
    buf.texts_font = font;
    buf.texts_ink = ink;
    // Entries are matched to corners by index. Those added by the resize have no parts yet, which
    // makes the test below build them.
    if (buf.corner_texts.size() != corners.size()) buf.corner_texts.resize(corners.size());
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const CornerMarker& c = corners[k];
        TrackLayerBuffers::CornerText& t = buf.corner_texts[k];
        // Two NaN speeds count as equal here. Since NaN differs from itself, a plain comparison
        // would rebuild the label of a corner with an unknown speed on every frame.
        if (!all && t.name == c.text && t.color == c.color && t.speeds.size() == c.speeds.size() &&
            std::equal(t.speeds.begin(), t.speeds.end(), c.speeds.begin(),
                       [](const auto& a, const auto& b) {
                           return a.second == b.second &&
                                  (a.first == b.first ||
                                   (std::isnan(a.first) && std::isnan(b.first)));
                       }) &&
            !t.parts.empty())
            continue;
        t.name = c.text;
        t.color = c.color;
        t.speeds = c.speeds;
        corner_label_parts(c, ink, t.parts);
        // One width per part, in the same order: label_rect sums them and the drawing loop
        // advances by them using the part's index.
        t.widths.clear();
        for (const LabelPart& p : t.parts) t.widths.push_back(text_width(p.text, kLabelFont));
    }
}

const TrackLayerBuffers::LegendText& legend_texts(TrackLayerBuffers& buf, std::string_view name,
                                                  std::string_view unit, double lo, double hi) {
    TrackLayerBuffers::LegendText& l = buf.legend;
    const std::uint8_t lang = LANG.load();
    // The negated equalities are true for NaN, so the initial NaN scale forces the first build,
    // and a NaN scale is formatted again at each call.
    if (l.name != name || l.unit != unit || !(l.lo == lo) || !(l.hi == hi) || lang != l.lang ||
        l.title.empty()) {
        l.lang = lang;
        l.name = name;
        l.unit = unit;
        l.lo = lo;
        l.hi = hi;
        l.title = legend_title(name, unit);
        l.lo_text = legend_value_text(lo);
        l.hi_text = legend_value_text(hi);
    }
    return l;
}

}  // namespace

Color32 gradient_color(double t) {
    static constexpr std::array<std::array<double, 3>, 5> stops{{
        {36, 98, 224},
        {30, 184, 208},
        {46, 196, 94},
        {242, 192, 30},
        {232, 51, 37},
    }};
    // Written as a negation so that NaN, which fails every comparison, goes to the first stop
    // together with the negative values.
    if (!(t >= 0.0)) t = 0.0;
    t = std::min(t, 1.0);
    // Picks the quarter holding t, then blends its two end stops. For t = 0.6: seg = 2, start =
    // 0.5, f = 0.4, so red is 46 + 0.4 × 196 = 124.4, and the colour is (124, 194, 68). At t = 1,
    // seg stays 3 with f = 1, so seg + 1 remains inside the table.
    const std::size_t seg = t <= 0.25 ? 0 : t <= 0.5 ? 1 : t <= 0.75 ? 2 : 3;
    const double start = 0.25 * static_cast<double>(seg);
    const double f = (t - start) / 0.25;
    auto ch = [&](std::size_t k) {
        const double v = stops[seg][k] + f * (stops[seg + 1][k] - stops[seg][k]);
        return channel_of(std::round(v));
    };
    return Color32::rgb(ch(0), ch(1), ch(2));
}

int colour_level(double v, double lo, double hi) {
    // Rounds to the nearest of 32 levels: v = 75 on the scale 50..150 gives u = 0.25, then 7.75,
    // so level 8. Values outside the scale take the end levels.
    const double u = std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
    // A NaN ratio, as from 0 / 0 when v, lo and hi are equal, becomes level 0 instead of reaching
    // the integer conversion.
    if (!std::isfinite(u)) return 0;
    return static_cast<int>(std::round(31.0 * u));
}

Color32 scaled_colour(Color32 c, double f) {
    // Alpha is scaled along with the premultiplied channels, so a factor below 1 makes the colour
    // more transparent rather than darker. 255 × 0.55 + 0.5 = 140.75 gives 140.
    auto ch = [f](std::uint8_t v) { return channel_of(std::trunc(v * f + 0.5)); };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

Color32 rgba_colour(const std::array<std::uint8_t, 4>& c) {
    return straight(c[0], c[1], c[2], c[3]);
}

// Works on indices and values; of the points only the count matters. Levels 3, 3, 5, 5, then a
// NaN, then 5 give the runs {0, 3, level 3} and {2, 2, level 5}: point 2 belongs to both, so the
// line has no hole where the colour changes. The last point stands alone after the gap and is
// dropped.
void collect_level_runs(std::span<const ImVec2> points, std::span<const double> values, double lo,
                        double hi, TrackLayerBuffers& out) {
    out.run_list.clear();
    const std::size_t n = std::min(points.size(), values.size());
    std::size_t first = 0;  // where the current run starts
    int previous = 0;
    bool previous_finite = false;
    // The run [first, end) of at least two points.
    auto emit = [&](std::size_t end, int level) {
        // Also rejects the empty runs left by consecutive non-finite values, where end equals
        // first.
        if (end >= first + 2) out.run_list.push_back({first, end - first, level});
    };
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) {
            emit(i, previous);
            first = i + 1;
            previous_finite = false;
            continue;
        }
        const int level = colour_level(v, lo, hi);
        if (previous_finite && level != previous) {
            // The end is exclusive, so i + 1 takes in point i, where the next run also starts.
            emit(i + 1, previous);
            first = i;
        }
        previous = level;
        previous_finite = true;
    }
    emit(n, previous);
}

std::size_t finish_dash_count(float length) {
    // A length of 20 gives ceil(2.5) = 3 dashes, and zero still gives 1. The cap of a million
    // bounds the drawing loop when a strongly zoomed line gets very long on screen; a non-finite
    // length gives 1.
    const double l = std::max(static_cast<double>(length), 1.0);
    const double n = std::ceil(l / 8.0);
    return std::isfinite(n) ? static_cast<std::size_t>(std::min(n, 1e6)) : 1;
}

std::string legend_value_text(double v) {
    return french_minus_sign(std::abs(v) >= 100.0 ? rfmt("{:.0}", v) : rfmt("{:.2}", v));
}

std::string legend_title(std::string_view name, std::string_view unit) {
    const std::string_view u = trim(unit);
    std::string out(name);
    if (!u.empty()) {
        out += " (";
        out += u;
        out += ')';
    }
    return out;
}

void corner_label_parts(const CornerMarker& corner, Color32 text, std::vector<LabelPart>& out) {
    out.clear();
    const Color32 colour = rgba_colour(corner.color);
    // The name is added even when it is empty, so a built label has at least one part.
    // refresh_corner_texts relies on this to tell a built entry from a new one.
    out.push_back({corner.text, colour});
    bool any = false;
    for (std::size_t i = 0; i < corner.speeds.size(); ++i) {
        const auto& [speed, lap_colour] = corner.speeds[i];
        if (!std::isfinite(speed)) continue;
        const std::string value =
            corner.speeds.size() == 1 ? rfmt("{:.0}", speed) : rfmt("{:.1}", speed);
        out.push_back({(i == 0 ? std::string("  ") : std::string(" / ")) + french_minus_sign(value),
                       rgba_colour(lap_colour)});
        any = true;
    }
    if (any) out.push_back({" km/h", text});
}

platform::Rect label_rect(std::span<const float> widths, ImVec2 centre) {
    // The 10 is 5 points of padding on each side, matching the offset at which the drawing loop
    // starts its text. Widths of 40 and 20 give a box 70 wide; the height is fixed at 16.
    float w = 10.0f;
    for (float x : widths) w += x;
    return {{centre.x - w / 2, centre.y - 8.0f}, {centre.x + w / 2, centre.y + 8.0f}};
}

bool rects_touch(const platform::Rect& a, const platform::Rect& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

void draw_car(const platform::Painter& painter, ImVec2 p, double heading, Color32 colour) {
    const float c = static_cast<float>(std::cos(heading)),
                s = static_cast<float>(std::sin(heading));
    // Turns car coordinates into screen ones: a points to the car's right, b forward. Screen y
    // grows downwards, hence the minus sign: with heading 0 forward is up, and with π/2 it is (p.x
    // + b, p.y + a), to the right.
    auto at = [&](float a, float b) { return ImVec2{p.x + a * c + b * s, p.y + a * s - b * c}; };
    // The outline runs around the car from its narrower front at b = 12. It has to stay convex, as
    // AddConvexPolyFilled requires.
    const ImVec2 hull[] = {at(-6, 12), at(6, 12), at(9, 3), at(8, -12), at(-8, -12), at(-9, 3)};
    ImDrawList* list = painter.draw_list();
    list->AddConvexPolyFilled(hull, 6, im(colour));
    list->AddPolyline(hull, 6, im(kWhite), ImDrawFlags_Closed, 1.5f);
    list->AddLine(at(-5, 6.5f), at(5, 6.5f), im(Color32::rgb(220, 235, 255)), 1.6f);
}

void run_track_layer(TrackLayer& layer, const platform::Painter& painter,
                     const platform::MapInput& input, const platform::MapProjector& pr) {
    // The caller must have set buffers before this call. Labels and placed describe one frame only
    // and are emptied here; the other buffers carry over.
    TrackLayerBuffers& buf = *layer.buffers;
    ImDrawList* list = painter.draw_list();
    buf.labels.clear();
    buf.placed.clear();

    // 1. Corners, and where their labels go.
    for (const CornerMarker& corner : layer.corners) {
        // A NaN entry is added before the test below, so placed[k] stays paired with corners[k]
        // even when a corner has too few points to draw. The label pass skips entries whose centre
        // is still NaN.
        buf.placed.push_back({{NAN, NAN}, {NAN, NAN}});
        if (corner.line.size() < 2) continue;
        // This scratch buffer is shared by the corners and the compared laps; each polyline is
        // drawn before the next one overwrites it.
        buf.screen.resize(corner.line.size());
        ImVec2 mean{0, 0};
        for (std::size_t i = 0; i < corner.line.size(); ++i) {
            buf.screen[i] = project_latlon(pr, corner.line[i]);
            mean.x += buf.screen[i].x;
            mean.y += buf.screen[i].y;
        }
        mean.x /= static_cast<float>(buf.screen.size());
        mean.y /= static_cast<float>(buf.screen.size());
        polyline(list, buf.screen, scaled_colour(rgba_colour(corner.color), 0.55), 9.0f);
        const ImVec2 a = pr.project(corner.label_lon, corner.label_lat);
        const ImVec2 d{a.x - mean.x, a.y - mean.y};
        const float len = std::hypot(d.x, d.y);
        // Pushes the label 26 points beyond its anchor, away from the mean of the corner's points.
        // With the mean at (100, 100) and the anchor at (103, 104), the distance is 5 and the
        // centre becomes (118.6, 124.8). Within 1 point of the mean the direction means little,
        // and the division could be by zero, so the label goes straight up.
        const ImVec2 centre = len > 1.0f ? ImVec2{a.x + d.x / len * 26.0f, a.y + d.y / len * 26.0f}
                                         : ImVec2{a.x, a.y - 26.0f};
        buf.placed.back() = {a, centre};
    }
    // 2. The compared laps' tracks.
    for (const ComparedTrack& seg : layer.corner_segments) {
        if (seg.points_latlon.size() < 2) continue;
        buf.screen.resize(seg.points_latlon.size());
        for (std::size_t i = 0; i < seg.points_latlon.size(); ++i)
            buf.screen[i] = project_latlon(pr, seg.points_latlon[i]);
        polyline(list, buf.screen, rgba_colour(seg.color), 2.8f);
    }
    // 3. The track, drawn again only when its view, highlight, values or scale change.
    if (layer.corner_segments.empty() && layer.points.size() >= 2) {
        // The mesh holds screen positions, so the view and its rectangle are part of the key. The
        // highlight start is stored plus one, which keeps "no highlight" (0) apart from one that
        // starts at point 0.
        const auto key = platform::MeshKey{}
                             .integer(layer.revision)
                             .integer(layer.points.size())
                             .integer(layer.values.size())
                             .number(pr.center()[0])
                             .number(pr.center()[1])
                             .number(pr.zoom())
                             .number(pr.rect().min.x)
                             .number(pr.rect().min.y)
                             .number(pr.rect().max.x)
                             .number(pr.rect().max.y)
                             .integer(layer.highlight ? layer.highlight->first + 1 : 0)
                             .integer(layer.highlight ? layer.highlight->second : 0)
                             .number(layer.color_lo)
                             .number(layer.color_hi)
                             .value();
        // The callback fills the mesh only when it has to be made again, so code after it must not
        // count on it having run this frame. Whatever it reads has to be covered by the key.
        // Revision 0 turns the keeping off.
        platform::draw_kept(
            list, buf.track_mesh, key,
            [&](ImDrawList* into) {
                project_track(layer, pr, buf);
                const std::span<const ImVec2> p(buf.track_screen);
                std::span<const ImVec2> h;
                if (layer.highlight) {
                    // The highlight may reach past the points: [10, 500) over 200 points becomes
                    // [10, 200). Fewer than two points left means no highlight, since no segment
                    // can be drawn.
                    const std::size_t end = std::min(layer.highlight->second, p.size());
                    if (layer.highlight->first + 1 < end)
                        h = p.subspan(layer.highlight->first, end - layer.highlight->first);
                }
                // Colouring needs exactly one value per point; any other count falls back to the
                // plain track.
                if (layer.values.size() == p.size()) {
                    // Under a coloured track the highlight goes first and wider, so it shows as a
                    // border and leaves the colours readable. Over a plain track it is drawn last,
                    // on top.
                    if (!h.empty()) polyline(into, h, kHighlight, 6.0f);
                    // The colour runs depend on the values and the scale only, not on the view.
                    const TrackLayerBuffers::RunsKey runs{layer.revision, p.size(), layer.color_lo,
                                                          layer.color_hi};
                    if (runs.revision == 0 || !(runs == buf.runs_key)) {
                        collect_level_runs(p, layer.values, layer.color_lo, layer.color_hi, buf);
                        // Each level's colour is computed once per rebuild rather than once per
                        // run. Dividing by 31 maps levels 0 and 31 to the two ends of the
                        // gradient.
                        ImU32 colours[32];
                        for (int level = 0; level < 32; ++level)
                            colours[level] = im(gradient_color(level / 31.0));
                        buf.draw_runs.clear();
                        for (const TrackLayerBuffers::Run& run : buf.run_list)
                            buf.draw_runs.push_back(
                                {run.first, run.count, colours[std::clamp(run.level, 0, 31)]});
                        buf.runs_key = runs;
                    }
                    platform::draw_polyline_runs(into, p, buf.draw_runs, 2.8f);
                } else {
                    polyline(into, p, kPlain, 2.5f);
                    if (!h.empty()) polyline(into, h, kHighlight, 4.0f);
                }
            },
            layer.revision != 0);
    }
    // 4. Corner labels; one that touches a label already drawn is left out.
    if (!layer.corners.empty()) refresh_corner_texts(buf, layer.corners, layer.text);
    // Corners earlier in the list win: a later label that touches one already placed loses its
    // box, text, leader line and anchor dot together.
    for (std::size_t k = 0; k < layer.corners.size() && k < buf.placed.size(); ++k) {
        const CornerMarker& corner = layer.corners[k];
        const TrackLayerBuffers::Placed& at = buf.placed[k];
        if (!std::isfinite(at.centre.x)) continue;
        const TrackLayerBuffers::CornerText& texts = buf.corner_texts[k];
        const std::size_t parts = texts.parts.size();
        const platform::Rect box = label_rect(texts.widths, at.centre);
        const bool touches =
            std::any_of(buf.labels.begin(), buf.labels.end(),
                        [&](const platform::Rect& r) { return rects_touch(r, box); });
        if (touches) continue;
        const Color32 colour = rgba_colour(corner.color);
        painter.rect_filled(box, 4.0f,
                            layer.dark ? straight(18, 21, 25, 224) : straight(224, 224, 224, 224));
        list->AddRect(box.min, box.max, im(colour), 4.0f, 0, 1.0f);
        float x = box.min.x + 5.0f;
        const float y = at.centre.y - kLabelFont / 2;
        for (std::size_t i = 0; i < parts; ++i) {
            text_at(list, {x, y}, kLabelFont, texts.parts[i].color, texts.parts[i].text);
            x += texts.widths[i];
        }
        buf.labels.push_back(box);
        list->AddLine(at.anchor, at.centre, im(scaled_colour(colour, 0.8)), 1.0f);
        dot(list, at.anchor, 3.0f, colour);
    }
    // 5. Split lines.
    for (const Seg& seg : layer.split_lines) {
        const ImVec2 a = project_latlon(pr, seg.a), b = project_latlon(pr, seg.b);
        list->AddLine(a, b, im(kSplit), 3.0f);
        dot(list, a, 3.5f, kSplit);
        dot(list, b, 3.5f, kSplit);
    }
    // 6. The finish line, dashed white and dark.
    if (layer.finish_line) {
        const ImVec2 a = project_latlon(pr, layer.finish_line->a);
        const ImVec2 b = project_latlon(pr, layer.finish_line->b);
        // Both lengths are needed. The unclamped one gives the direction, or none when the two
        // ends fall on the same point; the one raised to at least 1 gives the dash count and the
        // end of the last dash.
        const float raw = std::hypot(b.x - a.x, b.y - a.y);
        const float len = std::max(raw, 1.0f);
        const ImVec2 u = raw > 0.0f ? ImVec2{(b.x - a.x) / raw, (b.y - a.y) / raw} : ImVec2{0, 0};
        const std::size_t n = finish_dash_count(len);
        for (std::size_t i = 0; i < n; ++i) {
            const float s = 8.0f * static_cast<float>(i);
            // The last dash is cut at the line's end: a length of 20 gives 0–8, 8–16 and 16–20.
            const float e = std::min(8.0f * static_cast<float>(i + 1), len);
            list->AddLine({a.x + u.x * s, a.y + u.y * s}, {a.x + u.x * e, a.y + u.y * e},
                          im(i % 2 == 0 ? kWhite : kDark), 4.0f);
        }
        for (const ImVec2& end : {a, b}) {
            dot(list, end, 5.0f, kDark);
            ring(list, end, 5.0f, kWhite, 2.0f);
        }
    }
    // 7. Picking: the first point, a line to the pointer, and the click.
    if (layer.picking) {
        if (layer.pick_first_point) {
            const ImVec2 first = project_latlon(pr, *layer.pick_first_point);
            dot(list, first, 5.0f, layer.accent);
            if (input.response.hovered && input.pointer)
                list->AddLine(first, *input.pointer, im(layer.accent), 2.0f);
        }
        if (input.response.clicked && input.interact && layer.click_out) {
            // The projector returns [lon, lat], while click_out holds [lat, lon], hence the swap.
            // In a frame without a click the caller's value is left untouched.
            const std::array<double, 2> lonlat = pr.unproject(*input.interact);
            *layer.click_out = std::array<double, 2>{lonlat[1], lonlat[0]};
        }
    }
    // 8. The cars: one per compared lap, else the session's.
    if (!layer.compared_markers.empty()) {
        for (const CarMarker& m : layer.compared_markers)
            draw_marker(painter, pr.project(m.lon, m.lat), m.heading, rgba_colour(m.color));
    } else if (layer.car) {
        draw_marker(painter, pr.project(layer.car->lon, layer.car->lat), layer.car->heading, kCar);
    }
    // 9. The colour legend.
    if (layer.legend) {
        const platform::Rect& r = pr.rect();
        // The panel is 40 points high and sits 8 from the left and bottom edges of the map.
        const float left = r.left() + 8.0f, top = r.bottom() - 48.0f;
        painter.rect_filled({{left, top}, {left + 166.0f, top + 40.0f}}, 4.0f,
                            straight(0, 0, 0, 150));
        // Positions divide by 48, so neighbouring cells share an edge, while colours divide by 47,
        // so the last cell reaches the gradient's end.
        for (int i = 0; i < 48; ++i) {
            const float x0 = left + 16.0f + 150.0f * static_cast<float>(i) / 48.0f;
            const float x1 = left + 16.0f + 150.0f * static_cast<float>(i + 1) / 48.0f;
            list->AddRectFilled({x0, top + 18.0f}, {x1, top + 28.0f},
                                im(gradient_color(std::min(1.0, i / 47.0))));
        }
        const Color32 ink = Color32::rgb(240, 242, 245);
        const TrackLayerBuffers::LegendText& texts = legend_texts(
            buf, layer.legend->first, layer.legend->second, layer.color_lo, layer.color_hi);
        text_at(list, {left + 16.0f, top + 3.0f}, 11.0f, ink, texts.title);
        text_at(list, {left + 16.0f, top + 29.0f}, 10.0f, ink, texts.lo_text);
        // Right-aligned by subtracting the text's width, which has to be measured at the size 10
        // it is drawn with.
        text_at(list, {left + 166.0f - text_width(texts.hi_text, 10.0f), top + 29.0f}, 10.0f, ink,
                texts.hi_text);
    }
}
