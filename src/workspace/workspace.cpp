// The workspace: tab operations, snapshot and application of the workspace record.
#include "workspace/workspace.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/i18n.hpp"
#include "base/text.hpp"
#include "session/session.hpp"
#include "session/vchan.hpp"
#include "video_window/video_window_state.hpp"
#include "windows/window_kinds.hpp"

namespace {

bool is_blank(std::string_view s) { return trim(s).empty(); }

// The constructor and reset_layout both start from this tab, so the list holds at least one tab
// and active_tab = 0 is a valid index.
Tab default_tab() {
    Tab t;
    t.name = default_tab_name(1);
    return t;
}

// The placement a window or map would write: the one in use, else the one still waiting.
std::optional<std::array<float, 4>> placement_rect(const FloatPlacement& p) {
    return p.relative ? p.relative : p.pending;
}

// The rectangle must be set after the copy: a live window keeps it in its placement, since
// window_from_record empties config.rect, and the assignment alone would lose it.
void window_record(const WorkspaceWindow& w, WindowConfig& c) {
    c = w.config;
    c.rect = placement_rect(w.placement);
}

// The counterpart of restore_map. It writes only the map keys, so the name and windows already in
// the record stay; map_gps_manual is the opposite of the view's gps_auto.
void fill_map_keys(TabConfig& t, const WorkspaceMap& m) {
    const MapView& v = m.view;
    t.map_open = true;
    t.map_rect = placement_rect(m.placement);
    t.map_lat = v.lat_channel;
    t.map_lng = v.lng_channel;
    t.map_gps_manual = !v.gps_auto;
    t.map_car = v.car_silhouette;
    t.map_slip = v.slip_channel;
    t.map_slip_sign = v.slip_sign;
    t.map_color = v.color_channel;
    t.map_color_auto = v.color_auto;
    t.map_color_lo = v.color_lo;
    t.map_color_hi = v.color_hi;
    t.map_corners = v.show_corners;
    t.map_corner_cfg = m.corners;
    t.map_background = v.background;
}

bool has_channel(const SessionData& s, std::string_view name) {
    return std::any_of(s.channels.begin(), s.channels.end(),
                       [&](const Channel& c) { return c.name == name; });
}

// Names can repeat, and then only the first channel is found. The pointer holds until the channel
// list changes.
Channel* first_named(SessionData& s, std::string_view name) {
    for (Channel& c : s.channels) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// Starts from the position channels the session resolves, then lets the record override them. The
// map takes its id from the same counter as the windows, so the two never share one within a
// workspace.
std::optional<WorkspaceMap> restore_map(const SessionData& session, const TabConfig& t,
                                        std::uint64_t& counter) {
    const std::uint64_t id = counter++;
    const auto [src_lat, src_lng] = resolve_position_source(session);
    std::string lat = src_lat;
    std::string lng = src_lng;
    bool both_manual = false;
    if (t.map_gps_manual) {
        if (t.map_lat) lat = *t.map_lat;
        if (t.map_lng) lng = *t.map_lng;
        // Automatic choice is off only when both channels are stored. With a latitude alone, that
        // latitude is used but gps_auto stays true.
        both_manual = t.map_lat && t.map_lng;
    }
    WorkspaceMap m{new_map_view(session, id, lat, lng), {}, {}};
    MapView& v = m.view;
    m.placement.pending = t.map_rect;
    v.gps_auto = !both_manual;
    // The stored sign tells whether the record has the slip settings at all; without it the new
    // view keeps its own car and slip values.
    if (t.map_slip_sign) {
        v.car_silhouette = t.map_car;
        v.slip_channel = t.map_slip;
        v.slip_sign = *t.map_slip_sign;
    }
    // The colour settings likewise count only when map_color_auto is stored. A colour channel this
    // session lacks is left unset, and the track is refreshed last so that it sees the final
    // channel and range.
    if (t.map_color_auto) {
        v.color_auto = *t.map_color_auto;
        v.color_lo = t.map_color_lo.value_or(0.0);
        v.color_hi = t.map_color_hi.value_or(1.0);
        v.color_channel.reset();
        if (t.map_color && has_channel(session, *t.map_color)) v.color_channel = t.map_color;
        refresh_map_track(v, session);
    }
    if (t.map_corner_cfg) m.corners = *t.map_corner_cfg;
    v.show_corners = t.map_corners.value_or(false);
    v.background = t.map_background.value_or(MapBackground::Plan);
    return m;
}

// Gives nothing when the path is empty, missing or a directory, or when the video and session
// times are known and do not overlap. The error_code forms return false on a file system error,
// where the others would throw.
std::optional<VideoConfig> restore_video(const VideoConfig& stored, const SessionData& session) {
    std::error_code ec;
    const std::filesystem::path path(stored.path);
    if (stored.path.empty() || !std::filesystem::exists(path, ec) ||
        std::filesystem::is_directory(path, ec)) {
        return std::nullopt;
    }
    VideoConfig v = stored;
    for (VideoViewConfig& view : v.views) {
        // Written as a negated test so that NaN is caught too, which the clamp would let through.
        // NaN, infinity, 0 and -10 become 100; after that 5 becomes 30 and 200 becomes 140.
        if (!(std::isfinite(view.fov) && view.fov > 0.0f)) view.fov = 100.0f;
        view.fov = std::clamp(view.fov, 30.0f, 140.0f);
    }
    // An open video without views gets one default view. The open flag then follows the views
    // alone, so a record marked closed but holding views comes back open.
    if (v.views.empty() && v.open) v.views.push_back(VideoViewConfig{});
    v.open = !v.views.empty();
    if (!video_overlaps_session(v, session)) return std::nullopt;
    return v;
}

AnalyseurConfig restored_analyseur(const std::optional<AnalyseurConfig>& stored) {
    AnalyseurConfig a = stored.value_or(AnalyseurConfig{});
    // A limit of exactly 15 is read as 20; any other stored value is kept as it is.
    if (a.saut_max_pct == 15.0) a.saut_max_pct = 20.0;
    return a;
}

}  // namespace

// Channel "Speed" with counter 3 gives "Speed — #3".
std::string channel_window_title(std::string_view channel, std::uint64_t counter) {
    return std::string(channel) + " \u2014 #" + std::to_string(counter);
}

// Maps a time on the shortened timeline back to the recording. With source 10 to 20 placed at cut
// time 0 and source 50 to 60 placed at 10, cut time 12 gives 50 + (12 - 10) = 52. Time 10 belongs
// to both pieces and the first wins, giving 20. Without intervals the time is returned unchanged.
double cut_to_source_time(const CutTimeline& cut, double t) {
    if (cut.intervals.empty()) return t;
    for (const CutInterval& k : cut.intervals) {
        const double end = k.cut_start + (k.source_end - k.source_start);
        if (t >= k.cut_start && t <= end) return k.source_start + (t - k.cut_start);
    }
    // For a time inside no interval: zero or less goes to the start of the first piece, anything
    // else to the end of the last.
    return t <= 0.0 ? cut.intervals.front().source_start : cut.intervals.back().source_end;
}

// The reverse mapping, which needs the intervals in rising source order. With source 10 to 20 at
// cut time 0 and 50 to 60 at 10, source time 55 gives 15, while 30, in the removed part, jumps
// ahead to the next piece at 10.
double source_to_cut_time(const CutTimeline& cut, double t, double cursor, bool& playing) {
    for (const CutInterval& k : cut.intervals) {
        if (t < k.source_start) return k.cut_start;
        if (t <= k.source_end) return t - k.source_start + k.cut_start;
    }
    // Without intervals the total is returned and `playing` is left alone.
    if (cut.intervals.empty()) return cut.total;
    // The source time is past the last piece. With a total of 20, playback whose cursor is already
    // at 20 wraps to 0 and goes on; with the cursor still at 15 it lands on 20 and `playing`
    // becomes false, so the end is shown before any wrap.
    const bool wrap = playing && cut.total - cursor <= 1e-6;
    playing = wrap;
    return wrap ? 0.0 : cut.total;
}

void handle_tile_requests(WorkspaceState& ws, const TileRequests& requests,
                          std::span<const std::uint64_t> view_ids) {
    std::vector<std::uint64_t> ids(view_ids.begin(), view_ids.end());
    for (const Pane& p : requests.close) {
        switch (p.kind) {
            case Pane::Plot:
                // Only marked here; remove_closed_windows takes it out of the list later, so
                // pointers to the windows stay valid through this loop.
                if (WorkspaceWindow* w = ws.find_window(p.id)) w->open = false;
                break;
            case Pane::Map:
                ws.map.reset();
                break;
            case Pane::Video: {
                // The pane's id is the view's identifier, not its position.
                if (!ws.video || ids.size() != ws.video->views.size()) break;
                // The lists have equal length at this point, so a position among the ids is the
                // position of the same view in the video.
                const auto it = std::find(ids.begin(), ids.end(), p.id);
                if (it == ids.end()) break;
                const auto at = it - ids.begin();
                ws.video->views.erase(ws.video->views.begin() + at);
                // Keeps the ids in step with the views for the next request. With ids 7, 8, 9 and
                // both 7 and 9 closed, 9 is found at position 1 after the first removal; without
                // this line the lengths would differ and the second close would be ignored.
                ids.erase(it);
                break;
            }
        }
    }
    if (requests.add_lane && ws.video) {
        // Runs after the closes, so the preset is chosen by the number of views that remain.
        const PresetView& preset = preset_view(ws.video->views.size());
        ws.video->views.push_back(VideoViewConfig{preset.yaw, preset.pitch, 100.0f});
    }
}

// ---- tab list ----

WorkspaceState::WorkspaceState() { tabs.push_back(default_tab()); }

// Moving from an optional leaves it holding a moved-from map, and a moved-from vector has
// unspecified content, so both are emptied explicitly.
void WorkspaceState::stash_active_tab() {
    Tab& t = tabs[active_tab];
    t.windows = std::move(windows);
    t.map = std::move(map);
    windows.clear();
    map.reset();
}

// Needs a valid index and live slots already stashed: whatever they still hold is overwritten. The
// tab's own record is left empty while it is live, so its content must be read from `windows` and
// `map`.
void WorkspaceState::activate_tab(std::size_t i) {
    active_tab = i;
    windows = std::move(tabs[i].windows);
    map = std::move(tabs[i].map);
    tabs[i].windows.clear();
    tabs[i].map.reset();
}

// Asking for the live tab or one that does not exist changes nothing, and a rename in progress
// goes on.
void WorkspaceState::switch_tab(std::size_t i) {
    if (i == active_tab || i >= tabs.size()) return;
    rename_tab.reset();
    // Must come before activate_tab, which changes active_tab: the stash writes to the tab that
    // index names.
    stash_active_tab();
    activate_tab(i);
}

void WorkspaceState::new_tab() {
    rename_tab.reset();
    stash_active_tab();
    Tab t;
    t.name = default_tab_name(tabs.size() + 1);
    tabs.push_back(std::move(t));
    activate_tab(tabs.size() - 1);
}

// The last tab cannot be closed. The live content is stashed first, so closing the live tab drops
// its windows with its record, and closing another one keeps them. The next index is worked out
// from the old count and positions but used on the shortened list.
void WorkspaceState::close_tab(std::size_t i) {
    if (tabs.size() < 2 || i >= tabs.size()) return;
    rename_tab.reset();
    stash_active_tab();
    const std::size_t next = live_tab_after_close(tabs.size(), active_tab, i);
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(i));
    activate_tab(next);
}

