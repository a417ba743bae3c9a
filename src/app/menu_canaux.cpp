// The Channels menu.
#include "app/menu_canaux.hpp"

#include <imgui.h>

#include <string>

#include "app/map_windows.hpp"
#include "app/canaux_calcules.hpp"
#include "app/video_windows.hpp"
#include "app/mod.hpp"
#include "app/vchan_panel.hpp"
#include "base/i18n.hpp"
#include "widgets/common.hpp"

namespace {

std::string s(std::string_view v) { return std::string(v); }

// What an entry opens or computes.
Owner channels_entry_owner(ChannelsEntry entry) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new entry. The return after the switch is reached only by a value outside the enumeration.
    switch (entry) {
        // The five computed channels share one owner, so their readiness changes together.
        case ChannelsEntry::Distance:
        case ChannelsEntry::GpsAccelerations:
        case ChannelsEntry::GpsPositionMetres:
        case ChannelsEntry::DeltaTime:
        case ChannelsEntry::DeltaGps:
            return Owner::ComputedChannels;
        case ChannelsEntry::Fusion:
            return Owner::FusionWindow;
        case ChannelsEntry::GnssCorrection:
            return Owner::GnssCorrectionWindow;
        case ChannelsEntry::Georeference:
            return Owner::GeoreferenceWindow;
        case ChannelsEntry::VirtualChannels:
            return Owner::VirtualChannelsWindow;
        case ChannelsEntry::FunctionReference:
            return Owner::FunctionReference;
        case ChannelsEntry::Aliases:
            return Owner::AliasesWindow;
        case ChannelsEntry::Glossary:
            return Owner::GlossaryWindow;
    }
    return Owner::FusionWindow;
}

// The id is stored as an int and cast back to ChannelsEntry when the row is clicked. Readiness is
// applied last, on top of the `enabled` state asked for by the caller.
MenuEntry entry(ChannelsEntry id, std::string_view icon, std::string_view label,
                std::string_view hover, bool enabled, bool separator = false) {
    MenuEntry e{static_cast<int>(id), icon, s(label), s(hover), enabled, separator};
    apply_readiness(e, readiness(channels_entry_owner(id)));
    return e;
}

// The virtual channel window's entries, as that window gives them, under this menu's ids.
MenuEntry vchan_entry(ChannelsEntry id, const MenuEntry& e, bool separator) {
    // The row is rebuilt rather than copied: its id must be one of this menu's for the click to
    // reach channels_menu_act, and its readiness comes from this menu's owner table.
    return entry(id, e.icon, e.label, e.hover, e.enabled, separator);
}

// This row is built apart from channels_menu_entries because it is drawn inside its own submenu.
// It therefore does not count in the positions at which computed_channels_menu cuts the list.
MenuEntry gps_position_entry(bool has_session) {
    return entry(ChannelsEntry::GpsPositionMetres, "ruler",
                 tr("Position en mètres (GPS_X, GPS_Y)", "Position in metres (GPS_X, GPS_Y)"),
                 tr("Crée « GPS_X » (est) et « GPS_Y » (nord), en mètres au millimètre, depuis le "
                    "premier point GPS valide posé en 0 m, 0 m.",
                    "Creates “GPS_X” (east) and “GPS_Y” (north), in metres to the millimetre, "
                    "from the first valid GPS point set at 0 m, 0 m."),
                 has_session);
}

}  // namespace

