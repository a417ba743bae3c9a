/*
 * Draws the channel glossary window and carries out its edits, JSON export and JSON import. In
 * each drawn frame list_glossary_names merges the session's channel names with the glossary's into
 * sorted rows and filters them by the search text, and channel_description_editor draws the
 * visible ones. Rows are views and pointers into the name copy and the glossary, so they must be
 * listed again after either changes; for the same reason an edit waits until the list is drawn.
 * Button presses come back as GlossaryActions, which glossary_window applies after closing the
 * ImGui window.
 */
#include "app/glossary.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/file_chooser.hpp"
#include "app/mod.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "session/channel_records.hpp"

namespace fs = std::filesystem;

namespace {

std::string s(std::string_view v) { return std::string(v); }

// A view of a string literal (tr's texts here) as the NUL-terminated text ImGui takes.
const char* literal(std::string_view v) { return v.data(); }

// Only A to Z are folded. The bytes of accented UTF-8 letters pass unchanged, so "É" and "é"
// remain different in a search.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the ASCII-lower-cased `name` contains `needle` (already lower-cased).
bool contains_lower(std::string_view name, std::string_view needle) {
    if (needle.size() > name.size()) return false;
    // Tries each start in turn: with the name "GPS_Speed" and the needle "spe", starts 0 to 3 fail
    // (2 matches the S, then meets the underscore) and start 4 succeeds.
    for (std::size_t i = 0; i + needle.size() <= name.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(name[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

bool same_names(const std::vector<std::string>& copy, const SessionData* session) {
    // No session counts as zero channels, so names left over from a closed session are seen as
    // outdated, while an empty copy is up to date.
    const std::size_t n = session ? session->channels.size() : 0;
    if (copy.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (copy[i] != session->channels[i].name) return false;
    return true;
}

}  // namespace

void list_glossary_names(GlossaryNames& out, const SessionData* session,
                         const Glossary& glossary, std::string_view search) {
    if (!same_names(out.session_names, session)) {
        out.session_names.clear();
        if (session)
            for (const Channel& c : session->channels) out.session_names.push_back(c.name);
        // Indices are sorted, not the names themselves, because session_names must keep the
        // channel order that same_names compares against in the next call.
        out.session_order.resize(out.session_names.size());
        for (std::uint32_t i = 0; i < out.session_order.size(); ++i) out.session_order[i] = i;
        const auto& names = out.session_names;
        std::sort(out.session_order.begin(), out.session_order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
        // Duplicates are adjacent after the sort. The names b, a, b give index 1 followed by 0 and
        // 2 in either order, and one of those two is dropped; which one does not matter, as their
        // text is equal.
        out.session_order.erase(
            std::unique(out.session_order.begin(), out.session_order.end(),
                        [&](std::uint32_t a, std::uint32_t b) { return names[a] == names[b]; }),
            out.session_order.end());
        ++out.rebuilds;
    }
    // Both sequences are sorted: one merge, duplicates taken once, into the spare list; the
    // filter runs again only when that list or the search text differ from the last frame's.
    std::vector<GlossaryNames::Row>& merged = out.spare;
    // Clearing keeps the capacity, and the swap further down turns the previous rows into the next
    // spare, so the two lists' memory is reused from frame to frame.
    merged.clear();
    auto g = glossary.begin();
    std::size_t k = 0;
    // Session names a, c and glossary names b, c give three rows: a without a description, b from
    // the glossary alone, and c once with its description, where both sides advance.
    while (k < out.session_order.size() || g != glossary.end()) {
        if (g == glossary.end()) {
            merged.push_back({out.session_names[out.session_order[k++]], nullptr});
        } else if (k == out.session_order.size()) {
            merged.push_back({g->first, &g->second});
            ++g;
        } else {
            const std::string& a = out.session_names[out.session_order[k]];
            const int c = a.compare(g->first);
            if (c < 0) {
                merged.push_back({a, nullptr});
                ++k;
            } else if (c > 0) {
                merged.push_back({g->first, &g->second});
                ++g;
            } else {
                merged.push_back({a, &g->second});
                ++k;
                ++g;
            }
        }
    }
    const bool same_rows = std::equal(
        merged.begin(), merged.end(), out.names.begin(), out.names.end(),
        [](const GlossaryNames::Row& a, const GlossaryNames::Row& b) {
            // Addresses are compared before text: a row from the last call may view a string that
            // has since been destroyed, and its characters may be read only once it is known to
            // start where a live one does. Descriptions are compared by address alone, so
            // rewriting one in place does not count as a change.
            return a.name.data() == b.name.data() && a.description == b.description &&
                   a.name == b.name;
        });
    if (same_rows && out.filtered && search == out.filtered_search) return;
    out.names.swap(merged);
    out.filtered_search.assign(search);
    out.filtered = true;
    ++out.filters;
    // The filter, lower-cased into a small fixed buffer: longer filters keep nothing past it.
    const std::string_view trimmed = trim(search);
    char needle_buf[256];
    const std::size_t n = std::min(trimmed.size(), sizeof needle_buf);
    for (std::size_t i = 0; i < n; ++i) needle_buf[i] = lower(trimmed[i]);
    const std::string_view needle(needle_buf, n);
    out.shown.clear();
    // A filter of more than 256 bytes after trimming shows no rows at all, as opposed to matching
    // on its cut-off beginning.
    if (trimmed.size() > sizeof needle_buf) return;
    for (const GlossaryNames::Row& row : out.names)
        if (needle.empty() || contains_lower(row.name, needle)) out.shown.push_back(row);
}

void edit_description(Glossary& glossary, std::string_view name, const std::string& text) {
    // Blank text removes the entry, so a name that only the glossary knew disappears from the next
    // listing.
    if (trim(text).empty()) {
        if (auto it = glossary.find(std::string(name)); it != glossary.end()) glossary.erase(it);
        return;
    }
    glossary[std::string(name)] = text;
}

std::string glossary_export_text(const Glossary& glossary) {
    std::vector<GlossaryEntry> entries;
    entries.reserve(glossary.size());
    for (const auto& [name, description] : glossary) entries.push_back({name, description});
    std::sort(entries.begin(), entries.end(),
              [](const GlossaryEntry& a, const GlossaryEntry& b) { return a.channel < b.channel; });
    return serialize_glossary(entries);
}

bool import_glossary(Glossary& glossary, std::string_view text) {
    if (!is_valid_utf8(text)) return false;
    Result<std::vector<GlossaryEntry>> read = deserialize_glossary(text);
    if (!read) return false;
    // Reached only once the whole text has been decoded, so unreadable input leaves the glossary
    // untouched. Imported descriptions replace those of the same name, other entries stay, and if
    // a channel occurs twice the later one wins.
    for (GlossaryEntry& e : *read) glossary[std::move(e.channel)] = std::move(e.description);
    return true;
}

bool import_glossary_file(Glossary& glossary, const fs::path& path) {
    Result<std::vector<std::uint8_t>> bytes = read_file(path);
    if (!bytes) return false;
    return import_glossary(glossary, as_text(std::span<const std::uint8_t>(*bytes)));
}

void export_glossary_file(const Glossary& glossary, const fs::path& path) {
    (void)replace_file(path, glossary_export_text(glossary));
}

namespace {

// One instance outlives the frames and serves all callers. Two editors drawn in the same frame
// with different sessions or searches would undo each other's cached lists.
GlossaryNames& window_names() {
    static GlossaryNames names;
    return names;
}

std::string& edit_buffer() {
    static std::string buffer;
    return buffer;
}

const std::vector<dialogs::FileFilter>& json_filter() {
    static const std::vector<dialogs::FileFilter> f{{"JSON", {"json"}}};
    return f;
}

}  // namespace

void apply_glossary_actions(App& app, const GlossaryActions& actions) {
    if (actions.export_json) {
        dialogs::OpenRequest r;
        r.title = s(tr("Exporter JSON…", "Export JSON…"));
        r.filters = json_filter();
        r.save = true;
        r.proposed_name = "glossaire.json";
        // The glossary is read when the path arrives, not when the button is pressed, so edits
        // made while the dialog is open are exported too.
        choose_path(app, r, [](App& a, const fs::path& p) {
            export_glossary_file(a.channel_list.glossary, p);
        });
    }
    if (actions.import_json) {
        dialogs::OpenRequest r;
        r.title = s(tr("Importer JSON…", "Import JSON…"));
        r.filters = json_filter();
        choose_path(app, r, [](App& a, const fs::path& p) {
            (void)import_glossary_file(a.channel_list.glossary, p);
        });
    }
}

GlossaryActions channel_description_editor(const SessionData* session, Glossary& glossary,
                                           std::string& search) {
    GlossaryActions actions;
    ImGui::SetNextItemWidth(200.0f);
    // The texts are literals, so their views end with a NUL: no copy a frame.
    ImGui::InputTextWithHint("##glossary_search", literal(tr("Rechercher…", "Search…")),
                             &search);
    ImGui::SameLine();
    actions.export_json = ImGui::Button(literal(tr("Exporter JSON…", "Export JSON…")));
    ImGui::SameLine();
    actions.import_json = ImGui::Button(literal(tr("Importer JSON…", "Import JSON…")));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    const std::string_view note = tr("La description s'affiche en infobulle au survol d'un canal.",
                                     "The description shows as a tooltip when hovering a channel.");
    ImGui::TextUnformatted(note.data(), note.data() + note.size());
    ImGui::PopStyleColor();
    ImGui::Separator();

    GlossaryNames& names = window_names();
    list_glossary_names(names, session, glossary, search);
    std::optional<std::size_t> edited;  // the row whose field changed, applied after the list
    std::string& buffer = edit_buffer();
    std::string edited_text;
    if (ImGui::BeginChild("glossary_rows")) {
        // The clipper works out from this height which rows are visible, so it must equal what a
        // row really advances; the 22 here and the one at the end of the loop have to change
        // together.
        const float row_h = 22.0f + ImGui::GetStyle().ItemSpacing.y;
        ImGuiListClipper clip;
        clip.Begin(static_cast<int>(names.shown.size()), row_h);
        while (clip.Step()) {
            for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
                const GlossaryNames::Row& row = names.shown[static_cast<std::size_t>(i)];
                const std::string_view name = row.name;
                // The description fields all carry the same label, so the row index is what keeps
                // their ImGui IDs apart.
                ImGui::PushID(i);
                const ImVec2 at = ImGui::GetCursorScreenPos();
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(name.data(), name.data() + name.size());
                ImGui::SameLine();
                ImGui::SetCursorScreenPos({at.x + 230.0f, at.y});
                // One buffer serves all rows and is refilled before each field, which is why a
                // changed text is copied to edited_text before the next row overwrites it.
                if (row.description)
                    buffer.assign(*row.description);
                else
                    buffer.clear();
                ImGui::SetNextItemWidth(-1.0f);
                if (ImGui::InputTextWithHint("##description", "description…", &buffer)) {
                    edited = static_cast<std::size_t>(i);
                    edited_text = buffer;
                }
                // 22 points a row; the item spacing follows.
                ImGui::SetCursorScreenPos({at.x, at.y + 22.0f});
                // Moving the cursor does not by itself extend the content; submitting an empty
                // item there does.
                ImGui::Dummy({0.0f, 0.0f});
                ImGui::PopID();
            }
        }
    }
    // EndChild is due whatever BeginChild returned, and the same holds for Begin and End in
    // glossary_window.
    ImGui::EndChild();
    if (edited) {
        // Copied first, because the row may view the very glossary key that edit_description
        // erases.
        const std::string name(names.shown[*edited].name);
        edit_description(glossary, name, edited_text);
    }
    return actions;
}

void glossary_window(App& app) {
    if (!app.dialogs.glossary_open) return;
    bool open = true;
    // ImGui takes the window's identity from the part starting at ###, so its position and size
    // survive a change of language.
    const std::string title =
        s(tr("Glossaire des canaux", "Channel glossary")) + "###glossaire_canaux";
    ImGui::SetNextWindowSize({560.0f, 460.0f}, ImGuiCond_FirstUseEver);
    GlossaryActions actions;
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse))
        actions = channel_description_editor(app.data.session ? &*app.data.session : nullptr,
                                             app.channel_list.glossary,
                                             app.dialogs.glossary_search);
    ImGui::End();
    app.dialogs.glossary_open = open;
    apply_glossary_actions(app, actions);
}
