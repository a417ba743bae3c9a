// The comparison panel and what its clicks change.
#include "laps/ui/panneau_comparaison.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <set>

#include "laps/align.hpp"
#include "app/barre_menus.hpp"
#include "app/barres.hpp"
#include "laps/ui/boutons_tours.hpp"
#include "app/file_chooser.hpp"
#include "app/mod.hpp"
#include "app/panneaux.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "plots/plot_curve.hpp"
#include "windows/plot_window.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace {

// Makes an owned copy because the ImGui text calls below take a null-terminated char pointer,
// which a string_view does not guarantee.
std::string s(std::string_view v) { return std::string(v); }

// The session and the laps of a file row (none: the open file).
const SessionData* file_session(const App& app, std::optional<std::size_t> file) {
    // The pointer refers to storage inside `app`, so it is for use at once and not for keeping
    // across a change of session or of the compared files. A file index past the end gives null
    // instead of an out-of-range read.
    if (!file) return app.data.session ? &*app.data.session : nullptr;
    return *file < app.data.compared_files.size() ? &app.data.compared_files[*file]->session
                                                  : nullptr;
}

std::span<const Lap> file_laps(const App& app, std::optional<std::size_t> file) {
    if (!file) return app.data.laps;
    if (*file < app.data.compared_files.size()) return app.data.compared_files[*file]->laps;
    return {};
}

// Turns a selection into a session and a time range. A selection with a lap takes that lap's
// bounds; one without a lap takes the whole recording, first to last time sample. None when the
// file or lap index no longer names anything. The result points at the session without owning it.
std::optional<AlignSide> resolve_side(const App& app, const CompareSelection& sel) {
    const SessionData* session = file_session(app, sel.file);
    if (!session) return std::nullopt;
    if (sel.lap) {
        const std::span<const Lap> laps = file_laps(app, sel.file);
        if (*sel.lap >= laps.size()) return std::nullopt;
        return AlignSide{session, laps[*sel.lap].start, laps[*sel.lap].end};
    }
    // front() and back() are undefined on an empty vector, so a session without samples has to
    // leave here.
    if (session->time.empty()) return std::nullopt;
    return AlignSide{session, session->time.front(), session->time.back()};
}

// The names of the channels the time windows show, once each.
std::vector<std::string> displayed_channel_names(const App& app) {
    // The set removes repeats between windows and also sorts the names, so the result does not
    // depend on the order of windows or curves.
    std::set<std::string> names;
    const SessionData* active = app.active_session();
    for (const PlotWindow& w : app.workspace.plot_windows) {
        for (const PlotCurve& c : w.curves) {
            // A curve's stored name wins over its channel index. The index is only a fallback,
            // read against the active session and bounds-checked because it may not fit that
            // session's channels.
            if (!c.channel_name.empty())
                names.insert(c.channel_name);
            else if (active && c.channel < active->channels.size())
                names.insert(active->channels[c.channel].name);
        }
    }
    return {names.begin(), names.end()};
}

}  // namespace

// Selection 0 is the fixed side: its own offset goes into the computation and is never changed
// here, which is why i = 0 is refused. The sides are passed on as optionals, even when one could
// not be resolved. On failure the previous offset of selection i stays and the error text becomes
// the status warning.
void align_compared_selection(App& app, std::size_t i) {
    std::vector<CompareSelection>& sel = app.data.compare_selection;
    if (i < 1 || i >= sel.size()) return;
    const std::vector<std::string> names = displayed_channel_names(app);
    Result<double> offset = align_selection(names, resolve_side(app, sel[0]), sel[0].offset_s,
                                            resolve_side(app, sel[i]));
    if (offset)
        sel[i].offset_s = *offset;
    else
        app.status_warning = offset.error();
}

