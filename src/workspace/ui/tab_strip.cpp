/*
 * Draws the row of tabs and carries out what the user does there. The active tab's windows, map
 * and tile tree live in the workspace itself, and its record holds them only while it is stashed,
 * so a switch always stashes first and activates second. Clicks are gathered in a report and
 * applied once the strip is drawn, which keeps the tab list unchanged while the loop walks it. The
 * keyboard path skips the report and switches directly.
 */
#include "workspace/ui/tab_strip.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/i18n.hpp"
#include "base/text.hpp"
#include "workspace/tab_names.hpp"

// Ensures there is at least one tab and a valid active index before storing. The live fields are
// empty afterwards, so the caller must activate a tab or mean to start with an empty one.
void stash_active_tab(Workspace& ws) {
    if (ws.tabs.empty()) ws.tabs.push_back({default_tab_name(1)});
    if (ws.active_tab >= ws.tabs.size()) ws.active_tab = ws.tabs.size() - 1;
    TabRecord& t = ws.tabs[ws.active_tab];
    t.windows = std::exchange(ws.plot_windows, {});
    // A plain move would leave the optional engaged with a moved-from map; the exchange really
    // empties it.
    t.map = std::exchange(ws.map, std::nullopt);
    t.tile_tree = std::exchange(ws.tile_tree, std::nullopt);
    t.tile_panes = std::exchange(ws.tile_panes, {});
}

// Replaces the live fields without saving them: whatever was not stashed before is lost. An index
// out of range changes nothing.
void activate_tab(Workspace& ws, std::size_t n) {
    if (n >= ws.tabs.size()) return;
    ws.active_tab = n;
    TabRecord& t = ws.tabs[n];
    ws.plot_windows = std::exchange(t.windows, {});
    ws.map = std::exchange(t.map, std::nullopt);
    ws.tile_tree = std::exchange(t.tile_tree, std::nullopt);
    ws.tile_panes = std::exchange(t.tile_panes, {});
}

