/*
 * Draws the session information window and carries out what its buttons ask for. Each frame the
 * window writes typed text straight into the App's session information and collects the rest, such
 * as a save or a revert, as request flags. These are applied after the window has ended, so a save
 * sees the text of the same frame. The single-line fields share one suggestion widget, fed by a
 * history of earlier entries kept per field. Whether the session's source is an existing .qxr file
 * decides between rewriting that file and saving a new one.
 */
#include "app/infos_seance.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/mod.hpp"
#include "app/qxr_windows.hpp"
#include "qxr/ui/qxr_save_window.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "platform/gui/color.hpp"
#include "qxr/qxr.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace fs = std::filesystem;

namespace {

// ImGui wants a terminated C string, which a string_view does not promise; the copy provides one.
std::string s(std::string_view v) { return std::string(v); }

using History = std::map<std::string, std::vector<std::string>>;

}  // namespace

// Gathers at most four entries that differ from the typed text, case ignored: first those that
// start with it, then those that hold it further on, each group in history order. With Spa, Paul
// Ricard and Monza Spa stored, "pa" gives Paul Ricard, Spa, Monza Spa. An empty text gives the
// first four entries.
std::vector<std::string> history_suggestions(const std::vector<std::string>& history,
                                             std::string_view typed) {
    const std::string q = to_lower(trim(typed));
    std::vector<std::string> out;
    std::vector<bool> taken(history.size(), false);
    for (std::size_t i = 0; i < history.size() && out.size() < 4; ++i) {
        const std::string low = to_lower(history[i]);
        if (low.starts_with(q) && low != q) {
            out.push_back(history[i]);
            taken[i] = true;
        }
    }
    if (q.empty()) return out;
    for (std::size_t i = 0; i < history.size() && out.size() < 4; ++i) {
        if (taken[i]) continue;
        const std::string low = to_lower(history[i]);
        if (low != q && !low.starts_with(q) && low.find(q) != std::string::npos)
            out.push_back(history[i]);
    }
    return out;
}

// Puts the trimmed text in front, newest first, and tells whether the list changed. An older entry
// that differs only in case gives way to the new spelling: Spa, Monza with " monza " becomes
// monza, Spa. Blank text, or one equal to the front entry, changes nothing.
bool remember_history_entry(std::vector<std::string>& history, std::string_view text) {
    // An own copy, taken before the list is altered, as the text passed in may view one of its
    // entries.
    const std::string t(trim(text));
    if (t.empty()) return false;
    if (!history.empty() && history.front() == t) return false;
    const std::string low = to_lower(t);
    std::erase_if(history, [&](const std::string& e) { return to_lower(e) == low; });
    history.insert(history.begin(), t);
    if (history.size() > kInfoHistoryMax) history.resize(kInfoHistoryMax);
    return true;
}

// Gives each custom field name its own list of values, whatever its case or outer blanks: " Pneus
// " becomes libre:pneus. The colon keeps these keys apart from libre, which lists the names
// themselves.
std::string custom_value_key(std::string_view name) { return "libre:" + to_lower(trim(name)); }

// The keys must match those of the rows in session_info_dialog, or an entry recorded here would
// not be suggested there. With || instead of |= the calls after the first change would be skipped.
bool record_info_history(History& history, const FileMeta& info) {
    bool changed = false;
    changed |= remember_history_entry(history["pilote"], info.pilote);
    changed |= remember_history_entry(history["circuit"], info.circuit);
    changed |= remember_history_entry(history["voiture"], info.voiture);
    changed |= remember_history_entry(history["session"], info.session);
    changed |= remember_history_entry(history["evenement"], info.evenement);
    changed |= remember_history_entry(history["date"], info.date);
    for (const ChampLibre& c : info.autres) {
        // A value needs a name to be filed under. A name without a value still enters the list of
        // names.
        if (trim(c.nom).empty()) continue;
        changed |= remember_history_entry(history["libre"], c.nom);
        changed |= remember_history_entry(history[custom_value_key(c.nom)], c.valeur);
    }
    return changed;
}

// Gives nullopt for an empty source, another extension or a file that is no longer there. The
// error_code form of exists keeps a path that cannot be examined from throwing.
std::optional<fs::path> session_qxr_path(std::string_view source) {
    const fs::path p{std::string(source)};
    if (!eq_ignore_ascii_case(p.extension().string(), ".qxr")) return std::nullopt;
    std::error_code ec;
    if (!fs::exists(p, ec) || ec) return std::nullopt;
    return p;
}

