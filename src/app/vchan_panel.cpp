// The virtual channel window, its form and lists, the channel row's context menu, the channel
// menu's two rows and the frame step that refreshes the curves after a change.
#include "app/vchan_panel.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "app/barre_menus.hpp"
#include "app/canaux_calcules.hpp"
#include "app/fin_de_trame.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "icons.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/probe.hpp"
#include "platform/gui/style.hpp"
#include "plots/ui/channel_menus.hpp"
#include "theme.hpp"
#include "session/vchan.hpp"
#include "widgets/common.hpp"
#include "widgets/input.hpp"
#include "widgets/paint.hpp"

namespace {

// The colour of a refused submission's message under the form.
constexpr platform::Color32 kErrorColour = platform::Color32::rgb(226, 93, 93);
// The list of available channels grows with its rows up to this height, then scrolls.
constexpr float kAvailableMaxHeight = 140.0f;

// An owned, null-terminated copy: a string_view promises no terminator, and the ImGui calls taking
// a C string need one.
std::string s(std::string_view v) { return std::string(v); }

// Resetting `editing` also puts the form back in add mode. The open flag, the filter text and the
// reference window's state are left alone.
void empty_form(VchanEditorState& state) {
    state.name.clear();
    state.unit.clear();
    state.formula.clear();
    state.editing.reset();
    state.error.reset();
}

platform::FontId small_font() { return platform::style().text_font(platform::TextStyle::small()); }
platform::Color32 weak_colour() { return platform::style().visuals.weak_text_color; }

// One line of text in a face and colour (no wrapping).
void text_line(const platform::FontId& font, std::optional<platform::Color32> colour,
               std::string_view text) {
    ImGui::PushFont(platform::font(font));
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(*colour));
    // The end pointer is passed because `text` may lack a terminator. Text drawn this way is not
    // read as a format, so a "%" shows as typed.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    // Tests the same condition as the push above, so that ImGui's style stack stays balanced when
    // no colour was given.
    if (colour) ImGui::PopStyleColor();
    ImGui::PopFont();
}

// Concerns the last item submitted, so it must directly follow the widget it explains. Disabled
// widgets show their tooltip too.
void hover(std::string_view text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", s(text).c_str());
}

// The longest prefix of `text` followed by "…" that fits `width` in the current font (the text
// itself when it fits).
std::string ellipsised(std::string_view text, float width) {
    auto fits = [&](const std::string& t) { return ImGui::CalcTextSize(t.c_str()).x <= width; };
    if (fits(s(text))) return s(text);
    // Cuts are made only at these offsets, so a character of several bytes, such as "é", is never
    // split.
    std::vector<std::size_t> ends;  // the byte end of each code point
    const CodePoints points(text);
    for (auto it = points.begin(); it != points.end(); ++it) ends.push_back(it.next_offset());
    std::size_t lo = 0, hi = ends.size();  // the most code points kept
    // Binary search over the count of code points: `lo` always fits or is 0, and the answer stays
    // within [lo, hi]. The middle rounds up so that each turn progresses: with lo = 2 and hi = 3
    // it tries 3, where rounding down would try 2 forever.
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (fits(s(text.substr(0, ends[mid - 1])) + "…"))
            lo = mid;
        else
            hi = mid - 1;
    }
    // When not even one character fits beside it, the ellipsis is returned alone, even if it is
    // wider than `width`.
    return s(text.substr(0, lo > 0 ? ends[lo - 1] : 0)) + "…";
}

