// The studio editor's rules: canvas geometry, hits, gestures, layers and new elements.
#include "studio/editor.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "studio/layouts.hpp"

namespace {

// Side of the square resize handle, in the canvas's own units.
constexpr float kHandle = 12.0f;
constexpr float kSixteenNinths = 16.0f / 9.0f;

// A gauge on the session's first channel. Without a session, or with one that has no channels,
// `canal` keeps its default.
ContenuCompteur first_channel_gauge(const SessionData* session, StyleCompteur style) {
    ContenuCompteur c;
    if (session && !session->channels.empty()) c.canal = session->channels.front().name;
    c.style = style;
    return c;
}

}  // namespace

// Fits the largest 16:9 rectangle into the space and centres it. A 2000 x 900 area is wider than
// 16:9, so height decides: 1600 x 900 with 200 free on each side. A 1000 x 1000 area keeps its
// width and gets a height of 562.5.
ZoneCanevas canvas_zone(const ZoneCanevas& available) {
    const float w = available.width();
    const float h = available.height();
    // The floor of 1 avoids dividing by zero when the area has no height.
    const float a = w / std::max(h, 1.0f);
    float cw = w;
    float ch = w * 9.0f / 16.0f;
    if (a > kSixteenNinths) {
        cw = h * kSixteenNinths;
        ch = h;
    }
    const float x0 = available.x0 + (w - cw) * 0.5f;
    const float y0 = available.y0 + (h - ch) * 0.5f;
    return {x0, y0, x0 + cw, y0 + ch};
}

// `cadre` holds left, top, width and height as fractions of the canvas, so a layout keeps its
// proportions at any size. On a 1600 x 900 canvas at the origin, {0.6, 0.05, 0.36, 0.36} spans x
// 960 to 1536 and y 45 to 369.
ZoneCanevas element_zone(const ZoneCanevas& canvas, const std::array<float, 4>& cadre) {
    const float x0 = canvas.x0 + canvas.width() * cadre[0];
    const float y0 = canvas.y0 + canvas.height() * cadre[1];
    return {x0, y0, x0 + canvas.width() * cadre[2], y0 + canvas.height() * cadre[3]};
}

ZoneCanevas handle_zone(const ZoneCanevas& element) {
    return {element.x1 - kHandle, element.y1 - kHandle, element.x1, element.y1};
}

std::optional<std::size_t> hit_element(const MiseEnPage& layout, const ZoneCanevas& canvas, float x,
                                       float y) {
    // Goes from the last element to the first, because later elements lie in front: where two
    // overlap, the front one is hit. The decrement sits in the test so that the unsigned index
    // stops properly at 0.
    for (std::size_t i = layout.elements.size(); i-- > 0;) {
        if (element_zone(canvas, layout.elements[i].cadre).contains(x, y)) return i;
    }
    return std::nullopt;
}

// Drops a selection whose index no longer exists, for instance after the layout got shorter.
// Callers go through it before indexing `elements` with the selection.
std::optional<std::size_t> valid_selection(StudioEditeur& editor, const MiseEnPage& layout) {
    if (editor.selection && *editor.selection >= layout.elements.size()) editor.selection.reset();
    return editor.selection;
}

void start_gesture(StudioEditeur& editor, MiseEnPage& layout, const ZoneCanevas& canvas, float x,
                   float y, bool right_button, bool is_360) {
    const std::optional<std::size_t> selected = valid_selection(editor, layout);
    // The handle of the selected element is tested ahead of the general hit, so it can be grabbed
    // even where another element covers it.
    const bool on_handle =
        selected &&
        handle_zone(element_zone(canvas, layout.elements[*selected].cadre)).contains(x, y);
    ModeGeste mode = ModeGeste::aucun;
    std::optional<std::size_t> target;
    if (right_button) {
        const std::optional<std::size_t> hit = hit_element(layout, canvas, x, y);
        // The right button turns the view inside a video element and works on 360 footage only;
        // anywhere else it starts nothing and leaves the selection alone.
        if (hit && is_360 &&
            std::holds_alternative<Contenu::Video>(layout.elements[*hit].contenu.kind)) {
            editor.selection = hit;
            mode = ModeGeste::orienter;
            target = hit;
        }
    } else if (on_handle) {
        mode = ModeGeste::redimensionner;
        target = selected;
    } else {
        target = hit_element(layout, canvas, x, y);
        // A press on empty canvas gives no target, which clears the selection.
        editor.selection = target;
        if (target) mode = ModeGeste::deplacer;
    }
    editor.geste.mode = mode;
    // The other gesture fields keep old values here; harmless, as drag_gesture ignores them while
    // the mode is `aucun`.
    if (!target) return;
    editor.geste.indice = *target;
    editor.geste.appui = {x, y};
    editor.geste.cadre_initial = layout.elements[*target].cadre;
}

