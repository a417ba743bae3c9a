/*
 * Draws its menu pieces with Dear ImGui in immediate mode: a call lays out its widgets and reports
 * what the user changed in that same frame. Curve, window and reference-line edits go straight
 * into the objects passed in, while a channel's calibration or filter edit is returned, since the
 * session is only read here. The pick functions and curve_channel_menu wrap channel_picker, and
 * the curve and channel filter menus share filter_rows. State that outlives a frame, such as the
 * search text, hangs on ImGui IDs and so depends on the caller's ID scope.
 */
#include "plots/ui/channel_menus.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string>

#include "base/i18n.hpp"
#include "icons.hpp"
#include "plots/plot_curve.hpp"
#include "plots/ui/plot_fields.hpp"
#include "theme.hpp"
#include "plots/time_menu_state.hpp"

namespace {

// Gives ImGui the terminating null a string_view may lack. In s(x).c_str() the temporary lives
// only to the end of the full expression, so the pointer must not be stored.
std::string s(std::string_view v) { return std::string(v); }

// A selectable as wide as its text, for rows that go on with a field.
bool row_selectable(std::string_view label, bool selected) {
    const std::string l = s(label);
    // The flag keeps the menu open after a click, so the field beside the row can still be
    // adjusted. The explicit width leaves room for that field: a width of zero would stretch the
    // row across the menu.
    return ImGui::Selectable(l.c_str(), selected, ImGuiSelectableFlags_DontClosePopups,
                             ImGui::CalcTextSize(l.c_str(), nullptr, true));
}

// A label followed on the same line by its field.
void row_label(std::string_view text) {
    const std::string l = s(text);
    // Lowers the text to the baseline of the taller framed field that follows.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(l.c_str());
    ImGui::SameLine();
}

// The filter choice rows under `heading`; the choice made this frame (the last one drawn wins).
std::optional<Filter> filter_rows(std::string_view heading, const Filter& current) {
    std::optional<Filter> choice;
    ImGui::TextDisabled("%s", s(heading).c_str());
    if (row_selectable(tr("Aucun", "None"), current.is_none())) choice = Filter::none();

    // Clicking the row applies the number its field shows. The field is drawn whatever the current
    // kind is, so dragging it also switches the filter to low-pass; the moving average below works
    // the same way.
    double hz = low_pass_field_start(current);
    if (row_selectable(tr("Passe-bas", "Low-pass"), current.kind == Filter::Kind::LowPass))
        choice = Filter::low_pass(hz);
    ImGui::SameLine();
    if (drag_field("low_pass", hz, {" Hz", 0.1f, kLowPassMinHz, kLowPassMaxHz}))
        choice = Filter::low_pass(hz);

    double ms = moving_average_field_start(current);
    if (row_selectable(tr("Moyenne mobile", "Moving average"),
                       current.kind == Filter::Kind::MovingAverage))
        choice = Filter::moving_average(ms);
    ImGui::SameLine();
    if (drag_field("moving_average", ms, {" ms", 1.0f, kMovingAverageMinMs, kMovingAverageMaxMs}))
        choice = Filter::moving_average(ms);
    return choice;
}

// Reads palette entry 0 for First and entry 2 for Third, so the active palette needs at least
// three colours.
std::array<std::uint8_t, 4> series_colour(PickColour which) {
    const platform::Color32 c = current_palette()[which == PickColour::First ? 0 : 2];
    return {c.r, c.g, c.b, c.a};
}

}  // namespace

