// The workspace as the application holds it: the tab list with the live tab's windows and map,
// the tab operations (switch, new, close, rename), the layout mode and floating state, the
// per-workspace settings, and the two bridges to the workspace file: snapshot_layout (workspace
// → record) and apply_layout (record → workspace and the main session's channel settings).
// Plot windows are held as their workspace records with their identifier and placement.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/data.hpp"
#include "workspace/floating.hpp"
#include "map/map_window.hpp"
#include "map/minimap.hpp"
#include "workspace/tab_names.hpp"
#include "workspace/tile_tree.hpp"
#include "workspace/workspace_file.hpp"

// A plot window of the workspace: its identifier from the window counter, its open flag (cleared:
// removed at the end of the frame), its settings record and its floating placement.
struct WorkspaceWindow {
    std::uint64_t id = 0;
    bool open = true;
    WindowConfig config;
    FloatPlacement placement;
};

// A tab's map view with its floating placement and its corner-detection settings.
struct WorkspaceMap {
    MapView view;
    FloatPlacement placement;
    CornerConfig corners;
};

// One entry of the tab list. Windows and map are held here only while the tab is inactive.
struct Tab {
    std::optional<WorkspaceMap> map;
    std::optional<TileTree> tree;
    std::string name;
    std::vector<WorkspaceWindow> windows;
    std::vector<Pane> panes;  // the panes the tree was built for
};

// The title of a time window opened on one channel: "{name} — #{counter}".
std::string channel_window_title(std::string_view channel, std::uint64_t counter);

// The kept intervals of a cut session: each a source start and end and its start in the cut
// timeline, in order, with the cut timeline's total length.
struct CutInterval {
    double source_start = 0.0;
    double source_end = 0.0;
    double cut_start = 0.0;
};
struct CutTimeline {
    std::vector<CutInterval> intervals;
    double total = 0.0;
};
// The video's source time for a cursor time of the cut timeline: within the interval placed
// there, else the first interval's start (t <= 0) or the last one's end.
double cut_to_source_time(const CutTimeline& cut, double t);
// The cursor time for a video scrubbed to source time t: the start of the first interval it lies
// before, its place within the first that holds it, else the total length, where `playing` is
// cleared; when the cursor already sat at the end (within 1e-6 s) while playing, 0 instead, and
// playing goes on from the start.
double source_to_cut_time(const CutTimeline& cut, double t, double cursor, bool& playing);

struct WorkspaceState {
    WorkspaceState();

    std::vector<Tab> tabs;  // never empty
    std::size_t active_tab = 0;
    std::vector<WorkspaceWindow> windows;  // the live tab's
    std::optional<WorkspaceMap> map;       // the live tab's
    std::uint64_t window_counter = 0;

    std::optional<std::size_t> rename_tab;
    std::string rename_buffer;
    bool rename_focus = false;

    std::optional<Pane> focused;
    std::optional<Pane> maximised;
    ViewFilter view_filter = 0;
    LayoutMode mode = LayoutMode::Tiles;
    FloatingState floating;

    std::optional<FusionConfig> fusion;
    VehicleConfig vehicle;
    std::optional<VideoConfig> video;  // the video window, as the workspace keeps it
    std::string maptiler_key;
    bool channel_sort_az = false;
    MinimapState minimap;
    std::optional<AnalyseurConfig> analyseur;
    std::set<std::string> pins;
    std::vector<AliasConfig> aliases;
    std::map<std::string, std::string> glossary;

    // ---- tab list ----
    // Moves the live windows and map into the active tab's entry.
    void stash_active_tab();
    // Makes tab i's windows and map the live ones (callers stash first).
    void activate_tab(std::size_t i);
    // A tab click or Alt with a digit: nothing for the active tab or an index beyond the list.
    void switch_tab(std::size_t i);
    // "+": an empty tab "Panneau n" / "Panel n" (n the new count), made active.
    void new_tab();
    // "×": only with two tabs or more and a valid index.
    void close_tab(std::size_t i);
    void begin_rename(std::size_t i);
    // The edited name, trimmed, unless blank.
    void end_rename();

