// The comparison panel's content.
#include "laps/ui/comparison_panel.hpp"

#include <imgui.h>

#include <algorithm>

#include "widgets/buttons.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace {

// Draws the comparison panel and turns clicks into a queue that the caller applies afterwards; the
// delta mode is the one value written directly. Files and laps are identified by a pair of
// optionals, where no file means the open file and no lap means the whole file. The panel body
// draws one section per file, and each section looks up its entries in the selection list to
// decide which boxes are ticked and which get the extra controls. Offsets, alignment and mouse
// mode refer to positions in that list, so its order matters: entry 0 is the alignment reference.
std::string s(std::string_view v) { return std::string(v); }

// Pairs a label with a pointer to the text inside a FileMeta, so the metadata must outlive it;
// nothing is copied.
struct MetaField {
    std::string_view name;
    const std::string* value;
};

}  // namespace

std::string file_info_line(const FileMeta& m) {
    // A free field counts if it has a non-blank name or any value. The tooltip is stricter and
    // needs the name, which serves as the line's label.
    const bool free_field = std::any_of(m.autres.begin(), m.autres.end(), [](const ChampLibre& c) {
        return !trim(c.nom).empty() || !c.valeur.empty();
    });
    const bool shown = !m.pilote.empty() || !m.session.empty() || !m.circuit.empty() ||
                       !m.voiture.empty() || !m.date.empty() || !m.evenement.empty() ||
                       !m.commentaire.empty() || free_field;
    if (!shown) return {};
    std::string out;
    // The separator goes in only once something has been written, so empty fields leave no stray
    // dots: car and driver alone give "car  ·  driver".
    for (const std::string* v : {&m.voiture, &m.circuit, &m.pilote, &m.session, &m.date}) {
        if (v->empty()) continue;
        if (!out.empty()) out += "  \xC2\xB7  ";
        out += *v;
    }
    return out;
}

std::string file_info_tooltip(const FileMeta& m) {
    const MetaField fields[] = {
        {"Format", &m.format},
        {tr("Pilote", "Driver"), &m.pilote},
        {"Session", &m.session},
        {tr("Circuit", "Track"), &m.circuit},
        {tr("Voiture", "Car"), &m.voiture},
        {tr("Événement", "Event"), &m.evenement},
        {"Date", &m.date},
        {tr("Commentaire", "Comment"), &m.commentaire},
    };
    std::string out;
    auto line = [&](std::string_view name, const std::string& value) {
        // The break precedes each line but the first, so the tooltip has no blank line at its end.
        if (!out.empty()) out += '\n';
        out += name;
        out += " : ";
        out += value;
    };
    for (const MetaField& f : fields)
        if (!f.value->empty()) line(f.name, *f.value);
    // Free fields come after the fixed ones, in their stored order. One with a name but no value
    // still gets its line.
    for (const ChampLibre& c : m.autres)
        if (!trim(c.nom).empty()) line(c.nom, c.valeur);
    return out;
}

std::string delta_window_title() {
    return s(tr("Écart au tour de référence", "Delta to reference lap"));
}

// ---- drawing ----

