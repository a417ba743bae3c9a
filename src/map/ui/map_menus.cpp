/*
 * Draws the map window's title bar and its two popups, writing the user's choices straight into
 * the MapView. map_title_menu is the entry: each frame it lays out the buttons from right to left,
 * shows the open popup, and gives the title the space that is left. Choices that require the track
 * to be refreshed only raise a flag in MapMenuFlags; apply_map_menu_flags acts on the flags once
 * the menus are finished, with at most one refresh per frame. The session may be null, in which
 * case the menus that list its channels are not offered.
 */
#include "map/ui/map_menus.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "plots/ui/title_buttons.hpp"
#include "base/i18n.hpp"
#include "icons.hpp"
#include "platform/gui/images.hpp"
#include "plots/ui/channel_menus.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace {

// Makes the null-terminated copy that ImGui's C strings need. Used as a temporary, it lives until
// the end of the full expression, so its c_str() may be passed to a call but not stored.
std::string s(std::string_view v) { return std::string(v); }

void hover(std::string_view text) {
    // IsItemHovered refers to the last item submitted, so this must directly follow the widget it
    // explains. The "%s" format keeps a percent sign in the text from being read as a format code.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s(text).c_str());
}

// Matches the width of a SmallButton, which drops only the vertical padding. Pass the visible
// label alone: an id suffix would be measured as text too.
float button_width(std::string_view label) {
    return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x +
           2.0f * ImGui::GetStyle().FramePadding.x;
}

// `label` followed by the widget id `id`, in a buffer of the caller (no allocation per frame).
template <std::size_t N>
const char* with_id(char (&buf)[N], std::string_view label, const char* id) {
    // The precision limits the read to the view's length, as the view need not end in a null.
    // Longer results are cut to N - 1 characters, id included. The returned pointer is the
    // caller's buffer, valid until that buffer is filled again.
    std::snprintf(buf, N, "%.*s%s", static_cast<int>(label.size()), label.data(), id);
    return buf;
}

// A small button shown pressed while `on`; `id` keeps it apart from its label.
bool toggle_button(std::string_view label, const char* id, bool on) {
    // The push and the pop both test the same by-value parameter, so they stay balanced even
    // though callers flip their setting on a click.
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_ButtonActive));
    char buf[128];
    const bool clicked = ImGui::SmallButton(with_id(buf, label, id));
    if (on) ImGui::PopStyleColor();
    return clicked;
}

// Returns the index of the first channel with exactly this name. No match gives nullopt, which the
// menus pass on to the picker as having no current choice.
std::optional<std::size_t> channel_named(const SessionData& session, std::string_view name) {
    for (std::size_t i = 0; i < session.channels.size(); ++i)
        if (session.channels[i].name == name) return i;
    return std::nullopt;
}

std::string_view background_label(MapBackground b) {
    switch (b) {
        case MapBackground::Plan:
            return tr("Plan", "Map");
        case MapBackground::Satellite:
            return "Satellite";
        case MapBackground::Aucun:
            return tr("Aucun fond", "No background");
    }
    return "";
}

void position_channel_menu(const SessionData& session, std::string& field, MapMenuFlags& flags) {
    if (auto picked = channel_picker(session, channel_named(session, field))) {
        field = session.channels[*picked].name;
        // This flag ends the automatic choice of source; the next one asks for the track to be
        // refreshed. Both are acted on later, by apply_map_menu_flags.
        flags.picked_by_hand = true;
        flags.channels_changed = true;
    }
}

void slip_channel_menu(std::optional<std::string>& field, const SessionData& session) {
    // Resetting before the lookup below means the picker no longer gets the old channel as current
    // in that frame. No flag is raised in this menu, so changing the slip channel does not refresh
    // the track.
    if (ImGui::Selectable(s(tr("(aucun)", "(none)")).c_str(), !field)) field.reset();
    const auto current = field ? channel_named(session, *field) : std::nullopt;
    // Stored under the channel's full name, prefix included.
    if (auto picked = channel_picker(session, current)) field = session.channels[*picked].name;
}

