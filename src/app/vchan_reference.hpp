// The formula function reference: a searchable window documenting the formula language of the
// virtual channels (naming channels, constants, operators, every function, a few recipes) in
// French and English. Text for the user only; the parser and evaluator are in vchan.hpp.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/color.hpp"

// The window's state, kept for the run inside the virtual channel window's and never saved.
struct VchanReferenceState {
    std::string search;  // as typed
    bool open = false;
};

// One entry: its title (a signature, an operator list or a constant), its two descriptions and
// an example formula (empty: none).
struct FormulaHelpEntry {
    std::string_view name;
    std::string_view desc_fr;
    std::string_view desc_en;
    std::string_view example;
};

struct FormulaHelpSection {
    std::string_view title_fr;
    std::string_view title_en;
    std::vector<FormulaHelpEntry> entries;
};

// The fixed table: 9 sections, 39 entries.
std::vector<FormulaHelpSection> formula_help_sections();

// The search text as matched: trimmed, then lower-cased (full Unicode lower-casing).
std::string formula_help_query(std::string_view search);
// The entries that match `query` (already as formula_help_query gives it), in their order: all
// for an empty query, else those whose lower-cased name, French or English description contains
// it. Examples are not searched.
std::vector<FormulaHelpEntry> filter_formula_help(std::span<const FormulaHelpEntry> entries,
                                                  std::string_view query);

// The sections with their matching entries, inside the current window; "Aucun résultat." / "No
// results." when no section has one.
void formula_help_table(std::string_view query, platform::Color32 accent_colour);
// The search row, a separator, and the table in a scrolling area filling the rest.
void reference_window_body(VchanReferenceState& state);
// Draws the window "Canaux virtuels — référence des fonctions" / "Virtual channels — function
// reference" (560 × 560 by default, a close button that clears `open`) while `open` is set.
void vchan_reference_window(VchanReferenceState& state);