void WorkspaceState::begin_rename(std::size_t i) {
    if (i >= tabs.size()) return;
    rename_tab = i;
    rename_buffer = tabs[i].name;
    rename_focus = true;
}

// A blank text keeps the old name, and so does an index that no longer fits the list. The rename
// ends in each case.
void WorkspaceState::end_rename() {
    if (!rename_tab) return;
    const std::string_view name = trim(rename_buffer);
    if (!name.empty() && *rename_tab < tabs.size()) tabs[*rename_tab].name = std::string(name);
    rename_tab.reset();
}

std::vector<std::uint64_t> WorkspaceState::window_ids() const {
    std::vector<std::uint64_t> ids;
    for (const WorkspaceWindow& w : windows) ids.push_back(w.id);
    return ids;
}

void WorkspaceState::remove_closed_windows() {
    std::erase_if(windows, [](const WorkspaceWindow& w) { return !w.open; });
}

// The pointer holds only until the window list changes.
WorkspaceWindow* WorkspaceState::find_window(std::uint64_t id) {
    for (WorkspaceWindow& w : windows) {
        if (w.id == id) return &w;
    }
    return nullptr;
}

// Ids start again from 0, so the focus and the maximised pane are dropped as well; they could
// otherwise match a new window that received an old id. Video, mode, pins and the other settings
// outside the tabs are kept.
void WorkspaceState::reset_layout() {
    windows.clear();
    map.reset();
    tabs.clear();
    tabs.push_back(default_tab());
    active_tab = 0;
    window_counter = 0;
    focused.reset();
    maximised.reset();
    rename_tab.reset();
}

