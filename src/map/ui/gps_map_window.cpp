/*
 * Draws one GPS map per view and turns its input back into view state. show_map_window places the
 * floating frame and calls map_window_body, which submits the title and prompts, settles the
 * centre and zoom, fills a TrackLayer and hands it with the tiles to slippy_map. Wheel input and
 * picked points are handled after the map call, since they depend on its results. MapView carries
 * everything from one frame to the next except the drawing buffers, which all maps share.
 * Positions are [lon, lat] pairs, apart from points_latlon, which holds latitude first.
 */
#include "map/ui/gps_map_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "map/ui/map_tiles.hpp"
#include "map/ui/map_menus.hpp"
#include "plots/ui/window_frame.hpp"
#include "base/i18n.hpp"
#include "base/mercator.hpp"
#include "icons.hpp"
#include "platform/gui/keys.hpp"
#include "platform/gui/slippy_map.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace {

// The first index with times[k] >= t (the number of samples before t).
std::size_t samples_before(std::span<const double> times, double t) {
    // A binary search, so the times must be ascending; for {0, 1, 2} and t = 1.5 it gives 2.
    return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) -
                                    times.begin());
}

// Buffers of the track layer, kept across frames.
TrackLayerBuffers& layer_buffers() {
    // Function-local static: created on the first call and shared by every map that
    // map_window_body draws.
    static TrackLayerBuffers buffers;
    return buffers;
}

// A picking prompt: the icon in its colour, then the text.
void picking_prompt(platform::Color32 colour, bool second, std::string_view second_text,
                    std::string_view first_text) {
    icon_label("pencil-ruler", colour, second ? second_text : first_text);
}

}  // namespace

// Compares the two samples around t. For times {0, 1, 2} and t = 1.6, k is 2 and 0.4 < 0.6 keeps
// it; for t = 1.5 the distances are equal, the strict comparison fails and the result is 1.
std::optional<std::size_t> cursor_sample(std::span<const double> times, double t) {
    const std::size_t n = times.size();
    if (n == 0) return std::nullopt;
    const std::size_t k = samples_before(times, t);
    if (k == 0) return 0;
    if (k >= n) return n - 1;
    return std::abs(times[k] - t) < std::abs(t - times[k - 1]) ? k : k - 1;
}

// Takes the direction between two points around the cursor and returns radians clockwise from
// north, as atan2 receives east first. Six samples normally separate the two points, which evens
// out position noise; near the ends the indices are clamped and the span shrinks.
std::optional<double> track_heading(const MapView& view, const SessionData* session, double t) {
    const std::vector<double>& times = view.track.times;
    const auto& ll = view.track.points_latlon;
    // The two lists may differ in length, so only indices present in both are used.
    const std::size_t n = std::min(times.size(), ll.size());
    if (!view.car_silhouette || n == 0) return std::nullopt;
    const std::size_t k = std::min(n - 1, samples_before(std::span(times).first(n), t));
    const auto& a = ll[k < 3 ? 0 : k - 3];
    const auto& b = ll[std::min(k + 3, n - 1)];
    const double north = b[0] - a[0];
    // A degree of longitude shrinks with the cosine of the latitude. At 60° a difference of 0.001°
    // counts as 0.0005°, which makes it comparable with the northward difference.
    const double east = (b[1] - a[1]) * std::cos((a[0] + b[0]) / 2.0 * std::numbers::pi / 180.0);
    // With no displacement atan2 would return 0, which would read as a car facing north.
    if (std::abs(north) < 1e-12 && std::abs(east) < 1e-12) return std::nullopt;
    double heading = std::atan2(east, north);
    if (session && view.slip_channel) {
        for (const Channel& c : session->channels) {
            if (c.name != *view.slip_channel) continue;
            const double beta = nearest_sample(*session, c, t);
            // The slip value is in degrees and slip_sign sets its direction: a value of 5 with a
            // sign of -1 turns the heading 5° anticlockwise. A non-finite value leaves the track
            // direction as it is.
            if (std::isfinite(beta)) heading += view.slip_sign * beta * std::numbers::pi / 180.0;
            break;
        }
    }
    return heading;
}

