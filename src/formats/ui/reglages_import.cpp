/*
 * Draws the window in which the import settings of a column text file are corrected, next to the
 * raw lines and a parsed preview. The dialog state passed in is the only state, and the widgets
 * write straight into its `edited` settings. Each frame first parses the kept lines again if
 * `edited` has changed, then draws the settings grid, the raw lines, the result and the buttons.
 * An edit made while drawing therefore reaches the preview on the next frame. Apply and Close are
 * only reported to the caller, which acts on them.
 */
#include "formats/ui/reglages_import.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "base/i18n.hpp"
#include "base/text.hpp"
#include "platform/gui/color.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace fs = std::filesystem;

namespace {

std::string s(std::string_view v) { return std::string(v); }

// Goes through "%s" so that a percent sign in the text is not taken as a format directive.
void weak_text(std::string_view t) { ImGui::TextDisabled("%s", s(t).c_str()); }

void strong_text(std::string_view t) { section_heading(t); }

}  // namespace

// Comparing whole settings makes this cheap enough to call every frame. A parse that fails is kept
// as well, as the error inside `preview`, so bad settings are not parsed again until they are
// edited.
bool refresh_import_preview(ImportSettingsDialog& d) {
    if (d.previewed && *d.previewed == d.edited) return false;
    d.preview.reset();
    d.preview = reimport_column_file(d.lines, d.edited);
    d.previewed = d.edited;
    return true;
}

// The count is the larger of the names line's fields and those of the first non-blank data line,
// so unnamed columns can still be chosen. With a comma separator, names "t,rpm" and data
// "0,1000,5" give "1 · t", "2 · rpm" and "3 · col3".
std::vector<std::string> import_column_labels(const ImportSettingsDialog& d) {
    const ReglagesColonnes& e = d.edited;
    std::vector<std::string_view> names;
    // The line number may lie past the kept lines, so it is checked before indexing; the labels
    // then come from the data line alone.
    if (e.ligne_noms && *e.ligne_noms < d.lines.size())
        names = split_fields(d.lines[*e.ligne_noms], e.separateur);
    std::size_t count = names.size();
    // Starting beyond the last line simply runs no iteration and leaves the count at the number of
    // names.
    for (std::size_t i = e.premiere_donnee; i < d.lines.size(); ++i) {
        if (trim(d.lines[i]).empty()) continue;
        count = std::max(count, split_fields(d.lines[i], e.separateur).size());
        break;
    }
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const bool named = i < names.size() && !names[i].empty();
        out.push_back(named ? fmt::format("{} \u00b7 {}", i + 1, names[i])
                            : fmt::format("{} \u00b7 col{}", i + 1, i + 1));
    }
    return out;
}

namespace {

// Starts a row and leaves the cursor in the second column, so the widget drawn right after the
// call lands beside its label.
void grid_label(std::string_view label) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(s(label).c_str());
    ImGui::TableSetColumnIndex(1);
}

// The position in `names` is cast to and from the enum, so the names must follow the enumerators'
// order, counted from 0. Reordering one without the other would store a different setting from the
// one displayed.
template <class E, std::size_t N>
void enum_combo(const char* id, E& value, const std::array<std::string_view, N>& names) {
    // The clamp only keeps the lookup in `names` within bounds; `value` itself changes only when
    // an item is picked.
    const std::size_t cur = std::min<std::size_t>(static_cast<std::size_t>(value), N - 1);
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo(id, s(names[cur]).c_str())) {
        for (std::size_t i = 0; i < N; ++i) {
            if (ImGui::Selectable(s(names[i]).c_str(), i == cur)) value = static_cast<E>(i);
        }
        ImGui::EndCombo();
    }
}

// Lines are stored from 0 and shown from 1. With a limit of 30, typing 50 stores 29 and typing 0
// stores 0. The clamp runs only on an edit, and needs `limit` to be at least 1.
void line_number_field(const char* id, std::size_t& line, std::size_t limit) {
    int shown = static_cast<int>(line + 1);
    ImGui::SetNextItemWidth(120);
    if (ImGui::InputInt(id, &shown)) {
        shown = std::clamp(shown, 1, static_cast<int>(limit));
        line = static_cast<std::size_t>(shown - 1);
    }
}

// Ticking the box starts at the first line, and unticking forgets the number. The ID scope is
// needed because the inner "##on" and "##ligne" are the same for the names line and the units
// line.
void optional_line_field(const char* id, std::optional<std::size_t>& line, std::size_t limit) {
    ImGui::PushID(id);
    bool on = line.has_value();
    if (ImGui::Checkbox("##on", &on)) line = on ? std::optional<std::size_t>(0) : std::nullopt;
    ImGui::SameLine();
    if (line)
        line_number_field("##ligne", *line, limit);
    else
        weak_text(tr("aucune", "none"));
    ImGui::PopID();
}