// ---- snapshot ----

LayoutConfig snapshot_layout(const WorkspaceState& ws, const SessionData* session, Lang lang) {
    LayoutConfig c;
    snapshot_layout(ws, session, lang, c);
    return c;
}

namespace {

// The next element of a list being written over in place: the kept one at `n`, or a new one.
template <class T>
T& next_slot(std::vector<T>& list, std::size_t& n) {
    // A reused element still holds its earlier values, so the caller must write every field, and
    // at the end cut the list to `n`. The reference holds until the list grows again.
    if (n == list.size()) list.emplace_back();
    return list[n++];
}

// The map keys of a tab without a map: those of a new record.
void clear_map_keys(TabConfig& t) {
    // A record with map_open false has no map keys to clear, which spares the rebuild. Otherwise
    // the name and windows, already filled by the caller, are carried over to the new record.
    if (!t.map_open) return;
    TabConfig fresh;
    fresh.name = std::move(t.name);
    fresh.windows = std::move(t.windows);
    t = std::move(fresh);
}

}  // namespace

// Writes over `c` in place to reuse its lists. Without a session the record is reset to a new one,
// tabs included.
void snapshot_layout(const WorkspaceState& ws, const SessionData* session, Lang lang,
                     LayoutConfig& c) {
    if (!session) {
        c = LayoutConfig{};
        return;
    }
    c.tabs.resize(ws.tabs.size());
    for (std::size_t i = 0; i < ws.tabs.size(); ++i) {
        const Tab& tab = ws.tabs[i];
        // The live tab's record is empty, its content being in ws.windows and ws.map; reading
        // tab.windows for it would save an empty tab.
        const bool live = i == ws.active_tab;
        TabConfig& t = c.tabs[i];
        t.name = tab.name;
        const std::vector<WorkspaceWindow>& windows = live ? ws.windows : tab.windows;
        t.windows.resize(windows.size());
        for (std::size_t k = 0; k < windows.size(); ++k) window_record(windows[k], t.windows[k]);
        if (const auto& m = live ? ws.map : tab.map)
            fill_map_keys(t, *m);
        else
            clear_map_keys(t);
    }
    c.active_tab = ws.active_tab;
    c.mode = ws.mode;
    c.lang = lang;
    c.fusion = ws.fusion;
    c.vehicle = ws.vehicle;
    if (ws.video) {
        if (!c.video) c.video.emplace();
        VideoConfig& v = *c.video;
        v = *ws.video;
        // The open flag is written from the views, not from the workspace's own flag, in line with
        // restore_video.
        v.open = !v.views.empty();
        v.mount_deg = v.mount_deg.value_or(0.0f);
    } else {
        c.video.reset();
    }
    // Each counter is the number of slots written so far in its list; one channel can add an entry
    // to all three.
    std::size_t cals = 0, filters = 0, formulas = 0;
    for (const Channel& ch : session->channels) {
        if (ch.cal) {
            ChannelCalConfig& e = next_slot(c.channel_cals, cals);
            e.channel = ch.name;
            e.scale = ch.cal->scale;
            e.offset = ch.cal->offset;
            e.unit = ch.cal->unit;
        }
        if (!ch.filter.is_none()) {
            ChannelFilterConfig& e = next_slot(c.channel_filters, filters);
            e.channel = ch.name;
            e.filter = ch.filter;
        }
        if (ch.formula) {
            VirtualChannelConfig& e = next_slot(c.virtual_channels, formulas);
            e.channel = ch.name;
            e.formula = *ch.formula;
        }
    }
    // Cuts the entries left from a longer earlier snapshot: five calibrations then and two now
    // leave two.
    c.channel_cals.resize(cals);
    c.channel_filters.resize(filters);
    c.virtual_channels.resize(formulas);
    c.channel_sort_az = ws.channel_sort_az;
    MinimapConfig mini{ws.minimap.open, ws.minimap.transparent, std::nullopt};
    // The workspace holds left, top, right, bottom and the record holds left, top, width, height:
    // {10, 20, 230, 180} is written as {10, 20, 220, 160}. apply_layout converts it back.
    if (const auto& r = ws.minimap.rect) {
        mini.rect = std::array<float, 4>{(*r)[0], (*r)[1], (*r)[2] - (*r)[0], (*r)[3] - (*r)[1]};
    }
    c.minimap = mini;
    c.analyseur_son = ws.analyseur;
    c.pins.assign(ws.pins.begin(), ws.pins.end());  // std::string orders byte by byte
    c.aliases = ws.aliases;
    std::size_t entries = 0;
    for (const auto& [channel, description] : ws.glossary) {
        // A blank description is not saved, so its channel does not come back in the glossary from
        // this record.
        if (is_blank(description)) continue;
        GlossaryEntry& e = next_slot(c.glossary, entries);
        e.channel = channel;
        e.description = description;
    }
    c.glossary.resize(entries);
    // These top-level fields describe a layout without tabs, which apply_layout reads only when
    // the tab list is empty. The tabs above already hold everything.
    c.windows.clear();
    c.map_open = false;
}