// Small buttons flowing left to right and wrapping at the content width; the index of the one
// clicked, if any. Each is identified by its index in `labels`.
std::optional<std::size_t> flow_buttons(const std::vector<std::string>& labels,
                                        std::string_view tooltip) {
    std::optional<std::size_t> clicked;
    // In screen coordinates, like the item rectangles it is compared with below; the content
    // region maximum is relative to the window.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const ImGuiStyle& st = ImGui::GetStyle();
    for (std::size_t k = 0; k < labels.size(); ++k) {
        const float w = ImGui::CalcTextSize(labels[k].c_str()).x + st.FramePadding.x * 2;
        // The button joins the row only if it fits whole. With the previous one ending at 200, a
        // spacing of 8 and a right edge of 270, a width of 60 stays (268) and a width of 63 wraps
        // (271). The first button never joins, since the last item is then something drawn before
        // the list.
        if (k > 0 && ImGui::GetItemRectMax().x + st.ItemSpacing.x + w <= right) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(k));
        // With "###" the identifier ignores the label, and the pushed index tells the buttons
        // apart, so two channels of the same name still work separately.
        if (ImGui::SmallButton((labels[k] + "###flow").c_str())) clicked = k;
        if (!tooltip.empty()) hover(tooltip);
        ImGui::PopID();
    }
    return clicked;
}

// The height `flow_buttons` takes for these labels within `width`.
float flow_height(const std::vector<std::string>& labels, float width) {
    const ImGuiStyle& st = ImGui::GetStyle();
    std::size_t rows = 0;
    float x = 0.0f;
    for (const std::string& l : labels) {
        const float w = ImGui::CalcTextSize(l.c_str()).x + st.FramePadding.x * 2;
        // The wrapping rule of `flow_buttons`, measured from the row's start; the two must change
        // together. With a width of 100, a spacing of 8 and three buttons of 40, the first two
        // reach 88, the third would reach 136 and opens a second row.
        if (rows == 0 || x + st.ItemSpacing.x + w > width) {
            ++rows;
            x = w;
        } else {
            x += st.ItemSpacing.x + w;
        }
    }
    // Returns before `rows - 1`, which would wrap around on an unsigned zero.
    if (rows == 0) return 0.0f;
    // Small buttons have no vertical padding, so a row is one text line high. Two rows of 13 with
    // a spacing of 4 give 26 + 4 + 2 = 32.
    return rows * ImGui::GetTextLineHeight() + (rows - 1) * st.ItemSpacing.y + 2.0f;
}

platform::Color32 icon_tint() { return current_palette()[20]; }

// The formula rows; the requests of this frame's clicks.
void formula_rows(const SessionData& session, std::span<const std::size_t> formulas,
                  std::optional<std::size_t>& edit, std::optional<std::size_t>& remove) {
    // Each index must name a channel that has a formula, as `*c.formula` is read below without a
    // test.
    for (const std::size_t i : formulas) {
        const Channel& c = session.channels[i];
        ImGui::PushID(static_cast<int>(i));
        // Clicks are only recorded here. Erasing a channel inside the loop would invalidate `c`
        // and shift the indices of the rows still to draw.
        if (icon_button("trash-2", icon_tint()).clicked) remove = i;
        hover(tr("Supprimer", "Delete"));
        ImGui::SameLine();
        if (icon_button("pencil", icon_tint()).clicked) edit = i;
        hover(tr("Modifier", "Edit"));
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        text_line(widgets::geist_semibold(ImGui::GetFontSize()), std::nullopt, vchan_label(c));
        ImGui::SameLine();
        // Pushed before the text is shortened, because `ellipsised` measures in the current font.
        ImGui::PushFont(platform::font(small_font()));
        // One line: the line breaks of a formula typed over several lines show as spaces.
        std::string full = "= " + *c.formula;
        std::replace(full.begin(), full.end(), '\n', ' ');
        // What remains of the line after the buttons and the name, held at zero when they already
        // pass the right edge.
        const float room =
            std::max(0.0f, ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x -
                               ImGui::GetCursorScreenPos().x);
        const std::string shown = ellipsised(full, room);
        ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(weak_colour()));
        ImGui::TextUnformatted(shown.c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();
        // The tooltip appears only when the formula was cut.
        if (shown != full) hover(full);
        ImGui::PopID();
    }
}

}  // namespace

// ---- what the clicks do ----