// The result indexes session.channels, not the filtered list. It is set only in the frame of the
// click.
std::optional<std::size_t> channel_picker(const SessionData& session,
                                          std::optional<std::size_t> current) {
    const ImGuiID id = ImGui::GetID("chan_picker_search");
    std::string& search = temp_text_or(id, "");
    // The search box takes the keyboard when its menu or popup opens, so typing filters at once:
    // asked again over the first frames (an appearing popup may not lay out its first one) until
    // the box holds it.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID focus_id = ImGui::GetID("chan_picker_focus");
    // Keys typed before the box holds the keyboard are kept in it, the caret after them.
    // Not in the frame the menu appears: laid out at its measuring size then, it would be
    // scrolled to the box (a combo's entries above the picker out of view).
    // Only when the picker opens its menu: a box focused below other entries would take the
    // first click meant for them (a combo's "—").
    const bool appearing = ImGui::IsWindowAppearing();
    // True when nothing was laid out above the picker: with a padding of 8 the cursor then sits 8
    // below the window top, and an earlier entry pushes it past the 8.5 limit.
    const bool first = ImGui::GetCursorScreenPos().y - ImGui::GetWindowPos().y <=
                       ImGui::GetStyle().WindowPadding.y + 0.5f;
    // A countdown kept between frames. Opening stores 3 without asking for focus, then the frames
    // that read 3, 2 and 1 each ask once, unless the box or another widget becomes active first. A
    // picker below other entries stores 0, which also drops a count left by an earlier opening.
    int asks = appearing ? (first ? 4 : 0) : storage->GetInt(focus_id, 0);
    bool asked = false;
    // Another widget the user is working (an entry clicked above the picker) keeps the keyboard.
    if (asks > 0 && ImGui::IsAnyItemActive()) asks = 0;
    if (asks > 0) {
        // Aims at the next widget submitted, so no other widget may come between this call and the
        // search box.
        if (!appearing) ImGui::SetKeyboardFocusHere();
        (void)take_typed_characters(search);
        asked = true;
        --asks;
    }
    text_box("##chan_picker_search", search, tr("Rechercher…", "Search…"), 180.0f, asked);
    // Tests the last item submitted, so it has to stay directly behind the text box.
    if (ImGui::IsItemActive()) asks = 0;
    storage->SetInt(focus_id, asks);
    // Computed after the box is drawn, so text typed in this frame already narrows the list.
    const std::vector<std::size_t> matches = channel_picker_matches(session.channels, search);
    std::optional<std::size_t> picked;
    if (matches.empty()) {
        ImGui::TextUnformatted(s(tr("Aucun canal", "No channel")).c_str());
        return picked;
    }
    const float row = ImGui::GetTextLineHeightWithSpacing();
    // Grows with the matches up to 320 px, then scrolls: with 17 px rows, 5 matches give 93 and 19
    // would give 331, which is cut to 320.
    const float height = std::min(320.0f, row * static_cast<float>(matches.size()) + 8.0f);
    ImGui::BeginChild("chan_picker_list", {220.0f, height});
    ImGuiListClipper clipper;
    // Only the visible rows are submitted, which relies on all rows having the same height.
    clipper.Begin(static_cast<int>(matches.size()));
    while (clipper.Step()) {
        for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
            const std::size_t i = matches[static_cast<std::size_t>(k)];
            // The ID is the channel index, not the row position, so an entry keeps its identity
            // while the search narrows the list.
            ImGui::PushID(static_cast<int>(i));
            // The selectable has no visible label and the name is drawn over it, so a name holding
            // "##" shows in full and two equal names stay separate entries.
            if (ImGui::Selectable("##chan", current && *current == i)) picked = i;
            ImGui::SameLine(ImGui::GetStyle().ItemSpacing.x);
            ImGui::TextUnformatted(session.channels[i].name.c_str());
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    // Called after EndChild because the popup to close is the one around the list; a selectable
    // inside a child window does not close it by itself.
    if (picked) ImGui::CloseCurrentPopup();
    return picked;
}

bool pick_channel_as_curve(const SessionData& session, std::vector<PlotCurve>& curves,
                           PickColour colour) {
    const auto picked = channel_picker(session, std::nullopt);
    if (!picked) return false;
    // The vector may reallocate here, so references to its curves do not outlive a true result.
    append_picked_curve(curves, session, *picked, series_colour(colour));
    return true;
}

void pick_channel_into(const SessionData& session, std::optional<std::size_t>& slot) {
    // Without a pick the slot keeps its old value, so a caller that waits for a new pick has to
    // clear it first.
    if (auto picked = channel_picker(session, std::nullopt)) slot = picked;
}

void curve_filter_menu(const SessionData& session, PlotCurve& curve) {
    icon_menu("filter", "##curve_filter", [&] {
        if (auto f = filter_rows(tr("Filtre du signal", "Signal filter"), curve.filter)) {
            curve.filter = *f;
            // Must follow the assignment, since the values are recomputed from the curve with its
            // new filter. While a field is dragged this runs in each frame that changes it.
            refresh_curve_values(curve, session);
        }
    });
}

void curve_channel_menu(const SessionData& session, const char* label,
                        std::vector<PlotCurve>& curves, std::size_t index) {
    // Returning before BeginMenu leaves no menu to end; EndMenu is due only when BeginMenu
    // returned true.
    if (index >= curves.size()) return;
    if (ImGui::BeginMenu(label)) {
        if (auto picked = channel_picker(session, curves[index].channel))
            set_curve_channel(curves[index], session, *picked);
        ImGui::EndMenu();
    }
}

// Reports its own change and also adds it to `changed`, which is never cleared here, so the caller
// starts it at false. The offset and unit rows do the same.
bool slope_row(bool& changed, double& slope) {
    row_label(tr("pente", "slope"));
    const bool c = drag_field("slope", slope, {"", 0.001f, {}, {}});
    changed |= c;
    return c;
}

bool offset_row(bool& changed, double& offset) {
    row_label("offset");
    const bool c = drag_field("offset", offset, {"", 0.01f, {}, {}});
    changed |= c;
    return c;
}

bool unit_row(bool& changed, std::string& unit) {
    row_label(tr("unité", "unit"));
    const bool c = text_box("##unit", unit, "m/s², bar…", 90.0f);
    changed |= c;
    return c;
}

bool calibration_rows(CalWorking& working) {
    ImGui::TextDisabled(
        "%s", s(tr("affiché = pente × brut + offset", "shown = slope × raw + offset")).c_str());
    // With slope 2 and offset 1, a raw 3 is shown as 7. The rows are separate statements so that
    // all three are drawn; joined with ||, a change in one would skip those after it for that
    // frame.
    bool changed = false;
    slope_row(changed, working.slope);
    offset_row(changed, working.offset);
    unit_row(changed, working.unit);
    return changed;
}

std::optional<ChannelCalEdit> linearization_menu(const SessionData& session, std::size_t channel) {
    // A local copy taken from the session on each call: a change lasts only if the caller applies
    // the returned edit.
    CalWorking working = cal_working(session, channel);
    // ImGui takes the ID from "###" onwards, so the entry stays the same when its text changes.
    // Otherwise the first edit would change the ID and close the open menu.
    const std::string entry = s(working.calibrated ? tr("Linéarisation ✔", "Linearization ✔")
                                                   : tr("Linéarisation…", "Linearization…")) +
                              "###linearization";
    std::optional<ChannelCalEdit> edit;
    if (ImGui::BeginMenu(entry.c_str())) {
        if (calibration_rows(working)) edit = cal_edit_of(channel, working);
        // An edit without a calibration means back to raw. Drawn last, it replaces an edit made by
        // the rows in the same frame.
        if (working.calibrated &&
            ImGui::Selectable(s(tr("Remettre en brut", "Reset to raw")).c_str()))
            edit = ChannelCalEdit{channel, std::nullopt};
        ImGui::EndMenu();
    }
    return edit;
}

std::optional<ChannelFilterEdit> channel_filter_menu(const SessionData& session,
                                                     std::size_t channel) {
    const Filter current = channel_filter(session, channel);
    const std::string entry = s(current.is_none() ? tr("Filtre du canal…", "Channel filter…")
                                                  : tr("Filtre du canal ✔", "Channel filter ✔")) +
                              "###channel_filter";
    std::optional<ChannelFilterEdit> edit;
    if (ImGui::BeginMenu(entry.c_str())) {
        // Choosing "None" yields an edit that holds Filter::none(), which differs from the empty
        // result meaning that nothing was chosen. Nothing is recomputed here.
        if (auto f = filter_rows(tr("Appliqué partout où le canal est affiché",
                                    "Applied everywhere the channel is shown"),
                                 current))
            edit = ChannelFilterEdit{channel, *f};
        ImGui::EndMenu();
    }
    return edit;
}

bool colour_row(PlotCurve& curve) {
    row_label(tr("Couleur", "Color"));
    float c[4];
    for (int k = 0; k < 4; ++k) c[k] = static_cast<float>(curve.color[k]) / 255.0f;
    const bool changed =
        ImGui::ColorEdit4("##colour", c,
                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar |
                              ImGuiColorEditFlags_AlphaPreviewHalf);
    if (changed) {
        // Adding 0.5 rounds to nearest, so an untouched component survives the round trip: 128 /
        // 255 × 255 + 0.5 truncates to 128. The clamp keeps the value within what a byte can hold.
        for (int k = 0; k < 4; ++k)
            curve.color[k] =
                static_cast<std::uint8_t>(std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f);
    }
    return changed;
}

bool x_shift_row(PlotCurve& curve) {
    row_label(tr("décalage X", "X shift"));
    return drag_field("x_shift", curve.shift_x, {" s", 0.01f, {}, {}});
}

bool cursor_step_row(PlotWindowBase& window) {
    row_label(tr("pas ←/→", "step ←/→"));
    return drag_field("step_ms", window.step_ms, {" ms", 1.0f, 0.1, 60000.0});
}

bool marker_diameter_row(float& radius) {
    row_label(tr("Diamètre", "Diameter"));
    // The stored value is a radius but the field shows a diameter: 3 appears as 6 px. The radius
    // is written only on a change, so drawing the row does not alter it.
    double diameter = static_cast<double>(radius) * 2.0;
    if (!drag_field("diameter", diameter, {" px", 0.2f, 1.0, 40.0})) return false;
    radius = marker_radius_from_diameter(diameter);
    return true;
}

void reference_value_row(std::vector<RefLine>& lines) {
    const CustomRef ref = custom_ref(lines);
    // The value typed while no Custom line exists waits here for the tick.
    float& spare = *ImGui::GetStateStorage()->GetFloatRef(ImGui::GetID("ref_value_spare"), 0.0f);
    // An existing line's value wins over the spare one. With no line, dragging to 2.5 stores 2.5
    // in `spare`, the next frame shows it again, and ticking the box passes it on for the new
    // line.
    double value = ref.present ? ref.value : static_cast<double>(spare);
    bool checked = ref.present;
    if (ImGui::Checkbox(s(tr("valeur", "value")).c_str(), &checked))
        set_custom_ref_checked(lines, checked, ref.pos, value);
    ImGui::SameLine();
    if (drag_field("ref_value", value, {"", 0.05f, {}, {}})) {
        set_custom_ref_value(lines, value);
        spare = static_cast<float>(value);
    }
}

void instrument_channel_list(PlotWindowBase& window, const SessionData& session) {
    ImGui::TextDisabled("%s", s(tr("Canaux", "Channels")).c_str());
    // Removal waits until the loop is over, because erasing inside it would shift the indices and
    // invalidate `c`.
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < window.curves.size(); ++i) {
        const PlotCurve& c = window.curves[i];
        // The buttons share the label "×", so the index is what tells them apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::SmallButton("×")) remove = i;
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text,
                              IM_COL32(c.color[0], c.color[1], c.color[2], c.color[3]));
        ImGui::TextUnformatted(channel_display_name(session.channels, c.channel).c_str());
        ImGui::PopStyleColor();
        ImGui::PopID();
    }
    if (window.curves.empty())
        ImGui::TextDisabled(
            "%s", s(tr("(glisser-déposer depuis le panneau)", "(drag from the panel)")).c_str());
    if (remove) remove_instrument_curve(window, *remove);
}