// ---- apply ----

std::optional<WorkspaceWindow> window_from_record(const SessionData& session,
                                                  const WindowConfig& record,
                                                  std::uint64_t& counter) {
    // Curves whose channel this session lacks are kept: the layout built for one recording
    // survives a look at another, and they find their channels again in the next that has them.
    const auto found = [&](const std::vector<CurveConfig>& curves) {
        std::vector<CurveConfig> kept;
        for (const CurveConfig& c : curves) {
            // Only a curve with no channel name is dropped.
            if (!c.channel.empty()) kept.push_back(c);
        }
        return kept;
    };
    WindowConfig c = record;
    c.curves = found(record.curves);
    c.xy_x_curves = found(record.xy_x_curves);
    // Returns before the counter is touched, so a refused record uses up no id. Only the main
    // curves count here, not the xy_x ones.
    if (c.curves.empty() && window_kind(c.kind).needs_curves) return std::nullopt;
    // What a record leaves out keeps the new window's value.
    if (!c.corner_cfg) c.corner_cfg = CornerConfig{};
    if (!c.seg_mode) c.seg_mode = SegMode::Sectors;
    if (!c.seg_step_m) c.seg_step_m = 200.0;
    if (!c.keep_pct) c.keep_pct = 107.0;
    if (c.area_heights.empty()) c.area_heights = {1.0f};
    WorkspaceWindow w;
    w.id = counter++;
    // The rectangle moves from the config to the placement, where it waits to be used;
    // window_record puts it back when saving.
    w.placement.pending = c.rect;
    c.rect.reset();
    w.config = std::move(c);
    return w;
}