void import_settings_grid(ImportSettingsDialog& d) {
    ReglagesColonnes& e = d.edited;
    // At least 1 even with no lines, so the clamp in line_number_field gets a valid range.
    const std::size_t limit = std::max<std::size_t>(d.lines.size(), 1);
    // Built before the widgets run, so a separator or names line changed in this frame shows in
    // the time column list on the next one.
    const std::vector<std::string> labels = import_column_labels(d);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {12, 6});
    if (ImGui::BeginTable("reglages_import", 2, ImGuiTableFlags_SizingFixedFit)) {
        grid_label(tr("Séparateur de colonnes", "Column separator"));
        enum_combo("##ri_sep", e.separateur,
                   std::array<std::string_view, 4>{
                       tr("Tabulation", "Tab"), tr("Point-virgule ( ; )", "Semicolon ( ; )"),
                       tr("Virgule ( , )", "Comma ( , )"), tr("Espaces", "Spaces")});
        grid_label(tr("Séparateur décimal", "Decimal separator"));
        enum_combo("##ri_dec", e.decimale,
                   std::array<std::string_view, 2>{"Point ( 1.5 )",
                                                   tr("Virgule ( 1,5 )", "Comma ( 1,5 )")});
        grid_label(tr("Première ligne de données", "First data line"));
        line_number_field("##ri_premiere", e.premiere_donnee, limit);
        grid_label(tr("Ligne des noms", "Names line"));
        optional_line_field("ri_noms", e.ligne_noms, limit);
        grid_label(tr("Ligne des unités", "Units line"));
        optional_line_field("ri_unites", e.ligne_unites, limit);
        grid_label(tr("Colonne des temps", "Time column"));
        const std::string none = s(tr("Aucune (numéro de ligne)", "None (line number)"));
        // The chosen column can lie past the labels, for instance after a separator change leaves
        // fewer columns. The text then falls back to the "None" wording instead of indexing out of
        // range, and the stored choice stays as it is.
        const std::string shown =
            e.colonne_temps && *e.colonne_temps < labels.size() ? labels[*e.colonne_temps] : none;
        ImGui::SetNextItemWidth(220);
        if (ImGui::BeginCombo("##ri_temps", shown.c_str())) {
            if (ImGui::Selectable(none.c_str(), !e.colonne_temps)) e.colonne_temps.reset();
            for (std::size_t i = 0; i < labels.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(labels[i].c_str(), e.colonne_temps == i)) e.colonne_temps = i;
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        grid_label(tr("Le temps est en", "Time is in"));
        // The unit of time matters only with a time column; disabling the combo keeps its value
        // for when a column is chosen again.
        ImGui::BeginDisabled(!e.colonne_temps);
        enum_combo("##ri_nature", e.nature_temps,
                   std::array<std::string_view, 5>{tr("Date / heure", "Date / time"),
                                                   tr("Secondes", "Seconds"),
                                                   tr("Millisecondes", "Milliseconds"),
                                                   tr("Microsecondes", "Microseconds"), "Minutes"});
        ImGui::EndDisabled();
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void raw_lines_view(const ImportSettingsDialog& d) {
    // One spare line is added to the height, and 170 pixels is the ceiling, beyond which the child
    // window scrolls.
    const float height = std::min(
        170.0f, ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(d.lines.size() + 1));
    ImGui::BeginChild("ri_brut", {0, height}, false, ImGuiWindowFlags_HorizontalScrollbar);
    // Only the lines in view are formatted. The clipper relies on rows of equal height, which
    // holds as each file line is drawn as one unwrapped text line.
    ImGuiListClipper clip;
    clip.Begin(static_cast<int>(d.lines.size()));
    while (clip.Step()) {
        for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            std::string shown = fmt::format("{:>4}  ", k + 1);
            for (char c : d.lines[k]) {
                // Tabs are drawn as arrows so that a tab separator can be told from spaces.
                if (c == '\t')
                    shown += "  \u2192  ";
                else
                    shown += c;
            }
            // An absent optional never equals `k`, so no line is marked when there is no names or
            // units line. The test comes before the dimming one because these lines usually
            // precede the data and must stay readable.
            const bool strong = d.edited.ligne_noms == k || d.edited.ligne_unites == k;
            if (strong)
                ImGui::TextUnformatted(shown.c_str());
            else if (k < d.edited.premiere_donnee)
                ImGui::TextDisabled("%s", shown.c_str());
            else
                ImGui::TextUnformatted(shown.c_str());
        }
    }
    ImGui::EndChild();
}

// Gives an empty cell where the channel has no sample at this row or the sample is NaN. For a text
// channel the value is an index into its labels: with {"off", "on"}, 1 gives "on", while 2 and -1
// give an empty cell.
std::string value_cell(const Channel& c, std::size_t row) {
    if (row >= c.values.size() || std::isnan(c.values[row])) return {};
    const double v = c.values[row];
    if (c.labels) {
        // The range is checked on the double, before the cast, since converting a negative or too
        // large value to an unsigned index is undefined.
        if (v < 0 || v >= static_cast<double>(c.labels->size())) return {};
        return (*c.labels)[static_cast<std::size_t>(v)];
    }
    return french_minus(fmt::format("{}", v));
}

// Shows either the parse error or a channel count with a small sample of the data, so wrong
// settings are visible at once.
void preview_table(const Result<SessionData>& preview) {
    if (!preview) {
        ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(current_palette()[29]));
        ImGui::TextWrapped("%s", preview.error().c_str());
        ImGui::PopStyleColor();
        return;
    }
    const SessionData& session = *preview;
    const std::size_t text_count = static_cast<std::size_t>(
        std::count_if(session.channels.begin(), session.channels.end(),
                      [](const Channel& c) { return c.labels.has_value(); }));
    ImGui::TextUnformatted(trf("{} canaux, dont {} de texte", "{} channels, {} of them text",
                               session.channels.size(), text_count)
                               .c_str());
    ImGui::BeginChild("ri_resultat", {0, 200}, false, ImGuiWindowFlags_HorizontalScrollbar);
    // Time takes one of at most 64 columns. With 80 channels the table shows the first 63, while
    // the count above it still says 80.
    const int columns = static_cast<int>(std::min<std::size_t>(session.channels.size() + 1, 64));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {14, 2});
    if (ImGui::BeginTable("ri_grille", columns, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        strong_text(tr("Temps (s)", "Time (s)"));
        for (int c = 1; c < columns; ++c) {
            const Channel& ch = session.channels[static_cast<std::size_t>(c - 1)];
            ImGui::TableSetColumnIndex(c);
            const bool unit = ch.cal && !ch.cal->unit.empty();
            strong_text(unit ? fmt::format("{} [{}]", ch.name, ch.cal->unit) : ch.name);
        }
        // Eight rows at most, fewer when the preview holds fewer times.
        const std::size_t rows = std::min<std::size_t>(session.time.size(), 8);
        for (std::size_t r = 0; r < rows; ++r) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::TextUnformatted(french_minus(fmt::format("{:.3f}", session.time[r])).c_str());
            for (int c = 1; c < columns; ++c) {
                ImGui::TableSetColumnIndex(c);
                ImGui::TextUnformatted(
                    value_cell(session.channels[static_cast<std::size_t>(c - 1)], r).c_str());
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

// Only the automatic settings button acts here, by overwriting `edited`; refresh_import_preview
// notices the difference on the next frame. The other two raise flags and never lower them.
void import_settings_buttons(bool& apply, const ReglagesColonnes& guess, ReglagesColonnes& edited,
                             bool& close) {
    if (ImGui::Button(s(tr("Appliquer", "Apply")).c_str())) apply = true;
    ImGui::SameLine();
    ImGui::BeginDisabled(edited == guess);
    if (ImGui::Button(s(tr("Réglages automatiques", "Automatic settings")).c_str())) edited = guess;
    ImGui::EndDisabled();
    // Refers to the button just drawn. The flag is needed for the tooltip to appear while the
    // settings already equal the guess and the button is disabled.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", s(tr("Revient à ce que la détection a deviné",
                                     "Goes back to what detection guessed"))
                                    .c_str());
    ImGui::SameLine();
    if (ImGui::Button(s(tr("Fermer", "Close")).c_str())) close = true;
}