// The order matters: an edit sets the modified mark before a save is tried, so that a save in the
// same frame can clear it again. A frame without requests changes nothing.
void apply_session_info_requests(App& app, const SessionInfoRequests& r) {
    Dialogs& d = app.dialogs;
    if (r.edited) {
        d.session_info_modified = true;
        d.session_info_message.reset();
        d.session_info_error = false;
    }
    if (r.closed) d.session_info_open = false;
    bool history_changed = r.history_changed;
    if (r.save_into_file || r.save_as_qxr)
        history_changed |= record_info_history(app.data.info_history, app.data.session_info);
    if (history_changed) app.save_prefs();
    const std::string source = app.data.session ? app.data.session->source : std::string();
    if (r.save_into_file && app.data.session) {
        if (auto path = session_qxr_path(source)) {
            auto done =
                rewrite_qxr_infos(*path, trimmed_session_infos(infos_of(app.data.session_info)));
            if (done) {
                d.session_info_modified = false;
                d.session_info_message =
                    s(tr("Enregistré dans le fichier.", "Saved into the file."));
                d.session_info_error = false;
                // A file fetched from the rover data folder goes back there.
                spawn_source_upload(app.storage, *path);
            } else {
                // The modified mark stays set on failure, which keeps the save button enabled for
                // another try.
                d.session_info_message = done.error();
                d.session_info_error = true;
            }
        }
    }
    if (r.save_as_qxr) save_qxr_dialog(app);
    if (r.revert && app.data.session) {
        std::error_code ec;
        if (!source.empty() && fs::exists(fs::path(source), ec) && !ec)
            app.data.session_info = read_file_meta(source);
        d.session_info_modified = false;
        d.session_info_message.reset();
        d.session_info_error = false;
    }
}

namespace {

// The field with suggestions; `id` is unique within the window.
bool suggestion_field(const std::string& id, std::string_view hint, float width, std::string& text,
                      std::vector<std::string>& history, bool& history_changed) {
    ImGui::PushID(id.c_str());
    // The window's storage carries the state from frame to frame: the highlighted row under hl_id
    // (-1 for none), whether the popup was drawn under popup_id, and its rectangle under the four
    // ids after that.
    ImGuiStorage* store = ImGui::GetStateStorage();
    const ImGuiID hl_id = ImGui::GetID("surlignee");
    const ImGuiID popup_id = ImGui::GetID("suggestions");
    std::vector<std::string> sugg = history_suggestions(history, text);
    int hl = store->GetInt(hl_id, -1);
    // The list may have shrunk since then: index 3 with two suggestions left falls back to none.
    if (hl >= static_cast<int>(sugg.size())) hl = -1;
    // Hashed under the same pushed id as the input below, so it equals the input's id and tells
    // whether the field is active before it is submitted.
    const ImGuiID field_id = ImGui::GetID("##champ");
    const bool focused_before = ImGui::GetActiveID() == field_id;
    std::optional<std::string> taken;
    const ImGuiIO& io = ImGui::GetIO();
    const bool no_mods = !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
    // The keys are read before the input is submitted, because Tab and Enter make it give up the
    // focus. Held modifiers are excluded, so Shift+Tab keeps its usual meaning.
    if (focused_before && !sugg.empty() && no_mods) {
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), false))
            hl = hl < 0 ? 0 : std::min(hl + 1, static_cast<int>(sugg.size()) - 1);
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), false))
            hl = hl <= 0 ? -1 : hl - 1;
        // Tab takes the first suggestion when none is highlighted; Enter needs a highlight, so a
        // typed text can be confirmed as it is.
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab), false))
            taken = sugg[hl < 0 ? 0 : hl];
        else if (hl >= 0 && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false))
            taken = sugg[hl];
    }
    ImGui::SetNextItemWidth(width);
    bool changed = ImGui::InputTextWithHint("##champ", s(hint).c_str(), &text);
    // These calls describe the last submitted item, so they are read before the popup adds its
    // own.
    const bool focused = ImGui::IsItemActive();
    const bool deactivated = ImGui::IsItemDeactivated();
    const ImVec2 field_min = ImGui::GetItemRectMin();
    const ImVec2 field_max = ImGui::GetItemRectMax();
    if (changed) {
        hl = -1;
        sugg = history_suggestions(history, text);
    }
    // Last frame's popup rectangle. Pressing the mouse on a suggestion takes the focus from the
    // field, but the row reports its click on release; unless the popup stayed while the pointer
    // is over it, it would vanish in between.
    const ImRect popup_rect(store->GetFloat(popup_id + 1, 0), store->GetFloat(popup_id + 2, 0),
                            store->GetFloat(popup_id + 3, 0), store->GetFloat(popup_id + 4, 0));
    const bool has_rect = store->GetBool(popup_id, false);
    const bool in_popup = has_rect && popup_rect.Contains(io.MousePos);
    if (!taken && !sugg.empty() && (focused || in_popup)) {
        ImGui::SetNextWindowPos({field_min.x, field_max.y + 2.0f});
        ImGui::SetNextWindowSizeConstraints({std::max(0.0f, field_max.x - field_min.x - 12.0f), 0},
                                            {FLT_MAX, FLT_MAX});
        // Begin ignores the id stack, so the field's id goes into the window name to give each
        // field its own popup.
        const std::string area = "##" + id + "suggestions";
        ImGui::Begin(area.c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                         ImGuiWindowFlags_Tooltip);
        for (int i = 0; i < static_cast<int>(sugg.size()); ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(sugg[i].c_str(), i == hl)) taken = sugg[i];
            ImGui::PopID();
        }
        // Read before End, while the popup is the current window; the store was fetched earlier
        // and remains that of the field's window.
        const ImVec2 p = ImGui::GetWindowPos(), sz = ImGui::GetWindowSize();
        ImGui::End();
        store->SetBool(popup_id, true);
        store->SetFloat(popup_id + 1, p.x);
        store->SetFloat(popup_id + 2, p.y);
        store->SetFloat(popup_id + 3, p.x + sz.x);
        store->SetFloat(popup_id + 4, p.y + sz.y);
    } else {
        store->SetBool(popup_id, false);
    }
    if (taken) {
        text = *taken;
        hl = -1;
        history_changed |= remember_history_entry(history, text);
        store->SetBool(popup_id, false);
        // The field's edit buffer still holds the typed text: forget it, so that the field takes
        // the suggestion when the focus comes back to it in the next frame.
        if (ImGuiInputTextState* st = ImGui::GetInputTextState(field_id)) st->ID = 0;
        if (ImGui::GetActiveID() == field_id) ImGui::ClearActiveID();
        ImGui::SetKeyboardFocusHere(-1);
        changed = true;
    } else if (deactivated && !in_popup) {
        // Reached when the field is left without a suggestion taken. With the pointer over the
        // popup nothing is stored, as a click there is about to replace the text: "pa" stays out
        // of the history when Paul Ricard is picked.
        history_changed |= remember_history_entry(history, text);
    }
    store->SetInt(hl_id, hl);
    ImGui::PopID();
    return changed;
}