void apply_compare_panel_actions(App& app, const ComparePanelActions& a) {
    SessionLaps& d = app.data;
    // Toggles run first and can change the selection list, while the indices in the other requests
    // were taken when the panel was drawn. That is why the offset and alignment steps test each
    // index against the current size.
    for (const auto& [file, lap] : a.toggles) toggle_compared_selection(app, file, lap);
    for (const auto& [i, offset] : a.offsets)
        if (i < d.compare_selection.size()) d.compare_selection[i].offset_s = offset;
    // Picking a reference also switches the mode, so the choice takes effect whichever mode was
    // active before.
    if (a.chosen_ref) {
        d.chosen_delta_ref = *a.chosen_ref;
        d.delta_ref_mode = DeltaRefMode::Chosen;
    }
    // Two levels of optional: the outer one says the button was clicked, the inner one holds the
    // new selection, or nothing to turn mouse offsetting off.
    if (a.mouse_selection) d.mouse_offset_selection = *a.mouse_selection;
    // Alignment comes after the offset edits, so an offset typed for selection 0 in the same frame
    // is already the one aligned against.
    for (std::size_t i : a.align)
        if (i >= 1 && i < d.compare_selection.size()) align_compared_selection(app, i);
}

// The mouse-offset selection is an index into the list being cleared, so it must be reset too. The
// chosen delta reference is a file and lap pair, not an index, and keeps its meaning without the
// list.
void untick_all(App& app) {
    app.data.compare_selection.clear();
    app.data.mouse_offset_selection.reset();
}

namespace {

// Holds a pointer to a string of the FileMeta being described, so it must not outlive that object.
struct MetaField {
    std::string_view name;
    const std::string* value;
};

}  // namespace

std::string file_info_line(const FileMeta& m) {
    const bool free_field = std::any_of(m.autres.begin(), m.autres.end(), [](const ChampLibre& c) {
        return !trim(c.nom).empty() || !c.valeur.empty();
    });
    const bool shown = !m.pilote.empty() || !m.session.empty() || !m.circuit.empty() ||
                       !m.voiture.empty() || !m.date.empty() || !m.evenement.empty() ||
                       !m.commentaire.empty() || free_field;
    if (!shown) return {};
    std::string out;
    // The separator is added only when something precedes it, so empty fields leave no gap: with
    // just a car "A" and a date "B" set, the result is "A  ·  B".
    for (const std::string* v : {&m.voiture, &m.circuit, &m.pilote, &m.session, &m.date}) {
        if (v->empty()) continue;
        if (!out.empty()) out += "  \xC2\xB7  ";
        out += *v;
    }
    return out;
}

// Builds the text in a fixed field order, then the free fields in their stored order, with a
// newline before every line but the first.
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
        if (!out.empty()) out += '\n';
        out += name;
        out += " : ";
        out += value;
    };
    for (const MetaField& f : fields)
        if (!f.value->empty()) line(f.name, *f.value);
    // Free fields are kept on their name, not their value: a named field with an empty value still
    // gives "name : ", while one whose name is blank after trimming is left out.
    for (const ChampLibre& c : m.autres)
        if (!trim(c.nom).empty()) line(c.nom, c.valeur);
    return out;
}

// This text is also the key by which show_delta_window finds its window again, so both uses must
// keep going through this function.
std::string delta_window_title() {
    return s(tr("Écart au tour de référence", "Delta to reference lap"));
}

void show_delta_window(App& app) {
    if (!app.data.session) return;
    const SessionData& main = *app.data.session;
    std::vector<PlotCurve> curves;
    // The order of the names matters: "delta_t" is looked up first, so it gets the first colour
    // and sits at the front of the list, which the test after the loop relies on.
    for (std::string_view name : {"delta_t", "delta_gps"}) {
        for (std::size_t i = 0; i < main.channels.size(); ++i) {
            if (main.channels[i].name != name) continue;
            // The colour follows the number of curves found so far: 0 for the first, 1 for the
            // second. The modulo keeps the index within the first eight palette entries.
            const platform::Color32 c = current_palette()[curves.size() % 8];
            PlotCurve curve = new_curve(i, {c.r, c.g, c.b, c.a});
            refresh_curve_values(curve, main);
            curves.push_back(std::move(curve));
            break;
        }
    }
    // Emptiness is tested first because front() needs an element. When only "delta_gps" exists it
    // is at the front, so no window opens.
    if (curves.empty() || curves.front().channel_name != "delta_t") return;
    Workspace& ws = app.workspace;
    const std::string title = delta_window_title();
    // Only the first window with this title is reused. The return is required: the curves have
    // been moved out by then and must not reach the append below.
    for (PlotWindow& w : ws.plot_windows) {
        if (w.title != title) continue;
        w.curves = std::move(curves);
        w.open = true;
        return;
    }
    ws.plot_windows.push_back(new_plot_window(ws.window_counter, title, std::move(curves), {}));
    ++ws.window_counter;
}

