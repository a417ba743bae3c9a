// The studio's named layouts: opening the studio, saving and deleting layouts by name, and the
// default layout bound to the best channels of the loaded session.
#pragma once

#include <string_view>
#include <vector>

#include "session/data.hpp"
#include "studio/studio_file.hpp"

// Opens the studio: unless the window is already open, re-reads the library from the studio file,
// gives an empty working layout the file's `courante` (when it has elements) or the default layout
// of `session` (none when no file is loaded), and marks the window open.
void load_studio_state(StudioState& state, const SessionData* session);

// Two names are equal when their bytes are, ASCII letters compared without case.
bool layout_names_equal(std::string_view a, std::string_view b);

// Saves a copy of `working` under the trimmed `name` (nothing for a blank name): it replaces the
// first saved layout of an equal name in place, else is appended; the list is then sorted
// (stably) by the full lower-case form of the names, byte by byte.
void save_layout_as(std::vector<MiseEnPage>& saved, std::string_view name,
                    const MiseEnPage& working);

// Removes every saved layout whose name equals `name`; the others keep their order.
void delete_layout(std::vector<MiseEnPage>& saved, std::string_view name);

// The video over the whole picture, a speed dial, an engine-speed readout when the session has
// such a channel, a G-G diagram and the track map; labels in the current language.
MiseEnPage default_studio_layout(const SessionData* session);
