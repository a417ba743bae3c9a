// The registry of plot window kinds: one row per `PlotKind` with everything that differs between
// kinds (record key, menu label and icon, title name, draw operation, what it reduces, whether
// this binary draws it). Persistence, the workspace, the menus, the palette and both arrangements
// read the row; a new kind is its own files plus one row here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "plot_records.hpp"

// The draw operation of each kind, and what it takes besides the window and its space.
enum class DrawOp : std::uint8_t {
    TimeWindow,
    Time3d,
    XyWindow,
    Table,
    Histogram,
    Psd,
    Rainfall,
    XyzWindow,
    Gg,
    Bars,
    Gauges,
    Value,
    LapReport,
    CornerReport,
    DeltaReport,
    SessionStats,
    Trend
};
enum class DrawArgs : std::uint8_t {
    SessionCursorMut,       // the session and the cursor time, which the kind may move
    SessionCursor,          // the session and the cursor time by value
    SessionComparedCursor,  // the session, the compared laps and the cursor time by value
    Session,                // the session only
};
struct DrawDispatch {
    DrawOp op;
    DrawArgs args;
    bool compared_laps;  // the time window also gets the compared laps
};

// Where the Windows menu places a kind's entry.
enum class KindMenu : std::uint8_t { Windows, Instruments };

// A text in both languages; `tr` picks one at the point of use.
struct Bilingual {
    std::string_view fr, en;
};

struct WindowKindRow {
    PlotKind kind;
    std::string_view record_key;  // the `kind` value of the workspace record
    // A record whose curves all fail to find their channel gives no window.
    bool needs_curves;
    Bilingual name;   // in the window's title, "{name} — #{n}"
    Bilingual label;  // the menu entry
    std::string_view icon;
    Bilingual hover;  // the menu entry's hover text (empty: none)
    KindMenu menu;
    DrawDispatch draw;
    DrawDispatch draw_fx3d;  // with the window's fx3d setting on
    // Its curves are reduced per pixel column and refilled when the visible range moves.
    bool reduces_curves;
    // This binary draws it: its menu entries act, a record of it opens.
    bool built;
};

