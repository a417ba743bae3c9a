/*
 * Turns a studio element at one moment of the session into a flat list of shapes, and does the
 * geometry and pixel bookkeeping around the exported picture. studio_element_shapes picks a
 * painter by the content's kind; the painter reads the channels at the context's time and appends
 * shapes from back to front through Emit. Polylines refer to index ranges in a shared point list,
 * and texts are kept by their place in call order, so the order of calls matters for more than
 * what covers what. Dial scales and the G-G trail live in per-thread storage, so that steady
 * frames rebuild and allocate little. The context borrows the session and the outline cache, which
 * must outlive the painting.
 */
#include "studio/studio_paint.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "map/map_window.hpp"
#include "studio/outline_cache.hpp"
#include "session/session.hpp"

namespace {

using Shape = StudioShape;
using Colour = std::array<std::uint8_t, 4>;

// Translucent colours are already multiplied by their alpha: kTrail is kAccent at alpha 140, its
// green being 86 * 140 / 255 = 47. A new colour must follow this, with no channel above its alpha.
constexpr Colour kPanel{7, 8, 11, 175};
constexpr Colour kGrey{175, 175, 175, 255};
constexpr Colour kWhite{255, 255, 255, 255};
constexpr Colour kAccent{255, 86, 40, 255};
constexpr Colour kTrail{140, 47, 22, 140};
constexpr Colour kArc{70, 70, 70, 70};
constexpr Colour kRing{60, 60, 60, 60};
constexpr Colour kAxis{45, 45, 45, 45};
constexpr Colour kHalo{0, 0, 0, 160};

constexpr double kDialStart = 3.6651914291880923;  // 210°
constexpr double kDialSweep = 4.1887902047863905;  // 240°

// Maps a fraction of the scale to an angle counted counterclockwise from the right. Subtracting
// makes the dial run clockwise: 0 is at 210° (lower left), 0.5 at 90° (top), 1 at -30° (lower
// right).
double dial_angle(double f) { return kDialStart - kDialSweep * f; }

// The value's unit rule: calibrated channels show value × scale + offset in their unit.
double shown(const Channel& c, double v) { return displayed_value(c, v); }

// The unit a scale end is rounded to for a magnitude a > 0: a power of ten, or its half when a
// is at most five of them.
double scale_unit(double a) {
    // For 37 the power is 10 and 3.7 is at most 5, so the unit is 5; for 73 it is 10. Zero must be
    // kept out by the caller, as its logarithm is not finite.
    const double m = std::pow(10.0, std::floor(std::log10(a)));
    return a / m > 5.0 ? m : m / 2.0;
}

// One decimal rounded half away from zero, in the shortest form ("2", "2.5").
std::string one_decimal_shortest(double v) {
    double r = std::round(v * 10.0) / 10.0;
    if (r == 0.0) r = 0.0;  // no "-0"
    return format_f64(r);
}

std::string fixed(double v, int decimals) {
    // -0.0 compares equal to 0.0, so this assignment drops the sign before formatting.
    if (v == 0.0) v = 0.0;
    return format_fixed(v, decimals);
}

// A member added to EacFace or EacLayout has to be compared here or in same_layout too, or
// take_360_frames keeps the old layout when only that member changes.
bool same_face(const EacFace& a, const EacFace& b) {
    return a.track == b.track && a.column == b.column && a.center == b.center &&
           a.u_axis == b.u_axis && a.v_axis == b.v_axis && a.id == b.id;
}

// Field by field (floats by value).
bool same_layout(const EacLayout& a, const EacLayout& b) {
    for (std::size_t i = 0; i < a.faces.size(); ++i) {
        if (!same_face(a.faces[i], b.faces[i])) return false;
    }
    return a.width == b.width && a.height == b.height && a.face_size == b.face_size &&
           a.column_pitch == b.column_pitch && a.x_origin == b.x_origin;
}

// Rounds to whole pixels. The saturating cast comes first, so that a huge radius is already a
// valid int when it is capped at 255.
int corner_radius(double r) { return std::min(saturating_cast<int>(std::round(r)), 255); }

// The key of a shape's text: a 64-bit FNV-1a digest of what it shows (a tag naming the text,
// its numbers and words) and of the language.
class TextKey {
  public:
    // Tag and language go in first, so equal numbers shown in two ways, or in two languages, get
    // different keys.
    explicit TextKey(std::uint64_t tag) {
        add(tag);
        add(static_cast<std::uint64_t>(LANG.load(std::memory_order_relaxed)));
    }
    TextKey& add(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Hashes the exact bits: the smallest change of a value gives new input, even when the rounded
    // text would be the same.
    TextKey& add(double v) { return add(std::bit_cast<std::uint64_t>(v)); }
    TextKey& add(std::string_view t) {
        // The length separates neighbouring words: "ab" then "c" does not feed the same bytes as
        // "a" then "bc".
        add(static_cast<std::uint64_t>(t.size()));
        for (char ch : t) byte(static_cast<std::uint8_t>(ch));
        return *this;
    }
    std::uint64_t value() const { return h_; }

  private:
    void byte(std::uint8_t b) { h_ = (h_ ^ b) * 0x100000001b3ull; }
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

// The texts a painter makes, one tag each.
enum TextTag : std::uint64_t {
    // A new kind of text needs its own tag: a gauge value of 1.5 and a magnitude of 1.5 are worded
    // differently and must not share a key.
    kLabelText = 1,
    kUnitText,
    kValueText,
    kUnitLineText,
    kTickText,
    kGText,
    kMagnitudeText
};

// A channel's display value at t and its unit as the channel holds it.
struct Reading {
    double value = 0.0;
    // A view, not a copy, so a Reading must not outlive the session it came from.
    std::string_view unit;
};
// Finds the samples around t by binary search, interpolates the raw values, then converts to the
// displayed unit. Gives nothing for an unknown or empty channel or a result that is not finite.
std::optional<Reading> reading_at(const SessionData& session, std::string_view name, double t) {
    const auto k = find_channel(session, name);
    if (!k) return std::nullopt;
    const Channel& c = session.channels[*k];
    const std::span<const double> times = channel_time(session, c);
    // The time axis and the values may differ in length; only the part both have is used.
    const std::size_t n = std::min(times.size(), c.values.size());
    if (n == 0) return std::nullopt;
    // The first time not below t (NaN counts as not below).
    std::size_t lo = 0, hi = n;
    // With times 0, 0.1, 0.2 and t = 0.15, the search ends at index 2, so samples 1 and 2 surround
    // t. Raw values 10 and 20 there give 15.
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (times[mid] < t) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    const std::size_t d = lo;
    double v;
    // Outside the recorded span the first or last value is held; there is no extrapolation.
    if (d == 0) {
        v = c.values[0];
    } else if (d >= n) {
        v = c.values[n - 1];
    } else {
        const double t0 = times[d - 1], t1 = times[d];
        const double v0 = c.values[d - 1], v1 = c.values[d];
        // Equal times would divide by zero, and a NaN or infinite end would spoil the result. In
        // those cases the nearer sample is taken, the earlier one on a tie; if that one is not
        // finite, no reading results.
        if (t1 > t0 && std::isfinite(v0) && std::isfinite(v1)) {
            v = v0 + (t - t0) * (v1 - v0) / (t1 - t0);
        } else {
            v = std::fabs(t - t0) <= std::fabs(t1 - t) ? v0 : v1;
        }
    }
    if (!std::isfinite(v)) return std::nullopt;
    const double value = shown(c, v);
    // Checked a second time because the conversion itself can overflow.
    if (!std::isfinite(value)) return std::nullopt;
    return Reading{value, channel_unit(c)};
}

// Appends to a list it does not own. Shapes are stored in call order, so a painter must emit the
// background before what lies on it.
struct Emit {
    StudioShapes& out;

    void rounded_rect(const std::array<float, 4>& r, int radius, Colour c) {
        Shape s;
        s.kind = Shape::Kind::RoundedRect;
        s.colour = c;
        s.x0 = r[0], s.y0 = r[1], s.x1 = r[2], s.y1 = r[3];
        s.radius = static_cast<float>(radius);
        out.shapes.push_back(std::move(s));
    }
    void circle(double cx, double cy, double radius, Colour c) {
        Shape s;
        s.kind = Shape::Kind::Circle;
        s.colour = c;
        s.x0 = static_cast<float>(cx), s.y0 = static_cast<float>(cy);
        s.radius = static_cast<float>(radius);
        out.shapes.push_back(std::move(s));
    }
    void ring(double cx, double cy, double radius, double width, Colour c) {
        // Reuses circle() and then patches the shape just pushed, so nothing may be pushed between
        // these lines.
        circle(cx, cy, radius, c);
        out.shapes.back().kind = Shape::Kind::CircleStroke;
        out.shapes.back().width = static_cast<float>(width);
    }
    void line(double ax, double ay, double bx, double by, double width, Colour c) {
        Shape s;
        s.kind = Shape::Kind::Line;
        s.colour = c;
        s.x0 = static_cast<float>(ax), s.y0 = static_cast<float>(ay);
        s.x1 = static_cast<float>(bx), s.y1 = static_cast<float>(by);
        s.width = static_cast<float>(width);
        out.shapes.push_back(std::move(s));
    }
    // The points added since `first` as one open polyline.
    void polyline(std::size_t first, double width, Colour c) {
        Shape s;
        s.kind = Shape::Kind::Polyline;
        s.colour = c;
        // Stores an index and a count instead of a pointer, so the shape stays valid when the
        // point list grows and moves.
        s.first = first;
        s.count = out.points.size() - first;
        s.width = static_cast<float>(width);
        out.shapes.push_back(std::move(s));
    }
    // A text of make() in the language's number form, kept in the list under `key` (what it
    // shows and the language): made only when the key differs from the one kept in its place.
    template <class Make>
    void text(double x, double y, Shape::Align ax, Shape::Align ay, const TextKey& key, Make&& make,
              bool mono, double size, Colour c) {
        // The nth text of a frame is matched with the nth text kept earlier. The slot is added
        // before the reference below is taken, because growing the list could move the texts.
        if (out.texts_used == out.texts.size()) out.texts.emplace_back();
        // make() is skipped when the key is unchanged, so everything it reads must be part of the
        // key; otherwise an outdated text stays on the picture.
        const std::string& t = out.texts[out.texts_used++].get(key.value(), [&](std::string& kept) {
            kept.clear();
            french_minus_sign_append(kept, make());
        });
        Shape s;
        s.kind = Shape::Kind::Text;
        s.colour = c;
        s.x0 = static_cast<float>(x), s.y0 = static_cast<float>(y);
        // Takes over a string left in `spare`, whose memory the assignment below can reuse.
        if (!out.spare.empty()) {
            s.text = std::move(out.spare.back());
            out.spare.pop_back();
        }
        s.text.assign(t);
        s.mono = mono;
        s.font_size = static_cast<float>(size);
        s.align_x = ax, s.align_y = ay;
        out.shapes.push_back(std::move(s));
    }
};

using A = Shape::Align;

// Computed in double; a reversed rectangle gives a negative side, which the painters' minimum size
// checks reject.
double side_min(const std::array<float, 4>& r) {
    return std::min(static_cast<double>(r[2]) - r[0], static_cast<double>(r[3]) - r[1]);
}

// The scales of the last few dials drawn on this thread, so steady frames build none: a layout
// holds a handful of dials, each with bounds that rarely change.
const DialScale& kept_dial_scale(double lo, double hi) {
    struct Kept {
        double lo = 0.0, hi = 0.0;
        bool set = false;
        DialScale scale;
    };
    // One set per thread, so no lock is needed.
    thread_local std::array<Kept, 8> kept;
    thread_local std::size_t next = 0;
    for (const Kept& k : kept) {
        if (k.set && k.lo == lo && k.hi == hi) return k.scale;
    }
    // Slots are replaced in turn. The returned reference therefore holds until eight more new
    // scales have been built on this thread, far longer than the one dial that uses it.
    Kept& slot = kept[next];
    next = (next + 1) % kept.size();
    slot = {lo, hi, true, dial_scale(lo, hi)};
    return slot.scale;
}

// Draws a counter as digits on a panel or as a dial. Both styles share the label and value texts,
// and every size is a fraction of the height or radius, so the look does not depend on the
// resolution.
void gauge_shapes(const std::array<float, 4>& rect, const ContenuCompteur& g,
                  const StudioPaintContext& ctx, Emit& e) {
    std::optional<Reading> reading;
    if (ctx.session) reading = reading_at(*ctx.session, g.canal, ctx.time);
    const std::string_view unit = reading ? reading->unit : std::string_view();
    // Hashes the label and the channel name untrimmed, since the shown label is derived from one
    // or the other.
    const TextKey label_key = TextKey(kLabelText).add(g.libelle).add(g.canal);
    // A blank label falls back to the channel name after its last colon: "GPS:Vitesse" shows
    // "Vitesse", and a name without a colon is shown whole.
    auto label = [&]() -> std::string_view {
        const std::string_view own = trim(g.libelle);
        if (!own.empty()) return own;
        const auto colon = g.canal.rfind(':');
        return colon == std::string::npos ? std::string_view(g.canal)
                                          : std::string_view(g.canal).substr(colon + 1);
    };
    // The decimals are stored plus one, so 0 is free to mean "no reading". Otherwise the dash and
    // a real 0 without decimals would share a key.
    const TextKey value_key = TextKey(kValueText)
                                  .add(reading ? reading->value : 0.0)
                                  .add(static_cast<std::uint64_t>(reading ? g.decimales + 1 : 0));
    auto value_text = [&]() -> std::string {
        return reading ? fixed(reading->value, g.decimales) : "\u2014";
    };
    const double x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];

    if (g.style == StyleCompteur::numerique) {
        const double h = y1 - y0;
        // Written as a negation so that a NaN height is refused too.
        if (!(h >= 8.0)) return;
        e.rounded_rect(rect, corner_radius(h * 0.12), kPanel);
        const double p = 0.1 * h;
        e.text(x0 + p, y0 + 0.7 * p, A::Min, A::Min, label_key, label, false, 0.2 * h, kGrey);
        e.text(
            x1 - p, y1 - 0.7 * p, A::Max, A::Max, TextKey(kUnitText).add(unit),
            [&] { return unit; }, false, 0.18 * h, kGrey);
        // Estimates the room taken by the unit at 0.6 of its font size per character, plus the
        // padding, so that the digits end to its left. For h = 100 and "km/h" this is 10 + 0.6 *
        // 18 * 4 = 53.2 pixels.
        const double u =
            unit.empty() ? 0.0 : p + 0.6 * 0.18 * h * static_cast<double>(char_count(unit));
        e.text(x1 - p - u, (y0 + y1) / 2.0 + p, A::Max, A::Center, value_key, value_text, true,
               0.52 * h, kWhite);
        return;
    }

    const std::pair<double, double> bounds = dial_bounds(g, ctx);
    const double lo = bounds.first, hi = bounds.second;
    const double R = 0.5 * side_min(rect) * 0.96;
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
    if (!(R >= 8.0)) return;
    // Polar to picture coordinates around the centre; the sine is subtracted because y grows
    // downwards.
    auto at = [&](double a, double r) {
        return std::array<double, 2>{cx + r * std::cos(a), cy - r * std::sin(a)};
    };
    e.circle(cx, cy, R, kPanel);
    const std::size_t first = e.out.points.size();
    // 61 points make 60 chords of 4° each, close enough to look like an arc.
    for (int i = 0; i <= 60; ++i) {
        const auto p = at(dial_angle(i / 60.0), 0.93 * R);
        e.out.points.push_back({static_cast<float>(p[0]), static_cast<float>(p[1])});
    }
    e.polyline(first, 0.02 * R, kArc);

    const double span = hi - lo;
    const DialScale& scale = kept_dial_scale(lo, hi);
    // Values beyond the scale stop at its ends. The division needs a span above 0: dial_scale
    // gives no ticks without one, and the needle checks for it below.
    auto fraction = [&](double v) { return std::clamp((v - lo) / span, 0.0, 1.0); };
    for (const DialTick& t : scale.ticks) {
        const double a = dial_angle(fraction(t.value));
        const auto p0 = at(a, 0.8 * R), p1 = at(a, 0.93 * R);
        e.line(p0[0], p0[1], p1[0], p1[1], 0.022 * R, kWhite);
        const auto pt = at(a, 0.66 * R);
        e.text(
            pt[0], pt[1], A::Center, A::Center, TextKey(kTickText).add(t.label),
            [&] { return std::string_view(t.label); }, false, 0.12 * R, kWhite);
        for (double m : t.minors) {
            const double am = dial_angle(fraction(m));
            const auto q0 = at(am, 0.87 * R), q1 = at(am, 0.93 * R);
            e.line(q0[0], q0[1], q1[0], q1[1], 0.01 * R, kGrey);
        }
    }
    e.text(cx, cy - 0.32 * R, A::Center, A::Center, label_key, label, false, 0.11 * R, kGrey);
    e.text(
        cx, cy + 0.72 * R, A::Center, A::Center,
        TextKey(kUnitLineText).add(static_cast<std::uint64_t>(scale.thousands)).add(unit),
        [&] {
            // When the tick labels are in thousands this line says so, which is why that flag is
            // part of the key. Trimming removes the space left over when the channel has no unit.
            return std::string(
                trim(scale.thousands ? "\u00d71000 " + std::string(unit) : std::string(unit)));
        },
        false, 0.1 * R, kGrey);
    e.text(cx, cy + 0.45 * R, A::Center, A::Center, value_key, value_text, true, 0.22 * R, kWhite);
    if (reading) {
        const double f = span > 0.0 ? fraction(reading->value) : 0.0;
        const double a = dial_angle(std::isfinite(f) ? f : 0.0);
        // The needle starts a little behind the centre, on the opposite side (angle plus π), and
        // ends short of the tick ring's outer edge.
        const auto p0 = at(a + std::numbers::pi, 0.12 * R), p1 = at(a, 0.86 * R);
        e.line(p0[0], p0[1], p1[0], p1[1], 0.035 * R, kAccent);
    }
    // Drawn after the needle so that the hub covers it where it crosses the centre.
    e.circle(cx, cy, 0.07 * R, kAccent);
    e.circle(cx, cy, 0.03 * R, kPanel);
}

// Lateral runs to the right and longitudinal upwards, with g_max at the outer ring. The trail goes
// below the current point, which is drawn last with its magnitude.
void gg_shapes(const std::array<float, 4>& rect, const ContenuGg& g, const StudioPaintContext& ctx,
               Emit& e) {
    const double R = 0.5 * side_min(rect) * 0.96;
    const double cx = (rect[0] + static_cast<double>(rect[2])) / 2.0;
    const double cy = (rect[1] + static_cast<double>(rect[3])) / 2.0;
    const double r = 0.86 * R;
    if (!(R >= 8.0)) return;
    // One list a thread: steady frames reuse its room.
    thread_local std::vector<std::array<double, 2>> trail;
    gg_trail_into(ctx, g.lateral, g.longitudinal, trail);
    const auto current = gg_sample_at(ctx, g.lateral, g.longitudinal, ctx.time);
    // Zero, a negative number or NaN cannot serve as a scale; 1.5 is used instead, which keeps the
    // divisions in `point` valid.
    const double G = g.g_max > 0.0 ? g.g_max : 1.5;
    e.circle(cx, cy, R, kPanel);
    // Rings at thirds of the range: 0.5, 1 and 1.5 g for a g_max of 1.5.
    for (double k : {1.0 / 3.0, 2.0 / 3.0, 1.0}) e.ring(cx, cy, r * k, 0.012 * R, kRing);
    e.line(cx - r, cy, cx + r, cy, 0.01 * R, kAxis);
    e.line(cx, cy - r, cx, cy + r, 0.01 * R, kAxis);
    // 0.71 is about the cosine of 45°, so the text's lower left corner touches the outer ring at
    // its upper right.
    e.text(
        cx + 0.71 * r, cy - 0.71 * r, A::Min, A::Max, TextKey(kGText).add(G),
        [&] { return one_decimal_shortest(G) + " g"; }, false, 0.09 * R, kGrey);
    // The axes are clamped separately, so a point can reach the corners outside the outer ring.
    // With G = 1.5, the sample (0.75, -2) lands half a radius right of the centre and a full one
    // below it.
    auto point = [&](const std::array<double, 2>& s) {
        return std::array<double, 2>{cx + std::clamp(s[0], -G, G) * r / G,
                                     cy - std::clamp(s[1], -G, G) * r / G};
    };
    if (trail.size() >= 2) {
        const std::size_t first = e.out.points.size();
        for (const auto& s : trail) {
            const auto p = point(s);
            e.out.points.push_back({static_cast<float>(p[0]), static_cast<float>(p[1])});
        }
        e.polyline(first, 0.025 * R, kTrail);
    }
    if (current) {
        const auto p = point(*current);
        e.circle(p[0], p[1], 0.06 * R, kAccent);
        e.ring(p[0], p[1], 0.06 * R, 0.015 * R, kWhite);
        // Taken from the unclamped sample, so the number stays true when the point is held at the
        // edge.
        const double magnitude = std::hypot((*current)[0], (*current)[1]);
        e.text(
            cx, cy + 0.97 * R, A::Center, A::Max, TextKey(kMagnitudeText).add(magnitude),
            [&] { return fixed(magnitude, 2) + " g"; }, true, 0.11 * R, kWhite);
    }
}

// Fits the track outline into the rectangle with north up, then puts the car on it through the
// same projection. Without an outline just the panel is drawn.
void map_shapes(const std::array<float, 4>& rect, const StudioPaintContext& ctx, Emit& e) {
    std::optional<CarPosition> car;
    if (ctx.session && ctx.position) {
        car = position_at_time(*ctx.session, ctx.position->first, ctx.position->second, SlipRef{},
                               ctx.time);
    }
    const double s = side_min(rect);
    if (!(s >= 8.0)) return;
    e.rounded_rect(rect, corner_radius(s * 0.08), kPanel);
    if (ctx.outline.empty()) return;
    double lat_min = INFINITY, lat_max = -INFINITY, lon_min = INFINITY, lon_max = -INFINITY;
    for (const auto& p : ctx.outline) {
        // Latitude and longitude are tested separately, so a NaN in one does not keep the other
        // out of the bounds.
        if (!std::isnan(p[0])) lat_min = std::min(lat_min, p[0]), lat_max = std::max(lat_max, p[0]);
        if (!std::isnan(p[1])) lon_min = std::min(lon_min, p[1]), lon_max = std::max(lon_max, p[1]);
    }
    // Still infinite when no point had a latitude; there is then nothing to fit.
    if (!std::isfinite(lat_min)) return;
    const double phi_c = (lat_min + lat_max) / 2.0;
    // A degree of longitude shrinks with the cosine of the latitude, to half at 60°. Using the
    // middle latitude for the whole track keeps its proportions. The floor stops the width
    // collapsing to nothing at a pole.
    const double k = std::max(std::cos(phi_c * std::numbers::pi / 180.0), 1e-6);
    const double margin = 0.1 * s;
    const double ix0 = rect[0] + margin, iy0 = rect[1] + margin;
    const double ix1 = rect[2] - margin, iy1 = rect[3] - margin;
    const double W = ix1 - ix0, H = iy1 - iy0;
    // The floors avoid a division by zero when the points share one longitude or one latitude.
    const double sx = W / std::max((lon_max - lon_min) * k, 1e-9);
    const double sy = H / std::max(lat_max - lat_min, 1e-9);
    // One scale for both directions, the smaller one, so the track fits the inner area without
    // being stretched.
    const double q = std::min(sx, sy);
    const double lambda_c = (lon_min + lon_max) / 2.0 * k;
    const double X = (ix0 + ix1) / 2.0, Y = (iy0 + iy1) / 2.0;
    auto project = [&](double lat, double lon) {
        return std::array<double, 2>{X + q * (lon * k - lambda_c), Y - q * (lat - phi_c)};
    };
    const std::size_t first = e.out.points.size();
    for (const auto& p : ctx.outline) {
        // A point without coordinates has no place on the line.
        const auto xy = project(p[0], p[1]);
        if (!std::isfinite(xy[0]) || !std::isfinite(xy[1])) continue;
        e.out.points.push_back({static_cast<float>(xy[0]), static_cast<float>(xy[1])});
    }
    e.polyline(first, 0.03 * s, kHalo);
    // The white line reuses the halo's point range with a smaller width, so no points are added.
    // It is a copy because pushing may move the list and invalidate a reference into it.
    StudioShape again = e.out.shapes.back();
    again.width = static_cast<float>(0.013 * s);
    again.colour = kWhite;
    e.out.shapes.push_back(std::move(again));
    if (car) {
        const auto xy = project(car->lat, car->lon);
        if (car->heading) {
            const double h = *car->heading;
            // The heading is in radians, clockwise from north: 0 points up and π/2 points right.
            e.line(xy[0], xy[1], xy[0] + 0.08 * s * std::sin(h), xy[1] - 0.08 * s * std::cos(h),
                   0.02 * s, kAccent);
        }
        e.circle(xy[0], xy[1], 0.035 * s, kAccent);
        e.ring(xy[0], xy[1], 0.035 * s, 0.01 * s, kWhite);
    }
}

}  // namespace

std::optional<ChannelReading> channel_value_at(const SessionData& session, std::string_view name,
                                               double t) {
    const std::optional<Reading> r = reading_at(session, name, t);
    if (!r) return std::nullopt;
    // Copies the unit, so this result, unlike a Reading, can outlive the session.
    return ChannelReading{r->value, std::string(r->unit)};
}

// Widens a measured range to round scale ends. A lower end that is not negative becomes 0: (12,
// 73) gives (0, 80), while (-3.2, 37) gives (-3.5, 40).
std::optional<std::pair<double, double>> rounded_range(double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
    double high = 0.0;
    if (hi != 0.0) {
        const double u = scale_unit(std::fabs(hi));
        high = u * std::ceil(hi / u);
    }
    double low = 0.0;
    if (lo < 0.0) {
        const double u = scale_unit(-lo);
        low = -u * std::ceil(-lo / u);
    }
    // A channel that stays at 0 has no usable range, so the caller has to supply another one.
    if (!(high > low)) return std::nullopt;
    return std::pair{low, high};
}

std::optional<std::pair<double, double>> channel_range(const SessionData& session,
                                                       std::string_view name) {
    const auto k = find_channel(session, name);
    if (!k) return std::nullopt;
    const Channel& c = session.channels[*k];
    double lo = INFINITY, hi = -INFINITY;
    for (double raw : c.values) {
        if (!std::isfinite(raw)) continue;
        // Compared after the conversion, because a negative scale factor would swap the lowest and
        // the highest value.
        const double v = shown(c, raw);
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (!std::isfinite(lo)) return std::nullopt;
    return rounded_range(lo, hi);
}

std::optional<std::array<double, 2>> gg_sample_at(const StudioPaintContext& context,
                                                  std::string_view lateral,
                                                  std::string_view longitudinal, double t) {
    if (!context.session) return std::nullopt;
    const auto x = reading_at(*context.session, lateral, t);
    if (!x) return std::nullopt;
    const auto y = reading_at(*context.session, longitudinal, t);
    if (!y) return std::nullopt;
    return std::array<double, 2>{x->value, y->value};
}

void gg_trail_into(const StudioPaintContext& context, std::string_view lateral,
                   std::string_view longitudinal, std::vector<std::array<double, 2>>& out) {
    out.clear();
    if (!context.session) return;
    out.reserve(31);
    // Runs from 1.5 s before the current time up to it in steps of 0.05 s, oldest first, at most
    // 31 points. Samples without both readings are left out, so the line joins their neighbours
    // directly.
    for (int i = 30; i >= 0; --i) {
        if (auto s = gg_sample_at(context, lateral, longitudinal, context.time - 0.05 * i)) {
            out.push_back(*s);
        }
    }
}

std::vector<std::array<double, 2>> gg_trail(const StudioPaintContext& context,
                                            std::string_view lateral,
                                            std::string_view longitudinal) {
    std::vector<std::array<double, 2>> out;
    gg_trail_into(context, lateral, longitudinal, out);
    return out;
}

// Chooses a step of 1, 2, 5 or 10 times a power of ten that cuts the range into about six. For 0
// to 220, 220 / 6 = 36.7 lies between 35 and 75, so the step is 50 with ticks at 0, 50, 100, 150
// and 200.
DialScale dial_scale(double lo, double hi) {
    DialScale s;
    const double span = hi - lo;
    if (span > 0.0 && std::isfinite(span)) {
        const double raw = span / 6.0;
        const double m = std::pow(10.0, std::floor(std::log10(raw)));
        const double n = raw / m;
        s.step = m * (n < 1.5 ? 1.0 : n < 3.5 ? 2.0 : n < 7.5 ? 5.0 : 10.0);
    }
    // The step must be large as well: a narrow range around 5000 would otherwise get several ticks
    // with the same one-decimal label.
    s.thousands = std::max(std::fabs(lo), std::fabs(hi)) >= 2000.0 && s.step >= 500.0;
    if (!(span > 0.0) || !std::isfinite(span) || !(s.step > 0.0) || !std::isfinite(s.step)) {
        return s;
    }
    // Ticks by an integer index: far from 0 a step added to v may not move it.
    const double k0 = std::ceil(lo / s.step);
    // The margin of a millionth of a step keeps the last tick when rounding puts it just above
    // `hi`.
    const double limit = hi + s.step * 1e-6;
    for (int i = 0; i < kMaxDialTicks; ++i) {
        // Adding 0.0 turns a -0.0 into 0.0.
        const double v = (k0 + i) * s.step + 0.0;
        if (!(v <= limit)) break;
        DialTick t;
        t.value = v;
        if (s.thousands) {
            t.label = one_decimal_shortest(v / 1000.0);
        } else {
            t.label = fixed(v, s.step < 1.0 ? 1 : 0);
        }
        for (int k = 1; k <= 4; ++k) {
            // Four minor ticks cut the step into fifths; those at or beyond the end of the scale
            // are dropped.
            const double m = v + k * s.step / 5.0;
            if (m < hi) t.minors.push_back(m);
        }
        s.ticks.push_back(std::move(t));
    }
    return s;
}

StudioPaintContext studio_paint_context(const OutlineCache& cache, const SessionData* session,
                                        double time) {
    StudioPaintContext c;
    c.outline = cache.outline;
    c.ranges = &cache.channel_ranges;
    c.session = session;
    c.time = time;
    // Without a known source the position stays empty, and the map is drawn without the car.
    if (cache.source) c.position = std::pair{cache.source->lat, cache.source->lng};
    return c;
}

// Each bound is settled separately: the gauge's own value first, then the channel's rounded range,
// then 0 to 1. A gauge with max 200 and no min, on a channel measured from 12 to 73, gets (0,
// 200).
std::pair<double, double> dial_bounds(const ContenuCompteur& gauge,
                                      const StudioPaintContext& context) {
    std::pair<double, double> base{0.0, 1.0};
    if (context.ranges) {
        if (const auto it = context.ranges->find(gauge.canal); it != context.ranges->end()) {
            if (const auto r = rounded_range(it->second.first, it->second.second)) base = *r;
        }
    }
    const double lo = gauge.min.value_or(base.first);
    double hi = gauge.max.value_or(base.second);
    // A minimum at or above the maximum, such as a fixed 100 over data ending at 80, gives a scale
    // one unit wide (100 to 101) instead of a reversed one.
    if (!(hi > lo)) hi = lo + 1.0;
    return {lo, hi};
}

// Appends to `out` without clearing it, so the elements of a layout can be added one after
// another. A video matches no branch and adds no shape.
void studio_element_shapes(const std::array<float, 4>& rect, const Contenu& contenu,
                           const StudioPaintContext& context, StudioShapes& out) {
    Emit e{out};
    if (const auto* g = std::get_if<ContenuCompteur>(&contenu.kind)) {
        gauge_shapes(rect, *g, context, e);
    } else if (const auto* gg = std::get_if<ContenuGg>(&contenu.kind)) {
        gg_shapes(rect, *gg, context, e);
    } else if (std::holds_alternative<ContenuPlan>(contenu.kind)) {
        map_shapes(rect, context, e);
    }
}

// Turns fractions of an area given by its corners into corners again: in {100, 50, 1100, 650} the
// frame {0.5, 0, 0.25, 0.5} becomes {600, 50, 850, 350}.
std::array<float, 4> place_element(const std::array<float, 4>& area,
                                   const std::array<float, 4>& cadre) {
    const float w = area[2] - area[0], h = area[3] - area[1];
    const float x = area[0] + w * cadre[0], y = area[1] + h * cadre[1];
    return {x, y, x + w * cadre[2], y + h * cadre[3]};
}

// Gives the centred part of a w by h picture that fills an rw by rh rectangle without distortion.
// A 1920 by 1080 picture in a square keeps 0.5625 of its width, so u runs from 0.21875 to 0.78125;
// a picture that is too tall loses top and bottom instead.
std::array<float, 4> crop_uv(double w, double h, double rw, double rh) {
    const double av = w / std::max(h, 1.0), ar = rw / std::max(rh, 1.0);
    if (av > ar) {
        const double c = ar / av;
        return {static_cast<float>((1.0 - c) / 2.0), 0.0f, static_cast<float>((1.0 + c) / 2.0),
                1.0f};
    }
    const double b = av / std::max(ar, 1e-6);
    return {0.0f, static_cast<float>((1.0 - b) / 2.0), 1.0f, static_cast<float>((1.0 + b) / 2.0)};
}

// Counts down from 15 for the first view to 1 for the fifteenth; later views share slot 0.
std::uint32_t studio_view_slot(std::size_t k) {
    return k < 15 ? static_cast<std::uint32_t>(15 - k) : 0u;
}

float studio_view_aspect(float width, float height) { return height / std::max(width, 1.0f); }

void take_360_frames(Studio360State& state, const EacLayout& layout,
                     std::span<const DecodedFrame> frames, double time) {
    // Layout, frames and time change under one lock, so a reader holding it cannot see the frames
    // of one moment with the time of another.
    const std::lock_guard guard(state.lock);
    // The layout is copied just when it differs, and `parameter_copies` counts those copies, while
    // `uploads` goes up on each call.
    if (!state.layout || !same_layout(*state.layout, layout)) {
        state.layout = layout;
        ++state.parameter_copies;
    }
    state.frames.assign(frames.begin(), frames.end());
    state.time = time;
    ++state.uploads;
}

std::size_t readback_stride(std::uint32_t width) {
    // Four bytes a pixel, rounded up to a multiple of 256 bytes, that is 64 pixels: a width of
    // 1000 needs 4000 bytes and gets 4096, while 1920 fits exactly in 7680.
    return (static_cast<std::size_t>(width) + 63) / 64 * 256;
}

// Copies the pixels out of padded rows and turns the picture upside down. On false, `out` is
// untouched.
bool unpad_rows(std::span<const std::uint8_t> padded, std::size_t stride, std::uint32_t width,
                std::uint32_t height, std::vector<std::uint8_t>& out) {
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    // Divides the buffer size instead of multiplying stride by height, which could overflow. The
    // floor of 1 allows a stride of 0, as for a width of 0.
    if (stride < row || padded.size() / std::max<std::size_t>(stride, 1) < height) return false;
    out.resize(row * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // The last padded row becomes the first one out: with a height of 3, y = 0 reads row 2.
        const std::size_t from = static_cast<std::size_t>(height - 1 - y) * stride;
        if (row != 0) std::memcpy(out.data() + y * row, padded.data() + from, row);
    }
    return true;
}
