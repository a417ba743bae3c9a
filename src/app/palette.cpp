// The command palette's list and the dispatch of the chosen entry.
#include "app/palette.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/barre_menus.hpp"
#include "app/chargement.hpp"
#include "app/commands.hpp"
#include "app/comparaison.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "app/time_windows.hpp"
#include "app/vehicle_dynamics.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "session/session.hpp"
#include "widgets/zoom.hpp"
#include "windows/window_kinds.hpp"

namespace {

using K = PaletteKind;

// One fixed action. Where it runs a menu command it names the command's row, and takes the row's
// label, icon and act; its own label or icon stands where the palette names it otherwise. The
// others say what they show, and run_palette_action what they do.
struct Fixed {
    // Not unique: both themes share SetTheme and differ only in their theme field.
    K kind;
    std::string_view row;  // the command's id (commands.hpp); empty: none
    // An empty French text means that the row's label is used.
    Bilingual label{};
    std::string_view icon;
    // Copied into the action of each fixed entry, but read only when SetTheme runs.
    Theme theme{};
    // Listed only while this holds (none: always).
    bool (*listed)(const App&) = nullptr;
};

bool has_video(const App& app) { return app.video.has_value(); }

// The fixed actions in list order.
constexpr Fixed kFixed[] = {
    {K::OpenFile, "open_file", {"Ouvrir un fichier…", "Open a file…"}},
    {K::BrowseFolder, "browse_folder"},
    {K::DownloadF1, "download_f1", {"Télécharger des données F1…", "Download F1 data…"}},
    {K::ImportVideo, "import_video"},
    {K::CloseSession, "close_session"},
    {K::MergeFiles, "merge_files"},
    {K::SaveQxr, "save_qxr"},
    {K::QxrMetadata, "qxr_metadata"},
    {K::SessionInformation, "session_info"},
    {K::FolderAnalysis, "folder_analysis"},
    {K::VideoStudio, "video_studio", {}, "video"},
    {K::GpsMap, "gps_map"},
    {K::View3d, "view_3d"},
    {K::Render3d, "render_3d"},
    {K::TimeGraph, window_kind(PlotKind::Time).record_key},
    {K::XyGraph, window_kind(PlotKind::Xy).record_key},
    {K::Circuits, "circuits"},
    {K::LapsSplit, "laps_window"},
    {K::DistanceChannel, "distance_channel"},
    {K::GpsAccelerations, "gps_accelerations"},
    {.kind = K::GpsPositionMetres,
     .row = "gps_position_metres",
     .label = {"Position GPS en mètres (GPS_X, GPS_Y)", "GPS position in metres (GPS_X, GPS_Y)"},
     .icon = "map-pin"},
    {.kind = K::EngineSpeedFromSound,
     .label = {"Estimation du régime (son)", "Engine speed from sound"},
     .icon = "gauge"},
    // The estimator's window asks for a video in the session.
    {.kind = K::EngineSpeedEstimator, .row = "engine_speed_estimator", .listed = has_video},
    {K::DeltaTimeTrace, "delta_time"},
    {K::DeltaTimeByGps, "delta_gps"},
    {K::VehicleProfile, "vehicle_profile"},
    {.kind = K::VehicleChannels,
     .label = {"Canaux de dynamique véhicule", "Vehicle dynamics channels"},
     .icon = "sigma"},
    {.kind = K::CompareMode,
     .label = {"Mode Comparaison", "Compare mode"},
     .icon = "git-compare-arrows"},
    {K::SetTheme, {}, {"Thème Gravolinte Nuit", "Gravolinte Night theme"}, "moon", Theme::Night},
    {K::SetTheme, {}, {"Thème Gravolinte Papier", "Gravolinte Paper theme"}, "sun", Theme::Paper},
};

// Every fixed action has a label and an icon, its own or its row's.
constexpr bool fixed_are_whole() {
    // Only entries without a row are checked. One with a row may leave its label and icon empty,
    // since palette_list then takes them from the row.
    for (const Fixed& f : kFixed)
        if (f.row.empty() && (f.label.fr.empty() || f.label.en.empty() || f.icon.empty()))
            return false;
    return true;
}
// palette_list reads through the row pointer whenever the label or the icon is empty. This check
// stops the build before an entry without a row could make that pointer null.
static_assert(fixed_are_whole(), "a fixed action without a row has its own label and icon");

// The first fixed action of a kind, or null (the payload actions have none).
const Fixed* fixed_of(K kind) {
    // For SetTheme this gives the first theme entry whichever theme was chosen. The callers only
    // use row and listed, which are the same for both, and the theme itself travels in the action.
    for (const Fixed& f : kFixed)
        if (f.kind == kind) return &f;
    return nullptr;
}

Command make_command(std::string label, std::string shortcut, std::string section,
                     std::string_view icon, std::int32_t trigger, bool search_only) {
    // The id stays unset here, because push_command derives it from the position. Laps pass '#' as
    // trigger, files '@', and the rest -1.
    Command c;
    c.label = std::move(label);
    c.shortcut = std::move(shortcut);
    c.section = std::move(section);
    c.icon = icon;
    c.trigger = trigger;
    c.search_only = search_only;
    return c;
}

std::string lap_entry_label(const Lap& lap, std::size_t count) {
    std::string label = lap_label(lap, count);
    // Only a timed lap gets the word in front: a lap_label of "3" becomes "Lap 3", while other
    // laps keep their label as it is.
    if (is_timed_lap(lap, count)) label = trf("Tour {}", "Lap {}", label);
    return label;
}

std::string formatted(const char* format, double v) {
    char buf[64];
    // The format must hold exactly one conversion for a double. Output beyond 63 characters is
    // cut, never written past the buffer.
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

}  // namespace

void push_command(PaletteList& list, Command command, PaletteAction action) {
    // The id is the entry's position, taken before the push, and replaces any id the command came
    // with. Both vectors must grow together, since the index chosen among the commands picks the
    // action: add entries only through this function.
    command.id = std::to_string(list.commands.size());
    list.commands.push_back(std::move(command));
    list.actions.push_back(std::move(action));
}

const CommandRow* palette_command_row(PaletteKind kind) {
    const Fixed* f = fixed_of(kind);
    // Null both for kinds absent from the fixed list and for fixed actions without a row;
    // run_palette_action then goes on to its switch.
    return f && !f->row.empty() ? &command(f->row) : nullptr;
}

bool palette_action_ready(const App& app, PaletteKind kind) {
    const Fixed* f = fixed_of(kind);
    // Kinds without a condition are ready, including those outside the fixed list such as laps and
    // channels. Both the listing and the run depend on the same condition.
    return !f || !f->listed || f->listed(app);
}

std::string channel_shortcut(const SessionData& session, const Channel& channel) {
    const double rate = estimate_sample_rate(session, channel);
    std::string text;
    // Slow channels keep two decimals, as 0.5 would otherwise be rounded to a whole number: 0.5
    // gives "0.50 Hz" and 100 gives "100 Hz". A rate of zero or less is left out.
    if (rate > 0.0) text = formatted(rate < 1.0 ? "%.2f Hz" : "%.0f Hz", rate);
    text += "  ";
    text += channel_unit(channel);
    // Removes the separator when the unit is empty, so "100 Hz  " becomes "100 Hz". The result is
    // copied into a string of its own because text ends with the function.
    return std::string(trim_end(text));
}

PaletteList palette_list(const App& app) {
    PaletteList list;
    const std::string actions(tr("Actions", "Actions"));
    for (const Fixed& f : kFixed) {
        if (f.listed && !f.listed(app)) continue;
        const CommandRow* row = f.row.empty() ? nullptr : &command(f.row);
        // The row is dereferenced only when the entry has no label, and fixed_are_whole guarantees
        // a row in that case.
        const std::string_view label =
            f.label.fr.empty() ? command_label(*row) : tr(f.label.fr, f.label.en);
        const std::string_view icon = f.icon.empty() ? row->icon : f.icon;
        PaletteAction a{f.kind};
        a.theme = f.theme;
        push_command(list, make_command(std::string(label), "", actions, icon, -1, false),
                     std::move(a));
    }
    for (Command& z : zoom_commands(actions)) {
        PaletteAction a{K::ZoomCommand};
        // The id must be read before the push, which moves z away and replaces its id by a
        // position. Any id other than zoom in or out is run as a reset.
        a.command = z.id == "xelo.zoom.in" || z.id == "xelo.zoom.out" ? z.id : "xelo.zoom.reset";
        push_command(list, std::move(z), std::move(a));
    }

    const std::vector<Lap>& laps = app.data.laps;
    for (const Lap& lap : laps) {
        PaletteAction a{K::GoToLap};
        // The action carries the start time rather than a lap number, so running it needs no
        // lookup in the laps.
        a.time = lap.start;
        push_command(list,
                     make_command(lap_entry_label(lap, laps.size()),
                                  french_minus(formatted("t = %.1f s", lap.start)),
                                  std::string(tr("Tours", "Laps")), "flag", '#', true),
                     std::move(a));
    }

    const std::string files(tr("Fichiers", "Files"));
    // The action's file keeps its default for the current session, whereas the loop below sets an
    // index into compared_files.
    if (app.data.session) {
        PaletteAction a{K::ToggleFileComparison};
        push_command(
            list,
            make_command(compared_file_name(app.data.session->source),
                         std::string(tr("courant", "current")), files, "file-text", '@', true),
            std::move(a));
    }
    for (std::size_t i = 0; i < app.data.compared_files.size(); ++i) {
        PaletteAction a{K::ToggleFileComparison};
        a.file = i;
        push_command(list,
                     make_command(app.data.compared_files[i]->name,
                                  std::string(tr("comparaison", "comparison")), files, "file-text",
                                  '@', true),
                     std::move(a));
    }

    if (app.data.session) {
        const SessionData& s = *app.data.session;
        const std::string channels(tr("Canaux", "Channels"));
        // The index refers to the session's channel list as it is now. The list is rebuilt each
        // frame and a choice runs in that same frame, so it cannot go stale in between.
        for (std::size_t i = 0; i < s.channels.size(); ++i) {
            const Channel& c = s.channels[i];
            // A formula takes precedence: a channel marked both formula and computed shows the
            // function icon.
            const std::string_view icon = c.formula    ? "square-function"
                                          : c.computed ? "sigma"
                                                       : "chart-line";
            PaletteAction a{K::OpenChannel};
            a.index = i;
            push_command(list,
                         make_command(c.name, channel_shortcut(s, c), channels, icon, -1, true),
                         std::move(a));
        }
    }
    return list;
}

void run_palette_action(App& app, const PaletteAction& action) {
    // An action the list leaves out does nothing.
    if (!palette_action_ready(app, action.kind)) return;
    // A menu command runs as its row, whatever the state: what it opens or starts decides.
    if (const CommandRow* row = palette_command_row(action.kind)) {
        row->act(app);
        return;
    }
    switch (action.kind) {
        case K::EngineSpeedFromSound: {
            AnalyseurConfig& a = app.sound.settings;
            // A toggle: choosing the entry again switches the estimation back.
            a.estimer_regime = !a.estimer_regime;
            break;
        }
        case K::CompareMode:
            app.data.compare_mode = !app.data.compare_mode;
            // The mode must be flipped first, so that the cuts are applied under the new mode.
            apply_cuts(app);
            break;
        case K::SetTheme:
            choose_theme(app, action.theme);
            break;
        case K::ZoomCommand:
            run_zoom_command(action.command, app.appearance.settings);
            app.save_prefs();
            break;
        case K::OpenChannel:
            open_channel_window(app, action.index);
            break;
        case K::GoToLap:
            app.set_cursor_time(action.time);
            break;
        case K::ToggleFileComparison:
            // Entering comparison mode drops the derived session, as the mode switch does.
            if (!app.data.compare_mode) {
                // Set only when the mode is off, so choosing a second file adds to or removes from
                // the selection without leaving the comparison.
                app.data.compare_mode = true;
                apply_cuts(app);
            }
            toggle_compared_selection(app, action.file, std::nullopt);
            break;
        case K::VehicleChannels:
            compute_vehicle_dynamics(app);
            break;
        // A new kind with neither a row nor a case above would end here and silently do nothing.
        default:  // the menu commands, run above
            break;
    }
}

void command_palette_frame(App& app, platform::KeyQueue& keys) {
    CommandPalette& palette = app.dialogs.command_palette;
    // Handled before the open test, so the key shows or hides the palette in the same frame.
    // Opening it this way starts with an empty query and the first entry selected.
    if (palette_toggle_key(keys)) {
        palette.open = !palette.open;
        if (palette.open) {
            palette.query.clear();
            palette.selected = 0;
        }
    }
    if (!palette.open) return;
    const PaletteList list = palette_list(app);
    // The returned position refers to the list built just above, which is why the commands and the
    // actions must come from the same build.
    const std::optional<std::size_t> chosen = show_command_palette(palette, list.commands);
    if (!chosen || *chosen >= list.actions.size()) return;
    run_palette_action(app, list.actions[*chosen]);
    // Reached only after a chosen action has run, so that requests it raised can be handled in
    // this frame.
    carry_out_requests(app);
}
