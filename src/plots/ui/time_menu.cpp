/*
 * Draws the right-hand menus of a time plot in immediate mode, and applies most choices in the
 * frame of the click by writing to the window or curve passed in. time_menu nests the cursor, zoom
 * and area menus and then one submenu per curve, which curve_menu fills from its own smaller
 * submenus. Small row helpers settle whether a click closes the menu or leaves it open for further
 * choices. Three results are handed on instead of being applied on the spot: a calibration edit
 * through pending_cal, a lap cut through cut_request, and a curve removal, which waits until the
 * loop over the curves has ended.
 */
#include "plots/ui/time_menu.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "icons.hpp"
#include "plots/plot_curve.hpp"
#include "plots/ui/channel_menus.hpp"
#include "plots/ui/plot_fields.hpp"
#include "theme.hpp"
#include "plots/time_menu_state.hpp"

namespace {

// Copies the view into a string because ImGui wants null-terminated text and a string_view
// promises no terminator. In `s(text).c_str()` the temporary lives until the end of the full
// expression, which covers the ImGui call, so the pointer must not be stored for later.
std::string s(std::string_view v) { return std::string(v); }

// The text goes through "%s" so that a '%' in a label is shown as it is and not read as a format
// specifier.
void label(std::string_view text) { ImGui::TextDisabled("%s", s(text).c_str()); }

// Refers to the last item submitted, so it must come straight after the row it explains, before
// any other widget is drawn.
void hover(std::string_view text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s(text).c_str());
}

// A selectable that leaves the menu open.
bool keep_open(std::string_view text, bool selected) {
    return ImGui::Selectable(s(text).c_str(), selected, ImGuiSelectableFlags_DontClosePopups);
}
// A selectable that closes the menu with its parents.
bool closing(std::string_view text, bool selected) {
    // Without the flag used by keep_open, a Selectable clicked inside a popup closes it by itself,
    // so no explicit close is needed here.
    return ImGui::Selectable(s(text).c_str(), selected);
}
// A button row; `close` closes the menu after a click.
bool button(std::string_view text, bool close) {
    const bool clicked = ImGui::Button(s(text).c_str());
    // Unlike a Selectable, an ImGui button leaves its popup open, so the close is asked for here.
    // From a submenu, CloseCurrentPopup closes the parent menus too.
    if (clicked && close) ImGui::CloseCurrentPopup();
    return clicked;
}
// A button drawn disabled (greyed, not clickable) unless `enabled`.
bool button_enabled(bool enabled, std::string_view text) {
    // The Begin/End pair runs in both states, since the disabled stack must be balanced; inside it
    // a disabled button reports no click, so the menu stays open.
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(s(text).c_str());
    ImGui::EndDisabled();
    if (clicked) ImGui::CloseCurrentPopup();
    return clicked && enabled;
}

// An icon of the menu size at the start of the row.
void row_icon(std::string_view name) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Centres the 14-point icon in the height of a framed widget: with a frame height of 20 the
    // offset is (20 - 14) * 0.5 = 3 points.
    const float y = p.y + (ImGui::GetFrameHeight() - 14.0f) * 0.5f;
    paint_icon(ImGui::GetWindowDrawList(), {p.x, y}, {p.x + 14.0f, y + 14.0f}, name,
               current_palette()[21]);
    // Painting into the draw list does not move the layout cursor, so the Dummy reserves the
    // icon's space and SameLine puts the next widget beside it. The caller must draw that widget
    // right after.
    ImGui::Dummy({14.0f, ImGui::GetFrameHeight()});
    ImGui::SameLine();
}

// Builds the `key` of a number_field, where the typed text is kept under an ID derived from it.
// keyed("shfix_min", 3) gives "shfix_min_3", and the form with two numbers gives "cfix_min_3_1"
// for window 3, curve 1, so fields of different windows or curves do not share a text.
std::string keyed(std::string_view name, std::uint64_t a) { return rfmt("{}_{}", name, a); }
std::string keyed(std::string_view name, std::uint64_t a, std::uint64_t b) {
    return rfmt("{}_{}_{}", name, a, b);
}

}  // namespace