namespace {

void switch_to(Workspace& ws, std::size_t n) {
    if (n == ws.active_tab || n >= ws.tabs.size()) return;
    ws.tab_rename.reset();
    stash_active_tab(ws);
    activate_tab(ws, n);
}

// A tooltip of a text that is not nul-terminated, without copying it.
void tooltip(std::string_view text) {
    ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

// `n` in decimal digits, appended.
void append_decimal(std::string& out, std::size_t n) {
    // Twenty digits hold the largest 64-bit value. Digits come out lowest first, so 42 is stored
    // as 2, 4 and read backwards; the do loop makes 0 give one digit.
    char digits[20];
    std::size_t k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (k > 0) out += digits[--k];
}

}  // namespace

// The order matters: a finished rename is stored before any switch, since switching, adding and
// closing all drop the rename state. Indices are checked against the current list.
void apply_tab_strip(Workspace& ws, const TabStripReport& r) {
    if (r.start_rename && *r.start_rename < ws.tabs.size()) {
        ws.tab_rename = *r.start_rename;
        ws.tab_rename_text = ws.tabs[*r.start_rename].name;
        ws.tab_rename_focus = true;
    }
    if (r.rename_finished && ws.tab_rename) {
        // A name that is blank after trimming leaves the old one in place.
        const std::string_view name = trim(ws.tab_rename_text);
        if (!name.empty() && *ws.tab_rename < ws.tabs.size())
            ws.tabs[*ws.tab_rename].name = std::string(name);
        ws.tab_rename.reset();
    }
    if (r.activate) switch_to(ws, *r.activate);
    if (r.new_tab) {
        ws.tab_rename.reset();
        stash_active_tab(ws);
        // Counted after the stash, which may itself have created the first tab: from an empty list
        // the new tab is number 2. No activation is needed, as the live fields are already empty.
        ws.tabs.push_back({default_tab_name(ws.tabs.size() + 1)});
        ws.active_tab = ws.tabs.size() - 1;
    }
    if (r.close && ws.tabs.size() >= 2 && *r.close < ws.tabs.size()) {
        ws.tab_rename.reset();
        // With the live content back in its record, erasing a tab discards exactly that tab's
        // content, whether or not it was the active one.
        stash_active_tab(ws);
        // Computed from the count and indices before the erase, but used on the shortened list.
        const std::size_t next = live_tab_after_close(ws.tabs.size(), ws.active_tab, *r.close);
        ws.tabs.erase(ws.tabs.begin() + static_cast<std::ptrdiff_t>(*r.close));
        activate_tab(ws, next);
    }
}

void tab_keys(Workspace& ws, platform::KeyQueue& keys, bool text_focus) {
    if (text_focus) return;
    static constexpr platform::Key digits[] = {
        platform::Key::Num1, platform::Key::Num2, platform::Key::Num3,
        platform::Key::Num4, platform::Key::Num5, platform::Key::Num6,
        platform::Key::Num7, platform::Key::Num8, platform::Key::Num9};
    // Alt+1 is index 0. With three tabs, Alt+7 gives index 6, which switch_to ignores. The first
    // digit found ends the search.
    for (std::size_t i = 0; i < 9; ++i) {
        if (!keys.has_press(digits[i], platform::MOD_ALT, platform::MOD_SHIFT)) continue;
        switch_to(ws, i);
        return;
    }
}

float tab_strip_height() { return ImGui::GetFrameHeight() + 4.0f + 2 * 4.0f; }

void tab_strip_panel(Workspace& ws, const platform::Rect& free) {
    // Over the central area only: the side panes keep their full height.
    ImGui::SetNextWindowPos(free.min);
    ImGui::SetNextWindowSize({free.width(), tab_strip_height()});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("tab_bar", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse);
    // Begin has already read both values, so they are restored here and do not reach the tooltips
    // opened later.
    ImGui::PopStyleVar(2);
    const std::size_t count = ws.tabs.size();
    const bool closable = count >= 2;
    TabStripReport report;
    ImGui::Dummy({0, 2});
    // The labels are built in a buffer kept between frames.
    thread_local std::string label;
    for (std::size_t i = 0; i < count; ++i) {
        // Gives the close buttons, which all carry the same label, separate identities.
        ImGui::PushID(static_cast<int>(i));
        if (i > 0) ImGui::SameLine();
        if (ws.tab_rename && *ws.tab_rename == i) {
            // Asked for once; repeated every frame it would keep pulling the keyboard back to the
            // field.
            if (std::exchange(ws.tab_rename_focus, false)) ImGui::SetKeyboardFocusHere();
            ImGui::SetNextItemWidth(110);
            const std::string id = "##tab_rename" + std::to_string(i);
            ImGui::InputText(id.c_str(), &ws.tab_rename_text);
            if (ImGui::IsItemDeactivated()) report.rename_finished = true;
        } else {
            label.clear();
            append_tab_label(label, i, ws.tabs[i].name);
            // Measured before the identifier is appended, so the suffix adds no width. A width of
            // zero would stretch the tab over the rest of the row.
            const ImVec2 size{ImGui::CalcTextSize(label.data(), label.data() + label.size()).x, 0};
            label += "###tab";
            append_decimal(label, i);
            if (ImGui::Selectable(label.c_str(), i == ws.active_tab,
                                  ImGuiSelectableFlags_AllowDoubleClick, size)) {
                // The first click of the pair has already activated the tab, so the rename starts
                // on the live one.
                if (ImGui::IsMouseDoubleClicked(0))
                    report.start_rename = i;
                else
                    report.activate = i;
            }
            if (ImGui::IsItemHovered())
                tooltip(tr("Clic : activer · Double-clic : renommer · Alt+chiffre : rappel",
                           "Click: activate · Double-click: rename · Alt+digit: recall"));
        }
        if (closable) {
            ImGui::SameLine();
            if (ImGui::SmallButton("×")) report.close = i;
            if (ImGui::IsItemHovered())
                tooltip(tr("Fermer ce panneau", "Close this panel"));
        }
        ImGui::PopID();
    }
    if (count > 0) ImGui::SameLine();
    if (ImGui::SmallButton("+")) report.new_tab = true;
    if (ImGui::IsItemHovered())
        tooltip(tr("Nouveau panneau", "New panel"));
    ImGui::Dummy({0, 2});
    ImGui::End();
    // Applied after End because it may add or erase tabs, which would invalidate the count and
    // indices used above.
    apply_tab_strip(ws, report);
}