std::vector<std::size_t> computed_channel_indices(const SessionData& session) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < session.channels.size(); ++i) {
        const Channel& c = session.channels[i];
        // A channel with a formula is left out even if it is marked computed, so it appears in the
        // editable list alone.
        if (c.computed && !c.formula) out.push_back(i);
    }
    return out;
}

std::vector<std::size_t> available_channel_indices(const SessionData& session,
                                                   std::string_view filter) {
    // The channel picker's match, put back in session order.
    std::vector<std::size_t> out = channel_picker_matches(session.channels, filter);
    std::sort(out.begin(), out.end());
    return out;
}

// For display only, for example "ƒ Speed [km/h]", or "ƒ Speed" without a calibration or with an
// empty unit. Formulas refer to the bare name, never to this label.
std::string vchan_label(const Channel& channel) {
    std::string out = "ƒ " + channel.name;
    if (channel.cal && !channel.cal->unit.empty()) out += " [" + channel.cal->unit + "]";
    return out;
}

void begin_edit_virtual_channel(VchanEditorState& state, std::span<const Channel> channels,
                                std::size_t index) {
    // A channel without a formula, or an index out of range, leaves the form and its window as
    // they were.
    if (index >= channels.size() || !channels[index].formula) return;
    const Channel& c = channels[index];
    state.name = c.name;
    state.unit = c.cal ? c.cal->unit : std::string();
    state.formula = *c.formula;
    // The loaded channel is remembered by name because its index can shift when another channel is
    // deleted; `submit_virtual_channel` finds it again by this name.
    state.editing = c.name;
    state.error.reset();
    state.open = true;
}

// Appends at the end of the formula, wherever the text cursor is. A name the formula syntax cannot
// take bare goes in brackets: "Wheel speed" becomes "[Wheel speed]".
void insert_channel_into_formula(VchanEditorState& state, std::string_view channel_name) {
    const std::string reference =
        is_bare_formula_name(channel_name) ? s(channel_name) : "[" + s(channel_name) + "]";
    if (!state.formula.empty()) {
        // A space separates the reference from what precedes it, except after a comma, a space or
        // an opening parenthesis: "max(" gives "max(Speed", and "2 *" gives "2 * Speed".
        const char last = state.formula.back();
        if (last != ',' && last != ' ' && last != '(') state.formula += ' ';
    }
    state.formula += reference;
}

void clear_virtual_channel_form(VchanEditorState& state) { empty_form(state); }

// Every check comes before the first write to the session, so a refusal returns false with the
// channels untouched, the form's text kept and the reason in `state.error`. True means that the
// channels changed and were recomputed.
bool submit_virtual_channel(VchanEditorState& state, SessionData& session) {
    state.error.reset();
    const std::string name(trim(state.name));
    if (name.empty()) {
        state.error = s(tr("Donnez un nom au canal.", "Give the channel a name."));
        return false;
    }
    const bool taken = std::any_of(session.channels.begin(), session.channels.end(),
                                   [&](const Channel& c) { return c.name == name; });
    // An update may keep its own name: with "A" loaded, "A" passes, while the name of another
    // channel is refused.
    if (taken && !(state.editing && *state.editing == name)) {
        state.error = s(tr("Nom déjà utilisé", "Name already in use")) + " : " + name;
        return false;
    }
    // Parsed only to refuse an invalid formula; the channel stores the text as typed, not this
    // result.
    if (Result<ParsedFormula> parsed = tokenize_formula(session, state.formula); !parsed) {
        state.error = parsed.error();
        return false;
    }
    const std::string unit(trim(state.unit));
    if (!state.editing) {
        Channel c;
        c.name = name;
        if (!unit.empty()) c.cal = ChannelCal{1.0, 0.0, unit};
        c.formula = state.formula;
        session.channels.push_back(std::move(c));
        // Emptied for the next channel. A second click on Add then stops at the missing name
        // instead of creating a duplicate.
        state.name.clear();
        state.unit.clear();
        state.formula.clear();
        state.editing.reset();
    } else {
        const auto it = std::find_if(session.channels.begin(), session.channels.end(),
                                     [&](const Channel& c) { return c.name == *state.editing; });
        // The loaded channel may have left the session since the form was filled.
        if (it == session.channels.end()) {
            state.error = s(tr("Canal introuvable.", "Channel not found."));
            return false;
        }
        // Changed in place, so the channel keeps its index and the formula list its order.
        it->name = name;
        it->formula = state.formula;
        // An existing calibration keeps its other values and takes the new unit, even an empty
        // one. A new calibration is made only when there is a unit to hold.
        if (it->cal)
            it->cal->unit = unit;
        else if (!unit.empty())
            it->cal = ChannelCal{1.0, 0.0, unit};
        // Follows a rename so that the next update finds the channel; `virtual_channel_windows`
        // also compares this with the earlier name to detect the rename.
        state.editing = name;
    }
    // Run on the whole session, since other formulas may refer to this channel.
    recompute_virtual_channels(session);
    return true;
}

