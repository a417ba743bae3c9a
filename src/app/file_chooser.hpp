// The file and folder dialogs as the application shows them: each runs beside the window, which
// keeps drawing while it is open, and what its chosen path is for runs in the frame it ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/file_chooser_records.hpp"
#include "platform/core/dialogs.hpp"

class App;

// The status-bar text of a dialog that cannot be shown or failed:
// "Sélecteur de fichiers indisponible : {} (installez zenity)." /
// "File chooser unavailable: {} (install zenity)." with the system's text.
std::string file_chooser_error(std::string_view system_text);

// Shows the dialog of `request` through the application's dialogs. `then` runs with the chosen
// path when the user picks one: at once when the dialog ends at once, else in the frame that
// sees its end (poll_file_choosers). A cancel does nothing; a failure puts file_chooser_error
// into the status message as an error.
void choose_path(App& app, const dialogs::OpenRequest& request, PathChosen then);

// Once a frame, without waiting: every dialog that has ended is taken out and its end handled
// as choose_path says; while one stays open the next frame is asked for, so that its end is seen
// without other input.
void poll_file_choosers(App& app);
