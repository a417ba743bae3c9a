/*
 * Turns menu choices into changes of a plot window, its curves, areas and reference lines, or of a
 * session channel. Window and curve changes are made in place. Channel changes travel as small
 * edit values: cal_working reads the current calibration, cal_edit_of packs the altered values,
 * and apply_channel_cal_edit later writes them into the session. Zoom entries leave a range
 * request on the window and do not touch its visible range here. Indices are checked against the
 * current lists before use, since a channel or curve may be gone by the time a request is applied.
 */
#include "plots/time_menu_state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "plots/plot_curve.hpp"
#include "plots/plot_window_base.hpp"
#include "plots/time_trace.hpp"

namespace {

// Null stands for an index outside the session, and each caller tests for it. The pointer aims
// into session.channels, so it must not be kept across a change of that vector.
Channel* channel_at(SessionData& session, std::size_t i) {
    return i < session.channels.size() ? &session.channels[i] : nullptr;
}
const Channel* channel_at(const SessionData& session, std::size_t i) {
    return i < session.channels.size() ? &session.channels[i] : nullptr;
}

}  // namespace

bool apply_channel_cal_edit(SessionData& session, const ChannelCalEdit& edit) {
    Channel* ch = channel_at(session, edit.channel);
    if (!ch) return false;
    ch->cal = edit.cal;
    return true;
}

bool apply_channel_filter_edit(SessionData& session, const ChannelFilterEdit& edit) {
    Channel* ch = channel_at(session, edit.channel);
    if (!ch) return false;
    ch->filter = edit.filter;
    return true;
}

bool add_manual_cut(std::vector<double>& manual, double t) {
    if (!std::isfinite(t)) return false;
    // The binary search relies on the list being ascending already, and inserting at its result
    // keeps it so: 15 goes between 10 and 20. A NaN would break that order, hence the finite test
    // first. Only an exactly equal time counts as a duplicate.
    const auto at = std::lower_bound(manual.begin(), manual.end(), t);
    if (at != manual.end() && *at == t) return false;
    manual.insert(at, t);
    return true;
}

YLayout shared_fixed_layout(const PlotWindowBase& window) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const PlotCurve& c : window.curves) {
        if (!std::isnan(c.value_range.first)) lo = std::min(lo, c.value_range.first);
        if (!std::isnan(c.value_range.second)) hi = std::max(hi, c.value_range.second);
    }
    // With no curves, lo is still +infinity and hi -infinity, so the fallback applies. It also
    // applies when all curves are flat at one value, as 3 to 3 has no height to draw over.
    if (std::isfinite(lo) && std::isfinite(hi) && hi > lo) return {YLayout::SharedFixed, lo, hi};
    return {YLayout::SharedFixed, 0.0, 1.0};
}

// The visible range is recorded before the request is set, so that Undo can return to it. Undo and
// Redo skip that recording and hand the visible range to the zoom history functions, whose result
// says whether anything changed.
bool zoom_menu_action(PlotWindowBase& window, ZoomEntry entry, std::pair<double, double> visible,
                      std::pair<double, double> extent, double cursor_x) {
    const auto [lo, hi] = visible;
    const auto [xmin, xmax] = extent;
    switch (entry) {
        case ZoomEntry::All:
            record_zoom(window, visible);
            window.range_request = extent;
            return true;
        case ZoomEntry::In:
            record_zoom(window, visible);
            window.range_request = zoom_about(lo, hi, cursor_x, 0.6, xmin, xmax);
            return true;
        case ZoomEntry::Out:
            record_zoom(window, visible);
            // The reciprocal of the factor used for In, so one In followed by one Out gives back
            // the same width when the extent does not cut it: 10 to 6 to 10.
            window.range_request = zoom_about(lo, hi, cursor_x, 1.0 / 0.6, xmin, xmax);
            return true;
        case ZoomEntry::Undo:
            return zoom_undo(window, visible);
        case ZoomEntry::Redo:
            return zoom_redo(window, visible);
    }
    return false;
}