namespace {

bool has_channel(const SessionData& s, std::string_view name) {
    return std::any_of(s.channels.begin(), s.channels.end(),
                       [&](const Channel& c) { return c.name == name; });
}

// Returns a view of the laps, not a copy. An index past the compared files gives an empty span,
// which the section shows as having no laps.
std::span<const Lap> file_laps(const ComparePanelInput& in, std::optional<std::size_t> file) {
    if (!file) return in.laps;
    if (*file < in.files->size()) return (*in.files)[*file]->laps;
    return {};
}

std::optional<std::size_t> selection_index(const ComparePanelInput& in,
                                           std::optional<std::size_t> file,
                                           std::optional<std::size_t> lap) {
    const std::span<const CompareSelection> sel = in.selection;
    // Both optionals must agree, and an empty one equals only another empty one. The whole-file
    // entry (file 2, no lap) therefore does not match (file 2, lap 0). The first match wins.
    for (std::size_t i = 0; i < sel.size(); ++i)
        if (sel[i].file == file && sel[i].lap == lap) return i;
    return std::nullopt;
}

void selection_controls(const ComparePanelInput& in, std::size_t i, ComparePanelActions& out) {
    const CompareSelection& sel = in.selection[i];
    // i must be a valid position in in.selection. It also separates the ids of these controls,
    // which are the same for each selection.
    ImGui::PushID(static_cast<int>(i));
    // The controls sit close together, so that the line fits the panel's default width.
    constexpr float kGap = 4.0f;
    ImGui::SameLine(0.0f, kGap);
    // The position is read before Dummy, which moves the cursor on. Dummy reserves the 12 px
    // square, and a circle of radius 5 centred at 6 leaves 1 px around it.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy({12.0f, 12.0f});
    ImGui::GetWindowDrawList()->AddCircleFilled({p.x + 6.0f, p.y + 6.0f}, 5.0f,
                                                platform::to_imgui(sel.colour));
    ImGui::SameLine(0.0f, kGap);
    // The input is read-only, so the drag works on a copy and the new offset is queued. The change
    // lasts only if the caller stores it before the next frame.
    double offset = sel.offset_s;
    ImGui::SetNextItemWidth(56.0f);  // "−99.99 s" and the frame's padding
    // Null bounds leave the offset unlimited in both directions; at 0.01 s per pixel, a 50 px drag
    // shifts it by 0.5 s.
    if (ImGui::DragScalar("##offset", ImGuiDataType_Double, &offset, 0.01f, nullptr, nullptr,
                          "%.2f s"))
        out.offsets.emplace_back(i, offset);
    item_tooltip((tr("Décalage temporel de cette sélection (tous canaux)",
                     "Time offset of this selection (all channels)")));
    ImGui::SameLine(0.0f, kGap);
    const bool mouse = in.mouse_offset_selection == i;
    const platform::Color32 tint = current_palette()[mouse ? 23 : 21];
    // The outer optional says that a click happened, the inner one holds the new state, empty
    // meaning off. The conditional has type optional<size_t>, so switching off stores an empty
    // inner value; assigning a bare nullopt would clear the outer one and lose the click.
    if (icon_button("move-horizontal", tint).clicked)
        out.mouse_selection = mouse ? std::nullopt : std::optional<std::size_t>(i);
    item_tooltip((tr("Décaler à la souris : glisser horizontalement dans une fenêtre temps",
                     "Offset with the mouse: drag horizontally in a time window")));
    ImGui::SameLine(0.0f, kGap);
    // Entry 0 is what the others are aligned onto, so it gets a label in place of the button.
    if (i >= 1) {
        if (icon_button("crosshair", current_palette()[21]).clicked) out.align.push_back(i);
        item_tooltip(
            (tr("Recalage automatique (moindres carrés) sur la référence, d'après les "
                "canaux affichés",
                "Automatic least-squares alignment onto the reference, using the displayed "
                "channels")));
    } else {
        ImGui::TextUnformatted(s(tr("réf", "ref")).c_str());
        item_tooltip((tr("Référence du recalage (1ʳᵉ sélection cochée)",
                         "Alignment reference (first checked selection)")));
    }
    // Only laps can be picked as the delta reference; a whole-file entry has no such button.
    if (sel.lap) {
        ImGui::SameLine(0.0f, kGap);
        const LapRef ref{sel.file, sel.lap};
        const bool chosen = in.chosen_ref == ref;
        // The literal is cut before "f" because it is a hex digit and would be read as part of the
        // \xA9 escape.
        if (toggle_button("\xCE\x94r\xC3\xA9"
                          "f",
                          chosen))
            out.chosen_ref = ref;
        item_tooltip((chosen
                          ? tr("Référence des écarts : son delta vaut zéro, les autres se mesurent "
                               "par rapport à elle.",
                               "Delta reference: its own delta reads zero, the others are measured "
                               "against it.")
                          : tr("Prendre ce tour comme référence des écarts.",
                               "Take this lap as the delta reference.")));
    }
    ImGui::PopID();
}

void file_section(const ComparePanelInput& in, std::optional<std::size_t> file, const std::string& name,
                  const FileMeta& meta, ComparePanelActions& out) {
    // The open file takes -1, which no compared file can have since their ids start at 0.
    ImGui::PushID(file ? static_cast<int>(*file) : -1);
    // The id comes from the part after "###", so two files with the same name stay distinct and a
    // section keeps its folded state if the name changes.
    const std::string header = name + "###cmp_file" + (file ? std::to_string(*file) : "");
    if (ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
        const std::optional<std::size_t> whole = selection_index(in, file, std::nullopt);
        // The checkbox flips only this local copy. The queued toggle is what changes the
        // selection, and the next frame reads the tick back from it.
        bool ticked = whole.has_value();
        if (ImGui::Checkbox((name + "###whole").c_str(), &ticked))
            out.toggles.emplace_back(file, std::nullopt);
        // Uses the lookup made before the click, so the index is valid for this frame's selection
        // even if the box has just been unticked.
        if (whole) selection_controls(in, *whole, out);
        const std::string info = file_info_line(meta);
        if (!info.empty()) {
            ImGui::TextUnformatted(info.c_str());
            item_tooltip(file_info_tooltip(meta));
        }
        const std::span<const Lap> laps = file_laps(in, file);
        if (laps.empty())
            ImGui::TextUnformatted(
                s(tr("(pas de tours — Séance → Laps)", "(no laps — Session → Laps)")).c_str());
        // k is the position in the lap list, and this position, not the number in the label, is
        // what toggles and selections store.
        for (std::size_t k = 0; k < laps.size(); ++k) {
            ImGui::PushID(static_cast<int>(k));
            const std::optional<std::size_t> sel = selection_index(in, file, k);
            bool on = sel.has_value();
            // The duration is end minus start to one decimal: a lap from 12.0 to 95.4 shows 83.4
            // s. The "###lap" suffix keeps the label out of the id, so a recomputed duration does
            // not change the checkbox's identity.
            const std::string text =
                french_minus(lap_label(laps[k], laps.size()) + "  (" +
                             format_fixed(laps[k].end - laps[k].start, 1) + " s)");
            if (ImGui::Checkbox((text + "###lap").c_str(), &on)) out.toggles.emplace_back(file, k);
            if (sel) selection_controls(in, *sel, out);
            ImGui::PopID();
        }
    }
    ImGui::PopID();
}

}  // namespace