std::vector<MenuEntry> channels_menu_entries(const App& app, bool has_session) {
    // The delta entries compare laps, so a session alone does not enable them.
    const bool compare = has_session && app.data.compare_mode;
    // The two rows are taken by position below: vchan_menu_entries must return at least two, the
    // virtual channels first and the function reference second.
    const std::vector<MenuEntry> vchan = vchan_menu_entries(has_session);
    // The order matters beyond display, since computed_channels_menu cuts this list at positions 2
    // and 7. An entry added or removed before the aliases means checking those two numbers.
    std::vector<MenuEntry> out{
        entry(ChannelsEntry::Distance, "ruler", tr("Canal distance (m)", "Distance channel (m)"),
              tr("Ajoute un canal « distance » (intégration vitesse, sinon cumul GPS) pour "
                 "superposer deux tours alignés sur la distance (axe X d'une fenêtre X/Y)",
                 "Adds a “distance” channel (speed integration, else GPS sum) to overlay two "
                 "laps aligned by distance (an X/Y window's X axis)"),
              has_session),
        entry(ChannelsEntry::GpsAccelerations, "gauge",
              tr("Accélérations GPS (repère véhicule)", "GPS accelerations (vehicle frame)"),
              tr("Recalcule « gps_a_long » et « gps_a_lat » (g) depuis la trace GPS, dans l'axe "
                 "de la voiture, pente comprise (« gps_slope », %). Créés d'office au chargement ; "
                 "à refaire après un recalage GPS.",
                 "Recomputes “gps_a_long” and “gps_a_lat” (g) from the GPS track, in the car's "
                 "axes, slope included (“gps_slope”, %). Created automatically on load; redo "
                 "after a GPS alignment."),
              has_session),
        entry(ChannelsEntry::DeltaTime, "timer", tr("Piste de delta-temps", "Delta-time trace"),
              tr("Ajoute un canal « delta_t » : temps perdu/gagné vs le tour de référence (barre "
                 "de tours), en fonction de la distance — voir où le temps part. Demande le mode "
                 "Comparaison.",
                 "Adds a “delta_t” channel: time lost/gained vs the reference lap (lap bar), "
                 "along distance — see where time goes"),
              compare),
        entry(ChannelsEntry::DeltaGps, "map-pin",
              tr("Écart de temps (par point GPS)", "Delta-time (by GPS point)"),
              tr("Ajoute un canal « delta_gps » : écart vs le tour de référence apparié par le "
                 "point GPS le plus proche (et non par la distance calculée)",
                 "Adds a “delta_gps” channel: delta vs the reference lap matched by nearest GPS "
                 "point (not by computed distance)"),
              compare),
        entry(ChannelsEntry::Fusion, "sigma", "Fusion (Kalman)…", "", has_session, true),
        entry(ChannelsEntry::GnssCorrection, "satellite-dish",
              tr("Recalage GPS (DGNSS)…", "GPS alignment (DGNSS)…"),
              tr("Recale la trace GPS sur une station de base des réseaux gratuits (IGN RGP, "
                 "EUREF, NOAA CORS…) : canaux gps_rtk_*",
                 "Aligns the GPS track on a base station from free networks (IGN RGP, EUREF, "
                 "NOAA CORS…): gps_rtk_* channels"),
              has_session),
        entry(ChannelsEntry::Georeference, "pin",
              tr("Recaler position sur carte…", "Georeference position on map…"),
              tr("Poser un tracé pos_x/pos_y (F1) sur la carte OSM : offset, rotation, échelle",
                 "Place a pos_x/pos_y (F1) trace on the OSM map: offset, rotation, scale"),
              true),
        vchan_entry(ChannelsEntry::VirtualChannels, vchan[0], true),
        vchan_entry(ChannelsEntry::FunctionReference, vchan[1], false),
        entry(ChannelsEntry::Aliases, "link", tr("Alias de canaux…", "Channel aliases…"),
              tr("Canaux équivalents (avec linéarisation) pour gps_lat/gps_lng, acc_y/acc_x…",
                 "Equivalent channels (with linearization) for gps_lat/gps_lng, acc_y/acc_x…"),
              has_session, true),
        entry(ChannelsEntry::Glossary, "book-a", tr("Glossaire des canaux…", "Channel glossary…"),
              tr("Descriptions en clair des canaux (infobulles du panneau)",
                 "Plain-language channel descriptions (panel tooltips)"),
              true),
    };
    // Runs on the finished list, when each entry's enabled state is settled.
    explain_greyed(out, has_session);
    return out;
}