void zoom_menu(PlotWindowBase& w, const TimeMenuInputs& in) {
    // Every entry goes through zoom_menu_action with the same visible range, extent and cursor
    // position, so the entries differ just by the ZoomEntry they pass.
    auto act = [&](ZoomEntry e) { zoom_menu_action(w, e, in.visible, in.extent, in.cursor_x); };
    if (button(tr("Tout afficher  (Début)", "Zoom max  (Home)"), true)) act(ZoomEntry::All);
    if (button(tr("Zoom avant  (+)", "Zoom in  (+)"), true)) act(ZoomEntry::In);
    if (button(tr("Zoom arrière  (−)", "Zoom out  (−)"), true)) act(ZoomEntry::Out);
    ImGui::Separator();
    // Greyed while the undo history is empty, so the action is not asked for with nothing to go
    // back to; redo below follows the same rule with its own history.
    if (button_enabled(!w.undo.empty(), tr("Annuler le zoom  (Ctrl+Z)", "Zoom undo  (Ctrl+Z)")))
        act(ZoomEntry::Undo);
    if (button_enabled(!w.redo.empty(), tr("Rétablir le zoom  (Ctrl+Y)", "Zoom redo  (Ctrl+Y)")))
        act(ZoomEntry::Redo);
    ImGui::Separator();
    label(tr("Cadre : glisser bouton droit (Ctrl = aussi l'axe Y)",
             "Box: drag right button (Ctrl = also Y axis)"));
}