// A click with no point, on an empty layout or beside every element clears the selection.
void click_select(StudioEditeur& editor, const MiseEnPage& layout, const ZoneCanevas& canvas,
                  std::optional<std::array<float, 2>> point) {
    if (!point || layout.elements.empty()) {
        editor.selection.reset();
        return;
    }
    editor.selection = hit_element(layout, canvas, (*point)[0], (*point)[1]);
}

// Turning a view adds up the steps `dx`, `dy` of each call, while moving and resizing start again
// from the frame saved at the press and use the whole distance to `x`, `y`.
void drag_gesture(StudioEditeur& editor, MiseEnPage& layout, const ZoneCanevas& canvas, float x,
                  float y, float dx, float dy) {
    Geste& g = editor.geste;
    // The element may have been deleted since the press, so the saved index is checked on each
    // call.
    if (g.mode == ModeGeste::aucun || g.indice >= layout.elements.size()) return;
    ElementPlan& element = layout.elements[g.indice];
    if (g.mode == ModeGeste::orienter) {
        auto* video = std::get_if<Contenu::Video>(&element.contenu.kind);
        if (!video) return;
        const float width = element_zone(canvas, element.cadre).width();
        // Degrees per unit of pointer travel, so that the picture follows the pointer: a field of
        // 90 over a width of 450 gives 0.2, and a step of 50 turns the view by 10 degrees.
        const float k = video->champ / std::max(width, 1.0f);
        // Wraps the angle into -180 to 180: 175 + 10 = 185, plus 540 is 725, modulo 360 is 5,
        // minus 180 is -175. The 540 keeps the operand of fmod from going negative for steps of
        // less than a full turn.
        video->lacet = std::fmod(video->lacet - dx * k + 540.0f, 360.0f) - 180.0f;
        video->tangage = std::clamp(video->tangage + dy * k, -89.0f, 89.0f);
        return;
    }
    // Restarting from the initial frame keeps clamping from piling up: after being pushed against
    // a limit, the element is back under the pointer once the pointer returns.
    element.cadre = g.cadre_initial;
    const float fx = (x - g.appui[0]) / std::max(canvas.width(), 1.0f);
    const float fy = (y - g.appui[1]) / std::max(canvas.height(), 1.0f);
    // Index 0 shifts left and top, which moves the element; index 2 changes width and height,
    // which resizes it with its top left corner fixed.
    const std::size_t at = g.mode == ModeGeste::deplacer ? 0 : 2;
    element.cadre[at] += fx;
    element.cadre[at + 1] += fy;
    clamp_element_frame(element);
}

void end_gesture(StudioEditeur& editor) { editor.geste.mode = ModeGeste::aucun; }

// Changes the field of the video in front at the pointer and returns true if there was one, even
// when the value already sat at a limit. A positive scroll narrows the field: 90 with a scroll of
// 100 becomes 85. A video hidden behind another element is not reached.
bool wheel_field_of_view(MiseEnPage& layout, const ZoneCanevas& canvas, float x, float y,
                         float scroll, bool is_360) {
    // A NaN scroll would pass through std::clamp and stay in the layout, hence the finite test.
    if (!is_360 || scroll == 0.0f || !std::isfinite(scroll)) return false;
    const std::optional<std::size_t> hit = hit_element(layout, canvas, x, y);
    if (!hit) return false;
    auto* video = std::get_if<Contenu::Video>(&layout.elements[*hit].contenu.kind);
    if (!video) return false;
    video->champ = std::clamp(video->champ - 0.05f * scroll, 30.0f, 140.0f);
    return true;
}

// The index is copied before the selection is reset, and a stale one deletes nothing.
void delete_selected(StudioEditeur& editor, MiseEnPage& layout) {
    const std::optional<std::size_t> selected = valid_selection(editor, layout);
    editor.selection.reset();
    if (selected) layout.elements.erase(layout.elements.begin() + static_cast<long>(*selected));
}

// A higher index means further to the front, so a step forward or back is a swap with the
// neighbour, and the selection follows the moved element. At either end of the stack the layout
// and the selection stay as they are.
void apply_layer_action(StudioEditeur& editor, MiseEnPage& layout, std::size_t index,
                        ActionCalque action) {
    auto& elements = layout.elements;
    if (index >= elements.size()) {
        editor.selection.reset();
        return;
    }
    switch (action) {
        case ActionCalque::devant:
            if (index + 1 < elements.size()) {
                std::swap(elements[index], elements[index + 1]);
                editor.selection = index + 1;
            }
            break;
        case ActionCalque::derriere:
            if (index > 0) {
                std::swap(elements[index], elements[index - 1]);
                editor.selection = index - 1;
            }
            break;
        case ActionCalque::supprimer:
            elements.erase(elements.begin() + static_cast<long>(index));
            editor.selection.reset();
            break;
    }
}