// Nothing here checks whether the entry is enabled or a session is loaded; the menu passes on only
// what draw_entries reports as clicked.
void channels_menu_act(ChannelsEntry e, App& app) {
    switch (e) {
        case ChannelsEntry::Distance:
            add_distance_channel(app);
            break;
        case ChannelsEntry::GpsAccelerations:
            add_gps_acceleration_channels(app);
            break;
        case ChannelsEntry::GpsPositionMetres:
            compute_gps_xy(app);
            break;
        // The flag picks how laps are matched: false for delta_t, along the distance, and true for
        // delta_gps, by the nearest GPS point.
        case ChannelsEntry::DeltaTime:
            compute_delta_channels(app, false);
            break;
        case ChannelsEntry::DeltaGps:
            compute_delta_channels(app, true);
            break;
        // The window entries only raise a flag, so choosing one whose window is already open
        // leaves it open.
        case ChannelsEntry::Georeference:
            app.dialogs.georef_open = true;
            break;
        case ChannelsEntry::GnssCorrection:
            app.rtk_window.window_open = true;
            break;
        case ChannelsEntry::Aliases:
            app.dialogs.aliases_open = true;
            break;
        case ChannelsEntry::Glossary:
            app.dialogs.glossary_open = true;
            break;
        // These two go back to the module that supplied their rows, under its own ids, so the text
        // and the action stay together.
        case ChannelsEntry::VirtualChannels:
            vchan_menu_act(VchanMenuEntry::VirtualChannels, app);
            break;
        case ChannelsEntry::FunctionReference:
            vchan_menu_act(VchanMenuEntry::FunctionReference, app);
            break;
        case ChannelsEntry::Fusion:
            app.fusion_dock_open = true;
            break;
    }
}

void computed_channels_menu(bool has_session, App& app, bool has_position_source) {
    const std::vector<MenuEntry> entries = channels_menu_entries(app, has_session);
    // -1 stands for no click because 0 is a real id, that of Distance. The action waits until the
    // whole menu is drawn, so a computation that adds channels does not run between two rows.
    int clicked = -1;
    // Entries 1 and 2, the two submenus, then the rest up to the georeference, the elevation
    // submenu, and the last block.
    const auto first = std::vector<MenuEntry>(entries.begin(), entries.begin() + 2);
    // Positions 2 to 6 are the two delta traces, the fusion, the GNSS correction and the
    // georeference; 7 to 10 are the virtual channels, the function reference, the aliases and the
    // glossary. The iterators are not checked, so the list must hold at least seven entries.
    const auto middle = std::vector<MenuEntry>(entries.begin() + 2, entries.begin() + 7);
    const auto last = std::vector<MenuEntry>(entries.begin() + 7, entries.end());
    if (int c = draw_entries(first); c >= 0) clicked = c;
    // The submenu itself carries no readiness; its single row has its own. EndMenu belongs inside
    // the branch, since ImGui expects it only for a menu that was opened.
    if (submenu_with_readiness(tr("Position GPS", "GPS position"), true, {})) {
        // The value returned is the entry's id and not its place in this one-row list, so it can
        // share `clicked` with the other blocks.
        if (int c = draw_entries({gps_position_entry(has_session)}); c >= 0) clicked = c;
        ImGui::EndMenu();
    }
    // This submenu deals with its own clicks and never sets `clicked`, so the action and the
    // closing at the end do not apply to it.
    if (submenu_with_readiness(tr("Estimation du régime", "Engine speed estimate"), true,
                               readiness(Owner::EngineSpeedMenu))) {
        engine_speed_menu(app);
        ImGui::EndMenu();
    }
    if (int c = draw_entries(middle); c >= 0) clicked = c;
    // Also acts by itself: a chosen source starts its download from here. It depends on a position
    // source being present, not merely on a session.
    elevation_menu_row(has_position_source, app);
    if (int c = draw_entries(last); c >= 0) clicked = c;
    // Without a click the menu must stay open, so the closing call below is skipped.
    if (clicked < 0) return;
    channels_menu_act(static_cast<ChannelsEntry>(clicked), app);
    // Called after each submenu's EndMenu, so it applies to the Channels menu and not to a
    // submenu.
    ImGui::CloseCurrentPopup();
}