void time_settings_menu(PlotWindowBase& w, const SessionData& session, double cursor_time) {
    auto& st = w.trace;
    label(tr("Aspect", "Style"));
    struct CursorEntry {
        CursorMode mode;
        std::string_view fr, en;
    };
    // Both languages sit in the table and tr picks one as each row is drawn, so the constant table
    // does not depend on the current language. The text of a row is also its ImGui ID, so two rows
    // of this menu must not show the same text.
    static constexpr CursorEntry cursors[] = {
        {CursorMode::Vertical, "Vertical", "Vertical"},
        {CursorMode::Horizontal, "Horizontal", "Horizontal"},
        {CursorMode::Intersection, "Intersection", "Intersection"},
        {CursorMode::MultipleCross, "Croix multiples", "Multiple cross"},
        {CursorMode::SingleCross, "Croix (sélection)", "Single cross"},
    };
    for (const auto& c : cursors) {
        // The mark and the write use the same field, which makes the rows behave as radio buttons:
        // clicking the marked row changes nothing.
        if (keep_open(tr(c.fr, c.en), w.cursor_mode == c.mode)) w.cursor_mode = c.mode;
    }
    ImGui::Separator();
    label(tr("Valeurs", "Values"));
    if (keep_open(tr("À droite", "Right"), w.value_mode == ValueMode::Right))
        w.value_mode = ValueMode::Right;
    if (keep_open(tr("À gauche", "Left"), w.value_mode == ValueMode::Left))
        w.value_mode = ValueMode::Left;
    if (keep_open(tr("Suivre le curseur", "Follow cursor"), w.value_mode == ValueMode::Follow))
        w.value_mode = ValueMode::Follow;
    ImGui::Separator();
    // The checkbox flips the bool through its pointer and leaves the menu open, so there is no
    // result to handle.
    ImGui::Checkbox(s(tr("Bandeaux tours / secteurs", "Lap / sector bands")).c_str(), &w.lap_bands);
    hover(
        tr("Deux rubans en haut du graphique : les tours, puis les secteurs. Ils disent où l'on "
           "se trouve dans la séance sans avoir à compter les traits. Sans objet en "
           "Comparaison, où chaque sélection est un tour.",
           "Two ribbons at the top of the graph: laps, then sectors. They say where you are in "
           "the session without counting separators. Moot in Comparison, where each selection "
           "is a lap."));
    ImGui::Checkbox(s(tr("Écart remis à zéro en zoomant", "Delta re-zeroed when zooming")).c_str(),
                    &w.delta_rezero);
    hover(
        tr("Un écart au tour de référence se cumule depuis le départ du tour : zoomé sur un "
           "virage, il y arrive déjà chargé de tout ce qui précède. Le remettre à zéro à "
           "l'entrée de la portion répond à la seule question qui vaille ici : combien ai-je "
           "pris ou perdu dans CE virage ?",
           "A delta to the reference lap accumulates from the lap's start: zoomed on a corner, "
           "it arrives already loaded with everything before it. Re-zeroing it at the "
           "portion's entry answers the only question that matters here: how much did I gain "
           "or lose in THIS corner?"));
    ImGui::Separator();
    label(tr("Ce qu'on lit", "What is read"));
    struct StatEntry {
        ReadoutStat stat;
        std::string_view fr, en, hover_fr, hover_en;
    };
    static constexpr StatEntry stats[] = {
        {ReadoutStat::Current, "Curseur", "Current", "La valeur à l'instant du curseur.",
         "The value at the cursor's instant."},
        {ReadoutStat::Min, "Min", "Min", "La plus petite valeur de la portion affichée.",
         "The smallest value in the displayed portion."},
        {ReadoutStat::Max, "Max", "Max",
         "La plus grande valeur de la portion affichée — la vitesse de pointe d'un virage, par "
         "exemple.",
         "The largest value in the displayed portion — a corner's peak speed, for instance."},
        {ReadoutStat::Range, "Étendue", "Range",
         "Max moins min : l'amplitude parcourue sur la portion.",
         "Max minus min: the amplitude covered over the portion."},
        {ReadoutStat::Delta, "Δ", "Δ",
         "Dernier point moins premier : ce que le canal a gagné ou perdu d'un bout à l'autre, "
         "signe compris.",
         "Last point minus first: what the channel gained or lost end to end, sign included."},
        {ReadoutStat::Average, "Moyenne", "Average", "La moyenne des points affichés.",
         "The mean of the displayed points."},
    };
    for (const auto& e : stats) {
        if (keep_open(tr(e.fr, e.en), st.readout_stat == e.stat)) st.readout_stat = e.stat;
        // Called whether or not the row was clicked, as the tooltip depends on hovering alone.
        hover(tr(e.hover_fr, e.hover_en));
    }
    ImGui::Separator();
    cursor_step_row(w);
    ImGui::Checkbox(s(tr("Accrocher aux échantillons", "Snap to samples")).c_str(), &w.snap_auto);
    // Drawn before the checkbox so that both share a row and the checkbox remains the last item,
    // the one the tooltip below is tied to.
    row_icon("link");
    ImGui::Checkbox(s(tr("Axe X lié à l'espace", "X axis linked to space")).c_str(), &w.linked);
    hover(tr("Décoché : la tuile garde son propre zoom X (vue contrôle qualité)",
             "Unchecked: this tile keeps its own X zoom (quality-control view)"));
    label(tr("Axe horizontal", "Horizontal axis"));
    struct AxisEntry {
        XAxis axis;
        std::string_view fr, en, hover_fr, hover_en;
    };
    static constexpr AxisEntry axes[] = {
        {XAxis::Time, "Temps", "Time",
         "Chaque tour depuis son départ. Bon pour juger un rythme, mauvais pour comparer un "
         "virage : un tour plus lent y arrive plus tard.",
         "Each lap from its own start. Good to judge a pace, poor to compare a corner: a slower "
         "lap gets there later."},
        {XAxis::Distance, "Distance", "Distance",
         "La distance parcourue depuis le départ du tour. Bien meilleur que le temps, mais elle "
         "dépend de la trajectoire : une ligne plus large allonge le tour.",
         "Distance travelled from the lap's start. Far better than time, but it depends on the "
         "line: a wider one lengthens the lap."},
        {XAxis::Position, "Position", "Position",
         "L'endroit du tracé où l'on se trouve, par le point le plus proche au sol. Insensible "
         "à la trajectoire, c'est la méthode que Racelogic emploie par défaut. Demande du GPS "
         "propre, et la Comparaison.",
         "Where on the path you are, by the nearest point on the ground. Immune to the line "
         "taken, and Racelogic's default method. Needs clean GPS, and Comparison mode."},
    };
    for (const auto& e : axes) {
        // Goes through x_axis_selected and choose_x_axis, not through a plain field as the rows
        // above do, and the choice is also given the session.
        if (keep_open(tr(e.fr, e.en), x_axis_selected(w, e.axis)))
            choose_x_axis(w, e.axis, session);
        hover(tr(e.hover_fr, e.hover_en));
    }
    ImGui::Separator();
    if (button(tr("Aller à…  (Inser)", "Go to…  (Ins)"), true)) open_goto_at(w, cursor_time);
    if (button(tr("Poser le datum  (D)", "Set datum  (D)"), true)) set_datum(w, cursor_time);
    ImGui::Separator();
    label(tr("Temps de référence", "Reference time"));
    row_icon("crosshair");
    // Works as a toggle: the first click arms the placing, and choosing the entry again while it
    // is armed cancels it. The menu closes so that the graph can take the click.
    if (closing(tr("Placer au clic…", "Place by click…"), st.placing_reference))
        st.placing_reference = !st.placing_reference;
    hover(
        tr("Cliquez ensuite dans le graphe pour poser la référence (trait rouge) ; le curseur "
           "affiche l'écart de temps et de valeur. Échap annule.",
           "Then click in the graph to set the reference (red line); the cursor shows the time "
           "and value delta. Esc cancels."));
    // The reference is tested first, so the button is not even drawn while none is set.
    if (st.reference_time &&
        button(tr("Retirer le temps de référence  (Ctrl+D)", "Remove reference time  (Ctrl+D)"),
               true))
        remove_reference(w);
}