bool delete_virtual_channel(VchanEditorState& state, SessionData& session, std::size_t index) {
    if (index >= session.channels.size()) return false;
    // Done before the erase, while the index still gives the name. A form left on the deleted
    // channel could only fail at its next update.
    if (state.editing && *state.editing == session.channels[index].name) empty_form(state);
    // Later channels move down by one: after deleting 4, the former 5 is 4. Indices taken before
    // this call no longer hold.
    session.channels.erase(session.channels.begin() + static_cast<std::ptrdiff_t>(index));
    recompute_virtual_channels(session);
    return true;
}

// ---- drawing ----

void vchan_editor(VchanEditorState& state, SessionData& session, bool& changed) {
    ImGui::PushID("vchan_form_buttons");
    if (!state.editing) {
        if (icon_menu_button("plus", tr("Ajouter", "Add")).clicked)
            changed |= submit_virtual_channel(state, session);
    } else {
        // Both buttons are drawn before either acts, because New resets `editing`, which chose
        // this branch.
        const bool update = icon_menu_button("check", tr("Mettre à jour", "Update")).clicked;
        ImGui::SameLine();
        const bool fresh = ImGui::Button(s(tr("Nouveau", "New")).c_str());
        if (update)
            changed |= submit_virtual_channel(state, session);
        else if (fresh)
            clear_virtual_channel_form(state);
    }
    ImGui::PopID();
}