void take_curve_removal(PlotWindowBase& window, std::optional<std::size_t>& request) {
    // The request is emptied before its index is checked, so a stale index is dropped and not
    // tried again on the next pass.
    const auto i = std::exchange(request, std::nullopt);
    if (i && *i < window.curves.size())
        window.curves.erase(window.curves.begin() + static_cast<std::ptrdiff_t>(*i));
}

void choose_x_axis(PlotWindowBase& window, XAxis axis, const SessionData& session) {
    window.x_axis = axis;
    window.x_dist = axis == XAxis::Distance;
    if (axis != XAxis::Time && !session_distance_table(session))
        window.status_request = std::string(
            tr("Pas de canal de vitesse : créez un alias « speed » (Canaux → Alias de canaux…).",
               "No speed channel: create a “speed” alias (Channels → Channel aliases…)."));
}

bool x_axis_selected(const PlotWindowBase& window, XAxis axis) {
    return effective_x_axis(window) == axis;
}

void open_goto_at(PlotWindowBase& window, double cursor_time) {
    window.trace.goto_open = true;
    window.trace.goto_text = french_minus(rfmt("{:.3}", cursor_time));
}

void set_datum(PlotWindowBase& window, double cursor_time) {
    window.trace.reference_time = cursor_time;
    window.trace.placing_reference = false;
}

void remove_reference(PlotWindowBase& window) {
    window.trace.reference_time.reset();
    window.trace.placing_reference = false;
}

std::string areas_label(std::size_t n) {
    return rfmt("{} {}", n,
                tr("zone(s) — séparateurs déplaçables", "area(s) — draggable dividers"));
}

void add_area(std::vector<float>& heights) {
    if (heights.size() >= kMaxAreas) return;
    if (heights.empty()) {
        heights.push_back(1.0f);
        return;
    }
    // Heights are relative, so the mean makes the new area an average share: 1.0 and 0.5 give
    // 0.75. The empty case returned earlier, which keeps the division away from zero.
    double sum = 0.0;
    for (const float h : heights) sum += h;
    const double mean = sum / static_cast<double>(heights.size());
    heights.push_back(static_cast<float>(std::max(mean, 0.1)));
}

void remove_last_area(std::vector<float>& heights, std::span<PlotCurve> curves) {
    if (heights.size() < 2) return;
    heights.pop_back();
    // At least one height remains here, so the subtraction cannot wrap. Going from three areas to
    // two gives last = 1: a curve in area 2 moves to 1, those in 0 and 1 stay.
    const std::uint64_t last = heights.size() - 1;
    for (PlotCurve& c : curves) c.area = std::min(c.area, last);
}

void equalize_areas(std::vector<float>& heights) {
    std::fill(heights.begin(), heights.end(), 1.0f);
}

// The curve itself is left unchanged; the caller stores the returned mode.
CurveYMode curve_fixed_mode(const PlotCurve& curve, const SessionData& session, double t0,
                            double t1) {
    const auto [lo, hi] = curve_visible_range(curve, session, t0, t1);
    return {CurveYMode::Fixed, lo, hi};
}

void set_manual_placement(PlotCurve& curve, double top_pct, double bottom_pct) {
    const double top = std::clamp(top_pct / 100.0, 0.0, 0.98);
    // Capping top at 0.98 keeps this clamp's lower bound from passing its upper one, which
    // std::clamp requires. Inputs of 60 and 50 give 0.6 and 0.62, so the band never collapses or
    // turns over.
    const double bottom = std::clamp(bottom_pct / 100.0, top + 0.02, 1.0);
    curve.man_top = static_cast<float>(top);
    curve.man_bottom = static_cast<float>(bottom);
}

bool has_ref_line(std::span<const RefLine> lines, RefLine::Kind kind) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const RefLine& l) { return l.kind == kind; });
}