void areas_menu(std::vector<PlotCurve>& curves, std::vector<float>& heights) {
    // Read once, so the rows below keep this count for the whole frame. With one area, clicking
    // Add leaves n at 1 and the two buttons that need two areas appear on the next frame.
    const std::size_t n = heights.size();
    label(areas_label(n));
    if (n < kMaxAreas && button(tr("Ajouter une zone", "Add area"), false)) add_area(heights);
    // Offered from two areas up, so at least one remains. The curves are passed as well because
    // each holds the index of its area, which a removal can leave past the end.
    if (n >= 2 && button(tr("Supprimer la dernière zone", "Remove last area"), false))
        remove_last_area(heights, curves);
    if (n >= 2 && button(tr("Égaliser les hauteurs", "Equalize heights"), false))
        equalize_areas(heights);
    label(
        tr("Affecter une courbe : menu de la courbe → Zone", "Assign a graph: curve menu → Area"));
}

// `working` is a copy, so editing its rows does not touch the session; the result leaves through
// pending_cal, which stays as it was when nothing is changed.
void calibration_submenu(CalWorking working, std::size_t channel,
                         std::optional<ChannelCalEdit>& pending_cal) {
    if (calibration_rows(working)) pending_cal = cal_edit_of(channel, working);
    // An edit with no calibration (nullopt) stands for the return to raw values. Coming after the
    // rows, it replaces an edit they may have produced in the same frame.
    if (working.calibrated && button(tr("Remettre en brut", "Reset to raw"), true))
        pending_cal = ChannelCalEdit{channel, std::nullopt};
}

void area_submenu(std::size_t area_count, std::uint64_t& curve_area) {
    for (std::size_t i = 0; i < area_count; ++i) {
        ImGui::PushID(static_cast<int>(i));
        // Areas are stored from 0 and shown from 1: the row with i = 1 reads "Area 2" and stores
        // 1.
        if (closing(rfmt("{} {}", tr("Zone", "Area"), i + 1), curve_area == i)) curve_area = i;
        ImGui::PopID();
    }
}

// Each row toggles its own kind of line, so several can be marked together, unlike the exclusive
// choices of the other menus.
void ref_lines_submenu(std::vector<RefLine>& lines) {
    if (keep_open("Minimum", has_ref_line(lines, RefLine::Min)))
        toggle_ref_line(lines, RefLine::Min);
    if (keep_open("Maximum", has_ref_line(lines, RefLine::Max)))
        toggle_ref_line(lines, RefLine::Max);
    if (keep_open(tr("Moyenne", "Average"), has_ref_line(lines, RefLine::Avg)))
        toggle_ref_line(lines, RefLine::Avg);
    reference_value_row(lines);
    // Tested after the rows above have run, so the button shows in the same frame as the first
    // line added, and goes once the list is empty.
    if (!lines.empty() && button(tr("Tout effacer", "Clear all"), false)) lines.clear();
}