// Returns a half-open index range, or nothing when the whole track is in view and a highlight
// would say nothing. On a track from 0 to 200 s the margin is 1 s, so a period of 0.5 to 199.5 s
// counts as the whole track, while 50 to 60 s gives the samples within those times, both ends
// included.
std::optional<std::pair<std::size_t, std::size_t>> highlight_range(
    std::span<const double> times, const std::optional<std::pair<double, double>>& period) {
    const std::size_t n = times.size();
    if (!period || n == 0) return std::nullopt;
    const auto [s, e] = *period;
    // The floor keeps the margin positive when all samples share one time.
    const double m = std::max((times[n - 1] - times[0]) * 0.005, 1e-9);
    if (s <= times[0] + m && e >= times[n - 1] - m) return std::nullopt;
    const std::size_t j = samples_before(times, s);
    const std::size_t i =
        static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), e) - times.begin());
    // Written as an addition because the indices are unsigned: a reversed period can put i below
    // j, and i - j would wrap around.
    if (i > j + 1) return std::pair{j, i};
    return std::nullopt;
}

// Works in Web Mercator, where the world is 256 · 2^z points wide, and solves for z on each axis;
// the smaller result fits both. The track takes 85 % of the map: for w = 520 and 0.01° of
// longitude, 442 / (0.01 / 360 · 256) is about 62156, whose log2 is about 15.9.
std::optional<double> fit_zoom(const GpsTrack& track, float w, float h) {
    // The floor avoids a division by zero for a track without extent; the zoom then comes out very
    // large and the clamp brings it down to 18. A NaN passes through, as std::max returns its
    // first argument when the comparison fails.
    const double dx = std::max((track.max_lon - track.min_lon) / 360.0, 1e-9);
    auto y = [](double lat_deg) {
        const double phi = lat_deg * std::numbers::pi / 180.0;
        return (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0;
    };
    const double dy = std::max(std::abs(y(track.min_lat) - y(track.max_lat)), 1e-9);
    const double zx = std::log2(std::max(0.85 * w, 64.0) / (dx * 256.0));
    const double zy = std::log2(std::max(0.85 * h, 64.0) / (dy * 256.0));
    // std::min does not skip a NaN, so an axis without a usable value is left out explicitly and
    // the other one decides.
    double z = std::isnan(zx) ? zy : std::isnan(zy) ? zx : std::min(zx, zy);
    if (std::isnan(z)) return std::nullopt;
    z = std::clamp(z, 2.0, 18.0);
    return z;
}

// The pinch factor is multiplicative and the caller takes its log2, so 1 adds nothing to the zoom.
std::pair<double, double> wheel_zoom_input() {
    // The toolkit hands the wheel in lines and has no pinch events.
    const float wheel = ImGui::GetIO().MouseWheel;
    return {std::isfinite(wheel) ? static_cast<double>(wheel) : 0.0, 1.0};
}

// Finds the position under the pointer at the old zoom, projects it at the new one and moves the
// centre by the drift. With the map centre at x = 260 and the pointer at 360, one level in puts
// that position at 460; the new centre is what lies at 360, so the position is again 100 points to
// its right.
void zoom_about(MapView& view, const platform::Rect& rect, ImVec2 pointer, double dz) {
    const std::array<double, 2> centre = view.map_center.value_or(view.center);
    const platform::MapProjector before(rect, centre, view.zoom);
    const std::array<double, 2> g = before.unproject(pointer);
    const double z = std::clamp(view.zoom + dz, 0.0, 26.0);
    // std::clamp lets a NaN through; the negated test stops it before the view is changed.
    if (!(z >= 0.0 && z <= 26.0)) return;
    view.zoom = z;
    const platform::MapProjector after(rect, centre, z);
    const ImVec2 gs = after.project(g[0], g[1]);
    const ImVec2 c = rect.center();
    view.map_center = after.unproject({c.x + gs.x - pointer.x, c.y + gs.y - pointer.y});
}

// The order of the steps matters: the rows above the map fix its rectangle, the fit needs that
// rectangle, following the car overrides the fitted centre, and slippy_map then draws with the
// result. The caller must have a current ImGui window.
void map_window_body(MapView& view, const platform::Rect& area, const SessionData* session,
                     double cursor_time) {
    const Palette& palette = current_palette();
    ImGui::PushID("gps_map_body");
    // The view's id keeps the widgets of several maps apart; both pushes are undone at the end of
    // the body.
    ImGui::PushID(static_cast<int>(view.id));
    ImGui::SetCursorScreenPos(area.min);
    ImGui::BeginGroup();
    // 1-2. The car at the cursor and its heading.
    std::optional<CarMarker> car;
    // The times can outnumber the points, so the index is checked before it is used.
    if (const auto k = cursor_sample(view.track.times, cursor_time);
        k && *k < view.track.points.size()) {
        CarMarker m;
        m.lon = view.track.points[*k][0];
        m.lat = view.track.points[*k][1];
        m.heading = track_heading(view, session, cursor_time);
        car = m;
    }
    // 3. The title row and its separator.
    map_title_menu(view, session, area.width());
    {
        const float y = ImGui::GetCursorScreenPos().y;
        ImGui::GetWindowDrawList()->AddLine({area.min.x, y}, {area.max.x, y},
                                            ImGui::GetColorU32(ImGuiCol_Separator));
        ImGui::Dummy({0.0f, 2.0f});
    }
    // 4-5. The picking prompts; Escape ends the mode and forgets the first point.
    const bool escape = (view.picking_gate || view.picking_split) &&
                        platform::frame_keys().consume(platform::Key::Escape, platform::MOD_NONE,
                                                       platform::MOD_SHIFT | platform::MOD_ALT) > 0;
    if (view.picking_gate && escape) {
        view.picking_gate = false;
        view.gate_first_point.reset();
    }
    if (view.picking_split && escape) {
        view.picking_split = false;
        view.split_first_point.reset();
    }
    if (view.picking_gate)
        picking_prompt(palette[23], view.gate_first_point.has_value(),
                       tr("Porte : cliquez le SECOND point (Échap : annuler)",
                          "Gate: click the SECOND point (Esc: cancel)"),
                       tr("Porte : cliquez le PREMIER point sur la carte (Échap : annuler)",
                          "Gate: click the FIRST point on the map (Esc: cancel)"));
    if (view.picking_split)
        picking_prompt(platform::Color32::rgb(42, 192, 208), view.split_first_point.has_value(),
                       tr("Split : cliquez le SECOND point (Échap : annuler)",
                          "Split: click the SECOND point (Esc: cancel)"),
                       tr("Split : cliquez le PREMIER point sur la carte (Échap : annuler)",
                          "Split: click the FIRST point on the map (Esc: cancel)"));
    // 6. No usable track.
    if (view.track.points.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui(palette[23]));
        const std::string_view hint =
            tr("Aucune trace exploitable — choisissez les canaux latitude/longitude (menu ⚙).",
               "No usable track — pick the latitude/longitude channels (⚙ menu).");
        ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
    // The cursor now stands below the group, whose height depends on the prompts shown. The limit
    // keeps the map's rectangle from turning upside down in a very low area.
    const float top = std::min(ImGui::GetCursorScreenPos().y, area.max.y);
    const platform::Rect rect{{area.min.x, top}, area.max};
    // 7. The fit to the track, once the map has a usable size.
    if (!view.auto_zoom_done && !view.track.points.empty() && rect.width() > 1.0f &&
        rect.height() > 1.0f) {
        const GpsTrack& t = view.track;
        if (!std::isfinite(t.min_lat) || !std::isfinite(t.max_lat) || !std::isfinite(t.min_lon) ||
            !std::isfinite(t.max_lon)) {
            // Bounds that are not finite cannot be fitted; marking the fit as done keeps the
            // present centre and zoom and stops further attempts on later frames.
            view.auto_zoom_done = true;
        } else {
            view.map_center =
                std::array<double, 2>{(t.min_lon + t.max_lon) / 2.0, (t.min_lat + t.max_lat) / 2.0};
            if (const auto z = fit_zoom(t, rect.width(), rect.height());
                z && *z >= 0.0 && *z <= 26.0)
                view.zoom = *z;
            view.auto_zoom_done = true;
        }
    }
    // 8. Following the car.
    if (view.follow_car) {
        // The first compared marker takes precedence over the car. The centre is set again every
        // frame, so a pan does not last while following is on.
        if (!view.compared_markers.empty())
            view.map_center = std::array<double, 2>{view.compared_markers.front().lon,
                                                    view.compared_markers.front().lat};
        else if (car)
            view.map_center = std::array<double, 2>{car->lon, car->lat};
    }
    // 10. The track layer.
    std::optional<std::array<double, 2>> click;
    TrackLayer layer;
    layer.buffers = &layer_buffers();
    layer.highlight = highlight_range(view.track.times, view.follow_period);
    layer.car = car;
    if (view.finish_gate) layer.finish_line = Seg{view.finish_gate->a, view.finish_gate->b};
    layer.split_lines = view.split_lines;
    layer.compared_markers = view.compared_markers;
    layer.corner_segments = view.compared_tracks;
    layer.points = view.track.points;
    layer.points_world = view.track_world;
    layer.revision = view.track.revision;
    if (view.show_corners) layer.corners = view.corner_markers;
    // Colouring by value needs exactly one value per point and is left out while compared tracks
    // are shown.
    if (view.compared_tracks.empty() && view.color_channel &&
        view.track.values.size() == view.track.points.size()) {
        layer.values = view.track.values;
        std::string_view unit;
        if (session) {
            for (const Channel& c : session->channels) {
                if (c.name != *view.color_channel) continue;
                unit = channel_unit(c);
                break;
            }
        }
        layer.legend = std::pair<std::string_view, std::string_view>{*view.color_channel, unit};
    }
    double lo = view.color_auto ? view.color_data_min : view.color_lo;
    double hi = view.color_auto ? view.color_data_max : view.color_hi;
    // A colour range needs a positive width: 5 to 5 becomes 5 to 6. The negated test also replaces
    // a NaN upper bound.
    if (!(hi > lo)) hi = lo + 1.0;
    layer.color_lo = lo;
    layer.color_hi = hi;
    layer.picking = view.picking_gate || view.picking_split;
    // The gate comes first here as in the click handling below, so the point shown belongs to the
    // mode that receives the next click.
    layer.pick_first_point = view.picking_gate ? view.gate_first_point : view.split_first_point;
    // The layer writes the clicked position through this pointer during the map call, so click has
    // to outlive it and is read only afterwards.
    layer.click_out = &click;
    layer.dark = palette.dark;
    layer.accent = palette[23];
    layer.text = palette[19];
    // 9. The background's tiles, their source made on first use.
    TileSource* tiles = nullptr;
    if (view.background == MapBackground::Plan) {
        // The view owns the source, so switching to another background and back reuses it.
        if (!view.plan_tiles) view.plan_tiles = osm_tiles(tile_http_options());
        tiles = view.plan_tiles.get();
    } else if (view.background == MapBackground::Satellite) {
        if (!view.satellite_tiles) view.satellite_tiles = esri_imagery_tiles(tile_http_options());
        tiles = view.satellite_tiles.get();
    }
    // 11. The map, its own zoom gestures off: the tiles under the track.
    TrackLayerPlugin plugin(layer);
    std::optional<TileLayerPlugin> tile_plugin;
    if (tiles) tile_plugin.emplace(*tiles);
    // The array holds plain pointers to locals that live until the end of the body. The tile entry
    // is null without a background, and it precedes the track so that the track is drawn on top.
    platform::MapPlugin* plugins[] = {tile_plugin ? &*tile_plugin : nullptr, &plugin};
    // Carries the centre in and out of the map call, so that a pan made during the call is copied
    // back to the view.
    platform::MapMemory memory{view.map_center};
    const platform::MapFrame frame =
        platform::slippy_map("##map", rect, memory, view.zoom, view.center, plugins);
    view.map_center = memory.center;
    // 12. The wheel zooms about the pointer.
    if (frame.input.response.hovered && frame.input.pointer) {
        const auto [notches, pinch] = wheel_zoom_input();
        // Zoom levels are powers of two, so factors become levels through log2: a wheel factor of
        // 2 gives one level per notch, 1.2 about 0.26. A factor of 0 gives an infinity or a NaN,
        // which the next test rejects.
        const double dz = notches * std::log2(wheel_factor_map.load()) + std::log2(pinch);
        if (dz != 0.0 && std::isfinite(dz)) zoom_about(view, rect, *frame.input.pointer, dz);
    }
    // 13. The clicked point of a picking mode.
    if (click) {
        // The first click is stored and the second completes the segment, clears the stored point
        // and ends the mode. The result is left in picked_gate or picked_split for code outside
        // this function.
        if (view.picking_gate) {
            if (view.gate_first_point) {
                view.picked_gate = Seg{*view.gate_first_point, *click};
                view.gate_first_point.reset();
                view.picking_gate = false;
            } else {
                view.gate_first_point = click;
            }
        } else if (view.picking_split) {
            if (view.split_first_point) {
                view.picked_split = Seg{*view.split_first_point, *click};
                view.split_first_point.reset();
                view.picking_split = false;
            } else {
                view.split_first_point = click;
            }
        }
    }
    ImGui::PopID();
    ImGui::PopID();
}

// Returns the outer rectangle, frame included, only when the window is open and Begin reports
// visible content. A pending rectangle is applied to a single frame and then dropped, so the user
// can move and resize the window afterwards.
std::optional<std::array<float, 4>> show_map_window(MapView& view, const SessionData* session,
                                                    const platform::Rect& screen,
                                                    double cursor_time) {
    if (!view.open) return std::nullopt;
    // The exchange clears the request as it reads it. The maximized rectangle replaces one already
    // pending and goes through the same path below.
    if (std::exchange(view.maximize_request, false)) {
        const RequestedRect r = maximized_rect(screen, frame_margins());
        view.pending_rect = {{r.pos[0], r.pos[1]}, {r.size[0], r.size[1]}};
    }
    // The default size only without a rectangle to take: a second size would replace it.
    if (view.pending_rect) {
        ImGui::SetNextWindowPos({view.pending_rect->first[0], view.pending_rect->first[1]});
        ImGui::SetNextWindowSize({view.pending_rect->second[0], view.pending_rect->second[1]});
        view.pending_rect.reset();
    } else {
        ImGui::SetNextWindowSize({520, 420}, ImGuiCond_FirstUseEver);
    }
    char name[48];
    // ImGui takes the window's identity from the text after ###, so each view id keeps its own
    // position and size. Prefix, up to 20 digits and terminator need 38 characters.
    std::snprintf(name, sizeof name, "###gps_map_window%llu",
                  static_cast<unsigned long long>(view.id));
    std::optional<std::array<float, 4>> out;
    if (ImGui::Begin(name, nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // At least one point each way, so the body never receives an empty or inverted area.
        map_window_body(view,
                        {min, {min.x + std::max(avail.x, 1.0f), min.y + std::max(avail.y, 1.0f)}},
                        session, cursor_time);
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        out = std::array<float, 4>{pos.x, pos.y, size.x, size.y};
    }
    // ImGui requires End after every Begin, even one that returned false.
    ImGui::End();
    return out;
}
