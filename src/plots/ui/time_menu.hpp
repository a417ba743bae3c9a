// The context menu of a time window and its submenus: cursor settings, zoom, Max & Min, the
// vertical layout, areas, the 3D view, a lap cut at the cursor, and one menu per curve with its
// calibration, area and reference-line submenus. Drawn inside the window's context popup every
// frame while it is open; the effects are made by time_menu_state.hpp.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "plots/plot_window_base.hpp"
#include "session/data.hpp"

// What the menu is given for the frame besides the window and the session.
struct TimeMenuInputs {
    double cursor_time = 0.0;
    double cursor_x = 0.0;                      // the cursor in x units
    std::pair<double, double> visible{0, 1};    // the plot's x bounds, x units
    std::pair<double, double> extent{0, 1};     // the data's x extent, x units
    std::pair<double, double> visible_t{0, 1};  // the visible time range, session time
};

// The whole context menu; a calibration change lands in `pending_cal`.
void time_menu(PlotWindowBase& window, const SessionData& session, const TimeMenuInputs& in,
               std::optional<ChannelCalEdit>& pending_cal);
// The Zoom submenu's content.
void zoom_menu(PlotWindowBase& window, const TimeMenuInputs& in);
// The Cursor submenu's content; an axis the session cannot show yet says so (choose_x_axis).
void time_settings_menu(PlotWindowBase& window, const SessionData& session, double cursor_time);
// The Areas submenu's content.
void areas_menu(std::vector<PlotCurve>& curves, std::vector<float>& area_heights);

// One curve's menu content; the remove entry writes `removal`.
void curve_menu(PlotCurve& curve, const SessionData& session,
                std::optional<ChannelCalEdit>& pending_cal, std::pair<double, double> visible_t,
                std::uint64_t window_id, std::size_t index, std::size_t area_count,
                bool manual_layout, std::optional<std::size_t>& removal);
void calibration_submenu(CalWorking working, std::size_t channel,
                         std::optional<ChannelCalEdit>& pending_cal);
void area_submenu(std::size_t area_count, std::uint64_t& curve_area);
void ref_lines_submenu(std::vector<RefLine>& lines);
