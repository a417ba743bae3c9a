// The menu bar, the drawing of the command rows, the File and Session menus, the Display
// submenus and small rows, the confirm row.
#include "app/barre_menus.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "app/about_window.hpp"
#include "app/stockage_windows.hpp"
#include "stockage/ui/donnees.hpp"
#include "app/channels_menu.hpp"
#include "app/panels.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "icons.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/images.hpp"
#include "workspace/prefs.hpp"
#include "workspace/process_settings.hpp"
#include "base/paths.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"
#include "widgets/zoom.hpp"

namespace fs = std::filesystem;

namespace {

// Builds the main menu bar and turns its clicks into either a direct change of App or a
// MenuRequest queued for the update. The File and Session menus go through command_menu, which
// draws the rows with draw_command and passes the clicked one to act_on_command. menu_bar_panel
// opens the bar and calls menu_bar, which adds the mode switch and the laps only while a session
// is loaded. set_compare_mode and click_lap_chip change app.data first and queue ApplyCuts second,
// so the request is carried out on the new state. Theme, language and scale changes save the
// preferences at once.
std::string s(std::string_view v) { return std::string(v); }

// An empty text counts as blank too, since the search finds nothing in it either. Only ASCII white
// space is skipped: a no-break space counts as content.
bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

// symlink_status looks at the link itself, so a link to a regular file gives false here, unlike in
// is_sendable_qxr. The error_code overload makes a missing or unreadable path return false instead
// of throwing.
bool regular_file(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    return !ec && fs::is_regular_file(st);
}

// Queues a request without a path, so it does not suit LoadQxrMeta or ListFolderFiles, which need
// one. Nothing is merged: two calls in a frame leave two entries.
void request(App& app, MenuRequestKind kind) { app.requests.push_back({kind, std::nullopt}); }

}  // namespace

bool draw_command(const CommandRow& row, const App& app) {
    // A titled section draws its own separator, so `separator` counts only for a row without a
    // title. The French title alone decides whether there is one.
    if (!row.section.fr.empty()) {
        ImGui::Separator();
        section_title(tr(row.section.fr, row.section.en));
    } else if (row.separator) {
        ImGui::Separator();
    }
    const bool enabled = row.enabled(app);
    const std::string_view label = command_label(row);
    // The row's id scopes the widget, so two rows with the same label stay distinct. Both ends are
    // passed because a string_view need not end with a null character.
    ImGui::PushID(row.id.data(), row.id.data() + row.id.size());
    ImGui::BeginDisabled(!enabled);
    // A row that has a `ticked` function is drawn as a check row, and its shortcut is then not
    // passed on.
    const platform::Response r = row.ticked ? menu_check(row.icon, label, row.ticked(app))
                                            : menu_item(row.icon, label, row.shortcut);
    ImGui::EndDisabled();
    const std::string_view hover = command_hover(row, app);
    // ImGui reports a disabled item as not hovered unless this flag is given. The test concerns
    // the last item drawn, so no other widget may come between the row and this line.
    if (!hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
    ImGui::PopID();
    return r.clicked && enabled;
}

void act_on_command(const CommandRow& row, App& app) {
    row.act(app);
    // Closing applies to the popup being drawn, so this must run before the caller's EndMenu.
    if (!row.keeps_menu_open) ImGui::CloseCurrentPopup();
}

void command_menu(CommandMenu menu, App& app) {
    // The action waits until all the rows are drawn, so it cannot change the conditions of the
    // rows below in the same frame. The pointer is used after the loop, so the rows of commands_of
    // must outlive it.
    const CommandRow* clicked = nullptr;
    for (const CommandRow& row : commands_of(menu))
        if (draw_command(row, app)) clicked = &row;
    if (clicked) act_on_command(*clicked, app);
}

namespace {

// A framed row of two small monospace buttons bound to a flag; true when the other one was
// clicked.
bool mode_switch(bool& value, std::string_view off_label, std::string_view on_label) {
    bool changed = false;
    // Leaves 3 pixels on the left for the frame, which is drawn 3 pixels outside the group.
    ImGui::Dummy({3, 0});
    ImGui::SameLine(0, 0);
    ImGui::BeginGroup();
    ImGui::PushFont(platform::font(platform::style().text_font(platform::TextStyle::monospace())));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, 0});
    const std::string_view labels[2] = {off_label, on_label};
    for (int i = 0; i < 2; ++i) {
        ImGui::PushID(i);
        // Index 0 stands for false and 1 for true. With `value` true, a click on the first label
        // sets it to false, and the second label is then already drawn unselected in the same
        // frame.
        const bool selected = value == (i == 1);
        const ImVec2 size =
            ImGui::CalcTextSize(labels[i].data(), labels[i].data() + labels[i].size());
        // The explicit size keeps each button as wide as its text; a zero width would take the
        // rest of the row. A click on the half already selected changes nothing.
        if (ImGui::Selectable(s(labels[i]).c_str(), selected, ImGuiSelectableFlags_DontClosePopups,
                              size) &&
            !selected) {
            value = i == 1;
            changed = true;
        }
        ImGui::PopID();
        if (i == 0) ImGui::SameLine();
    }
    ImGui::PopStyleVar();
    ImGui::PopFont();
    ImGui::EndGroup();
    // After EndGroup the last item is the whole group, so its rectangle encloses both buttons.
    // Drawn earlier, the frame would fit only the latest one.
    ImGui::GetWindowDrawList()->AddRect(
        {ImGui::GetItemRectMin().x - 3, ImGui::GetItemRectMin().y - 2},
        {ImGui::GetItemRectMax().x + 3, ImGui::GetItemRectMax().y + 2},
        platform::to_imgui(current_palette()[16]), 4.0f);
    return changed;
}

}  // namespace

