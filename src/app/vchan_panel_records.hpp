// What the virtual channel window keeps in the application for the run: its form, its filter,
// the function reference's state and the channel being edited.
#pragma once

#include <optional>
#include <string>

#include "app/vchan_reference.hpp"

// The window's state, one per application, kept for the run and never saved.
struct VchanEditorState {
    std::string name;  // the form's fields, as typed
    std::string unit;
    std::string formula;
    std::string filter_text;  // the filter of the available channels
    VchanReferenceState reference;
    // Absent: the form creates a channel. Present: the form edits the channel that bore this
    // name when it was loaded (the loaded name).
    std::optional<std::string> editing;
    std::optional<std::string> error;  // shown in red under the form
    bool open = false;
};
