/*
 * Lists the recognised data files and run folders of one directory, and draws that list as a table
 * in an ImGui window. The two halves share no state: the listing comes back by value, and the
 * window is handed it again on each frame with the folder it belongs to. Drawing changes neither
 * argument; a button press, a double-click or the closing cross is only noted in the returned
 * requests. The disk is read while listing, not while drawing, so a frame costs no file access
 * here.
 */
#include "formats/ui/folder_browser.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "base/i18n.hpp"
#include "base/text.hpp"
#include "formats/file_formats.hpp"
#include "formats/open_file.hpp"
#include "widgets/common.hpp"

namespace fs = std::filesystem;

namespace {

// Gives an owning, null-terminated copy, which ImGui's C-string parameters need and a string_view
// does not promise.
std::string s(std::string_view v) { return std::string(v); }

// An extension of one of the file formats the program reads.
bool recognised_extension(const fs::path& p) { return format_extension(p) != nullptr; }

}  // namespace

// Works in two passes: collect the entries in whatever order the directory yields them, then sort.
// File system errors go into error codes instead of exceptions, so an error midway ends the loop
// and the entries gathered so far are still returned.
std::vector<FolderEntry> folder_entries(const fs::path& folder) {
    std::vector<FolderEntry> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        // Queries on the entry use their own error codes, because `ec` ends the loop: one entry
        // that cannot be examined must not cut the listing short.
        std::error_code ec2;
        const bool dir = it->is_directory(ec2) && !ec2;
        std::error_code ec3;
        const bool run_folder = dir && fs::exists(p / "RunLapHeader.xml", ec3) && !ec3;
        // A directory counts only as a run folder, so one named "old.csv" without the header file
        // is skipped despite its extension.
        if (!run_folder && (dir || !recognised_extension(p))) continue;
        FolderEntry e;
        e.path = p;
        const std::string name = p.filename().string();
        e.name = is_valid_utf8(name) ? name : std::string();
        // A run folder's metadata comes from the header file inside it, while `path` stays the
        // folder itself, which is what a double-click asks to open.
        e.meta = read_file_meta(run_folder ? (p / "RunLapHeader.xml").string() : p.string());
        out.push_back(std::move(e));
    }
    std::vector<std::string> keys;
    if (out.size() > 1) {
        // Sorts indices rather than entries, so each lower-cased key is computed once. For "b.ld",
        // "A.csv" the keys are "b.ld", "a.csv" and the order becomes {1, 0}. Entries with an empty
        // name come first.
        std::vector<std::size_t> order(out.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            order[i] = i;
            keys.push_back(to_lower(out[i].name));
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        std::vector<FolderEntry> sorted;
        sorted.reserve(out.size());
        for (std::size_t i : order) sorted.push_back(std::move(out[i]));
        out = std::move(sorted);
    }
    return out;
}

BrowseRequests folder_browser_window(const std::optional<fs::path>& folder,
                                     const std::vector<FolderEntry>& files) {
    BrowseRequests r;
    bool open = true;
    ImGui::SetNextWindowSize({820, 460}, ImGuiCond_FirstUseEver);
    // The part from "###" on is the window's whole ImGui identity, so its position and size
    // survive a change of language in the visible title.
    const std::string title = s(tr("Parcourir un dossier", "Browse a folder")) + "###parcourir";
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
        if (icon_menu_button("folder-open", tr("Choisir…", "Choose…")).clicked) r.choose = true;
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(folder ? folder->string().c_str()
                                      : s(tr("(aucun dossier)", "(no folder)")).c_str());
        ImGui::Separator();
        if (files.empty()) {
            ImGui::TextUnformatted(s(tr("Aucun fichier reconnu dans ce dossier.",
                                        "No recognised file in this folder."))
                                       .c_str());
        } else {
            ImGui::BeginChild("browse_scroll", {0, 0}, false, ImGuiWindowFlags_HorizontalScrollbar);
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {14, 4});
            if (ImGui::BeginTable("browse_grid", 7, ImGuiTableFlags_SizingFixedFit)) {
                const std::array<std::string_view, 7> head{tr("Fichier", "File"),
                                                           "Format",
                                                           tr("Pilote", "Driver"),
                                                           "Run",
                                                           tr("Piste", "Track"),
                                                           tr("Voiture", "Car"),
                                                           "Date"};
                ImGui::TableNextRow();
                for (std::size_t c = 0; c < head.size(); ++c) {
                    ImGui::TableSetColumnIndex(static_cast<int>(c));
                    section_heading(head[c]);
                }
                for (std::size_t i = 0; i < files.size(); ++i) {
                    const FolderEntry& e = files[i];
                    // The row index keeps button identities apart, since several rows may all show
                    // "?".
                    ImGui::PushID(static_cast<int>(i));
                    ImGui::TableNextRow();
                    ImGui::TableSetColumnIndex(0);
                    // The button's own result is ignored: a single click does nothing, and opening
                    // needs the double-click tested below while the item is hovered.
                    ImGui::Button(e.name.empty() ? "?" : e.name.c_str());
                    if (ImGui::IsItemHovered()) {
                        ImGui::SetTooltip(
                            "%s", s(tr("Double-clic pour ouvrir", "Double-click to open")).c_str());
                        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) r.open = e.path;
                    }
                    const std::array<const std::string*, 6> cells{&e.meta.format,  &e.meta.pilote,
                                                                  &e.meta.session, &e.meta.circuit,
                                                                  &e.meta.voiture, &e.meta.date};
                    for (std::size_t c = 0; c < cells.size(); ++c) {
                        // Column 0 holds the name button, so cell 0 goes to column 1 and cell 5 to
                        // column 6, in the order of the headings.
                        ImGui::TableSetColumnIndex(static_cast<int>(c + 1));
                        ImGui::AlignTextToFramePadding();
                        ImGui::TextUnformatted(cells[c]->c_str());
                    }
                    ImGui::PopID();
                }
                ImGui::EndTable();
            }
            ImGui::PopStyleVar();
            ImGui::EndChild();
        }
    }
    // End is due even when Begin returned false, unlike EndTable, which is called only after a
    // successful BeginTable.
    ImGui::End();
    r.closed = !open;
    return r;
}
