// The comparison panel's content: ticking files and laps, each selection's offset, the
// mouse-offset and alignment buttons, the choice of the delta reference, adding a compared file
// and the window on the delta channels. Clicks are queued while the panel draws; the shell
// applies them after it (app/laps_windows.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/filemeta.hpp"
#include "laps/comparison_records.hpp"
#include "laps/laps.hpp"
#include "laps/ui/compare_selection.hpp"
#include "session/data.hpp"

// What one frame of the panel asks for, applied in field order.
struct ComparePanelActions {
    std::vector<std::pair<std::optional<std::size_t>, std::optional<std::size_t>>> toggles;
    std::vector<std::pair<std::size_t, double>> offsets;  // selection, new offset
    std::optional<LapRef> chosen_ref;
    std::optional<std::optional<std::size_t>> mouse_selection;
    std::vector<std::size_t> align;  // selection indices
};

// The file information line: car, track, driver, session, date joined with "  ·  "; empty when
// the line is not shown (none of driver, session, track, car, date, event, comment or a free
// field is set). Its tooltip, one "name : value" line per set field.
std::string file_info_line(const FileMeta& meta);
std::string file_info_tooltip(const FileMeta& meta);

// The title of the delta window in the current language.
std::string delta_window_title();

// What the panel's content draws in one frame: the open file (its session, laps and
// information), the compared files, the selections and the delta-reference choices.
struct ComparePanelInput {
    const SessionData* main = nullptr;  // never null while the panel draws
    std::span<const Lap> laps;          // the open file's
    const FileMeta* info = nullptr;     // the open file's, never null while the panel draws
    const ComparedFiles* files = nullptr;
    std::span<const CompareSelection> selection;
    std::optional<std::size_t> mouse_offset_selection;
    std::optional<LapRef> chosen_ref;
};

// What one frame of the panel's content reports, besides its queued clicks: "Voir les écarts",
// "+ Ajouter un fichier…" and "Tout décocher".
struct ComparePanelFrame {
    ComparePanelActions actions;
    bool show_deltas = false;
    bool add_file = false;
    bool untick = false;
};

// The side panel's width before the user drags it: the one-line controls of a ticked lap ("OUT"
// and a three-digit duration, the alignment button, "Δréf") fit beside a vertical scroll bar.
inline constexpr float kComparePanelWidth = 300.0f;

// The content of the side panel "compare_tree", inside the open panel: the heading, the
// delta-reference modes (a click writes `mode`), the delta button and its note, then the files
// with their laps and the buttons below them in the child "cmp_files", which scrolls sideways
// when a lap's line is wider than the panel (the line is never wrapped).
ComparePanelFrame compare_panel_body(const ComparePanelInput& in, DeltaRefMode& mode);
