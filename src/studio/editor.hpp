// The studio editor's own state and rules, apart from any drawing: where the 16:9 canvas stands
// in its panel, which element lies under a point, the pointer gestures that move, resize and aim
// elements, the wheel's field of view, the Delete key, the layer actions, the elements the add
// buttons make, the element list's labels, and the ticked laps with their span.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "laps/laps.hpp"
#include "studio/studio_file.hpp"

struct SessionData;

// A rectangle in screen points, y downwards.
struct ZoneCanevas {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    // Bounds included.
    bool contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    friend bool operator==(const ZoneCanevas&, const ZoneCanevas&) = default;
};

enum class ModeGeste : std::uint8_t { aucun, deplacer, redimensionner, orienter };

// The pointer gesture under way on the canvas.
struct Geste {
    ModeGeste mode = ModeGeste::aucun;
    std::size_t indice = 0;
    std::array<float, 2> appui{0, 0};
    std::array<float, 4> cadre_initial{0, 0, 1, 1};
};

// The editor's state beside StudioState: nothing of it is saved.
struct StudioEditeur {
    std::optional<std::size_t> selection;
    Geste geste;
    std::optional<ZoneCanevas> zone_canevas;
};

// The canvas in an available rectangle: 16:9, as large as fits, centred.
ZoneCanevas canvas_zone(const ZoneCanevas& available);
// An element's rectangle on the canvas.
ZoneCanevas element_zone(const ZoneCanevas& canvas, const std::array<float, 4>& cadre);
// The resize handle of an element's rectangle: the 12-point square at its bottom-right corner.
ZoneCanevas handle_zone(const ZoneCanevas& element);

// The topmost (latest) element whose rectangle holds the point; none when no element does.
std::optional<std::size_t> hit_element(const MiseEnPage& layout, const ZoneCanevas& canvas, float x,
                                       float y);

// The selection when it indexes an element; a stale one (past the list) is dropped here.
std::optional<std::size_t> valid_selection(StudioEditeur& editor, const MiseEnPage& layout);

// A drag starting at (x, y): on the selected element's handle, a resize; with the right button, an
// aim of a 360 video element under the point (else nothing); else a move of the topmost element
// under the point, which becomes the selection (none under it: the selection is cleared).
void start_gesture(StudioEditeur& editor, MiseEnPage& layout, const ZoneCanevas& canvas, float x,
                   float y, bool right_button, bool is_360);
// A click without a drag: selects the topmost element under the point; an unknown point or none
// under it clears the selection.
void click_select(StudioEditeur& editor, const MiseEnPage& layout, const ZoneCanevas& canvas,
                  std::optional<std::array<float, 2>> point);
// One frame of the gesture: the pointer at (x, y) for moves and resizes (from where it started),
// its movement (dx, dy) of this frame for an aim.
void drag_gesture(StudioEditeur& editor, MiseEnPage& layout, const ZoneCanevas& canvas, float x,
                  float y, float dx, float dy);
void end_gesture(StudioEditeur& editor);
// The wheel over a 360 video element: its field of view narrows by 0.05 per unit, within
// [30, 140]. Whether an element changed.
bool wheel_field_of_view(MiseEnPage& layout, const ZoneCanevas& canvas, float x, float y,
                         float scroll, bool is_360);
// Delete: the selection is cleared and, when it was valid, its element removed.
void delete_selected(StudioEditeur& editor, MiseEnPage& layout);

// A layer action of the selected element: one step to the front, one to the back, or removal.
enum class ActionCalque : std::int8_t { devant = 1, derriere = -1, supprimer = 0 };
void apply_layer_action(StudioEditeur& editor, MiseEnPage& layout, std::size_t index,
                        ActionCalque action);

// The add buttons, in their row's order.
enum class NouvelElement : std::uint8_t { vue, cadran, chiffres, gg, plan };
// The element an add button makes for the session; none for a G-G diagram when the session's
// default layout has none.
std::optional<ElementPlan> new_element(NouvelElement kind, const SessionData* session);
// Appends the new element on top and selects it; whether one was added.
bool add_element(StudioEditeur& editor, MiseEnPage& layout, NouvelElement kind,
                 const SessionData* session);

// The element list's text of an element, in the current language.
std::string element_label(const ElementPlan& element);

// ---- the ticked laps ----

// One lap of the session's lap list as the export shows it.
struct ExportLapEntry {
    std::string label;
    double start = 0.0;
    double end = 0.0;
    std::uint64_t number = 0;
};

// What the ticked laps cover: `has_span` when at least one is ticked and the latest end is after
// the earliest start; `span_s` that length; the session's laps in order.
struct LapRangeSummary {
    bool has_span = false;
    std::size_t ticked = 0;
    double span_s = 0.0;
    double start = 0.0;  // earliest start of the ticked laps (session time)
    double end = 0.0;    // latest end
    std::vector<ExportLapEntry> session_laps;
};
// Built from the main session's laps (never the lap-cut session's: those lie back to back on
// another time base); indices past the list are ignored.
LapRangeSummary lap_range_summary(std::span<const Lap> laps, const std::set<std::size_t>& ticked);
// Rebuilds `into` without allocating when the laps did not change.
void update_lap_range_summary(LapRangeSummary& into, std::span<const Lap> laps,
                              const std::set<std::size_t>& ticked);

// start, start + 1, …, end − 1; empty when end ≤ start.
std::vector<std::size_t> index_range_list(std::size_t start, std::size_t end);