// Fills one row of a table of at least two columns, which the caller must have begun. The label is
// part of the field's id, so rows in one window need different labels.
bool info_field_with_suggestions(std::string_view label, std::string_view hint, std::string& text,
                                 std::vector<std::string>& history, bool& history_changed) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(s(label).c_str());
    ImGui::TableSetColumnIndex(1);
    return suggestion_field("infos_champ" + s(label), hint, 340.0f, text, history, history_changed);
}

platform::Color32 palette_colour(std::size_t i) { return current_palette()[i]; }

// The window's contents; the requests of the frame.
SessionInfoRequests session_info_dialog(App& app) {
    SessionInfoRequests r;
    if (!app.data.session) {
        ImGui::TextUnformatted(s(tr("Aucun fichier ouvert.", "No file open.")).c_str());
        return r;
    }
    FileMeta& info = app.data.session_info;
    History& history = app.data.info_history;
    const auto qxr_path = session_qxr_path(app.data.session->source);
    if (!info.format.empty())
        ImGui::TextUnformatted(trf("Source : {}", "Source: {}", info.format).c_str());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {12, 6});
    if (ImGui::BeginTable("infos_seance_grille", 2, ImGuiTableFlags_SizingFixedFit)) {
        struct Row {
            std::string_view label;
            std::string* text;
            const char* key;
            std::string_view hint;
        };
        // Built each frame, so the labels follow the current language. Each key names the list
        // that record_info_history fills for the same field.
        const Row rows[] = {
            {tr("Pilote", "Driver"), &info.pilote, "pilote", {}},
            {tr("Circuit", "Track"), &info.circuit, "circuit", {}},
            {tr("Voiture", "Car"), &info.voiture, "voiture", {}},
            {tr("Session", "Session"), &info.session, "session",
             tr("Run 5, essais libres 2…", "Run 5, free practice 2…")},
            {tr("Événement", "Event"), &info.evenement, "evenement", {}},
            {tr("Date", "Date"), &info.date, "date", "AAAA-MM-JJ HH:MM"},
        };
        // With || in place of |=, the rows after the first edited one would not be drawn in that
        // frame.
        for (const Row& row : rows)
            r.edited |= info_field_with_suggestions(row.label, row.hint, *row.text,
                                                    history[row.key], r.history_changed);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted(s(tr("Commentaire", "Comment")).c_str());
        ImGui::TableSetColumnIndex(1);
        r.edited |= ImGui::InputTextMultiline(
            "##infos_commentaire", &info.commentaire,
            {340.0f, ImGui::GetTextLineHeight() * 3 + ImGui::GetStyle().FramePadding.y * 2});
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::Dummy({0, 6});
    section_heading(tr("Champs libres", "Custom fields"));
    // Noted in the loop and erased after it: erasing at once would leave c dangling and shift the
    // fields still to be drawn.
    std::optional<std::size_t> remove;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 4});
    if (!info.autres.empty() &&
        ImGui::BeginTable("infos_seance_libres", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (std::size_t i = 0; i < info.autres.size(); ++i) {
            ChampLibre& c = info.autres[i];
            ImGui::PushID(static_cast<int>(i));
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            // The id comes from the row's index because the name changes with each key typed, and
            // an id made from it would cost the field its focus.
            r.edited |= suggestion_field("infos_libre_nom" + std::to_string(i), tr("Nom", "Name"),
                                         130.0f, c.nom, history["libre"], r.history_changed);
            ImGui::TableSetColumnIndex(1);
            r.edited |= suggestion_field("infos_libre_val" + std::to_string(i),
                                         tr("Valeur", "Value"), 200.0f, c.valeur,
                                         history[custom_value_key(c.nom)], r.history_changed);
            ImGui::TableSetColumnIndex(2);
            if (icon_button("trash-2", palette_colour(21)).clicked) remove = i;
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", s(tr("Retirer ce champ", "Remove this field")).c_str());
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    if (remove) {
        info.autres.erase(info.autres.begin() + static_cast<std::ptrdiff_t>(*remove));
        r.edited = true;
    }
    // Added after the table, so the row appears in the next frame. The empty field alone does not
    // count as an edit; typing in it does.
    if (icon_menu_button("plus", tr("Ajouter un champ", "Add a field")).clicked)
        info.autres.push_back({});
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", s(tr("Pneus, réglages, météo… (un nom sans valeur est gardé)",
                                     "Tyres, setup, weather… (a name without value is still kept)"))
                                    .c_str());
    ImGui::Separator();
    const Dialogs& d = app.dialogs;
    // The result of the last save wins over the modified note until the next edit resets it.
    if (d.session_info_message) {
        ImGui::PushStyleColor(
            ImGuiCol_Text, platform::to_imgui_vec4(palette_colour(d.session_info_error ? 47 : 40)));
        ImGui::TextWrapped("%s", d.session_info_message->c_str());
        ImGui::PopStyleColor();
    } else if (d.session_info_modified) {
        ImGui::TextUnformatted(s(tr("Modifié, non enregistré.", "Modified, not saved.")).c_str());
    }
    // info_save_buttons
    if (!qxr_path) {
        if (icon_menu_button("save", tr("Enregistrer en QXR…", "Save as QXR…")).clicked)
            r.save_as_qxr = true;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip(
                "%s", s(tr("Ce fichier n'est pas un QXR : ses informations s'enregistrent avec "
                           "une sauvegarde QXR.",
                           "This file is not a QXR: its information is saved with a QXR save."))
                          .c_str());
    } else {
        ImGui::BeginDisabled(!d.session_info_modified);
        if (icon_menu_button("save", tr("Enregistrer dans le fichier", "Save into the file"))
                .clicked)
            r.save_into_file = true;
        ImGui::EndDisabled();
        // Without this flag a disabled item does not count as hovered, and the tooltip would be
        // missing while there is nothing to save.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", trf("Réécrit les informations de {} ; ses données ne sont "
                                        "pas touchées.",
                                        "Rewrites the information of {}; its data are left "
                                        "untouched.",
                                        qxr_path->filename().string())
                                        .c_str());
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!d.session_info_modified);
    if (ImGui::Button(s(tr("Revenir au fichier", "Revert to file")).c_str())) r.revert = true;
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", s(tr("Oublie les modifications : relit les informations du "
                                     "fichier",
                                     "Discards the changes: reads the file's information again"))
                                    .c_str());
    return r;
}

}  // namespace

void session_info_window(App& app) {
    if (!app.dialogs.session_info_open) return;
    bool open = true;
    // ImGui makes the window's id from the part starting at ###, so a change of language keeps the
    // same window and its position.
    const std::string title =
        s(tr("Informations de séance", "Session information")) + "###infos_seance";
    SessionInfoRequests r;
    if (ImGui::Begin(title.c_str(), &open,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoCollapse))
        r = session_info_dialog(app);
    // End is due even when Begin returned false; r then keeps its defaults and only the close box
    // can ask for anything.
    ImGui::End();
    r.closed = !open;
    apply_session_info_requests(app, r);
}