// Unknown times give the video the benefit of the doubt. Otherwise the overlap must be more than a
// point: a video from 100 to 150 and a session from 150 to 200 compare 150 > 150 and do not
// overlap.
bool video_overlaps_session(const VideoConfig& video, const SessionData& session) {
    if (!session.epoch_utc || !video.epoch_utc || !video.duration_s) return true;
    // A session without samples spans zero seconds, so with known times it overlaps no video.
    const double first = session.time.empty() ? 0.0 : session.time.front();
    const double last = session.time.empty() ? 0.0 : session.time.back();
    const double video_start = *video.epoch_utc;
    const double video_end = video_start + *video.duration_s;
    const double session_start = *session.epoch_utc + first;
    const double session_end = *session.epoch_utc + last;
    return std::min(video_end, session_end) > std::max(video_start, session_start);
}

void remove_named_entries(std::vector<Channel>& channels, const std::vector<std::string>& names) {
    std::erase_if(channels, [&](const Channel& c) {
        return std::find(names.begin(), names.end(), c.name) != names.end();
    });
}

// Channels without calibration are listed too, and in order, because reset_to_installed_cals pairs
// channels of the same name by their rank.
std::vector<InstalledCal> installed_cals(const SessionData& session) {
    std::vector<InstalledCal> out;
    out.reserve(session.channels.size());
    for (const Channel& ch : session.channels) out.push_back({ch.name, ch.cal});
    return out;
}