bool vchan_panel(VchanEditorState& state, SessionData& session) {
    bool changed = false;
    // These indices hold until the deletion further down; the list of available channels is built
    // after it with fresh ones.
    const std::vector<std::size_t> formulas = formula_channel_indices(session);
    const std::vector<std::size_t> computed = computed_channel_indices(session);
    const platform::FontId small = small_font();
    const platform::FontId small_bold = widgets::geist_semibold(small.size);

    if (formulas.empty() && computed.empty())
        text_line(platform::style().text_font(platform::TextStyle::body()), weak_colour(),
                  tr("Aucun canal virtuel pour l'instant.", "No virtual channel yet."));
    std::optional<std::size_t> edit, remove;
    if (!formulas.empty()) {
        text_line(small_bold, std::nullopt, tr("À formule (éditables)", "Formula (editable)"));
        formula_rows(session, formulas, edit, remove);
    }
    if (!computed.empty()) {
        ImGui::Dummy({0, 4});
        text_line(small_bold, std::nullopt,
                  tr("Calculés (fusion, distance, recalage… — lecture seule)",
                     "Computed (fusion, distance, recal… — read-only)"));
        std::vector<std::string> labels;
        for (const std::size_t i : computed) labels.push_back(vchan_label(session.channels[i]));
        ImGui::PushID("vchan_computed");
        ImGui::PushFont(platform::font(small));
        // Can act at once, unlike the formula rows' requests: it changes the form's text and
        // leaves the channels as they are.
        if (const auto k = flow_buttons(labels, tr("Cliquer pour insérer dans la formule",
                                                   "Click to insert into the formula")))
            insert_channel_into_formula(state, session.channels[computed[*k]].name);
        ImGui::PopFont();
        ImGui::PopID();
    }
    // This frame's requests, once the lists are drawn.
    if (edit) begin_edit_virtual_channel(state, session.channels, *edit);
    if (remove) changed |= delete_virtual_channel(state, session, *remove);

    ImGui::Separator();
    if (ImGui::BeginTable("vchan_form", 2)) {
        ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("##field", ImGuiTableColumnFlags_WidthStretch);
        // Leaves the cursor in the second column, ready for the row's field.
        auto row = [](std::string_view label) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(s(label).c_str());
            ImGui::TableSetColumnIndex(1);
        };
        row(tr("Nom", "Name"));
        // A tiny negative width makes the field reach the right edge of its column.
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::InputText("##vchan_name", &state.name);
        probe::item("vchan_name");
        row(tr("Unité", "Unit"));
        ImGui::SetNextItemWidth(80);
        ImGui::InputText("##vchan_unit", &state.unit);
        row(tr("Formule", "Formula"));
        ImGui::PushFont(
            platform::font(platform::style().text_font(platform::TextStyle::monospace())));
        // Two lines of text plus the frame, measured after the monospace font is pushed because
        // the line height depends on the current font.
        const float h =
            ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().FramePadding.y * 2 + 2.0f;
        ImGui::InputTextMultiline("##vchan_formula", &state.formula, {-FLT_MIN, h});
        probe::item("vchan_formula");
        ImGui::PopFont();
        ImGui::EndTable();
    }
    // Stays on screen until the next submission, the loading of a channel or the emptying of the
    // form.
    if (state.error) {
        ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(kErrorColour));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(state.error->c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    // Drawn after the fields, so a click submits what was typed this frame. Its error, if any,
    // shows from the next frame, the message's place being above.
    vchan_editor(state, session, changed);
    ImGui::PushID("vchan_reference_button");
    if (icon_menu_button("book-open",
                         tr("Référence complète des fonctions…", "Full function reference…"))
            .clicked)
        state.reference.open = true;
    ImGui::PopID();
    ImGui::PushFont(platform::font(small));
    ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(weak_colour()));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(
        s(tr("Canaux : nom exact, ou [nom] si espaces/symboles. Constantes : pi, e, g, time.",
             "Channels: exact name, or [name] if it has spaces/symbols. Constants: pi, e, g, "
             "time."))
            .c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();

    // The part after "###" alone makes the identifier, so the header stays open or closed when the
    // language changes its text.
    const std::string header =
        s(tr("Canaux disponibles (cliquer pour insérer)", "Available channels (click to insert)")) +
        "###vchan_available";
    if (ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::PushID("vchan_filter");
        text_field(state.filter_text, tr("Filtrer…", "Filter…"));
        ImGui::PopID();
        const std::vector<std::size_t> shown =
            available_channel_indices(session, state.filter_text);
        if (shown.empty()) {
            text_line(platform::style().text_font(platform::TextStyle::body()), weak_colour(),
                      tr("Aucun canal.", "No channel."));
        } else {
            std::vector<std::string> names;
            names.reserve(shown.size());
            // Plain names rather than labels, since the clicked one is inserted as a reference.
            for (const std::size_t i : shown) names.push_back(session.channels[i].name);
            ImGui::PushFont(platform::font(small));
            // The scrollbar's width is set aside beforehand, so the row count still holds when the
            // list is tall enough to scroll.
            const float width = ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ScrollbarSize;
            const float h = std::min(kAvailableMaxHeight, flow_height(names, width));
            std::optional<std::size_t> clicked;
            if (ImGui::BeginChild("##vchan_available_list", {0, h}))
                clicked = flow_buttons(names, {});
            // Called even when BeginChild returns false, as ImGui requires; the same goes for End
            // in `vchan_window`.
            ImGui::EndChild();
            ImGui::PopFont();
            if (clicked) insert_channel_into_formula(state, names[*clicked]);
        }
    }
    return changed;
}

