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

#include "base/bilingual.hpp"
#include "windows/plot_records.hpp"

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
    {.kind = PlotKind::Time,
     .record_key = "Time",
     .needs_curves = true,
     .name = {"Graphe temporel", "Time graph"},
     .label = {"Graphe temporel…", "Time graph…"},
     .icon = "chart-line",
     .hover = {"Fenêtre vide : les canaux s'y posent par glisser-déposer",
               "Empty window: drop channels onto it"},
     .menu = KindMenu::Windows,
     .draw = {O::TimeWindow, A::SessionCursorMut, true},
     .draw_fx3d = {O::Time3d, A::SessionCursorMut, false},
     .reduces_curves = true,
     .built = true},
    {.kind = PlotKind::Xy,
     .record_key = "Xy",
     .needs_curves = true,
     .name = {"X/Y", "X/Y"},
     .label = {"Graphe X/Y…", "X/Y graph…"},
     .icon = "chart-scatter",
     .hover = {},
     .menu = KindMenu::Windows,
     .draw = {O::XyWindow, A::SessionCursorMut, false},
     .draw_fx3d = {O::XyWindow, A::SessionCursorMut, false},
     .reduces_curves = false,
     .built = true},
    {.kind = PlotKind::Table,
     .record_key = "Table",
     .needs_curves = true,
     .name = {"Table numérique", "Numeric table"},
     .label = {"Table numérique…", "Numeric table…"},
     .icon = "table",
     .hover = {},
     .menu = KindMenu::Windows,
     .draw = {O::Table, A::SessionCursorMut, false},
     .draw_fx3d = {O::Table, A::SessionCursorMut, false},
     .reduces_curves = false,
     .built = true},
    {.kind = PlotKind::Histogram,
     .record_key = "Histogram",
     .needs_curves = false,
     .name = {"Histogramme", "Histogram"},
     .label = {"Histogramme…", "Histogram…"},
     .icon = "chart-column",
     .hover = {},
     .menu = KindMenu::Windows,
     .draw = {O::Histogram, A::SessionCursor, false},
     .draw_fx3d = {O::Histogram, A::SessionCursor, false},
     .reduces_curves = false,
     .built = true},
    {.kind = PlotKind::Psd,
     .record_key = "Psd",
     .needs_curves = false,
     .name = {"Analyse PSD", "PSD analysis"},
     .label = {"Analyse PSD…", "PSD analysis…"},
     .icon = "audio-waveform",
     .hover = {"Densité spectrale de puissance (Welch) sur toute la série",
               "Power spectral density (Welch) over the whole series"},
     .menu = KindMenu::Windows,
     .draw = {O::Psd, A::Session, false},
     .draw_fx3d = {O::Psd, A::Session, false},
     .reduces_curves = false,
     .built = true},
    {.kind = PlotKind::Rainfall,
     .record_key = "Rainfall",
     .needs_curves = false,
     .name = {"Rainfall", "Rainfall"},
     .label = {"Rainfall (spectrogramme)…", "Rainfall (spectrogram)…"},
     .icon = "waves",
     .hover = {"Spectrogramme temps-fréquence (STFT), curseur lié",
               "Time-frequency spectrogram (STFT), linked cursor"},
     .menu = KindMenu::Windows,
     .draw = {O::Rainfall, A::SessionCursorMut, false},
     .draw_fx3d = {O::Rainfall, A::SessionCursorMut, false},
     .reduces_curves = false,
     .built = true},
    {.kind = PlotKind::Xyz,
     .record_key = "Xyz",
     .needs_curves = false,
     .name = {"XYZ 3D", "XYZ 3D"},
     .label = {"Graphe XYZ (3D)…", "XYZ graph (3D)…"},
     .icon = "axis-3d",
     .hover = {"Nuage 3D : X/Y/Z = 3 canaux — pivoter à la souris (WinTAX XYZ)",
               "3D cloud: X/Y/Z = 3 channels — rotate with the mouse (WinTAX XYZ)"},
     .menu = KindMenu::Windows,
     .draw = {O::XyzWindow, A::SessionCursorMut, false},
     .draw_fx3d = {O::XyzWindow, A::SessionCursorMut, false},
     .reduces_curves = false,
     .built = true},
    {.kind = PlotKind::Gg,
     .record_key = "Gg",
     .needs_curves = false,
     .name = {"Diagramme G-G", "G-G diagram"},
     .label = {"Diagramme G-G…", "G-G diagram…"},
     .icon = "crosshair",
     .hover = {"Accélération latérale × longitudinale, grille circulaire (WinTAX G-G)",
               "Lateral × longitudinal acceleration, circular grid (WinTAX G-G)"},
     .menu = KindMenu::Windows,
     .draw = {O::Gg, A::SessionCursor, false},
     .draw_fx3d = {O::Gg, A::SessionCursor, false},
     .reduces_curves = false,
     .built = true},
    {.kind = PlotKind::Bars,
     .record_key = "Bars",
     .needs_curves = false,
     .name = {"Bargraph", "Bargraph"},
     .label = {"Bargraph…", "Bargraph…"},
     .icon = "chart-bar",
     .hover = {"Une barre par canal, valeur au curseur", "One bar per channel, value at cursor"},
     .menu = KindMenu::Instruments,
     .draw = {O::Bars, A::SessionCursor, false},
     .draw_fx3d = {O::Bars, A::SessionCursor, false},
     .reduces_curves = false,
     .built = true},
    {.kind = PlotKind::Gauge,
     .record_key = "Gauge",
     .needs_curves = false,
     .name = {"Jauges", "Gauges"},
     .label = {"Jauges…", "Gauges…"},
     .icon = "circle-gauge",
     .hover = {"Cadrans à aiguille, valeur au curseur", "Needle dials, value at cursor"},
     .menu = KindMenu::Instruments,
     .draw = {O::Gauges, A::SessionComparedCursor, false},
     .draw_fx3d = {O::Gauges, A::SessionComparedCursor, false},
     .reduces_curves = false,
     .built = true},
    {.kind = PlotKind::Value,
     .record_key = "Value",
     .needs_curves = false,
     .name = {"Valeurs", "Values"},
     .label = {"Affichage de valeurs…", "Display value…"},
     .icon = "hash",
     .hover = {"Gros chiffres au curseur (Δ datum, référence)",
               "Big digits at cursor (datum Δ, reference)"},
     .menu = KindMenu::Instruments,
     .draw = {O::Value, A::SessionComparedCursor, false},
     .draw_fx3d = {O::Value, A::SessionComparedCursor, false},
     .reduces_curves = false,
     .built = true},
    {.kind = PlotKind::LapReport,
     .record_key = "LapReport",
     .needs_curves = false,
     .name = {"Rapport de laps", "Lap report"},
     .label = {"Rapport de laps…", "Lap report…"},
     .icon = "list-ordered",
     .hover = {"Durée et min/max/moy par lap et par canal (WinTAX Lap Report)",
               "Time and min/max/avg per lap and channel (WinTAX Lap Report)"},
     .menu = KindMenu::Windows,
     .draw = {O::LapReport, A::Session, false},
     .draw_fx3d = {O::LapReport, A::Session, false},
     .reduces_curves = false,
     .built = true},
    {.kind = PlotKind::CornerReport,
     .record_key = "CornerReport",
     .needs_curves = false,
     .name = {"Rapport par virage", "Corner report"},
     .label = {"Rapport par virage…", "Corner report…"},
     .icon = "corner-down-right",
     .hover =
         {"Virages détectés sur la trace GPS : vitesses entrée/apex/sortie, point de freinage, "
          "g latéral, et l'écart au tour de référence",
          "Corners detected from the GPS track: entry/apex/exit speeds, braking point, "
          "lateral g, and the delta to the reference lap"},
     .menu = KindMenu::Windows,
     .draw = {O::CornerReport, A::SessionComparedCursor, false},
     .draw_fx3d = {O::CornerReport, A::SessionComparedCursor, false},
     .reduces_curves = false,
     .built = true},
    {.kind = PlotKind::DeltaReport,
     .record_key = "DeltaReport",
     .needs_curves = false,
     .name = {"Rapport d'écart", "Delta report"},
     .label = {"Rapport d'écart…", "Delta report…"},
     .icon = "timer",
     .hover = {"Où le temps se gagne et se perd : écart par secteur, par virage ou tous les N "
               "mètres, et écart cumulé",
               "Where time is won and lost: delta per sector, per corner or every N metres, plus "
               "the cumulative delta"},
     .menu = KindMenu::Windows,
     .draw = {O::DeltaReport, A::SessionComparedCursor, false},
     .draw_fx3d = {O::DeltaReport, A::SessionComparedCursor, false},
     .reduces_curves = false,
     .built = true},
    {.kind = PlotKind::SessionStats,
     .record_key = "SessionStats",
     .needs_curves = false,
     .name = {"Bilan de session", "Session summary"},
     .label = {"Bilan de session…", "Session summary…"},
     .icon = "clipboard-list",
     .hover = {"Meilleur tour, meilleur théorique, régularité, dégradation des chronos, meilleurs "
               "secteurs et vitesses",
               "Best lap, theoretical best, consistency, lap time drift, best sectors and speeds"},
     .menu = KindMenu::Windows,
     .draw = {O::SessionStats, A::Session, false},
     .draw_fx3d = {O::SessionStats, A::Session, false},
     .reduces_curves = false,
     .built = true},
    {.kind = PlotKind::Trend,
     .record_key = "Trend",
     .needs_curves = false,
     .name = {"Tendance", "Trend"},
     .label = {"Tendance par laps…", "Lap trend…"},
     .icon = "trending-up",
     .hover = {"Une statistique par lap, tracée lap par lap (WinTAX Trend)",
               "One statistic per lap, plotted lap by lap (WinTAX Trend)"},
     .menu = KindMenu::Windows,
     .draw = {O::Trend, A::Session, false},
     .draw_fx3d = {O::Trend, A::Session, false},
     .reduces_curves = false,
     .built = true},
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
    for (std::size_t i = 0; i < kWindowKindCount; ++i)
        keys[i] = window_kind_rows::kRows[i].record_key;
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
