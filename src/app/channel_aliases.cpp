/*
 * Draws the alias table for the open session, edits it in place, and has the aliases applied again
 * when an edit could alter their result. aliases_window passes App's own session and alias list to
 * aliases_dialog, which returns one flag gathered from the target fields, the candidate rows and
 * the removals. That flag is acted on only after ImGui::End, so the session's channels are not
 * replaced while the rows still read them. reapply_aliases then keeps a fixed order: note what is
 * shown, rebuild the alias channels, add a distance, rebind, recompute the laps.
 */
#include "app/channel_aliases.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <optional>
#include <string>

#include "app/canaux_calcules.hpp"
#include "app/chargement.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "plots/ui/channel_menus.hpp"
#include "platform/gui/color.hpp"
#include "session/session.hpp"
#include "theme.hpp"

namespace {

// Makes an owned copy with a terminating null, which "%s" and ImGui labels need and a string_view
// does not promise.
std::string s(std::string_view v) { return std::string(v); }

void weak_text(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// One candidate row; whether its values or channel changed, and sets `remove` on "×".
bool candidate_row(const SessionData& session, AliasCandidate& c, bool& remove) {
    bool changed = false;
    if (ImGui::SmallButton("×")) remove = true;
    ImGui::SameLine();
    // ImGui hides what follows "##" but hashes the whole label, so the button's id changes with
    // the channel name; the popup has its own fixed id and is not affected.
    const std::string label =
        (c.channel.empty() ? s(tr("(choisir un canal…)", "(pick a channel…)")) : c.channel) +
        "##pick";
    if (ImGui::Button(label.c_str())) ImGui::OpenPopup("alias_pick");
    if (ImGui::BeginPopup("alias_pick")) {
        if (const auto picked =
                channel_picker(session, channel_index_exact(session, c.channel))) {
            // Kept by name, not by index, so the candidate can be looked up again in another
            // recording whose channels are ordered differently.
            c.channel = session.channels[*picked].name;
            changed = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // A named channel the session lacks stays in the table; apply_channel_aliases passes over it
    // and tries the next candidate.
    if (!c.channel.empty() && !channel_index_exact(session, c.channel)) {
        ImGui::SameLine();
        weak_text(tr("(absent)", "(missing)"));
    }
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(s(tr("pente", "slope")).c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80.0f);
    // `|=` evaluates its right side whatever `changed` holds; with `||` the field would not be
    // drawn in a frame where a channel was just picked. The null bounds leave the slope free, zero
    // and negative included.
    changed |= ImGui::DragScalar("##scale", ImGuiDataType_Double, &c.scale, 0.001f, nullptr,
                                 nullptr, "%.3f");
    ImGui::SameLine();
    ImGui::TextUnformatted("offset");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80.0f);
    changed |= ImGui::DragScalar("##offset", ImGuiDataType_Double, &c.offset, 0.01f, nullptr,
                                 nullptr, "%.2f");
    return changed;
}

}  // namespace

// Looks the trimmed name up among all the session's channels, those made by an alias included, so
// a target reads as resolved once its own alias has been applied.
AliasResolution alias_resolution(const SessionData& session, std::string_view target) {
    const std::string_view name = trim(target);
    if (name.empty()) return AliasResolution::None;
    return channel_index_exact(session, name) ? AliasResolution::Resolved
                                              : AliasResolution::Unresolved;
}

bool aliases_dialog(const SessionData* session, std::vector<AliasConfig>& aliases) {
    if (!session) {
        ImGui::TextUnformatted(s(tr("Ouvrez d'abord un fichier.", "Open a file first.")).c_str());
        return false;
    }
    bool changed = false;
    ImGui::TextWrapped(
        "%s", s(tr("Si le canal cible n'existe pas dans le fichier, le premier équivalent présent "
                   "est copié sous ce nom (valeur = pente × source + offset). gps_lat/gps_lng "
                   "alimentent la carte GPS, acc_y/acc_x le diagramme G-G.",
                   "If the target channel is missing from the file, the first matching "
                   "equivalent is copied under that name (value = slope × source + offset). "
                   "gps_lat/gps_lng feed the GPS map, acc_y/acc_x the G-G diagram."))
                  .c_str());
    ImGui::Separator();
    // Removals are noted here and done after the loop: erasing inside it would shift the later
    // entries and leave the `entry` reference pointing at the wrong one.
    std::optional<std::size_t> remove_entry;
    for (std::size_t i = 0; i < aliases.size(); ++i) {
        AliasConfig& entry = aliases[i];
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::SmallButton("×")) remove_entry = i;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", s(tr("Retirer l'entrée", "Remove entry")).c_str());
        ImGui::SameLine();
        ImGui::SetNextItemWidth(130.0f);
        // Edits the config's string directly and reports each edit, so the aliases are applied
        // again while the name is being typed.
        changed |= ImGui::InputText("##target", &entry.target);
        switch (alias_resolution(*session, entry.target)) {
            case AliasResolution::None:
                break;
            case AliasResolution::Resolved:
                ImGui::SameLine();
                ImGui::TextColored(platform::to_imgui_vec4(current_palette()[42]), "%s",
                                   s(tr("résolu", "resolved")).c_str());
                break;
            case AliasResolution::Unresolved:
                ImGui::SameLine();
                weak_text(tr("— non résolu", "— unresolved"));
                break;
        }
        ImGui::Indent();
        // Ids nest as entry index, "alias_cands", candidate index, which keeps repeated labels
        // such as "×" and "##scale" distinct from row to row.
        ImGui::PushID("alias_cands");
        std::optional<std::size_t> remove_candidate;
        for (std::size_t k = 0; k < entry.candidates.size(); ++k) {
            ImGui::PushID(static_cast<int>(k));
            bool remove = false;
            changed |= candidate_row(*session, entry.candidates[k], remove);
            if (remove) remove_candidate = k;
            ImGui::PopID();
        }
        if (ImGui::SmallButton(s(tr("+ canal équivalent", "+ equivalent channel")).c_str()))
            entry.candidates.push_back(AliasCandidate{});
        ImGui::PopID();
        ImGui::Unindent();
        // Still valid if a candidate was added above, since push_back only appends after the noted
        // index.
        if (remove_candidate) {
            entry.candidates.erase(entry.candidates.begin() +
                                   static_cast<std::ptrdiff_t>(*remove_candidate));
            changed = true;
        }
        ImGui::Separator();
        ImGui::PopID();
    }
    if (remove_entry) {
        aliases.erase(aliases.begin() + static_cast<std::ptrdiff_t>(*remove_entry));
        changed = true;
    }
    if (ImGui::Button(s(tr("+ Ajouter une entrée", "+ Add an entry")).c_str()))
        aliases.push_back(AliasConfig{});
    return changed;
}

void reapply_aliases(App& app) {
    // Noted before applying, so that curves on a channel the aliases replace are found again.
    const ShownChannels shown = record_shown_channels(app);
    apply_channel_aliases(app);
    // An alias may name the speed the distance is made from: a time window waiting on the
    // Distance axis takes it at once.
    if (app.data.session) add_missing_distance(*app.data.session);
    if (app.data.session) main_session_changed(app, &shown);
    // Last, because laps are cut on position channels that the aliases may just have made or
    // replaced. It also runs without a session, where laps that are not fixed are emptied.
    after_load_setup(app);
}

void aliases_window(App& app) {
    if (!app.dialogs.aliases_open) return;
    bool open = true;
    bool changed = false;
    // Only the part from "###" on makes the window's id, so its place and size survive a change of
    // language.
    const std::string title = s(tr("Alias de canaux", "Channel aliases")) + "###alias_canaux";
    ImGui::SetNextWindowSize({560.0f, 420.0f}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse))
        changed = aliases_dialog(app.data.session ? &*app.data.session : nullptr,
                                 app.data.aliases);
    // ImGui requires End even when Begin returned false; the dialog is then skipped and `changed`
    // stays false.
    ImGui::End();
    app.dialogs.aliases_open = open;
    if (changed) reapply_aliases(app);
}
