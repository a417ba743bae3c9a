// Steps that several workflow tests take in the program, as a user takes them, in the program's
// default language (French): each waits for what it needs on screen and fails with what the
// program showed instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support_ui/workflow.hpp"

namespace workflow {

// The About window a fresh profile shows at start, closed with its close button.
testing::AssertionResult dismiss_about(Desk& desk);
// Fichier → Ouvrir fichier…, `file` typed into the dialog; waits for the session to be it.
testing::AssertionResult open_file(Desk& desk, const fs::path& file);
// Fichier → Importer vidéo (GoPro / VBOX)…, `file` typed into the dialog.
testing::AssertionResult import_video(Desk& desk, const fs::path& file);
// Fichier → Quitter; waits for the program to end.
testing::AssertionResult quit(Desk& desk);
// A time graph of `channel`, opened by a double-click on its name in the channel list; waits
// for the time window to show.
testing::AssertionResult open_time_graph(Desk& desk, std::string_view channel);

// Séance → Laps (découpe)…, the trigger ticked, its channel chosen in the channel picker by
// typing `search` into its search field and clicking `channel`, and the falling edge.
testing::AssertionResult set_up_trigger(Desk& desk, std::string_view search,
                                        std::string_view channel);
// A double-click on the trigger threshold, `text` typed at `ms_per_key`, Enter; `shown` is what
// the field shows once its typing box has closed.
testing::AssertionResult type_threshold(Desk& desk, std::string_view text, int ms_per_key,
                                        std::string& shown);

// The lap times the lap strip shows ("1:02,979"), left to right.
std::vector<std::string> lap_strip_times(const Frame& frame);
// A lap time as the lap strip writes it in French: minutes, seconds, a comma, milliseconds.
std::string french_lap_time(double seconds);

}  // namespace workflow