void color_channel_menu(std::optional<std::string>& field, MapMenuFlags& flags,
                        const SessionData& session) {
    if (ImGui::Selectable(s(tr("(uniforme)", "(uniform)")).c_str(), !field)) {
        field.reset();
        // A flag separate from channels_changed, because a new colour must not lose the zoom the
        // user has set.
        flags.colour_changed = true;
    }
    const auto current = field ? channel_named(session, *field) : std::nullopt;
    if (auto picked = channel_picker(session, current)) {
        field = session.channels[*picked].name;
        flags.colour_changed = true;
    }
}

void corner_setting_row(std::string_view label, std::string_view hint, const char* id,
                        double& value, double lo, double hi, float speed, const char* format) {
    ImGui::TextUnformatted(s(label).c_str());
    // The hint belongs to the label on the left; after the next widget, the hover test would refer
    // to the drag field instead.
    hover(hint);
    ImGui::SameLine();
    // Clamped before drawing, so a stored value that is NaN or out of range is corrected even if
    // nobody touches the field, and again afterwards to cover what the edit left.
    clamp_corner_setting(value, lo, hi);
    ImGui::SetNextItemWidth(120.0f);
    ImGui::DragScalar(id, ImGuiDataType_Double, &value, speed, &lo, &hi, format,
                      ImGuiSliderFlags_AlwaysClamp);
    clamp_corner_setting(value, lo, hi);
}

}  // namespace

std::string_view position_source_label(std::optional<PositionSourceKind> kind) {
    if (!kind) return "?";
    switch (*kind) {
        case PositionSourceKind::RtkCorrected:
            return tr("Pelmar recalé RTK", "Pelmar, RTK-corrected");
        case PositionSourceKind::Box:
            return "Pelmar";
        case PositionSourceKind::Logger:
            return tr("Enregistreur", "Logger");
        case PositionSourceKind::Vbox:
            return "VBOX";
        case PositionSourceKind::GoPro:
            return "GoPro";
    }
    return "?";
}

std::optional<PositionSourceKind> position_source_kind(const SessionData& session,
                                                       std::string_view lat) {
    // Looks the source up by its latitude channel alone. A channel outside the candidates, such as
    // one picked by hand, gives nullopt, which position_source_label shows as "?".
    for (const PositionSource& p : position_source_candidates(session))
        if (p.lat == lat) return p.kind;
    return std::nullopt;
}

void apply_map_menu_flags(MapView& view, const SessionData* session, const MapMenuFlags& flags) {
    // Done before the session test, so the choice by hand is recorded even with no session.
    // Selecting "Automatic" raises channels_changed without this flag and so keeps gps_auto on.
    if (flags.picked_by_hand) view.gps_auto = false;
    if (!session) return;
    // New position channels take precedence: if the colour changed as well, this single refresh
    // serves both.
    if (flags.channels_changed) {
        refresh_map_track(view, *session);
    } else if (flags.colour_changed) {
        // The fitted state is saved around the refresh, so recolouring the track does not make the
        // map frame it again. After a change of position channels, the state is left as the
        // refresh sets it.
        const bool fitted = view.auto_zoom_done;
        refresh_map_track(view, *session);
        view.auto_zoom_done = fitted;
    }
}

bool clamp_corner_setting(double& value, double lo, double hi) {
    const double before = value;
    // NaN is handled apart because clamping would let it through. With limits 20 and 1000, 15
    // becomes 20 and returns true; NaN also becomes 20 and returns true, as it differs from
    // everything.
    value = std::isnan(value) ? lo : std::clamp(value, lo, hi);
    return value != before;
}

void map_background_menu(MapBackground& background) {
    struct Row {
        MapBackground value;
        std::string_view hint;
    };
    const Row rows[] = {
        {MapBackground::Plan, tr("Plan OpenStreetMap", "OpenStreetMap map")},
        {MapBackground::Satellite, tr("Vue aérienne (Esri)", "Aerial view (Esri)")},
        {MapBackground::Aucun,
         tr("Pas de fond de carte : la trace seule, sur le fond de fenêtre du thème",
            "No map background: the track alone, on the theme's window background")},
    };
    for (const Row& r : rows) {
        ImGui::PushID(static_cast<int>(r.value));
        if (ImGui::Selectable(s(background_label(r.value)).c_str(), background == r.value)) {
            background = r.value;
            ImGui::CloseCurrentPopup();
        }
        hover(r.hint);
        ImGui::PopID();
    }
}

