// The small menu pieces every plot menu shares: a curve's filter and channel sub-menus, a
// channel's linearization and filter sub-menus (which hand back an edit for the caller to apply),
// the searchable channel picker, picking a channel as a new curve, the single-row editors (colour,
// X shift, cursor step, marker diameter, calibration rows, reference value) and the instrument
// windows' channel list. Drawn every frame while their menu is open; what they change is decided
// by the functions of time_menu_state.hpp.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plots/plot_window_base.hpp"
#include "session/data.hpp"

// The search box and the list of matching channels (names only), `current` drawn selected; the
// picked index, which also closes the menu the picker sits in. The search text is kept per
// enclosing ID scope under "chan_picker_search" for the life of the program.
std::optional<std::size_t> channel_picker(const SessionData& session,
                                          std::optional<std::size_t> current);

// Which series colour of the active palette a picked curve takes: the first (the X/Y window's
// X-axis pick) or the third (the XYZ window's Z axis).
enum class PickColour : std::uint8_t { First, Third };
// The picker with nothing marked; a pick appends a new curve on that channel, computed at once.
// True when a curve was appended.
bool pick_channel_as_curve(const SessionData& session, std::vector<PlotCurve>& curves,
                           PickColour colour);
// The plain picker for callers that only want the index: the pick is written to `slot`.
void pick_channel_into(const SessionData& session, std::optional<std::size_t>& slot);

// The "filter" icon entry and its rows: a choice replaces the curve's filter and recomputes it.
void curve_filter_menu(const SessionData& session, PlotCurve& curve);
// An entry with `label` whose picker points curves[index] at the picked channel.
void curve_channel_menu(const SessionData& session, const char* label,
                        std::vector<PlotCurve>& curves, std::size_t index);
// "Linéarisation…" / "Linearization ✔" and the calibration rows; the edit made this frame.
std::optional<ChannelCalEdit> linearization_menu(const SessionData& session, std::size_t channel);
// "Filtre du canal…" / "Channel filter ✔" and the filter rows; the edit made this frame.
std::optional<ChannelFilterEdit> channel_filter_menu(const SessionData& session,
                                                     std::size_t channel);

// The single-row editors; each returns whether it changed its value this frame.
bool colour_row(PlotCurve& curve);
bool x_shift_row(PlotCurve& curve);
bool cursor_step_row(PlotWindowBase& window);
bool marker_diameter_row(float& radius);
// "haut/bas %": the curve's top and bottom edges in percent of the plot height (top 0 to
// `top_max`, bottom 2 to 100), written through set_manual_placement.
bool placement_row(PlotCurve& curve, double top_max);
bool slope_row(bool& changed, double& slope);
bool offset_row(bool& changed, double& offset);
bool unit_row(bool& changed, std::string& unit);
// The checkbox "valeur" / "value" and the value of the curve's Custom reference line.
void reference_value_row(std::vector<RefLine>& lines);

// The calibration rows with their explanatory line, over the working values; true when any of
// the three changed.
bool calibration_rows(CalWorking& working);

// "Canaux" / "Channels": one row per curve with a "×" that removes it, or the drag hint.
void instrument_channel_list(PlotWindowBase& window, const SessionData& session);

// Entries whose text holds channel names: the text is drawn as it stands (never read as a format
// or an id; the entry is identified by "entry" within the current ID scope, so callers push an
// index first). A selectable entry, true when clicked; and a sub-menu entry in `colour`, true
// while its sub-menu is open (the caller then calls ImGui::EndMenu).
bool text_selectable(std::string_view text, bool selected);
bool text_submenu(std::string_view text, ImU32 colour);

// The "Canaux" / "Channels" caption and one sub-menu entry per curve ("● " and its channel's
// display name, in its colour) holding its colour row, filter and linearization menus and, when
// the curve may go (`last_removable`, or two curves or more), "Supprimer" / "Remove". A
// linearization edit made this frame replaces `cal`; the curve to remove, when one was chosen
// (the caller removes it after the menu).
std::optional<std::size_t> curve_list_menus(std::vector<PlotCurve>& curves,
                                            const SessionData& session,
                                            std::optional<ChannelCalEdit>& cal,
                                            bool last_removable);