ComparePanelFrame compare_panel_body(const ComparePanelInput& in, DeltaRefMode& mode) {
    ComparePanelFrame out;
    // main, info and files are dereferenced without a test, so the caller must set all three
    // before drawing.
    const SessionData& main = *in.main;
    {
        section_heading(tr("Comparaison", "Comparison"));
        ImGui::TextWrapped("%s", s(tr("Cochez des fichiers ou des tours : chacun est tracé dans "
                                      "sa couleur, aligné au départ.",
                                      "Tick files or laps: each is drawn in its own colour, "
                                      "aligned at start."))
                                     .c_str());
        ImGui::TextUnformatted(s(tr("Écarts vs", "Delta vs")).c_str());
        // The order must follow the values of DeltaRefMode, since the loop below converts between
        // position and mode by a cast.
        const std::pair<std::string_view, std::string_view> modes[] = {
            {tr("le plus rapide", "fastest"),
             tr("Écarts mesurés face au tour le plus rapide des sélections : où ai-je perdu ?",
                "Deltas measured against the fastest selected lap: where did I lose?")},
            {tr("le premier", "first"),
             tr("Écarts mesurés face à la première sélection cochée : qu'ai-je changé depuis ?",
                "Deltas measured against the first ticked selection: what changed since?")},
            {tr("au choix", "chosen"),
             tr("Écarts mesurés face au tour que vous désignez : cliquez le « Δréf » de la "
                "sélection voulue, dans la liste ci-dessous.",
                "Deltas measured against the lap you designate: click the “Δref” of the wanted "
                "selection, in the list below.")},
        };
        for (std::size_t k = 0; k < 3; ++k) {
            ImGui::SameLine();
            const bool on = static_cast<std::size_t>(mode) == k;
            // By default a Selectable spans the rest of the line. Giving it the width of its text
            // lets the three choices sit side by side, each clickable on its own.
            if (ImGui::Selectable(
                    (s(modes[k].first) + "##delta_mode").c_str(), on, 0,
                    {ImGui::CalcTextSize(modes[k].first.data(),
                                         modes[k].first.data() + modes[k].first.size())
                         .x,
                     0.0f}))
                mode = static_cast<DeltaRefMode>(k);
            item_tooltip((modes[k].second));
        }
        // The presence of delta_t in the open session decides both whether the button is enabled
        // and which of the two notes appears.
        const bool has_delta = has_channel(main, "delta_t");
        ImGui::BeginDisabled(!has_delta);
        if (icon_menu_button("chart-line", tr("Voir les écarts", "Show the deltas")).clicked)
            out.show_deltas = true;
        ImGui::EndDisabled();
        item_tooltip(
            (tr("Ouvre une fenêtre sur « delta_t » et « delta_gps » : une courbe par "
                "sélection, dans sa couleur, la référence à zéro.",
                "Opens a window on delta_t and delta_gps: one curve per selection, in its "
                "colour, the reference at zero.")));
        ImGui::TextWrapped(
            "%s", s(has_delta ? tr("Canaux “delta_t” et “delta_gps” à jour : ajoutez-les à une "
                                   "fenêtre pour lire l'écart, en secondes.",
                                   "Channels delta_t and delta_gps are up to date: add them to a "
                                   "window to read the gap, in seconds.")
                              : tr("Cochez au moins un tour : les écarts se calculent alors tout "
                                   "seuls.",
                                   "Tick at least one lap: the deltas are then computed on their "
                                   "own."))
                      .c_str());
        ImGui::Separator();
        // A zero size makes the child fill the space left in the panel, so the heading and modes
        // above stay put while the files scroll.
        ImGui::BeginChild("cmp_files", {0.0f, 0.0f}, false, ImGuiWindowFlags_HorizontalScrollbar);
        file_section(in, std::nullopt, compared_file_name(main.source), *in.info, out.actions);
        // The position f is the file's identity in toggles and selections, and file_laps indexes
        // the same list with it. The list must therefore not change while the panel draws.
        for (std::size_t f = 0; f < in.files->size(); ++f) {
            const ComparedFile& cf = *(*in.files)[f];
            file_section(in, f, cf.name, cf.infos, out.actions);
        }
        ImGui::Separator();
        out.add_file = ImGui::Button(s(tr("+ Ajouter un fichier…", "+ Add a file…")).c_str());
        // With nothing ticked the button is not drawn and untick keeps its default of false.
        if (!in.selection.empty())
            out.untick = ImGui::Button(s(tr("Tout décocher", "Untick all")).c_str());
        ImGui::EndChild();
    }
    return out;
}
