// The channels the application derives from the main session (distance, the two delta-time
// channels, GPS accelerations, metric position, the engine speed from the sound), the corrected
// GNSS positions put in place of the old ones, and the curve maintenance every change of channels
// goes through: the curves of every window bound again by channel name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/mod.hpp"
#include "session/data.hpp"
#include "gnss/gnss.hpp"
#include "windows/plot_window.hpp"
#include "signal/vehicle.hpp"

// ---- curve maintenance ----

// The channel names one plot window shows: its curves', then its X curves', in order (an empty
// name for a curve whose channel index lies outside the session).
struct DisplayedChannels {
    std::vector<std::string> curves;
    std::vector<std::string> x_curves;

    friend bool operator==(const DisplayedChannels&, const DisplayedChannels&) = default;
};
std::vector<DisplayedChannels> displayed_channels_of_windows(std::span<const PlotWindow> windows,
                                                             const SessionData& session);
std::vector<std::vector<DisplayedChannels>> displayed_channels_by_tab(
    std::span<const TabRecord> tabs, const SessionData& session);

// Each window (up to the shorter list) has its curves, then its X curves, bound to the first
// channel named exactly as recorded and recomputed; a curve whose channel is gone is removed.
void refresh_window_curves(const SessionData& session, std::span<PlotWindow> windows,
                           std::span<const DisplayedChannels> names);

// Removes the curves whose channel index is not below the number of channels, or whose channel is
// named `name1` or `name2`; the others keep their order.
void remove_curves_of_channels(std::vector<PlotCurve>& curves, std::span<const Channel> channels,
                               std::string_view name1, std::string_view name2);

// What every window of the application shows: the live tab's, the other tabs', the floating ones.
struct ShownChannels {
    std::vector<DisplayedChannels> live;
    std::vector<std::vector<DisplayedChannels>> tabs;
    std::vector<DisplayedChannels> floating;
};
// Recorded against the active session; empty lists without one.
ShownChannels record_shown_channels(const App& app);

// The one rebinding of the application: every curve and X curve of the live tab, of the other
// tabs and of the floating windows is bound again by its channel's name to the active session
// and recomputed. With `shown` the recorded names are used and curves whose channel is gone are
// removed. Without a session every curve is bound to no channel (its name kept), and nothing
// is removed. Advances the values counter (`data.values_version`) in every case.
void rebind_curves_by_name(App& app, const ShownChannels* shown = nullptr);

// After channels of the main session were added or removed: the cut session, when there is one,
// is rebuilt from it, then every curve is rebound (rebind_curves_by_name).
void main_session_changed(App& app, const ShownChannels* shown = nullptr);

// ---- computed channels ----

// Removes every computed channel named exactly `name`; recorded channels stay.
void remove_computed_channel(SessionData& session, std::string_view name);

// The GPS-acceleration computation the post-load set-up and the Channels action call: none when the
// GPS track is unusable. It is the vehicle-dynamics module's compute_gps_accelerations; tests put
// their own in its place.
using GpsAccelerationsFn = std::optional<GpsAccelerations> (*)(const SessionData& session);
extern GpsAccelerationsFn gps_accelerations_hook;

// The distance channel (m, computed) from the speed or the GPS track when the session has no
// channel named "distance" and one of those exists; false when none was added.
bool add_missing_distance(SessionData& session);

// Stores gps_a_long, gps_a_lat (g) and gps_slope (%), in that order, on the result's times.
void store_gps_acceleration_channels(SessionData& session, const GpsAccelerations& acc);

// The Channels actions. Each does nothing without a main session, reports a failure on the alert
// line and a success on the status message.
void add_distance_channel(App& app);
void compute_delta_channels(App& app, bool by_position);
void add_gps_acceleration_channels(App& app);
void compute_gps_xy(App& app);
// Runs when the analyser estimates the engine speed, a result is there and it has not been
// applied (or the cylinder count changed, or RPM_VIDEO is missing): RPM_VIDEO = Hz × 120 / c.
void compute_sound_channels(App& app);

// GPS_X (east) and GPS_Y (north), metres from the first valid fix through WGS84 earth-centred
// coordinates, to the millimetre, on the latitude's times. The names of the position pair used
// come back either way; `ok` false when a channel is missing, its lengths differ, or no fix is
// valid.
struct GpsXyOutcome {
    bool ok = false;
    std::string lat;
    std::string lon;
};
GpsXyOutcome compute_gps_xy_channels(SessionData& session);

// ---- corrected positions ----

// Removes every channel (recorded or computed) whose name begins with "gps_rtk_" and is one of
// `names`; with no names, every "gps_rtk_" channel.
void remove_rtk_channels(SessionData& session, std::span<const std::string> names);

// Puts a corrected channel list in place of every earlier corrected channel, recomputes GPS_X and
// GPS_Y when the session has them, keeps the list as the last applied one, rebinds every curve to
// the channel it showed and moves the map to the new position source.
void apply_track_alignment(App& app, std::vector<CorrectedChannel> corrected);
