// The merge dialog.
#include "laps/ui/fusion_fichiers.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>

#include "widgets/buttons.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "laps/comparison_records.hpp"
#include "laps/merge.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace {

// Draws the merge dialog and supplies the small calculations it relies on. A recording that has
// been read becomes a MergeSource through merge_source_from, and the caller passes the list of
// such sources to merge_dialog together with the open file. The dialog edits prefixes and offsets
// in place, while removing, clock repair, adding, merging and closing are just reported in the
// returned actions. Indices in those actions refer to the list as it was drawn.
std::string s(std::string_view v) { return std::string(v); }

}  // namespace

std::optional<std::string> valid_stem(const std::filesystem::path& path) {
    const std::string stem = path.stem().string();
    if (stem.empty() || !is_valid_utf8(stem)) return std::nullopt;
    return stem;
}

std::string signed_hours(double h) {
    std::string text = rfmt("{}", h);
    return h >= 0 ? "+" + text : text;
}

MergeSource merge_source_from(SessionData session, const std::filesystem::path& path) {
    MergeSource m;
    m.session = std::move(session);
    m.prefix = source_name_from_path(valid_stem(path).value_or("source"));
    const std::string name = path.filename().string();
    m.label = !name.empty() && is_valid_utf8(name) ? name : "source";
    return m;
}

std::optional<double> time_zone_correction_h(double gap) {
    if (!std::isfinite(gap)) return std::nullopt;
    // Rounds to the nearest quarter of an hour. A gap of 3605 s becomes 4 * 900 = 3600, 5 s away,
    // and yields -1 h; a gap of -5400 s yields +1.5 h.
    const double a = std::round(gap / 900.0) * 900.0;
    // The rounded value is a multiple of 900, so the first test rejects just zero: a gap of 400 s
    // rounds to 0 and gets no repair. The second rejects gaps lying between two multiples, such as
    // 1200 s, which rounds to 900 and is 300 s off.
    if (std::abs(a) < 899.0 || std::abs(gap - a) > 180.0) return std::nullopt;
    // The sign turns because the hours are added to the source's clock: one that runs ahead has to
    // go back.
    return a / -3600.0;
}

MergeDialogActions merge_dialog(const SessionData* main, std::vector<MergeSource>& list) {
    MergeDialogActions actions;
    bool open = true;
    const std::string title = s(tr("Fusionner des fichiers", "Merge files")) + "###merge_dialog";
    ImGui::SetNextWindowSize({560.0f, 0.0f}, ImGuiCond_FirstUseEver);
    // A collapsed window skips the body and the actions keep their empty defaults; End is still
    // required.
    if (ImGui::Begin(title.c_str(), &open)) {
        ImGui::TextWrapped(
            "%s", s(tr("Réunit plusieurs sources sur une timeline commune. Chaque canal garde sa "
                       "cadence ; les noms sont préfixés par la source. Alignement : automatique "
                       "par horodatage UTC quand il existe, sinon décalage manuel.",
                       "Combines several sources onto a common timeline. Each channel keeps its "
                       "rate; names are prefixed by their source. Alignment: automatic by UTC "
                       "timestamp when available, otherwise a manual offset."))
                      .c_str());
        ImGui::Dummy({0.0f, 6.0f});
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {6.0f, 3.0f});
        if (ImGui::BeginTable("merge_grid", 4)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            section_heading("Base");
            ImGui::TableNextColumn();
            // With no file open the cell stays blank. The temporary string lives until the call
            // returns, so its c_str() remains valid for it.
            ImGui::TextUnformatted(main ? compared_file_name(main->source).c_str() : "");
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(s(main && main->epoch_utc ? tr("horloge UTC ✔", "UTC clock ✔")
                                                             : tr("pas d'UTC", "no UTC"))
                                       .c_str());
            for (std::size_t i = 0; i < list.size(); ++i) {
                MergeSource& src = list[i];
                // The widgets carry the same labels in each row, so the row index is needed to
                // keep their IDs apart.
                ImGui::PushID(static_cast<int>(i));
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::SetNextItemWidth(120.0f);
                ImGui::InputTextWithHint("##prefix", s(tr("préfixe", "prefix")).c_str(),
                                         &src.prefix);
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(src.label.c_str());
                ImGui::TableNextColumn();
                // A gap needs both clocks; with either one missing, the manual offset is shown
                // instead. The offset is left as it was while the UTC branch is drawn.
                if (main && main->epoch_utc && src.session.epoch_utc) {
                    const double gap = *src.session.epoch_utc - *main->epoch_utc;
                    std::string text = format_fixed(gap, 2);
                    if (!(gap < 0)) text = "+" + text;
                    ImGui::TextUnformatted(french_minus("UTC auto (" + text + " s)").c_str());
                    if (auto h = time_zone_correction_h(gap)) {
                        ImGui::SameLine();
                        // Reports the row and the hours; the source's clock is not changed here.
                        if (icon_text_button("clock", signed_hours(*h) + " h"))
                            actions.clock_h = std::pair{i, *h};
                        if (ImGui::IsItemHovered())
                            ImGui::SetTooltip(
                                "%s", s(tr("L'écart vaut un fuseau horaire : corriger l'horloge "
                                           "de cette source pour la ramener sur le fichier "
                                           "courant",
                                           "The gap is exactly a time zone: shift this source's "
                                           "clock back onto the current file"))
                                          .c_str());
                    }
                } else {
                    ImGui::TextUnformatted(s(tr("décalage (s)", "offset (s)")).c_str());
                    ImGui::SameLine();
                    ImGui::SetNextItemWidth(100.0f);
                    const double lo = -1000000.0, hi = 1000000.0;
                    ImGui::DragScalar("##offset", ImGuiDataType_Double, &src.offset, 0.1f, &lo, &hi,
                                      "%.1f", ImGuiSliderFlags_AlwaysClamp);
                }
                ImGui::TableNextColumn();
                // Noted rather than erased at once, because the loop is still walking the list.
                if (icon_button("trash-2", current_palette()[21]).clicked) actions.remove = i;
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
        ImGui::Dummy({0.0f, 8.0f});
        actions.add_file = icon_text_button("plus", s(tr("Ajouter un fichier…", "Add a file…")));
        ImGui::SameLine();
        ImGui::BeginDisabled(list.empty());
        actions.merge = icon_text_button("merge", s(tr("Fusionner", "Merge")));
        ImGui::EndDisabled();
        // A disabled button normally reports no hover; the flag lets the tooltip explain the merge
        // even while the list is empty.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", s(tr("Remplace le fichier courant par la fusion (à "
                                         "enregistrer ensuite en QXR)",
                                         "Replaces the current file with the merge (save it as "
                                         "QXR afterwards)"))
                                        .c_str());
        ImGui::SameLine();
        actions.close = ImGui::Button(s(tr("Fermer", "Close")).c_str());
        if (!list.empty()) {
            ImGui::Dummy({0.0f, 4.0f});
            ImGui::TextUnformatted(s(tr("Après fusion : Fichier → Sauver fichier QXR pour "
                                        "conserver le tout.",
                                        "After merging: File → Save QXR file to keep everything."))
                                       .c_str());
        }
    }
    ImGui::End();
    // The title bar's close box ends in the same action as the Close button.
    if (!open) actions.close = true;
    return actions;
}