void toggle_ref_line(std::vector<RefLine>& lines, RefLine::Kind kind) {
    if (has_ref_line(lines, kind)) {
        std::erase_if(lines, [&](const RefLine& l) { return l.kind == kind; });
    } else {
        lines.push_back(RefLine{kind, 0.0});
    }
}

// The position holds only until the list is next edited. set_custom_ref_value also stops at the
// first Custom line, so the value shown and the value edited belong to the same line.
CustomRef custom_ref(std::span<const RefLine> lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == RefLine::Custom) return {true, i, lines[i].value};
    }
    return {};
}

// Unticking erases by position without looking at the kind, so pos must come from custom_ref on
// the same, unmodified list.
void set_custom_ref_checked(std::vector<RefLine>& lines, bool checked, std::size_t pos,
                            double value) {
    if (checked) {
        lines.push_back(RefLine{RefLine::Custom, value});
    } else if (pos < lines.size()) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(pos));
    }
}

void set_custom_ref_value(std::vector<RefLine>& lines, double value) {
    for (RefLine& l : lines) {
        if (l.kind == RefLine::Custom) {
            l.value = value;
            return;
        }
    }
}

bool channel_calibrated(const SessionData& session, std::size_t channel) {
    const Channel* ch = channel_at(session, channel);
    return ch && ch->cal.has_value();
}

CalWorking cal_working(const SessionData& session, std::size_t channel) {
    const Channel* ch = channel_at(session, channel);
    if (!ch || !ch->cal) return {};
    return {ch->cal->scale, ch->cal->offset, ch->cal->unit, true};
}

// The edit carries a calibration even for slope 1, offset 0 and no unit, so applying it marks the
// channel as calibrated. Going back to raw takes an edit whose cal is empty.
ChannelCalEdit cal_edit_of(std::size_t channel, const CalWorking& working) {
    return {channel, ChannelCal{working.slope, working.offset, working.unit}};
}

Filter channel_filter(const SessionData& session, std::size_t channel) {
    const Channel* ch = channel_at(session, channel);
    return ch ? ch->filter : Filter::none();
}

// The meaning of param depends on the filter kind, so it is reused only for a matching one: a
// moving average of 250 ms starts this field at 5, not 250.
double low_pass_field_start(const Filter& current) {
    return current.kind == Filter::Kind::LowPass ? current.param : 5.0;
}

double moving_average_field_start(const Filter& current) {
    return current.kind == Filter::Kind::MovingAverage ? current.param : 100.0;
}

std::vector<std::size_t> channel_picker_matches(std::span<const Channel> channels,
                                                std::string_view search) {
    const std::string needle = to_lower(trim(search));
    std::vector<std::pair<std::string, std::size_t>> found;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        std::string lower = to_lower(channels[i].name);
        // An empty needle is found at position 0 of any name, which is how an empty search lists
        // every channel. The index is stored beside the name because sorting loses the original
        // position.
        if (lower.find(needle) != std::string::npos) found.emplace_back(std::move(lower), i);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> out;
    out.reserve(found.size());
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

// The returned reference points into the vector and is invalid once another curve is added or the
// vector is otherwise reallocated.
PlotCurve& append_picked_curve(std::vector<PlotCurve>& curves, const SessionData& session,
                               std::size_t channel, const std::array<std::uint8_t, 4>& colour) {
    PlotCurve curve = new_curve(channel, colour);
    refresh_curve_values(curve, session);
    curves.push_back(std::move(curve));
    return curves.back();
}

// Diameter 6 gives radius 3; 0.4, zero or a negative diameter gives 0.5, so the marker keeps a
// visible size.
float marker_radius_from_diameter(double diameter) {
    return static_cast<float>(std::max(diameter * 0.5, 0.5));
}

void remove_instrument_curve(PlotWindowBase& window, std::size_t index) {
    if (index >= window.curves.size()) return;
    window.curves.erase(window.curves.begin() + static_cast<std::ptrdiff_t>(index));
    window.lap_stats.table.reset();
}