    // The live windows' identifiers, in order.
    std::vector<std::uint64_t> window_ids() const;
    // Removes the live windows whose open flag is cleared, keeping the others' order.
    void remove_closed_windows();
    // The live window with that identifier, or null.
    WorkspaceWindow* find_window(std::uint64_t id);
    // Closing a file with its layout: no windows, no map, one tab "Panneau 1" / "Panel 1", the
    // counter at 0, no focused or maximised pane.
    void reset_layout();
};

// What the user asked of the tiles this frame, handled after they are drawn.
struct TileRequests {
    std::vector<Pane> close;  // Plot: the window closes; Map: discarded; Video: the view goes
    bool add_lane = false;
};
// Applies the requests: a closed plot window's open flag is cleared (remove_closed_windows takes
// it out later in the frame), the map view is dropped, a video view removed, and a view appended
// when asked and a video window exists, looking in the preset direction of its position (Front,
// Right, Left, Rear). A video pane names its view by identifier: `view_ids` holds the identifiers
// of `ws.video`'s views in their order (the live window's), so that closing view 2 of views
// {1, 2, 3} removes the second; an identifier not in the list, or a list that does not match the
// views, removes nothing.
void handle_tile_requests(WorkspaceState& ws, const TileRequests& requests,
                          std::span<const std::uint64_t> view_ids = {});

// The workspace as a record. Without a session the default record. Channel settings come from
// the main session's channels; for the active tab the live windows and map are used.
LayoutConfig snapshot_layout(const WorkspaceState& ws, const SessionData* session, Lang lang);
// The same written over `out`, the storage of its lists and texts reused: a frame's snapshot into
// a record kept between frames allocates nothing when nothing changed.
void snapshot_layout(const WorkspaceState& ws, const SessionData* session, Lang lang,
                     LayoutConfig& out);

// The calibration a channel had when its recording was installed (the file's own unit and
// scaling, or none), by name; one entry per channel, in channel order.
struct InstalledCal {
    std::string channel;
    std::optional<ChannelCal> cal;
};
// The calibrations of every channel of `session` as they stand now.
std::vector<InstalledCal> installed_cals(const SessionData& session);

// Rebuilding from a record, for the parts the workspace does not own. Each may be empty.
struct ApplyHooks {
    // Runs the alias channels again after the alias list changed (also without a session).
    std::function<void()> apply_aliases;
    // Recomputes laps and sectors at the end.
    std::function<void()> after_load;
    // The calibrations kept when the recording was installed: the channel-settings reset gives
    // each channel back its own (the k-th channel of a name takes the k-th entry of that name);
    // a channel without an entry keeps its own unit when it was computed after the install, and
    // is left without calibration otherwise.
    std::span<const InstalledCal> installed_cals;
};

// Replaces the workspace by the record's content, as far as it carries it. Without a session
// only the aliases and the glossary are taken. The channel settings are reset first (formula
// channels removed, every calibration back to the channel's own, no filter), then the record's
// are applied. Blank tab names are named in the current language.
void apply_layout(WorkspaceState& ws, SessionData* session, const LayoutConfig& config,
                  const ApplyHooks& hooks = {});

// The record's layout (its tabs with their windows and maps) replaced by one empty tab named
// `tab_name`, every other setting kept: what closing the session with the layout reset leaves
// in the workspace file, so that the next file opened does not bring the old layout back.
void clear_layout_record(LayoutConfig& config, std::string_view tab_name);

// A plot window rebuilt from its record: its curves' channels looked up by exact name, the
// curves whose channel the session lacks kept (as absent); a curve without a channel name is
// left out, and a time, X/Y or table window with no curve left is declined. The placement comes
// back as pending.
std::optional<WorkspaceWindow> window_from_record(const SessionData& session,
                                                  const WindowConfig& record,
                                                  std::uint64_t& counter);

// Whether a video of known start and duration overlaps the session (true when a time is unknown).
bool video_overlaps_session(const VideoConfig& video, const SessionData& session);

// Removes every channel whose name is one of `names` (byte for byte), keeping the others' order.
void remove_named_entries(std::vector<Channel>& channels, const std::vector<std::string>& names);