// The preview is drawn from what was parsed before this call, even if the grid above has just
// changed `edited`.
void import_settings_dialog(ImportSettingsDialog& d, ImportSettingsRequests& r) {
    strong_text(fs::path(d.path).filename().string());
    ImGui::TextWrapped("%s", s(tr("Tout est deviné à l'ouverture. Corrigez ici ce que la "
                                  "détection a mal compris : les réglages seront gardés pour ce "
                                  "fichier.",
                                  "Everything is guessed on opening. Correct here what the "
                                  "detection got wrong: the settings will be kept for this file."))
                                 .c_str());
    if (d.remembered)
        weak_text(tr("Ce fichier s'ouvre avec des réglages corrigés à la main.",
                     "This file opens with manually corrected settings."));
    ImGui::Dummy({0, 6});
    import_settings_grid(d);
    ImGui::Dummy({0, 6});
    ImGui::Separator();
    strong_text(tr("Début du fichier", "Start of the file"));
    raw_lines_view(d);
    ImGui::Separator();
    strong_text(tr("Résultat", "Result"));
    if (d.preview) preview_table(*d.preview);
    ImGui::Separator();
    import_settings_buttons(r.apply, d.guess, d.edited, r.close);
}

}  // namespace

ImportSettingsRequests import_settings_window(ImportSettingsDialog& d) {
    // Must come before drawing, so that the very first frame already has a result to show.
    refresh_import_preview(d);
    ImportSettingsRequests r;
    bool open = true;
    ImGui::SetNextWindowSize({640, 0}, ImGuiCond_FirstUseEver);
    const std::string title = s(tr("Réglages d'import", "Import settings")) + "###reglages_import";
    // When the window is collapsed or clipped, Begin returns false and the contents are skipped,
    // but End is still required.
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse))
        import_settings_dialog(d, r);
    ImGui::End();
    // The title bar cross and the Close button end in the same request.
    if (!open) r.close = true;
    return r;
}
