// The rover data window and its jobs.
#include "stockage/ui/donnees.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <utility>

#include "widgets/buttons.hpp"
#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "platform/gui/color.hpp"
#include "theme.hpp"

namespace {

constexpr std::size_t kErrorRed = 29;

void text(std::string_view t) { ImGui::TextUnformatted(t.data(), t.data() + t.size()); }

// Refreshes the cached rows and texts when a key differs from the last call. The rows point into
// `entries`, so this must run before a frame reads them.
void compose(RoverListView& v, std::span<const RemoteEntry> entries, const std::string& filter,
             const Emplacement& rover) {
    const std::uint8_t lang = LANG.load();
    // An empty span may carry some address; null makes all empty listings compare equal.
    const RemoteEntry* first = entries.empty() ? nullptr : entries.data();
    if (v.composed && v.listing == first && v.listing_size == entries.size() &&
        v.filter == filter && v.lang == lang)
        return;
    v.composed = true;
    v.listing = first;
    v.listing_size = entries.size();
    v.filter = filter;
    v.lang = lang;
    v.rows = rover_qxr_entries(entries, filter);
    v.sizes.clear();
    v.times.clear();
    // Both text lists follow the order of the rows, so one index serves the three.
    for (const RemoteEntry* e : v.rows) {
        v.sizes.push_back(rover_size_text(e->size));
        v.times.push_back(rover_time_text(e->modified));
    }
    v.location = storage_display_url(rover);
}

void busy_row(std::string_view what) {
    job_spinner();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    text(what);
}

}  // namespace

std::vector<const RemoteEntry*> rover_qxr_entries(std::span<const RemoteEntry> entries,
                                                  std::string_view filter) {
    // An empty filter is found in every name and so keeps all QXR files. The search covers the
    // extension too: "qx" also keeps them all.
    const std::string needle = to_lower(filter);
    std::vector<const RemoteEntry*> out;
    for (const RemoteEntry& e : entries) {
        const std::string name = to_lower(e.name);
        if (name.ends_with(".qxr") && name.find(needle) != std::string::npos) out.push_back(&e);
    }
    return out;
}

std::string rover_size_text(std::uint64_t bytes) {
    // A million bytes, not 1024 squared: 2,540,000 bytes gives "2.5 Mo".
    return french_minus_sign(rfmt("{:.1} Mo", static_cast<double>(bytes) / 1e6));
}

std::string rover_time_text(std::optional<double> modified) {
    if (!modified) return {};
    // A time that cannot be formatted leaves the cell empty, like a missing one.
    return format_utc(*modified, "%Y-%m-%d %H:%M").value_or(std::string());
}

RoverBrowserActions rover_data_browser(RoverListView& v, std::string& filter,
                                       const StorageJobs& jobs, const Emplacement& rover) {
    RoverBrowserActions out;
    // No listing yet and a failed listing both count as empty here; the branches below tell them
    // apart.
    const std::span<const RemoteEntry> listed =
        jobs.last_listing && *jobs.last_listing ? std::span<const RemoteEntry>(**jobs.last_listing)
                                                : std::span<const RemoteEntry>();
    // Composed before the filter box is drawn, so text typed in this frame changes the rows on the
    // next one.
    compose(v, listed, filter, rover);

    ImGui::AlignTextToFramePadding();
    text(v.location);
    ImGui::SameLine();
    out.refresh =
        icon_text_button("rotate-cw", tr("Actualiser", "Refresh"), "##donnees_actualiser");
    ImGui::SameLine();
    out.local_file =
        icon_text_button("folder-open", tr("Fichier local…", "Local file…"), "##donnees_local");
    item_tooltip(tr("Ouvrir un fichier de ce PC", "Open a file from this PC"));
    ImGui::SetNextItemWidth(240.0f);
    ImGui::InputTextWithHint("##donnees_filtre", tr("Filtrer…", "Filter…").data(), &filter);
    ImGui::Separator();
    // Independent of the listing: the files stay shown and clickable below while one is fetched.
    if (jobs.fetch) {
        const std::string& name = jobs.fetch->entry.name;
        const std::uint8_t lang = LANG.load();
        busy_row(v.fetching.get(std::tie(name, lang),
                                [&] { return trf("Récupération de {}…", "Fetching {}…", name); }));
    }
    // A running listing comes first, so an earlier result or error still held in `last_listing` is
    // hidden until it ends.
    if (jobs.listing.valid()) {
        busy_row(tr("Lecture du dossier…", "Reading the folder…"));
    } else if (jobs.last_listing && !*jobs.last_listing) {
        ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(current_palette()[kErrorRed]));
        // Position 0 wraps at the right edge of the window, which keeps a long error readable.
        ImGui::PushTextWrapPos(0.0f);
        text(jobs.last_listing->error());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    } else if (jobs.last_listing) {
        if (v.rows.empty()) {
            text(tr("Aucun fichier QXR.", "No QXR file."));
        } else if (ImGui::BeginChild("##donnees_defilement", {0.0f, 0.0f})) {
            if (ImGui::BeginTable("donnees_liste", 3,
                                  ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
                for (std::size_t i = 0; i < v.rows.size(); ++i) {
                    // A button takes its ID from its label, so the row index keeps files with
                    // equal names apart.
                    ImGui::PushID(static_cast<int>(i));
                    ImGui::TableNextRow();
                    ImGui::TableSetColumnIndex(0);
                    // The entry is copied, so the choice stays valid after the listing is
                    // replaced.
                    if (ImGui::Button(v.rows[i]->name.c_str())) out.chosen = *v.rows[i];
                    ImGui::TableSetColumnIndex(1);
                    ImGui::AlignTextToFramePadding();
                    text(v.sizes[i]);
                    ImGui::TableSetColumnIndex(2);
                    text(v.times[i]);
                    ImGui::PopID();
                }
                ImGui::EndTable();
            }
        }
        // ImGui wants EndChild even when BeginChild returned false. The child was begun exactly
        // when there are rows, so the test is on the rows and not on that result.
        if (!v.rows.empty()) ImGui::EndChild();
    }
    return out;
}

RoverBrowserActions rover_data_window(RoverListView& view, std::string& filter,
                                      const StorageJobs& jobs, const Emplacement& rover,
                                      bool& window_open) {
    bool open = true;
    RoverBrowserActions actions;
    ImGui::SetNextWindowSize({560.0f, 480.0f}, ImGuiCond_FirstUseEver);
    // A collapsed window skips the body and reports no action, but End is still due.
    if (ImGui::Begin(labelled(tr("Données rover", "Rover data"), "donnees_navigateur"), &open))
        actions = rover_data_browser(view, filter, jobs, rover);
    ImGui::End();
    // The flag is only ever cleared here; opening the window is up to the caller.
    if (!open) window_open = false;
    return actions;
}