// Runs inside an open popup and edits the view in place. It does not refresh the track itself: the
// caller must hand the flags to apply_map_menu_flags afterwards.
void map_settings_menu(MapView& view, const SessionData* session, MapMenuFlags& flags) {
    const Palette& palette = current_palette();
    ImGui::TextUnformatted(
        s(tr("Canaux de position (degrés)", "Position channels (degrees)")).c_str());
    // Names the source of the channel now in use, even when it was picked by hand; without a
    // session it is "?".
    const std::string_view kind = position_source_label(
        session ? position_source_kind(*session, view.lat_channel) : std::nullopt);
    if (ImGui::Selectable((trf("Automatique : la plus fiable (ici {})",
                               "Automatic: the most reliable (here {})", kind) +
                           "##map_auto")
                              .c_str(),
                          view.gps_auto)) {
        view.gps_auto = true;
        // With a session the channels are resolved at once, so the latitude and longitude rows
        // below already show the new names in this frame.
        if (session) {
            auto [lat, lng] = resolve_position_source(*session);
            view.lat_channel = std::move(lat);
            view.lng_channel = std::move(lng);
        }
        flags.channels_changed = true;
    }
    hover(
        tr("Ordre de préférence : boîtier Pelmar recalé en RTK, boîtier Pelmar, autre "
           "enregistreur, VBOX, GoPro. Suit un recalage RTK calculé après coup. Choisir un "
           "canal à la main arrête le choix automatique.",
           "Order of preference: Pelmar box RTK-corrected, Pelmar box, other logger, VBOX, "
           "GoPro. Follows an RTK correction computed later. Picking a channel by hand stops "
           "the automatic choice."));
    if (session) {
        if (ImGui::BeginMenu(
                (rfmt("{} : {}", "Latitude", view.lat_channel) + "##map_lat").c_str())) {
            position_channel_menu(*session, view.lat_channel, flags);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu(
                (rfmt("{} : {}", "Longitude", view.lng_channel) + "##map_lng").c_str())) {
            position_channel_menu(*session, view.lng_channel, flags);
            ImGui::EndMenu();
        }
    }
    ImGui::Separator();
    ImGui::TextUnformatted(s(tr("Voiture", "Car")).c_str());
    ImGui::Checkbox(
        (s(tr("Silhouette (sinon point)", "Silhouette (else dot)")) + "##map_car").c_str(),
        &view.car_silhouette);
    const std::string slip = view.slip_channel ? *view.slip_channel : s(tr("(aucun)", "(none)"));
    // The result is kept so that the tooltip can test the menu's own row before the submenu
    // submits its items. EndMenu may be called only when BeginMenu returned true.
    const bool slip_open =
        session &&
        ImGui::BeginMenu((rfmt("{} : {}", tr("Dérive", "Slip"), slip) + "##map_slip").c_str());
    hover(
        tr("Canal d'angle de dérive β (degrés) : oriente la silhouette par rapport à la "
           "trajectoire",
           "Slip angle channel β (degrees): rotates the silhouette relative to the trajectory"));
    if (slip_open) {
        slip_channel_menu(view.slip_channel, *session);
        ImGui::EndMenu();
    }
    // The checkbox works on a copy of the sign's state, and the view is written only on a click,
    // as exactly -1 or 1.
    bool inverted = view.slip_sign < 0.0;
    if (ImGui::Checkbox((s(tr("Inverser la dérive", "Invert slip")) + "##map_slip_sign").c_str(),
                        &inverted))
        view.slip_sign = inverted ? -1.0 : 1.0;
    hover(tr("Selon la convention du canal (route−cap ou cap−route)",
             "Depending on the channel convention (course−heading or heading−course)"));
    ImGui::Separator();
    ImGui::TextUnformatted(s(tr("Découpage par virage", "Corner detection")).c_str());
    CornerConfig& cfg = view.corner_detection;
    // Kept to compare with after the three rows. This catches drags as well as values corrected by
    // the clamping, without each row having to report a change.
    const CornerConfig before = cfg;
    corner_setting_row(tr("Rayon max", "Max radius"),
                       tr("On est en virage au-dessous de ce rayon de courbure.",
                          "Below this radius of curvature, the car is cornering."),
                       "##map_r_enter", cfg.r_enter, 20.0, 1000.0, 5.0f, "%.0f m");
    corner_setting_row(tr("Angle min", "Min angle"),
                       tr("Une courbe qui tourne moins que cela n'est pas un virage.",
                          "A bend turning less than this is not a corner."),
                       "##map_min_angle", cfg.min_angle_deg, 5.0, 120.0, 1.0f, "%.0f°");
    corner_setting_row(tr("Fusion", "Merge"),
                       tr("Deux virages séparés de moins que cela n'en font qu'un (enchaînements, "
                          "épingles doubles).",
                          "Two corners closer than this count as one (esses, double hairpins)."),
                       "##map_merge", cfg.merge_gap_m, 0.0, 200.0, 1.0f, "%.0f m");
    // Clearing the key marks the corners found with the old settings as out of date, as the
    // corners button does. If no setting differs, the key is left alone.
    if (cfg.r_enter != before.r_enter || cfg.min_angle_deg != before.min_angle_deg ||
        cfg.merge_gap_m != before.merge_gap_m)
        view.corners_key.clear();
    ImGui::Separator();
    ImGui::TextUnformatted(s(tr("Couleur de la trace", "Track colour")).c_str());
    // The palette icon in the icon colour, then the channel.
    const std::string colour =
        view.color_channel ? *view.color_channel : s(tr("(uniforme)", "(uniform)"));
    // In ImGui, "###" makes the id depend on the suffix alone, so the menu keeps its identity when
    // the channel name in its label changes.
    const bool colour_open =
        session && begin_icon_menu("palette", colour + "###map_colour", palette[20]);
    hover(
        tr("Colore le trajet selon un canal (bleu = bas, rouge = haut) : vitesse, freinage, "
           "dérive, écart de temps…",
           "Colour the track by a channel (blue = low, red = high): speed, braking, slip, time "
           "delta…"));
    if (colour_open) {
        color_channel_menu(view.color_channel, flags, *session);
        ImGui::EndMenu();
    }
    if (view.color_channel) {
        // The data range is copied only on the click that turns the automatic scale on. Turning it
        // off leaves the current limits in place as the starting point for the two fields below.
        if (ImGui::Checkbox((s(tr("Échelle auto", "Auto scale")) + "##map_colour_auto").c_str(),
                            &view.color_auto) &&
            view.color_auto) {
            view.color_lo = view.color_data_min;
            view.color_hi = view.color_data_max;
        }
        // Editing the limits writes to the view directly and raises no flag, so it does not
        // refresh the track from here.
        if (!view.color_auto) {
            ImGui::TextUnformatted("min");
            ImGui::SameLine();
            ImGui::SetNextItemWidth(80.0f);
            ImGui::DragScalar("##map_colour_lo", ImGuiDataType_Double, &view.color_lo, 0.5f);
            ImGui::SameLine();
            ImGui::TextUnformatted("max");
            ImGui::SameLine();
            ImGui::SetNextItemWidth(80.0f);
            ImGui::DragScalar("##map_colour_hi", ImGuiDataType_Double, &view.color_hi, 0.5f);
        }
    }
}