// ---- the bar ----

bool set_compare_mode(App& app, bool compare) {
    // An unchanged mode queues nothing, which spares a rebuild of the derived session.
    if (app.data.compare_mode == compare) return false;
    app.data.compare_mode = compare;
    request(app, MenuRequestKind::ApplyCuts);
    return true;
}

// The cuts keep the order of the clicks, not the order of the laps: from {2, 5}, a click on 5
// leaves {2}, then a click on 0 gives {2, 0}. ApplyCuts is queued even when "All" finds the list
// already empty.
void click_lap_chip(App& app, std::optional<std::size_t> lap) {
    std::vector<std::size_t>& cuts = app.data.cuts;
    if (!lap) {
        cuts.clear();
    } else if (auto it = std::find(cuts.begin(), cuts.end(), *lap); it != cuts.end()) {
        cuts.erase(it);
    } else {
        cuts.push_back(*lap);
    }
    request(app, MenuRequestKind::ApplyCuts);
}

void apply_lap_tag(App& app, std::size_t lap, std::uint8_t tag) {
    if (lap < app.data.lap_tags.size()) app.data.lap_tags[lap] = tag;
}

void menu_bar(App& app, bool has_session, bool has_position_source) {
    using M = CommandMenu;
    // The seven menus, left to right.
    auto menu = [](CommandMenu m) { return ImGui::BeginMenu(s(menu_title(m)).c_str()); };
    // EndMenu may only follow a BeginMenu that returned true, hence its place inside the branch.
    // The rows of a closed menu are not built.
    if (menu(M::File)) {
        file_menu(app, has_session);
        ImGui::EndMenu();
    }
    if (menu(M::Session)) {
        session_menu(has_session, app);
        ImGui::EndMenu();
    }
    if (menu(M::Channels)) {
        computed_channels_menu(has_session, app, has_position_source);
        ImGui::EndMenu();
    }
    if (menu(M::Windows)) {
        new_window_menu(has_session, app);
        ImGui::EndMenu();
    }
    if (menu(M::Tools)) {
        tools_menu(app);
        ImGui::EndMenu();
    }
    if (menu(M::Display)) {
        display_menu(app, has_session);
        ImGui::EndMenu();
    }
    if (menu(M::Help)) {
        help_menu(app);
        ImGui::EndMenu();
    }

    if (!has_session) return;
    ImGui::Separator();
    // The switch works on a copy. Bound directly to app.data.compare_mode, it would change the
    // flag before set_compare_mode compares it, and ApplyCuts would not be queued.
    bool compare = app.data.compare_mode;
    if (mode_switch(compare, tr("Brut", "Raw"), tr("Comparaison", "Compare"))) {
        set_compare_mode(app, compare);
    }
    // The mode is read again after the switch, so the laps disappear in the very frame that turns
    // comparison on.
    if (app.data.lap_count == 0 || app.data.compare_mode) return;
    ImGui::Separator();
    ImGui::TextUnformatted(s(tr("Tours :", "Laps:")).c_str());
    laps_selector_row(app);
}

void menu_bar_panel(App& app, bool has_session, bool has_position_source) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {8, 3});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_MenuBarBg, platform::to_imgui_vec4(current_palette()[9]));
    const bool open = ImGui::BeginMainMenuBar();
    // The styles are meant for the bar itself: popping them here keeps them out of the menus, and
    // doing so before the early return keeps ImGui's stacks balanced.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    if (!open) return;
    menu_bar(app, has_session, has_position_source);
    ImGui::EndMainMenuBar();
}

// ---- File menu ----

bool rover_configured(const Emplacement& rover) { return location_set(rover); }

bool rover_remote(const Emplacement& rover) {
    return rover.protocole != Protocole::Local && !blank(rover.hote);
}

bool is_column_file(const fs::path& path) {
    return regular_file(path) && (has_extension(path, "txt") || has_extension(path, "csv"));
}

bool is_sendable_qxr(std::string_view source) {
    if (!ascii_lower(source).ends_with(".qxr")) return false;
    std::error_code ec;
    // Only the extension test uses the lowered text; the file system gets the path as written,
    // since its names may be case-sensitive. The left operand runs first, so `ec` is filled before
    // it is tested.
    return fs::is_regular_file(fs::status(fs::path(source), ec)) && !ec;
}

dialogs::Dialogs& app_dialogs(App& app) {
    // Created at the first call and kept until the program ends, so the returned reference stays
    // valid between frames.
    static dialogs::ZenityDialogs zenity;
    return app.native_dialogs ? *app.native_dialogs : zenity;
}