bool vchan_window(VchanEditorState& state, SessionData& session) {
    if (!state.open) return false;
    // Applies only while ImGui has no remembered size for this window, so the user's resizing is
    // kept.
    ImGui::SetNextWindowSize({460, 600}, ImGuiCond_FirstUseEver);
    const std::string title = s(tr("Canaux virtuels", "Virtual channels")) + "###vchan_window";
    bool changed = false;
    // The title bar's close button clears `state.open`, which stops the drawing from the next
    // frame. The panel is skipped when Begin reports nothing visible.
    if (ImGui::Begin(title.c_str(), &state.open, ImGuiWindowFlags_NoCollapse))
        changed = vchan_panel(state, session);
    ImGui::End();
    return changed;
}

// Changes nothing itself: the session is const, the chosen edits are appended to `actions`, and
// `edit_request` is written only on a click. The caller carries them out.
void channel_context_menu(const SessionData& session, std::size_t index,
                          std::vector<ChannelEdit>& actions,
                          std::optional<std::size_t>& edit_request) {
    if (index >= session.channels.size()) return;
    const Channel& c = session.channels[index];
    text_line(small_font(), weak_colour(), c.name);
    if (std::optional<ChannelFilterEdit> f = channel_filter_menu(session, index))
        actions.emplace_back(std::move(*f));
    if (std::optional<ChannelCalEdit> cal = linearization_menu(session, index))
        actions.emplace_back(std::move(*cal));
    if (c.formula &&
        menu_item("square-function", tr("Modifier la formule…", "Edit formula…"), "").clicked) {
        edit_request = index;
        ImGui::CloseCurrentPopup();
    }
}

// ---- in the application ----

void virtual_channel_windows(App& app) {
    // Comes before the early return, so the reference can stay open with the editor closed or no
    // session loaded.
    vchan_reference_window(app.vchan.reference);
    if (!app.data.session || !app.vchan.open) return;
    // Taken before the window is drawn, because a click in it may rename or erase a channel and
    // the curves' old indices would no longer tell which channels they showed.
    ShownChannels shown = record_shown_channels(app);
    // A copy, since the window may change `editing` during this frame.
    const std::optional<std::string> loaded = app.vchan.editing;
    if (!vchan_window(app.vchan, *app.data.session)) return;
    // An update that renamed the loaded channel: the curves that showed it follow the new name.
    if (loaded && app.vchan.editing && *loaded != *app.vchan.editing) {
        auto rename = [&](std::vector<DisplayedChannels>& windows) {
            for (DisplayedChannels& w : windows) {
                for (std::vector<std::string>* names : {&w.curves, &w.x_curves})
                    std::replace(names->begin(), names->end(), *loaded, *app.vchan.editing);
            }
        };
        // A curve can be recorded in the live windows, in a tab or in a floating window, and each
        // holds its own list of names.
        rename(shown.live);
        for (auto& tab : shown.tabs) rename(tab);
        rename(shown.floating);
    }
    // Must follow the renaming: with the old names, the curves of a renamed channel would match
    // nothing.
    main_session_changed(app, &shown);
    const SessionData* active = app.active_session();
    if (!active) return;
    for (PlotWindow& w : app.workspace.plot_windows) {
        const bool shows_formula =
            std::any_of(w.curves.begin(), w.curves.end(), [&](const PlotCurve& c) {
                // The index is checked against the active session, which may have fewer channels
                // than the curve expects.
                return c.channel < active->channels.size() && active->channels[c.channel].formula;
            });
        // A changed formula can move the values out of the window's range. Windows without a
        // formula curve keep the range the user had.
        if (shows_formula) refit_window_ranges(w, *active);
    }
}