// ---- drawing ----

namespace {

bool has_channel(const SessionData& s, std::string_view name) {
    return std::any_of(s.channels.begin(), s.channels.end(),
                       [&](const Channel& c) { return c.name == name; });
}

// Both parts are compared as optionals, so "no lap" matches only a whole-file selection and never
// lap 0, and "no file" matches only the open file.
std::optional<std::size_t> selection_index(const App& app, std::optional<std::size_t> file,
                                           std::optional<std::size_t> lap) {
    const auto& sel = app.data.compare_selection;
    for (std::size_t i = 0; i < sel.size(); ++i)
        if (sel[i].file == file && sel[i].lap == lap) return i;
    return std::nullopt;
}

// Draws the controls that follow a ticked row on the same line; `i` must be a valid selection
// index. It only reads the selection and queues changes in `out`, since altering the list here
// would invalidate `sel` and the indices still in use. The pushed ID keeps "##offset" and the
// buttons distinct between selections.
void selection_controls(App& app, std::size_t i, ComparePanelActions& out) {
    const CompareSelection& sel = app.data.compare_selection[i];
    ImGui::PushID(static_cast<int>(i));
    ImGui::SameLine();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The dummy item reserves the 12 by 12 space in the layout, since draw-list shapes take none.
    // A radius of 5 around its centre leaves a margin of 1 on each side.
    ImGui::Dummy({12.0f, 12.0f});
    ImGui::GetWindowDrawList()->AddCircleFilled({p.x + 6.0f, p.y + 6.0f}, 5.0f,
                                                platform::to_imgui(sel.colour));
    ImGui::SameLine();
    // The widget edits a copy, and the new value is queued only when it reports a change. The
    // speed of 0.01 is per pixel, so a 50-pixel drag shifts by about 0.50 s; the null bounds leave
    // the offset unlimited, negative values included.
    double offset = sel.offset_s;
    ImGui::SetNextItemWidth(70.0f);
    if (ImGui::DragScalar("##offset", ImGuiDataType_Double, &offset, 0.01f, nullptr, nullptr,
                          "%.2f s"))
        out.offsets.emplace_back(i, offset);
    item_tooltip((tr("Décalage temporel de cette sélection (tous canaux)",
                     "Time offset of this selection (all channels)")));
    ImGui::SameLine();
    const bool mouse = app.data.mouse_offset_selection == i;
    const platform::Color32 tint = current_palette()[mouse ? 23 : 21];
    // The button works as a switch: clicking it on the active selection asks for none. The
    // conditional yields a typed optional, so the outer request is set even when its content is
    // empty; assigning a bare nullopt would clear the request and lose the click.
    if (icon_button("move-horizontal", tint).clicked)
        out.mouse_selection = mouse ? std::nullopt : std::optional<std::size_t>(i);
    item_tooltip((tr("Décaler à la souris : glisser horizontalement dans une fenêtre temps",
                     "Offset with the mouse: drag horizontally in a time window")));
    ImGui::SameLine();
    // Selection 0 is what the others are aligned to, so it shows a label in place of the button.
    // This matches the i >= 1 condition where the requests are applied.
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
    // Only a lap can be offered as the delta reference; whole-file selections do not get this
    // button. Pressing it on the lap already chosen still queues the request, which brings the
    // mode back to Chosen.
    if (sel.lap) {
        ImGui::SameLine();
        const LapRef ref{sel.file, sel.lap};
        const bool chosen = app.data.chosen_delta_ref == ref;
        // The literal is split before "f" because f is a hexadecimal digit and would otherwise be
        // read as part of the preceding escape.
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

// Draws one file: a whole-file checkbox, its information line, then one checkbox per lap, with the
// selection controls after each ticked one. No `file` means the open file, whose ID is -1 so that
// it cannot coincide with compared file 0.
void file_section(App& app, std::optional<std::size_t> file, const std::string& name,
                  const FileMeta& meta, ComparePanelActions& out) {
    ImGui::PushID(file ? static_cast<int>(*file) : -1);
    // ImGui takes the identity from the "###" part, so the header keeps its open or closed state
    // when the displayed name changes.
    const std::string header = name + "###cmp_file" + (file ? std::to_string(*file) : "");
    if (ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
        const std::optional<std::size_t> whole = selection_index(app, file, std::nullopt);
        // The checkbox flips a local copy that is then dropped. The selection list remains the
        // only state, and the next frame reads the tick from it again.
        bool ticked = whole.has_value();
        if (ImGui::Checkbox((name + "###whole").c_str(), &ticked))
            out.toggles.emplace_back(file, std::nullopt);
        if (whole) selection_controls(app, *whole, out);
        const std::string info = file_info_line(meta);
        if (!info.empty()) {
            ImGui::TextUnformatted(info.c_str());
            item_tooltip(file_info_tooltip(meta));
        }
        const std::span<const Lap> laps = file_laps(app, file);
        if (laps.empty())
            ImGui::TextUnformatted(
                s(tr("(pas de tours — Séance → Laps)", "(no laps — Session → Laps)")).c_str());
        for (std::size_t k = 0; k < laps.size(); ++k) {
            ImGui::PushID(static_cast<int>(k));
            const std::optional<std::size_t> sel = selection_index(app, file, k);
            bool on = sel.has_value();
            // The figure in brackets is the lap's duration, not its position: a lap from 12.0 to
            // 95.3 reads "83.3 s".
            const std::string text =
                french_minus(lap_label(laps[k], laps.size()) + "  (" +
                             format_fixed(laps[k].end - laps[k].start, 1) + " s)");
            if (ImGui::Checkbox((text + "###lap").c_str(), &on)) out.toggles.emplace_back(file, k);
            if (sel) selection_controls(app, *sel, out);
            ImGui::PopID();
        }
    }
    ImGui::PopID();
}

}  // namespace

// Draws the panel from the current state while collecting requests in local variables, and applies
// those once the window is closed. The exceptions are the delta mode and the delta window, which
// are changed on the spot because they do not touch the lists being walked.
void compare_panel(App& app) {
    Workspace& ws = app.workspace;
    if (!app.data.compare_mode || !app.data.session) {
        // The width must go back to zero here, otherwise the central area would stay narrowed for
        // a panel that is no longer drawn.
        ws.pane_right = 0.0f;
        return;
    }
    const SessionData& main = *app.data.session;
    // A side panel docked on the right, from the menu bar down to the lap strip or the status
    // bar; the central area is narrowed by its width (central_area_rect).
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float top = vp->WorkPos.y;
    const float bottom = vp->WorkPos.y + vp->WorkSize.y - kStatusBarHeight - ws.pane_bottom;
    // In a short window the status bar and the strip can take up all the height, so the result is
    // kept at 1 or more.
    const float height = std::max(1.0f, bottom - top);
    // A stored width of 0 means none yet and gives 260; anything narrower than 96 is raised to it.
    // So 0 gives 260, 50 gives 96 and 400 stays 400.
    const float width =
        std::max(app.compare_panel_width > 0.0f ? app.compare_panel_width : 260.0f, 96.0f);
    ComparePanelActions actions;
    bool add_file = false;
    bool untick = false;
    // The width that comes back is stored and used next frame, which makes a resize last. The left
    // position is the right edge minus the width, so the panel stays docked as it widens, and
    // equal minimum and maximum heights leave only the width adjustable.
    app.compare_panel_width =
        begin_frame_panel("compare_tree", {vp->WorkPos.x + vp->WorkSize.x - width, top},
                          {width, height}, {96.0f, height}, {FLT_MAX, height}, {12.0f, 10.0f},
                          current_palette()[8])
            .x;
    ws.pane_right = app.compare_panel_width;
    {
        section_heading(tr("Comparaison", "Comparison"));
        // The text goes through "%s" because this call takes a format string, and a percent sign
        // in a translation would otherwise be interpreted.
        ImGui::TextWrapped("%s", s(tr("Cochez des fichiers ou des tours : chacun est tracé dans "
                                      "sa couleur, aligné au départ.",
                                      "Tick files or laps: each is drawn in its own colour, "
                                      "aligned at start."))
                                     .c_str());
        ImGui::TextUnformatted(s(tr("Écarts vs", "Delta vs")).c_str());
        // The order of the entries must follow the numeric values of DeltaRefMode, since the loop
        // below casts between the position and the mode in both directions.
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
            const bool on = static_cast<std::size_t>(app.data.delta_ref_mode) == k;
            // The explicit width is the measured label: a selectable of width 0 would fill the
            // rest of the line and leave no room for the next choice.
            if (ImGui::Selectable(
                    (s(modes[k].first) + "##delta_mode").c_str(), on, 0,
                    {ImGui::CalcTextSize(modes[k].first.data(),
                                         modes[k].first.data() + modes[k].first.size())
                         .x,
                     0.0f}))
                app.data.delta_ref_mode = static_cast<DeltaRefMode>(k);
            item_tooltip((modes[k].second));
        }
        const bool has_delta = has_channel(main, "delta_t");
        // Uses the same condition as show_delta_window, which does nothing without "delta_t", so
        // the button is greyed out whenever a click would have no effect.
        ImGui::BeginDisabled(!has_delta);
        if (icon_menu_button("chart-line", tr("Voir les écarts", "Show the deltas")).clicked)
            show_delta_window(app);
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
        // The files scroll in their own child region, so the heading and the delta choices above
        // stay in view. EndChild has to be called whatever BeginChild returns.
        ImGui::BeginChild("cmp_files");
        file_section(app, std::nullopt, compared_file_name(main.source), app.data.session_info,
                     actions);
        // The position `f` becomes the file part of the queued requests, so the compared files
        // must keep their order until those are applied.
        for (std::size_t f = 0; f < app.data.compared_files.size(); ++f) {
            const ComparedFile& cf = *app.data.compared_files[f];
            file_section(app, f, cf.name, cf.infos, actions);
        }
        ImGui::Separator();
        add_file = ImGui::Button(s(tr("+ Ajouter un fichier…", "+ Add a file…")).c_str());
        if (!app.data.compare_selection.empty())
            untick = ImGui::Button(s(tr("Tout décocher", "Untick all")).c_str());
        ImGui::EndChild();
    }
    ImGui::End();
    // Clearing comes before the queued requests: an offset or alignment from the same frame then
    // finds an empty list and is dropped by its bounds check.
    if (untick) untick_all(app);
    apply_compare_panel_actions(app, actions);
    if (add_file) {
        dialogs::OpenRequest req;
        req.title = s(tr("+ Ajouter un fichier…", "+ Add a file…"));
        req.filters.push_back(
            {s(tr("Données et vidéos (CSV, TXT, PDS, MAT, ZIP, ZTX, QXR, 360, MP4, VBO)",
                  "Data and video (CSV, TXT, PDS, MAT, ZIP, ZTX, QXR, 360, MP4, VBO)")),
             {"csv", "txt", "pds", "mat", "zip", "ztx", "qxr", "360", "mp4", "mov", "lrv", "vbo",
              "avi"}});
        // The callback captures nothing and receives the App as an argument, so it holds no
        // reference to the local variables of this frame.
        choose_path(app, req,
                    [](App& a, const std::filesystem::path& p) { add_compared_file(a, p); });
    }
}