void file_menu(App& app, bool has_session) { command_menu(CommandMenu::File, app); }

// ---- Session menu ----

void session_menu(bool has_session, App& app) { command_menu(CommandMenu::Session, app); }

// ---- Display submenus and small menus ----

void choose_theme(App& app, Theme theme) {
    app.appearance.settings.theme = theme;
    app.save_prefs();
}

void choose_language(App& app, Lang lang) {
    app.appearance.lang = lang;
    // The language is held in two places that must change together: appearance.lang drives the
    // tick in language_menu, LANG is the global value, 1 for English and 0 for French.
    LANG.store(lang == Lang::En ? 1 : 0);
    app.save_prefs();
}

void theme_menu(App& app) {
    for (Theme t : Theme::ALL) {
        ImGui::PushID(static_cast<int>(t.value));
        if (ImGui::Selectable(s(t.label()).c_str(), app.appearance.settings.theme == t)) {
            choose_theme(app, t);
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
}

void language_menu(App& app) {
    if (ImGui::Selectable("Français", app.appearance.lang == Lang::Fr)) {
        choose_language(app, Lang::Fr);
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::Selectable("English", app.appearance.lang == Lang::En)) {
        choose_language(app, Lang::En);
        ImGui::CloseCurrentPopup();
    }
}

void interface_scale_menu(App& app) {
    if (zoom_menu_items(app.appearance.settings)) app.save_prefs();
}

void acceleration_menu() {
    struct Choice {
        VideoAccel value;
        std::string_view label, hover;
    };
    // Rebuilt at each call, so that the texts follow the current language.
    const Choice choices[] = {
        {VideoAccel::Auto, tr("Automatique", "Automatic"),
         tr("La voie qui a marché pour ce format de vidéo, sinon Direct3D 11, NVDEC, Quick Sync "
            "puis le processeur",
            "The path that worked for this video format, else Direct3D 11, NVDEC, Quick Sync then "
            "the processor")},
        {VideoAccel::Carte, tr("Carte graphique (Direct3D 11)", "Graphics card (Direct3D 11)"),
         tr("Décodage par la carte graphique, quelle qu'en soit la marque (Adreno, Radeon, Intel, "
            "NVIDIA) ; le reste en repli",
            "Decoding by the graphics card, whatever its brand (Adreno, Radeon, Intel, NVIDIA); "
            "the rest as fallback")},
        {VideoAccel::Processeur, tr("Processeur", "Processor"),
         tr("Décodage par le processeur seul", "Decoding by the processor only")},
    };
    std::uint8_t current = video_accel_mode.load();
    // A value out of range is shown as 0, but the stored mode is left as it is until a click.
    if (current > 2) current = 0;
    for (const Choice& c : choices) {
        const auto value = static_cast<std::uint8_t>(c.value);
        ImGui::PushID(value);
        if (ImGui::Selectable(s(c.label).c_str(), current == value)) {
            video_accel_mode.store(value);
            ImGui::CloseCurrentPopup();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s(c.hover).c_str());
        ImGui::PopID();
    }
}

platform::Response circuit_thumbnail_row(bool enabled, bool ticked) {
    const CommandRow& row = command("circuit_thumbnail");
    ImGui::BeginDisabled(!enabled);
    const platform::Response r = menu_check(row.icon, command_label(row), ticked);
    ImGui::EndDisabled();
    return r;
}

// ---- confirm row ----

void confirm_row(bool& apply, bool& cancel) {
    const std::string label = s(tr("Valider", "Apply"));
    const ImGuiStyle& st = ImGui::GetStyle();
    constexpr float kIcon = 14.0f;
    const ImVec2 text = ImGui::CalcTextSize(label.c_str());
    // Icon, gap, text and two paddings. With a padding of {4, 3}, a gap of 4 and a text of 40 by
    // 13, the button is 14 + 4 + 40 + 8 = 66 wide and 14 + 6 = 20 high.
    const ImVec2 size{kIcon + st.ItemInnerSpacing.x + text.x + 2 * st.FramePadding.x,
                      std::max(kIcon, text.y) + 2 * st.FramePadding.y};
    // Everything after "##" is an identifier and is not shown, so the button is drawn empty, and
    // the icon and label are painted over it below.
    if (ImGui::Button("##confirm_apply", size)) apply = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s(tr("Entrée", "Enter")).c_str());
    const ImVec2 min = ImGui::GetItemRectMin();
    const float mid = min.y + size.y / 2;
    const ImVec2 icon_min{min.x + st.FramePadding.x, mid - kIcon / 2};
    paint_icon(ImGui::GetWindowDrawList(), icon_min, {icon_min.x + kIcon, icon_min.y + kIcon},
               "check", current_palette()[20]);
    ImGui::GetWindowDrawList()->AddText(
        {icon_min.x + kIcon + st.ItemInnerSpacing.x, mid - text.y / 2},
        ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
    ImGui::SameLine();
    if (ImGui::Button(s(tr("Annuler", "Cancel")).c_str())) cancel = true;
}
