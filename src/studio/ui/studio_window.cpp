// The studio editor window.
#include "studio/ui/studio_window.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "laps/ui/lap_strip.hpp"
#include "video_window/ui/video_view_windows.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "session/data.hpp"
#include "platform/gui/color.hpp"
#include "studio/layouts.hpp"
#include "studio/ui/rendu.hpp"
#include "theme.hpp"
#include "video_window/video_window_state.hpp"
#include "widgets/common.hpp"

namespace {

// Height of the export strip along the bottom; the panel and canvas above share what is left of
// the window. kMinPanel is the least width of the side panel, and kSplitter the width of the
// draggable bar between panel and canvas.
constexpr float kStripHeight = 64.0f;
constexpr float kMinPanel = 96.0f;
constexpr float kSplitter = 4.0f;
// ImGui reports the wheel in notches; the field of view turns by 0.05 per point of scroll, a
// notch being 50 points.
constexpr float kWheelPoints = 50.0f;

ImVec2 v2(float x, float y) { return {x, y}; }

// A wrap position of 0 wraps at the right edge of the current window's content. The text goes
// through TextUnformatted with both ends given, so it needs no terminator and a percent sign in it
// is not read as a format.
void weak_text(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// The text of a view that tr gave of a literal: its bytes end with the literal's terminator, so
// ImGui can take them without a copy.
const char* z(std::string_view literal) { return literal.data(); }

// The literal is both the caption and the ImGui ID, so two buttons with the same word in one ID
// scope would clash; a caller that repeats a word pushes an ID around it.
bool button(std::string_view literal) { return ImGui::Button(z(literal)); }

// ---- canvas content ----

// u0, v0, u1, v1 of a w × h picture cropped to fill a rw × rh rectangle, centred.
std::array<float, 4> crop_uv(float w, float h, float rw, float rh) {
    const float av = w / std::max(h, 1.0f);
    const float ar = rw / std::max(rh, 1.0f);
    if (av > ar) {
        const float c = ar / av;
        return {(1.0f - c) * 0.5f, 0.0f, (1.0f + c) * 0.5f, 1.0f};
    }
    const float b = av / std::max(ar, 1e-6f);
    return {0.0f, (1.0f - b) * 0.5f, 1.0f, (1.0f + b) * 0.5f};
}


// The element list's labels, made again only when the layout or the language changed.
const std::vector<std::string>& element_labels(StudioWindowState& window,
                                               const MiseEnPage& layout) {
    // A relaxed load is enough: the value is compared and stored, and no other data is read on the
    // strength of it.
    const std::uint8_t lang = LANG.load(std::memory_order_relaxed);
    // The elements are compared by value with a copy kept from the last build, so an edit made
    // anywhere (panel, canvas, loaded layout) is noticed without the editing code having to flag
    // it. Labels and elements correspond index by index.
    if (window.libelles_lang != lang || window.libelles_de.elements != layout.elements) {
        window.libelles.clear();
        for (const ElementPlan& e : layout.elements) window.libelles.push_back(element_label(e));
        window.libelles_de.elements = layout.elements;
        window.libelles_lang = lang;
    }
    return window.libelles;
}

}  // namespace

// Draws into the current ImGui window's draw list, so it must run between that window's Begin and
// End. Whatever is added to the list afterwards, such as the selection outline, lies on top of the
// preview.
void paint_canvas_preview(const ZoneCanevas& canvas, const MiseEnPage& layout,
                          const StudioPaintContext& context, VideoWindow* video) {
    const platform::Painter painter(ImGui::GetWindowDrawList());
    const platform::Rect area{{canvas.x0, canvas.y0}, {canvas.x1, canvas.y1}};
    studio_preview(painter, area, layout, context, video);
}

void studio_export_strip(const StudioState& state, bool has_video, StudioExportState& exports) {
    export_dialog(state.bibliotheque.export_, has_video, exports);
}

namespace {

// ---- canvas ----

void studio_canvas(StudioState& state, StudioWindowState& window, const StudioInputs& in,
                   platform::KeyQueue& keys) {
    StudioEditeur& ed = window.editeur;
    MiseEnPage& layout = state.mise_en_page;
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The free region can shrink to nothing when the window is small, so each side is held to at
    // least one point before the canvas is fitted into it.
    const ZoneCanevas canvas =
        canvas_zone({at.x, at.y, at.x + std::max(avail.x, 1.0f), at.y + std::max(avail.y, 1.0f)});
    ed.zone_canevas = canvas;
    ImGui::SetCursorScreenPos(v2(canvas.x0, canvas.y0));
    // One invisible item covers the canvas so that ImGui gives it the press: a drag then edits the
    // layout instead of moving the window, and the item stays active when the pointer leaves it.
    // Both buttons are accepted because the right one has a gesture of its own. ImGui refuses an
    // item of zero size, hence the minimum of 1.
    ImGui::InvisibleButton("studio_canevas",
                           v2(std::max(canvas.width(), 1.0f), std::max(canvas.height(), 1.0f)),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    // True on the frame where letting go of the left button ends a press that began on the canvas;
    // a release after a press elsewhere does not count.
    const bool released_left = ImGui::IsItemDeactivated() && ImGui::IsMouseReleased(0);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(v2(canvas.x0, canvas.y0), v2(canvas.x1, canvas.y1), IM_COL32(18, 18, 18, 255));
    // The data elements are painted from the main session when there is one, whereas the panel's
    // editors list the channels of in.session; the two may differ.
    const SessionData* painted = in.main_session ? in.main_session : in.session;
    paint_canvas_preview(canvas, layout, studio_paint_context(window.contour, painted, in.time),
                         in.video);

    // The stored selection is an index that may no longer fit the layout, so it goes through
    // valid_selection before it is used. The mark is drawn after the preview to stay visible over
    // it, and its rectangle is drawn in by one point on each side so that the 2-point line stays
    // within the element.
    if (const std::optional<std::size_t> sel = valid_selection(ed, layout)) {
        const ZoneCanevas r = element_zone(canvas, layout.elements[*sel].cadre);
        const ImU32 colour = platform::to_imgui(current_palette()[42]);
        dl.AddRect(v2(r.x0 + 1, r.y0 + 1), v2(r.x1 - 1, r.y1 - 1), colour, 0.0f, 0, 2.0f);
        const ZoneCanevas h = handle_zone(r);
        dl.AddRectFilled(v2(h.x0, h.y0), v2(h.x1, h.y1), colour, 2.0f);
    }

    // Input. A drag starts once the pointer moved past the drag threshold with a button held
    // since a press on the canvas.
    const int button = io.MouseDown[1] && !io.MouseDown[0] ? 1 : 0;
    // The left button wins when both are held. A press alone is not a drag: the pointer must first
    // travel past ImGui's drag threshold while the canvas item is active.
    const bool dragging = active && ImGui::IsMouseDragging(button);
    // Runs on the first frame of a drag, since glisse still holds the previous frame's state here.
    // The gesture starts from where the button went down, not from the present position, because
    // the pointer has already moved by the threshold and may have left the element or handle it
    // was pressed on.
    if (dragging && !window.glisse) {
        const ImVec2 origin = io.MouseClickedPos[button];
        start_gesture(ed, layout, canvas, origin.x, origin.y, button == 1, in.is_360);
    }
    // Must come after the test above, which needs the previous frame's value to recognise the
    // start of a drag.
    window.glisse = dragging;
    // A release counts as a click when the pointer never strayed past the threshold during the
    // press, so the end of a drag does not change the selection. Both sides are squared distances:
    // with a threshold of 6, straying by (3, 4) gives 25 < 36, a click, while (5, 5) gives 50, not
    // a click.
    if (released_left &&
        io.MouseDragMaxDistanceSqr[0] < io.MouseDragThreshold * io.MouseDragThreshold) {
        std::optional<std::array<float, 2>> point;
        if (ImGui::IsMousePosValid()) point = std::array<float, 2>{io.MousePos.x, io.MousePos.y};
        click_select(ed, layout, canvas, point);
    }
    // On each frame without a drag the gesture is ended, which also covers a drag cut short
    // without a release. On a dragging frame the move is applied only if the pointer has a valid
    // position; otherwise the gesture stays open and unchanged.
    if (!dragging) {
        end_gesture(ed);
    } else if (ImGui::IsMousePosValid()) {
        drag_gesture(ed, layout, canvas, io.MousePos.x, io.MousePos.y, io.MouseDelta.x,
                     io.MouseDelta.y);
    }
    // The wheel acts on the view under the pointer and needs no selection. One notch is passed as
    // 50 points, which at 0.05 a point makes a step of 2.5 in the field of view.
    if (hovered && io.MouseWheel != 0.0f) {
        wheel_field_of_view(layout, canvas, io.MousePos.x, io.MousePos.y,
                            io.MouseWheel * kWheelPoints, in.is_360);
    }
    // Delete removes the selected element only while no text field holds the keyboard.
    if (hovered && !io.WantTextInput && keys.has_press(platform::Key::Delete, platform::MOD_NONE)) {
        // The press is taken out of the queue so that code reading the same queue later does not
        // act on it too.
        keys.consume(platform::Key::Delete, platform::MOD_NONE);
        delete_selected(ed, layout);
    }
}

}  // namespace

// ---- property editors ----

void channel_combo(const char* id, std::string& canal, const SessionData* session) {
    // The caller's id sets the scope: the field inside has the same ID on each call, and the G-G
    // editor shows two of these combos at once. Each way out of the function has to pop it.
    ImGui::PushID(id);
    // Without a session there is no list to choose from, so the channel name is typed by hand and
    // a layout can still be edited.
    if (!session) {
        ImGui::SetNextItemWidth(200.0f);
        ImGui::InputText("##canal", &canal);
        ImGui::PopID();
        return;
    }
    ImGui::SetNextItemWidth(200.0f);
    // Applies to the next window opened, here the combo's popup, so it must stay directly before
    // BeginCombo. It limits the height to 360 points and leaves the width free.
    ImGui::SetNextWindowSizeConstraints(v2(0, 0), v2(FLT_MAX, 360.0f));
    // The closed combo shows the stored name even if the session has no such channel, and the name
    // is kept until another is picked.
    if (ImGui::BeginCombo("##canal", canal.c_str())) {
        for (std::size_t i = 0; i < session->channels.size(); ++i) {
            const std::string& name = session->channels[i].name;
            // The index is the ID because channel names could repeat, and two entries with one
            // name would otherwise share an ID.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(name.c_str(), name == canal)) canal = name;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

namespace {

// A percentage drag field on a fraction; the fraction changes only when the field does.
void percent_field(const char* id, float& fraction) {
    // The field edits a copy in percent, so 0.25 shows as 25.0 %. Writing back only on a change
    // keeps the conversion there and back from altering a fraction nobody touched.
    float shown = fraction * 100.0f;
    ImGui::SetNextItemWidth(70.0f);
    if (ImGui::DragFloat(id, &shown, 0.2f, 0.0f, 100.0f, "%.1f %%")) fraction = shown / 100.0f;
}

// Edits cadre, whose entries are x, y, width and height as fractions. The four columns hold two
// label and field pairs, so x and y fill the first row and the sizes the second.
void frame_grid(ElementPlan& e) {
    if (ImGui::BeginTable("studio_cadre", 4)) {
        const char* width = z(tr("largeur", "width"));
        const char* height = z(tr("hauteur", "height"));
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("x");
        ImGui::TableNextColumn();
        percent_field("##x", e.cadre[0]);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("y");
        ImGui::TableNextColumn();
        percent_field("##y", e.cadre[1]);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(width);
        ImGui::TableNextColumn();
        percent_field("##w", e.cadre[2]);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(height);
        ImGui::TableNextColumn();
        percent_field("##h", e.cadre[3]);
        ImGui::EndTable();
    }
    // The 0 to 100 limits of the drag fields do not bind a value typed with Ctrl+click, and each
    // field knows nothing of the others, so the frame as a whole is passed through the clamp on
    // each call.
    clamp_element_frame(e);
    ImGui::Dummy(v2(0, 4));
}


void label_row(std::string_view text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::SameLine();
}

// An empty bound means automatic. Ticking the box starts the bound at 0, and the field appears in
// the same frame because the bound is read again below; unticking drops the value, so ticking
// again starts from 0.
void bound_row(const char* word, std::optional<double>& bound) {
    ImGui::PushID(word);
    bool set = bound.has_value();
    if (ImGui::Checkbox(word, &set)) {
        if (set) {
            bound = 0.0;
        } else {
            bound.reset();
        }
    }
    ImGui::SameLine();
    if (bound) {
        ImGui::SetNextItemWidth(100.0f);
        double v = *bound;
        // The field works on a copy, so a value that is not finite is discarded and the previous
        // bound stays.
        if (ImGui::DragScalar("##borne", ImGuiDataType_Double, &v, 1.0f) && std::isfinite(v)) {
            bound = v;
        }
    } else {
        ImGui::TextDisabled("auto");
    }
    ImGui::PopID();
}

void gauge_editor(Contenu::Compteur& c, const SessionData* session) {
    label_row(tr("Canal", "Channel"));
    channel_combo("studio_canal", c.canal, session);
    if (ImGui::RadioButton(z(tr("Cadran", "Dial")), c.style == StyleCompteur::analogique)) {
        c.style = StyleCompteur::analogique;
    }
    ImGui::SameLine();
    if (ImGui::RadioButton(z(tr("Chiffres", "Digits")), c.style == StyleCompteur::numerique)) {
        c.style = StyleCompteur::numerique;
    }
    label_row(tr("Libellé", "Label"));
    ImGui::SetNextItemWidth(140.0f);
    // While the label is empty the field shows the channel's name as its hint, without storing it.
    ImGui::InputTextWithHint("##libelle", c.canal.c_str(), &c.libelle);
    label_row(tr("Décimales", "Decimals"));
    ImGui::SetNextItemWidth(60.0f);
    const std::uint8_t lo = 0, hi = 3;
    ImGui::DragScalar("##decimales", ImGuiDataType_U8, &c.decimales, 1.0f, &lo, &hi, "%u",
                      ImGuiSliderFlags_AlwaysClamp);
    // AlwaysClamp acts on edits, not on a value that is already out of range, for example one that
    // came with a loaded layout; this line brings such a value down to 3.
    c.decimales = std::min<std::uint8_t>(c.decimales, 3);
    // The bounds are offered for the dial style alone, but switching to digits leaves them stored,
    // so they are back when the dial is chosen again.
    if (c.style == StyleCompteur::analogique) {
        bound_row("Minimum", c.min);
        bound_row("Maximum", c.max);
    }
}

void gg_editor(Contenu::Gg& g, const SessionData* session) {
    label_row(tr("Latéral", "Lateral"));
    channel_combo("studio_gg_lat", g.lateral, session);
    label_row("Longitudinal");
    channel_combo("studio_gg_lon", g.longitudinal, session);
    label_row(tr("Échelle", "Scale"));
    ImGui::SetNextItemWidth(100.0f);
    const double lo = 0.2, hi = 5.0;
    ImGui::DragScalar("##g_max", ImGuiDataType_Double, &g.g_max, 0.05f, &lo, &hi, "%.2f g",
                      ImGuiSliderFlags_AlwaysClamp);
    // Has to come before the clamp: NaN compares false with both limits and would pass through it
    // unchanged. An infinite scale also becomes 1.5 here rather than one of the limits.
    if (!std::isfinite(g.g_max)) g.g_max = 1.5;
    g.g_max = std::clamp(g.g_max, lo, hi);
}

}  // namespace

// Edits the element in place, first the frame that all kinds share and then the fields of its own
// kind. The visitor has one overload for each kind, so a kind added to the variant does not
// compile until it gets an editor here.
void element_properties(ElementPlan& element, const SessionData* session, bool is_360) {
    frame_grid(element);
    struct Kind {
        const SessionData* session;
        bool is_360;
        void operator()(Contenu::Video& v) const {
            if (!is_360) {
                weak_text(tr("Vidéo plate : l'image entière, recadrée au cadre.",
                             "Flat video: the whole picture, cropped to the frame."));
            }
            video_view_controls(is_360, v.lacet, v.tangage, v.champ);
        }
        void operator()(Contenu::Compteur& c) const { gauge_editor(c, session); }
        void operator()(Contenu::Gg& g) const { gg_editor(g, session); }
        void operator()(Contenu::Plan&) const {
            weak_text(
                tr("La trace et la voiture, d'après la position GPS la plus fiable de la "
                   "séance.",
                   "The track and the car, from the session's most reliable GPS position."));
        }
    };
    std::visit(Kind{session, is_360}, element.contenu.kind);
}

namespace {

// ---- saved layouts ----

void saved_layouts_menu(StudioState& state, StudioEditeur& ed) {
    const auto& saved = state.bibliotheque.enregistrees;
    if (saved.empty()) {
        ImGui::TextDisabled("%s", z(tr("Aucune mise en page enregistrée", "No saved layout")));
        return;
    }
    for (std::size_t i = 0; i < saved.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(saved[i].nom.c_str())) {
            // The name field follows the loaded layout, so Save and Delete in the row below then
            // refer to that layout.
            state.nom_saisi = saved[i].nom;
            // This is a copy: later edits change the working layout and leave the saved entry as
            // it was until it is saved again. The selection is cleared because its index belonged
            // to the layout just replaced.
            state.mise_en_page = saved[i];
            ed.selection.reset();
        }
        ImGui::PopID();
    }
}

void load_row(StudioState& state, StudioEditeur& ed, const SessionData* session) {
    ImGui::SetNextItemWidth(130.0f);
    // The combo serves as a menu: its closed text is a fixed prompt and does not tell which layout
    // is loaded.
    if (ImGui::BeginCombo("##studio_charger", z(tr("Charger…", "Load…")))) {
        saved_layouts_menu(state, ed);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (button(tr("Par défaut", "Default"))) {
        state.mise_en_page = default_studio_layout(session);
        ed.selection.reset();
    }
    hover_tooltip(tr("Repart de la mise en page de départ : vidéo, vitesse, G-G, plan",
                  "Starts again from the default layout: video, speed, G-G, map"));
}

void save_row(StudioState& state) {
    ImGui::SetNextItemWidth(130.0f);
    ImGui::InputTextWithHint("##studio_nom", z(tr("Nom", "Name")), &state.nom_saisi);
    // A view into nom_saisi without the surrounding blanks, so nom_saisi must not be modified
    // while t is still in use below. A name made of blanks alone counts as empty and disables both
    // buttons.
    const std::string_view t = trim(state.nom_saisi);
    ImGui::SameLine();
    ImGui::BeginDisabled(t.empty());
    if (button(tr("Enregistrer", "Save")) && !t.empty()) {
        save_layout_as(state.bibliotheque.enregistrees, t, state.mise_en_page);
        save_studio_settings(state);
    }
    ImGui::EndDisabled();
    hover_tooltip(
        tr("Garde cette mise en page (angles compris) dans les paramètres, pour la "
           "reprendre d'un clic",
           "Keeps this layout (angles included) in the settings, to reuse it in one click"));
    // Looked up after the Save button has been handled, so that a name saved in this frame can be
    // deleted at once. Names are matched with layout_names_equal rather than by plain comparison.
    const auto& saved = state.bibliotheque.enregistrees;
    const bool known =
        !t.empty() && std::any_of(saved.begin(), saved.end(), [&](const MiseEnPage& m) {
            return layout_names_equal(m.nom, t);
        });
    ImGui::SameLine();
    ImGui::BeginDisabled(!known);
    if (button(tr("Supprimer", "Delete")) && known) {
        delete_layout(state.bibliotheque.enregistrees, t);
        save_studio_settings(state);
    }
    ImGui::EndDisabled();
}

// ---- side panel ----

void range_choice(ReglagesExport& settings, const LapRangeSummary& laps,
                  std::set<std::size_t>& ticked) {
    if (ImGui::RadioButton(z(tr("Film entier", "Whole video")), settings.plage == Plage::film)) {
        settings.plage = Plage::film;
    }
    // With no laps the choice is shown greyed, and settings.plage is left alone: a stored choice
    // of laps is not changed by opening a session that has none.
    if (laps.session_laps.empty()) {
        ImGui::BeginDisabled();
        ImGui::RadioButton(z(tr("Tours (la séance n'en a pas)", "Laps (the session has none)")),
                           settings.plage == Plage::tours);
        ImGui::EndDisabled();
        return;
    }
    // Declared outside the branch because label may point into it and is used further down.
    std::string span;
    if (laps.has_span) {
        span = rfmt(tr("Tours cochés ({}), du premier au dernier : {}",
                       "Ticked laps ({}), first to last: {}"),
                    laps.ticked, format_lap_time(laps.span_s));
    }
    const char* label =
        laps.has_span ? span.c_str() : z(tr("Tours cochés (aucun)", "Ticked laps (none)"));
    if (ImGui::RadioButton(label, settings.plage == Plage::tours)) {
        settings.plage = Plage::tours;
    }
    export_lap_list(settings.plage == Plage::tours, laps, ticked);
}

void studio_side_panel(StudioState& state, StudioWindowState& window, const StudioInputs& in) {
    StudioEditeur& ed = window.editeur;
    MiseEnPage& layout = state.mise_en_page;
    // Without the export's state (a window drawn alone) the panel edits a scratch one.
    StudioExportState& exports = in.exports ? *in.exports : window.sans_export;
    const LapRangeSummary& laps = exports.laps;
    section_heading(tr("Mise en page", "Layout"));
    load_row(state, ed, in.session);
    save_row(state);
    horizontal_separator();
    section_heading("Export");
    if (ImGui::BeginTable("studio_export", 2)) {
        studio_settings_panel(state.bibliotheque.export_);
        ImGui::EndTable();
    }
    range_choice(state.bibliotheque.export_, laps, exports.ticked_laps);
    const std::size_t gpmf_count = state.bibliotheque.canaux_gpmf.size();
    const std::uint8_t lang = LANG.load(std::memory_order_relaxed);
    // The title is made again when the count or the language changes. ImGui takes the ID from the
    // part starting at ###, which is the same in both languages, so the header stays open or
    // closed when the visible text changes.
    const std::string& titre_gpmf = window.titre_gpmf.get({gpmf_count, lang}, [&] {
        return rfmt(tr("Données Pelmar ajoutées à la télémétrie ({})###studio_gpmf",
                       "Pelmar data added to the telemetry ({})###studio_gpmf"),
                    gpmf_count);
    });
    if (ImGui::CollapsingHeader(titre_gpmf.c_str())) {
        gpmf_channel_list(in.session, state.bibliotheque.canaux_gpmf, exports.gpmf_filter);
    }
    horizontal_separator();
    section_heading(tr("Éléments", "Elements"));
    struct Add {
        std::string_view fr, en;
        NouvelElement kind;
    };
    const Add adds[] = {{"+ Vue", "+ View", NouvelElement::vue},
                        {"+ Cadran", "+ Dial", NouvelElement::cadran},
                        {"+ Chiffres", "+ Digits", NouvelElement::chiffres},
                        {"+ G-G", "+ G-G", NouvelElement::gg},
                        {"+ Plan", "+ Map", NouvelElement::plan}};
    // The right edge of the content in screen coordinates, to be compared with the cursor's screen
    // position below.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    bool first = true;
    for (const Add& a : adds) {
        const char* label = z(tr(a.fr, a.en));
        const float w = ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2;
        if (!first) {
            ImGui::SameLine();
            // The buttons flow like words in a line. With the cursor at 300, a button 58 wide and
            // the edge at 350, 358 > 350 and the button moves to the next line; the first button
            // is exempt.
            if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
        }
        first = false;
        if (ImGui::Button(label)) add_element(ed, layout, a.kind, in.session);
    }
    // Fetched after the add buttons, so that an element added in this frame is already listed.
    const std::vector<std::string>& labels = element_labels(window, layout);
    for (std::size_t i = 0; i < labels.size() && i < layout.elements.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(labels[i].c_str(), ed.selection == i)) ed.selection = i;
        ImGui::PopID();
    }
    horizontal_separator();
    const std::optional<std::size_t> sel = valid_selection(ed, layout);
    if (!sel) {
        weak_text(
            tr("Choisir un élément, ici ou sur l'image. Glisser : déplacer ; coin bas droit : "
               "redimensionner ; clic droit glissé sur une vue 360 : orienter ; molette : "
               "champ.",
               "Pick an element, here or on the picture. Drag: move; bottom-right corner: "
               "resize; right-drag on a 360 view: aim; wheel: field of view."));
        return;
    }
    section_heading(tr("Propriétés", "Properties"));
    const std::size_t n = layout.elements.size();
    std::optional<ActionCalque> action;
    // The scope keeps this Delete button apart from the one with the same word in the saved
    // layouts' row.
    ImGui::PushID("studio_calque");
    // Later elements lie nearer the front, so the last cannot go further forward nor the first
    // further back. With three elements, index 2 gives 3 < 3, false, and Front is greyed.
    ImGui::BeginDisabled(!(*sel + 1 < n));
    if (button(tr("Devant", "Front"))) action = ActionCalque::devant;
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!(*sel > 0));
    if (button(tr("Derrière", "Back"))) action = ActionCalque::derriere;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (button(tr("Supprimer", "Delete"))) action = ActionCalque::supprimer;
    ImGui::PopID();
    // The action waits until all three buttons are drawn, so the layout does not change under
    // them. The panel stops here for this frame because sel may now point to another element, or
    // past the end after a deletion.
    if (action) {
        apply_layer_action(ed, layout, *sel, *action);
        return;
    }
    // The element's index is part of the IDs, so an edit under way in one element's field does not
    // carry over to the same field of another when the selection changes.
    ImGui::PushID(static_cast<int>(*sel));
    element_properties(layout.elements[*sel], in.session, in.is_360);
    ImGui::PopID();
}

// The note takes its space first and the canvas is fitted into the rest; without a video the
// layout can still be edited.
void studio_canvas_area(StudioState& state, StudioWindowState& window, const StudioInputs& in,
                        platform::KeyQueue& keys) {
    if (!in.video) {
        weak_text(tr("Pas de vidéo dans la séance : les cadres vidéo restent vides.",
                     "No video in the session: video frames stay empty."));
    }
    studio_canvas(state, window, in, keys);
}

}  // namespace

// Lays out a top row of side panel, splitter and canvas, with the export strip below. The panel
// runs before the canvas, so its edits show in the preview in the same frame, while a change made
// on the canvas reaches the panel in the next. With 700 points of height and a spacing of 4, the
// top row gets 700 - 64 - 4 = 632.
void studio_window(StudioState& state, StudioWindowState& window, const StudioInputs& in,
                   platform::KeyQueue& keys) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float top = std::max(avail.y - kStripHeight - spacing, 1.0f);
    // std::clamp needs its lower limit not to exceed the upper one, hence the inner maximum: in a
    // window 90 wide the upper limit would be 85 and is raised to 96. Clamping here also corrects
    // whatever the splitter added in the previous frame.
    window.largeur_panneau = std::clamp(window.largeur_panneau, kMinPanel,
                                        std::max(kMinPanel, avail.x - kSplitter - 1.0f));
    ImGui::BeginChild("studio_panneau", v2(window.largeur_panneau, top), true);
    studio_side_panel(state, window, in);
    ImGui::EndChild();
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::InvisibleButton("studio_separation", v2(kSplitter, top));
    if (ImGui::IsItemActive()) window.largeur_panneau += ImGui::GetIO().MouseDelta.x;
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    ImGui::SameLine(0.0f, 0.0f);
    // A width of 0 takes all that remains of the row. Scrolling is turned off so that the wheel is
    // left to the field of view.
    ImGui::BeginChild("studio_centre", v2(0, top), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    studio_canvas_area(state, window, in, keys);
    ImGui::EndChild();
    ImGui::BeginChild("studio_bas", v2(0, kStripHeight), false, ImGuiWindowFlags_NoScrollbar);
    studio_export_strip(state, in.video != nullptr, in.exports ? *in.exports : window.sans_export);
    ImGui::EndChild();
}

bool show_studio_window(StudioState& state, StudioWindowState& window, const StudioInputs& in,
                        platform::KeyQueue& keys) {
    bool open = true;
    ImGui::SetNextWindowSize(v2(1180, 700), ImGuiCond_FirstUseEver);
    // The ### part keeps the window's ID the same in both languages, so its position and size
    // survive a change of language. Begin returns false when the window is collapsed and its
    // content is skipped, but End has to be called either way.
    if (ImGui::Begin(z(tr("Studio vidéo###studio_video", "Video studio###studio_video")), &open,
                     ImGuiWindowFlags_NoScrollbar)) {
        studio_window(state, window, in, keys);
    }
    ImGui::End();
    // False on the frame where the close button is clicked. The flag starts true on each call, so
    // the caller must remember that the window was closed.
    return open;
}