void curve_menu(PlotCurve& c, const SessionData& session,
                std::optional<ChannelCalEdit>& pending_cal, std::pair<double, double> visible_t,
                std::uint64_t window_id, std::size_t index, std::size_t area_count,
                bool manual_layout, std::optional<std::size_t>& removal) {
    colour_row(c);
    curve_filter_menu(session, c);
    const CalWorking working = cal_working(session, c.channel);
    // ImGui takes the ID from "###" onwards, so the entry keeps its identity when the visible text
    // changes between the two forms, and an open submenu stays open when a calibration is applied.
    const std::string cal_entry =
        s(working.calibrated ? "Calibration ✔" : "Calibration…") + "###calibration";
    if (ImGui::BeginMenu(cal_entry.c_str())) {
        calibration_submenu(working, c.channel, pending_cal);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    label(tr("Échelle (superposé / décalé)", "Scale (overlay / lanes)"));
    // The whole mode is replaced, not just its kind, so bounds typed under Fixed are not carried
    // over to the automatic modes.
    if (keep_open(tr("Auto (tout)", "Auto (all)"), c.y_mode.kind == CurveYMode::AutoFull))
        c.y_mode = CurveYMode{CurveYMode::AutoFull};
    if (keep_open("Auto (visible)", c.y_mode.kind == CurveYMode::AutoVisible))
        c.y_mode = CurveYMode{CurveYMode::AutoVisible};
    // The starting bounds come from curve_fixed_mode, which is given the visible time range. It is
    // called on each click, so clicking Fixed again replaces the bounds with what it returns.
    if (keep_open(tr("Fixe", "Fixed"), c.y_mode.kind == CurveYMode::Fixed))
        c.y_mode = curve_fixed_mode(c, session, visible_t.first, visible_t.second);
    // Reads the kind again after the rows above, so the two fields appear in the frame where Fixed
    // is chosen. Each field writes its bound itself when it loses focus, which is why the results
    // are ignored.
    if (c.y_mode.kind == CurveYMode::Fixed) {
        number_field(keyed("cfix_min", window_id, index), "min", c.y_mode.min);
        number_field(keyed("cfix_max", window_id, index), "max", c.y_mode.max);
    }
    ImGui::Separator();
    if (keep_open(tr("Cacher la courbe  (H)", "Hide graph  (H)"), c.hidden)) c.hidden = !c.hidden;
    x_shift_row(c);
    if (area_count >= 2) {
        // The shown number is clamped to the existing areas, without changing c.area: with 3
        // areas, a stored 4 gives min(4, 2) + 1 = 3. The test for two areas above also keeps
        // area_count - 1 from wrapping round. "###area" keeps the ID the same whatever number is
        // shown.
        const std::string entry = rfmt("{} {}###area", tr("Zone :", "Area:"),
                                       std::min<std::uint64_t>(c.area, area_count - 1) + 1);
        if (ImGui::BeginMenu(entry.c_str())) {
            area_submenu(area_count, c.area);
            ImGui::EndMenu();
        }
    }
    if (manual_layout) placement_row(c, 100.0);
    if (ImGui::BeginMenu(s(tr("Ligne de référence", "Reference line")).c_str())) {
        ref_lines_submenu(c.ref_lines);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    // Just records the index: the caller is still looping over the curves and `c` refers into that
    // vector, so erasing here would leave the reference dangling.
    if (button(tr("Supprimer la courbe", "Remove the curve"), true)) removal = index;
}

void time_menu(PlotWindowBase& w, const SessionData& session, const TimeMenuInputs& in,
               std::optional<ChannelCalEdit>& pending_cal) {
    auto& st = w.trace;
    if (ImGui::BeginMenu(s(tr("Curseur", "Cursor")).c_str())) {
        time_settings_menu(w, session, in.cursor_time);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Zoom")) {
        zoom_menu(w, in);
        ImGui::EndMenu();
    }
    if (closing("Max & Min…  (Ctrl+M)", st.maxmin_open)) st.maxmin_open = !st.maxmin_open;
    if (keep_open(tr("Min/Max sur le tracé  (Maj+M)", "Min/Max on graph  (Shift+M)"),
                  w.show_minmax))
        w.show_minmax = !w.show_minmax;
    ImGui::Separator();
    label(tr("Disposition Y", "Y layout"));
    // Taken before the rows, so all of them compare with the layout the frame began with; a choice
    // moves the mark on the next frame.
    const YLayout::Kind k = w.y_layout.kind;
    if (closing(tr("Auto (zone visible)", "Auto (visible range)"), k == YLayout::SharedAutoVisible))
        w.y_layout = YLayout{YLayout::SharedAutoVisible};
    hover(tr("Échelle commune, ajustée en continu à la portion visible",
             "Shared scale, continuously fit to the visible range"));
    // As with a curve's Fixed scale, each click asks for a new layout, even if Fixed is already
    // selected.
    if (closing(tr("Fixe", "Fixed"), k == YLayout::SharedFixed))
        w.y_layout = shared_fixed_layout(w);
    if (closing(tr("Superposé", "Overlay"), k == YLayout::Overlay))
        w.y_layout = YLayout{YLayout::Overlay};
    if (closing(tr("Décalé", "Lanes"), k == YLayout::Lanes)) w.y_layout = YLayout{YLayout::Lanes};
    if (closing(tr("Manuel", "Manual"), k == YLayout::Manual))
        w.y_layout = YLayout{YLayout::Manual};
    hover(tr("Chaque courbe est placée par ses bords haut/bas (menu de la courbe)",
             "Each graph is placed by its top/bottom edges (curve menu)"));
    // Uses the current kind and not `k`, so it follows a choice made just above.
    if (w.y_layout.kind == YLayout::SharedFixed) {
        number_field(keyed("shfix_min", w.id), "min", w.y_layout.min);
        number_field(keyed("shfix_max", w.id), "max", w.y_layout.max);
    }
    if (ImGui::BeginMenu(s(tr("Zones", "Areas")).c_str())) {
        areas_menu(w.curves, w.area_heights);
        ImGui::EndMenu();
    }
    ImGui::Checkbox(s(tr("Vue 3D (plans par courbe)", "3D view (per-curve planes)")).c_str(),
                    &w.fx3d);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s",
                          s(tr("Chaque courbe sur son plan de profondeur — glisser : pivoter,\n"
                               "molette : zoom, PgUp/PgDn : courbe de premier plan",
                               "Each curve on its own depth plane — drag: rotate,\n"
                               "wheel: zoom, PgUp/PgDn: front curve"))
                              .c_str());
    row_icon("scissors");
    // Stores the cursor time as a request; no lap is cut here.
    if (button(tr("Couper le lap au curseur", "Split lap at cursor"), true))
        w.cut_request = in.cursor_time;
    hover(tr("Ajoute une coupe manuelle (Séance → Laps… pour gérer la découpe)",
             "Adds a manual cut (Session → Laps… to manage the split)"));
    ImGui::Separator();
    label(tr("Courbes", "Curves"));
    std::optional<std::size_t> removal;
    // Computed after the layout rows, so a switch to or from Manual is already known to the curve
    // submenus of this frame.
    const bool manual = w.y_layout.kind == YLayout::Manual;
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        PlotCurve& c = w.curves[i];
        // All the titles below end in the same "###curve_menu", so the index pushed here is what
        // tells the submenus apart, even for two curves of the same channel.
        ImGui::PushID(static_cast<int>(i));
        const std::string title =
            "● " + channel_display_name(session.channels, c.channel) + "###curve_menu";
        ImGui::PushStyleColor(ImGuiCol_Text,
                              IM_COL32(c.color[0], c.color[1], c.color[2], c.color[3]));
        // The result is kept so that the colour can be popped whether or not the submenu is open,
        // and before its contents are drawn; otherwise the rows inside would take the curve's
        // colour.
        const bool open = ImGui::BeginMenu(title.c_str());
        ImGui::PopStyleColor();
        if (open) {
            // The number of areas is read here, after the Areas menu, so an area added or removed
            // this frame is counted.
            curve_menu(c, session, pending_cal, in.visible_t, w.id, i, w.area_heights.size(),
                       manual, removal);
            ImGui::EndMenu();
        }
        ImGui::PopID();
    }
    // Runs once the loop is over, when no reference into w.curves is in use and the recorded index
    // still matches the vector. `removal` is empty on frames where no curve was removed.
    take_curve_removal(w, removal);
}