namespace {

// Every channel's calibration back to its own: the k-th channel of a name takes the k-th installed
// entry of that name; a channel without one, computed after the install, takes its own unit
// ({1, 0, unit}); any other channel is left without calibration.
void reset_to_installed_cals(std::vector<Channel>& channels,
                             std::span<const InstalledCal> installed) {
    // The keys are views of names owned by `installed` and `channels`; the loops below change only
    // calibrations, so the views stay valid.
    std::unordered_map<std::string_view, std::vector<const InstalledCal*>> by_name;
    for (const InstalledCal& e : installed) by_name[e.channel].push_back(&e);
    std::unordered_map<std::string_view, std::size_t> seen;
    for (Channel& ch : channels) {
        // The rank among channels of this name, from 0. Two channels "Speed" get 0 and 1; if only
        // one was installed, the second goes on to the cases below.
        const std::size_t k = seen[ch.name]++;
        const auto it = by_name.find(ch.name);
        if (it != by_name.end() && k < it->second.size()) {
            ch.cal = it->second[k]->cal;
        } else if (ch.computed && !ch.own_unit.empty()) {
            ch.cal = ChannelCal{1.0, 0.0, ch.own_unit};
        } else {
            ch.cal.reset();
        }
    }
}

}  // namespace

// Applies a record over the current workspace. Aliases and glossary take effect even without a
// session; everything after the session check needs one. Channels are settled before the tabs,
// because restoring a map looks for its channels in the session.
void apply_layout(WorkspaceState& ws, SessionData* session, const LayoutConfig& config,
                  const ApplyHooks& hooks) {
    // An empty list in the record leaves the current aliases alone, and the same goes for the
    // glossary below.
    if (!config.aliases.empty()) ws.aliases = config.aliases;
    if (hooks.apply_aliases) hooks.apply_aliases();
    if (!config.glossary.empty()) {
        ws.glossary.clear();
        for (const GlossaryEntry& e : config.glossary) ws.glossary[e.channel] = e.description;
    }
    if (!session) return;

    // Channel settings: the file's replace the program's. A calibration the user made goes; the
    // one the channel came with (its unit) stays.
    std::erase_if(session->channels, [](const Channel& c) { return c.formula.has_value(); });
    // Runs once the formula channels are gone, so that they take no rank among channels of the
    // same name.
    reset_to_installed_cals(session->channels, hooks.installed_cals);
    for (Channel& ch : session->channels) ch.filter = Filter::none();
    for (const VirtualChannelConfig& v : config.virtual_channels) {
        // A name already in use is skipped, be it a recorded channel or an earlier formula of this
        // record.
        if (has_channel(*session, v.channel)) continue;
        Channel ch;
        ch.name = v.channel;
        ch.formula = v.formula;
        session->channels.push_back(std::move(ch));
    }
    // Comes after the virtual channels are added, so that a stored calibration or filter can reach
    // them too. A name the session lacks is ignored.
    for (const ChannelCalConfig& cal : config.channel_cals) {
        if (Channel* ch = first_named(*session, cal.channel)) ch->cal = cal.cal();
    }
    for (const ChannelFilterConfig& f : config.channel_filters) {
        if (Channel* ch = first_named(*session, f.channel)) ch->filter = f.filter;
    }
    (void)recompute_virtual_channels(*session);

    // Tabs, with fresh identifiers.
    std::uint64_t counter = 0;
    // Built aside and moved in as a whole below. One counter serves all windows and maps of all
    // tabs, so an id is unique across the workspace, not just within its tab.
    std::vector<Tab> tabs;
    const auto restore_tab = [&](const TabConfig& t, std::size_t position) {
        Tab tab;
        tab.name = is_blank(t.name) ? default_tab_name(position + 1) : t.name;
        for (const WindowConfig& w : t.windows) {
            // A window that cannot be rebuilt is left out, and the rest of the tab is kept.
            if (auto window = window_from_record(*session, w, counter)) {
                tab.windows.push_back(std::move(*window));
            }
        }
        if (t.map_open) tab.map = restore_map(*session, t, counter);
        tabs.push_back(std::move(tab));
    };
    if (!config.tabs.empty()) {
        for (std::size_t i = 0; i < config.tabs.size(); ++i) restore_tab(config.tabs[i], i);
    } else {
        // A record without tabs becomes one tab from its top-level windows; its blank name turns
        // into the default name for position 1.
        TabConfig older;
        older.windows = config.windows;
        older.map_open = config.map_open;
        restore_tab(older, 0);
    }
    // The next free id, known only once every tab is restored.
    ws.window_counter = counter;
    // An index past the end falls on the last tab: 5 with three tabs gives 2. At least one tab has
    // been restored by now, so the subtraction cannot wrap below zero.
    ws.active_tab =
        static_cast<std::size_t>(std::min<std::uint64_t>(config.active_tab, tabs.size() - 1));
    ws.tabs = std::move(tabs);
    ws.windows.clear();
    ws.map.reset();
    // The old live content is cleared rather than stashed, since its tabs are gone and a stash
    // would overwrite a restored tab. switch_tab would not do here: the index is already
    // active_tab, so it would return at once.
    ws.activate_tab(ws.active_tab);
    ws.rename_tab.reset();
    ws.mode = config.mode;

    if (config.fusion) ws.fusion = config.fusion;
    if (config.vehicle) ws.vehicle = *config.vehicle;
    // A record without a video keeps the current one, but a stored video that restore_video
    // refuses clears it.
    if (config.video) ws.video = restore_video(*config.video, *session);
    if (!config.maptiler_key.empty()) ws.maptiler_key = config.maptiler_key;
    ws.channel_sort_az = config.channel_sort_az;

    MinimapState& mini = ws.minimap;
    mini.open = config.minimap && config.minimap->open;
    mini.transparent = config.minimap && config.minimap->transparent;
    if (config.minimap && config.minimap->rect) {
        const auto& r = *config.minimap->rect;
        // Width and height become right and bottom again: {10, 20, 220, 160} gives {10, 20, 230,
        // 180}.
        mini.rect = std::array<float, 4>{r[0], r[1], r[0] + r[2], r[1] + r[3]};
        mini.requested = *mini.rect;
    } else {
        mini.rect.reset();
        mini.requested = {0, 0, 220, 160};
    }
    // Goes up on every apply, even when the rectangle is the same as before.
    ++mini.generation;
    ws.analyseur = restored_analyseur(config.analyseur_son);
    ws.pins = std::set<std::string>(config.pins.begin(), config.pins.end());
    // Runs last, when channels, tabs and settings are all in place, and not at all without a
    // session.
    if (hooks.after_load) hooks.after_load();
}

// Leaves one empty tab of the given name and empties the top-level windows as well. Settings
// outside the tabs, such as calibrations, video and pins, stay in the record.
void clear_layout_record(LayoutConfig& config, std::string_view tab_name) {
    TabConfig tab;
    tab.name = std::string(tab_name);
    config.tabs = {std::move(tab)};
    config.active_tab = 0;
    config.windows.clear();
    config.map_open = false;
}