void map_title_menu(MapView& view, const SessionData* session, float width) {
    const Palette& palette = current_palette();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float side = title_button_side(ImGui::GetFrameHeight());
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float right = start.x + width;
    // Positions the next widget, w wide, ending at `right`, then moves `right` past the gap. With
    // right = 400, w = 60 and a spacing of 8, the widget starts at 340 and the next one ends at
    // 332. The width must match what is drawn, or neighbours overlap. Widgets lower than the bar
    // are centred in its height.
    auto place = [&](float w) {
        right -= w;
        ImGui::SetCursorScreenPos(
            {right, start.y + std::max(0.0f, (side - ImGui::GetFrameHeight()) / 2)});
        right -= spacing;
    };
    // 1-2. Close and maximize.
    right -= side;
    // The two window buttons are as high as the bar itself, so they are placed at its top by hand
    // instead of through the centring helper.
    ImGui::SetCursorScreenPos({right, start.y});
    if (title_close_button().clicked) view.open = false;
    hover(tr("Fermer", "Close"));
    right -= spacing + side;
    ImGui::SetCursorScreenPos({right, start.y});
    if (title_maximize_button().clicked) view.maximize_request = true;
    hover(tr("Agrandir au maximum", "Maximize"));
    right -= spacing;
    // 3-5. Fit, follow, corners.
    place(button_width("Auto-zoom"));
    // Clearing this flag requests a new fit rather than doing it here.
    if (ImGui::SmallButton("Auto-zoom##map_fit")) view.auto_zoom_done = false;
    hover(tr("Recadrer la carte sur tout le trajet", "Fit the map to the whole track"));
    const std::string_view centre = tr("Centrage", "Center");
    place(button_width(centre));
    if (toggle_button(centre, "##map_follow", view.follow_car)) view.follow_car = !view.follow_car;
    hover(tr("Garder la voiture au centre de l'écran (suit le curseur)",
             "Keep the car centered on screen (follows the cursor)"));
    const std::string_view corners = tr("Virages", "Corners");
    place(button_width(corners));
    if (toggle_button(corners, "##map_corners", view.show_corners)) {
        view.show_corners = !view.show_corners;
        view.corners_key.clear();
    }
    hover(
        tr("Découper le circuit en virages : chacun dans sa couleur, avec sa vitesse minimale "
           "de passage. En Comparaison, une vitesse par tour coché.",
           "Split the circuit into corners: each in its own colour, with its minimum speed. In "
           "Comparison, one speed per ticked lap."));
    // 6. The background menu.
    const std::string_view bg = background_label(view.background);
    place(button_width(bg));
    char buf[128];
    // The popup is opened and begun at the same id level, since ImGui derives its identity from
    // the name and the current id stack. The tooltip comes in between, while the button is still
    // the last item.
    if (ImGui::SmallButton(with_id(buf, bg, "##map_background")))
        ImGui::OpenPopup("##map_background_menu");
    hover(tr("Fond de carte", "Map background"));
    if (ImGui::BeginPopup("##map_background_menu")) {
        map_background_menu(view.background);
        ImGui::EndPopup();
    }
    // 7-8. The settings menu and what it changed.
    MapMenuFlags flags;
    place(20.0f);
    if (icon_button("settings", palette[20]).clicked) ImGui::OpenPopup("##map_settings_menu");
    hover(tr("Choisir les canaux latitude / longitude", "Pick the latitude / longitude channels"));
    if (ImGui::BeginPopup("##map_settings_menu")) {
        map_settings_menu(view, session, flags);
        ImGui::EndPopup();
    }
    // Called after the popup has ended, when the menus have finished reading the session's
    // channels and the view's names.
    apply_map_menu_flags(view, session, flags);
    // 9. The title in what remains.
    const ImVec4 clip{start.x, start.y, std::max(start.x, right), start.y + side};
    ImGui::GetWindowDrawList()->AddText(
        ImGui::GetFont(), 14.0f, {start.x + 4.0f, start.y + (side - 14.0f) / 2},
        platform::to_imgui(palette[41]), with_id(buf, tr("Carte GPS", "GPS map"), ""), nullptr,
        0.0f, &clip);
    // Drawing through the draw list does not advance ImGui's layout, and the buttons have moved
    // the cursor about. The cursor is set below the bar, and the empty item makes the window count
    // that position and the full width in its content.
    ImGui::SetCursorScreenPos({start.x, start.y + side});
    ImGui::Dummy({width, 0.0f});
}