namespace window_kind_rows {
using A = DrawArgs;
using O = DrawOp;
inline constexpr WindowKindRow kRows[] = {
    {PlotKind::Time, "Time", true, {"Graphe temporel", "Time graph"},
     {"Graphe temporel…", "Time graph…"}, "chart-line",
     {"Fenêtre vide : les canaux s'y posent par glisser-déposer",
      "Empty window: drop channels onto it"},
     KindMenu::Windows, {O::TimeWindow, A::SessionCursorMut, true},
     {O::Time3d, A::SessionCursorMut, false}, true, true},
    {PlotKind::Xy, "Xy", true, {"X/Y", "X/Y"}, {"Graphe X/Y…", "X/Y graph…"}, "chart-scatter",
     {}, KindMenu::Windows, {O::XyWindow, A::SessionCursorMut, false},
     {O::XyWindow, A::SessionCursorMut, false}, false, false},
    {PlotKind::Table, "Table", true, {"Table numérique", "Numeric table"},
     {"Table numérique…", "Numeric table…"}, "table", {}, KindMenu::Windows,
     {O::Table, A::SessionCursorMut, false}, {O::Table, A::SessionCursorMut, false}, false, false},
    {PlotKind::Histogram, "Histogram", false, {"Histogramme", "Histogram"},
     {"Histogramme…", "Histogram…"}, "chart-column", {}, KindMenu::Windows,
     {O::Histogram, A::SessionCursor, false}, {O::Histogram, A::SessionCursor, false}, false,
     false},
    {PlotKind::Psd, "Psd", false, {"Analyse PSD", "PSD analysis"},
     {"Analyse PSD…", "PSD analysis…"}, "audio-waveform",
     {"Densité spectrale de puissance (Welch) sur toute la série",
      "Power spectral density (Welch) over the whole series"},
     KindMenu::Windows, {O::Psd, A::Session, false}, {O::Psd, A::Session, false}, false, false},
    {PlotKind::Rainfall, "Rainfall", false, {"Rainfall", "Rainfall"},
     {"Rainfall (spectrogramme)…", "Rainfall (spectrogram)…"}, "waves",
     {"Spectrogramme temps-fréquence (STFT), curseur lié",
      "Time-frequency spectrogram (STFT), linked cursor"},
     KindMenu::Windows, {O::Rainfall, A::SessionCursorMut, false},
     {O::Rainfall, A::SessionCursorMut, false}, false, false},
    {PlotKind::Xyz, "Xyz", false, {"XYZ 3D", "XYZ 3D"}, {"Graphe XYZ (3D)…", "XYZ graph (3D)…"},
     "axis-3d",
     {"Nuage 3D : X/Y/Z = 3 canaux — pivoter à la souris (WinTAX XYZ)",
      "3D cloud: X/Y/Z = 3 channels — rotate with the mouse (WinTAX XYZ)"},
     KindMenu::Windows, {O::XyzWindow, A::SessionCursorMut, false},
     {O::XyzWindow, A::SessionCursorMut, false}, false, false},
    {PlotKind::Gg, "Gg", false, {"Diagramme G-G", "G-G diagram"},
     {"Diagramme G-G…", "G-G diagram…"}, "crosshair",
     {"Accélération latérale × longitudinale, grille circulaire (WinTAX G-G)",
      "Lateral × longitudinal acceleration, circular grid (WinTAX G-G)"},
     KindMenu::Windows, {O::Gg, A::SessionCursor, false}, {O::Gg, A::SessionCursor, false}, false,
     false},
    {PlotKind::Bars, "Bars", false, {"Bargraph", "Bargraph"}, {"Bargraph…", "Bargraph…"},
     "chart-bar", {"Une barre par canal, valeur au curseur", "One bar per channel, value at cursor"},
     KindMenu::Instruments, {O::Bars, A::SessionCursor, false}, {O::Bars, A::SessionCursor, false},
     false, false},
    {PlotKind::Gauge, "Gauge", false, {"Jauges", "Gauges"}, {"Jauges…", "Gauges…"},
     "circle-gauge", {"Cadrans à aiguille, valeur au curseur", "Needle dials, value at cursor"},
     KindMenu::Instruments, {O::Gauges, A::SessionComparedCursor, false},
     {O::Gauges, A::SessionComparedCursor, false}, false, false},
    {PlotKind::Value, "Value", false, {"Valeurs", "Values"},
     {"Affichage de valeurs…", "Display value…"}, "hash",
     {"Gros chiffres au curseur (Δ datum, référence)", "Big digits at cursor (datum Δ, reference)"},
     KindMenu::Instruments, {O::Value, A::SessionComparedCursor, false},
     {O::Value, A::SessionComparedCursor, false}, false, false},
    {PlotKind::LapReport, "LapReport", false, {"Rapport de laps", "Lap report"},
     {"Rapport de laps…", "Lap report…"}, "list-ordered",
     {"Durée et min/max/moy par lap et par canal (WinTAX Lap Report)",
      "Time and min/max/avg per lap and channel (WinTAX Lap Report)"},
     KindMenu::Windows, {O::LapReport, A::Session, false}, {O::LapReport, A::Session, false},
     false, false},
    {PlotKind::CornerReport, "CornerReport", false, {"Rapport par virage", "Corner report"},
     {"Rapport par virage…", "Corner report…"}, "corner-down-right",
     {"Virages détectés sur la trace GPS : vitesses entrée/apex/sortie, point de freinage, "
      "g latéral, et l'écart au tour de référence",
      "Corners detected from the GPS track: entry/apex/exit speeds, braking point, "
      "lateral g, and the delta to the reference lap"},
     KindMenu::Windows, {O::CornerReport, A::SessionComparedCursor, false},
     {O::CornerReport, A::SessionComparedCursor, false}, false, false},
    {PlotKind::DeltaReport, "DeltaReport", false, {"Rapport d'écart", "Delta report"},
     {"Rapport d'écart…", "Delta report…"}, "timer",
     {"Où le temps se gagne et se perd : écart par secteur, par virage ou tous les N "
      "mètres, et écart cumulé",
      "Where time is won and lost: delta per sector, per corner or every N metres, plus "
      "the cumulative delta"},
     KindMenu::Windows, {O::DeltaReport, A::SessionComparedCursor, false},
     {O::DeltaReport, A::SessionComparedCursor, false}, false, false},
    {PlotKind::SessionStats, "SessionStats", false, {"Bilan de session", "Session summary"},
     {"Bilan de session…", "Session summary…"}, "clipboard-list",
     {"Meilleur tour, meilleur théorique, régularité, dégradation des chronos, meilleurs "
      "secteurs et vitesses",
      "Best lap, theoretical best, consistency, lap time drift, best sectors and speeds"},
     KindMenu::Windows, {O::SessionStats, A::Session, false}, {O::SessionStats, A::Session, false},
     false, false},
    {PlotKind::Trend, "Trend", false, {"Tendance", "Trend"},
     {"Tendance par laps…", "Lap trend…"}, "trending-up",
     {"Une statistique par lap, tracée lap par lap (WinTAX Trend)",
      "One statistic per lap, plotted lap by lap (WinTAX Trend)"},
     KindMenu::Windows, {O::Trend, A::Session, false}, {O::Trend, A::Session, false}, false,
     false},
};
}  // namespace window_kind_rows

// The number of kinds.
inline constexpr std::size_t kWindowKindCount = std::size(window_kind_rows::kRows);

// Every row, in `PlotKind` order (row i is kind i).
constexpr std::span<const WindowKindRow> window_kinds() { return window_kind_rows::kRows; }

// The row of a kind; a value beyond the enumeration (never made by the readers) gives the first.
constexpr const WindowKindRow& window_kind(PlotKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return window_kind_rows::kRows[i < kWindowKindCount ? i : 0];
}

// The record keys in kind order, for the enumeration reader.
constexpr std::array<std::string_view, kWindowKindCount> window_kind_record_keys() {
    std::array<std::string_view, kWindowKindCount> keys{};
    for (std::size_t i = 0; i < kWindowKindCount; ++i) keys[i] = window_kind_rows::kRows[i].record_key;
    return keys;
}

namespace window_kind_rows {
constexpr bool rows_in_kind_order() {
    for (std::size_t i = 0; i < kWindowKindCount; ++i)
        if (static_cast<std::size_t>(kRows[i].kind) != i) return false;
    return true;
}
static_assert(rows_in_kind_order(), "one row per PlotKind, in declaration order");
}  // namespace window_kind_rows