bool placement_row(PlotCurve& c, double top_max) {
    // The curve holds fractions and the fields work in percent: 0.25 shows as 25. Both edges are
    // handed over together, even when only one moved.
    double top = static_cast<double>(c.man_top) * 100.0;
    double bottom = static_cast<double>(c.man_bottom) * 100.0;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(s(tr("haut/bas %", "top/bottom %")).c_str());
    ImGui::SameLine();
    bool changed = drag_field("man_top", top, {"", 0.5f, 0.0, top_max}, 70.0f);
    ImGui::SameLine();
    changed |= drag_field("man_bottom", bottom, {"", 0.5f, 2.0, 100.0}, 70.0f);
    if (changed) set_manual_placement(c, top, bottom);
    return changed;
}

bool text_selectable(std::string_view text, bool selected) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Taken before the selectable moves the cursor. The text is drawn afterwards so that it lies
    // over the highlight, and by its begin and end, since a view need not be null-terminated.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(begin, end, false);
    const bool clicked = ImGui::Selectable("##entry", selected, 0, size);
    ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), begin, end);
    return clicked;
}

bool text_submenu(std::string_view text, ImU32 colour) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Window and position are captured before BeginMenu: when the sub-menu is open it becomes the
    // current window, and the text would land in it instead of in the parent.
    ImGuiWindow* menu = ImGui::GetCurrentWindow();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = ImGui::CalcTextSize(begin, end, false).x;
    const bool open = ImGui::BeginMenu("##entry");
    menu->DrawList->AddText(pos, colour, begin, end);
    // The entry's label is empty: the menu is widened to the text, and the sub-menu arrow.
    const ImGuiStyle& style = ImGui::GetStyle();
    // For text 100 wide, a spacing of 8 and a line height of 13, the menu reaches at least 129
    // right of the entry's start. The max keeps wider entries from being cut.
    menu->DC.CursorMaxPos.x =
        std::max(menu->DC.CursorMaxPos.x,
                 pos.x + width + style.ItemSpacing.x * 2.0f + ImGui::GetTextLineHeight());
    return open;
}

std::optional<std::size_t> curve_list_menus(std::vector<PlotCurve>& curves,
                                            const SessionData& session,
                                            std::optional<ChannelCalEdit>& cal,
                                            bool last_removable) {
    ImGui::TextDisabled("%s", s(tr("Canaux", "Channels")).c_str());
    std::optional<std::size_t> removal;
    const bool removable = last_removable || curves.size() >= 2;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        PlotCurve& c = curves[i];
        if (text_submenu("● " + channel_display_name(session.channels, c.channel),
                         IM_COL32(c.color[0], c.color[1], c.color[2], c.color[3]))) {
            colour_row(c);
            curve_filter_menu(session, c);
            // Assigned only when there is an edit, so drawing the other curves' menus does not
            // erase one already in `cal`.
            if (auto edit = linearization_menu(session, c.channel)) cal = edit;
            if (removable && ImGui::MenuItem(s(tr("Supprimer", "Remove")).c_str())) removal = i;
            ImGui::EndMenu();
        }
        ImGui::PopID();
    }
    return removal;
}