std::optional<ElementPlan> new_element(NouvelElement kind, const SessionData* session) {
    // Square on a 16:9 canvas: at 1600 x 900, 0.2 of the width and 0.35555556 of the height are
    // both 320.
    constexpr std::array<float, 4> kSquare{0.4f, 0.32f, 0.2f, 0.35555556f};
    ElementPlan e;
    switch (kind) {
        case NouvelElement::vue:
            e.cadre = {0.6f, 0.05f, 0.36f, 0.36f};
            e.contenu.kind = Contenu::Video{180.0f, 0.0f, 90.0f};
            return e;
        case NouvelElement::cadran:
            e.cadre = kSquare;
            e.contenu.kind = first_channel_gauge(session, StyleCompteur::analogique);
            return e;
        case NouvelElement::chiffres:
            e.cadre = {0.42f, 0.82f, 0.16f, 0.13f};
            e.contenu.kind = first_channel_gauge(session, StyleCompteur::numerique);
            return e;
        case NouvelElement::gg: {
            // Borrows the G-G content from the default layout for this session; when that layout
            // has none, no element can be made.
            const MiseEnPage defaults = default_studio_layout(session);
            for (const ElementPlan& d : defaults.elements) {
                if (const auto* gg = std::get_if<Contenu::Gg>(&d.contenu.kind)) {
                    e.cadre = kSquare;
                    e.contenu.kind = *gg;
                    return e;
                }
            }
            return std::nullopt;
        }
        case NouvelElement::plan:
            e.cadre = kSquare;
            e.contenu.kind = Contenu::Plan{};
            return e;
    }
    return std::nullopt;
}

// The new element goes to the end of the list, so in front of the others, and becomes the
// selection. On false, layout and selection are unchanged.
bool add_element(StudioEditeur& editor, MiseEnPage& layout, NouvelElement kind,
                 const SessionData* session) {
    std::optional<ElementPlan> e = new_element(kind, session);
    if (!e) return false;
    layout.elements.push_back(std::move(*e));
    editor.selection = layout.elements.size() - 1;
    return true;
}

std::string element_label(const ElementPlan& element) {
    struct Label {
        std::string operator()(const Contenu::Video& v) const {
            return rfmt(tr("Vue vidéo ({:.0}°)", "Video view ({:.0}°)"), v.lacet);
        }
        std::string operator()(const Contenu::Compteur& c) const {
            const std::string_view head = c.style == StyleCompteur::analogique
                                              ? tr("Cadran · ", "Dial · ")
                                              : tr("Chiffres · ", "Digits · ");
            std::string text(head);
            text += c.canal;
            return text;
        }
        std::string operator()(const Contenu::Gg&) const {
            return std::string(tr("Diagramme G-G", "G-G diagram"));
        }
        std::string operator()(const Contenu::Plan&) const {
            return std::string(tr("Plan du circuit", "Track map"));
        }
    };
    // std::visit needs an overload for each content type, so a new one without a label here does
    // not compile.
    return std::visit(Label{}, element.contenu.kind);
}

// Updates `into` in place so that it can be kept between calls: lap labels are rebuilt only when
// the laps differ, while the totals are worked out each time.
void update_lap_range_summary(LapRangeSummary& into, std::span<const Lap> laps,
                              const std::set<std::size_t>& ticked) {
    const bool same =
        into.session_laps.size() == laps.size() &&
        std::equal(laps.begin(), laps.end(), into.session_laps.begin(),
                   [](const Lap& l, const ExportLapEntry& e) {
                       return l.start == e.start && l.end == e.end && l.number == e.number;
                   });
    if (!same) {
        into.session_laps.clear();
        into.session_laps.reserve(laps.size());
        for (const Lap& l : laps) {
            into.session_laps.push_back({lap_label(l, laps.size()), l.start, l.end, l.number});
        }
    }
    into.ticked = 0;
    into.has_span = false;
    into.span_s = 0.0;
    std::optional<double> lo, hi;
    for (const std::size_t i : ticked) {
        // A tick left from a longer list of laps is skipped and not counted.
        if (i >= laps.size()) continue;
        ++into.ticked;
        lo = lo ? std::min(*lo, laps[i].start) : laps[i].start;
        hi = hi ? std::max(*hi, laps[i].end) : laps[i].end;
    }
    into.start = lo.value_or(0.0);
    into.end = hi.value_or(0.0);
    // The span runs from the earliest start to the latest end, gaps included: with laps 0-60,
    // 60-120 and 120-185, ticking the first and third gives 185 seconds, not 125. With no valid
    // tick, start and end are 0 and there is no span.
    if (lo && hi && *hi > *lo) {
        into.has_span = true;
        into.span_s = *hi - *lo;
    }
}

LapRangeSummary lap_range_summary(std::span<const Lap> laps, const std::set<std::size_t>& ticked) {
    LapRangeSummary out;
    update_lap_range_summary(out, laps, ticked);
    return out;
}

// `end` is excluded: 2 and 5 give 2, 3, 4. The list is empty when `start` is not below `end`.
std::vector<std::size_t> index_range_list(std::size_t start, std::size_t end) {
    std::vector<std::size_t> out;
    for (std::size_t i = start; i < end; ++i) out.push_back(i);
    return out;
}
