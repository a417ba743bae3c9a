// The close-session window: says what goes with the open file, offers to reset the layout too,
// and closes the session on confirmation.
#pragma once

#include <cstddef>
#include <string>

class App;

// What the window shows: the file's name (the file-name part of the source path when it has
// one, else the whole source text; empty without a session), the number of compared files and
// whether a video is open.
struct CloseSessionView {
    std::string file_name;
    std::size_t compared_files = 0;
    bool video_open = false;
};
CloseSessionView close_session_view(const App& app);

// Closes the session: the main and derived sessions go with everything forget_recording
// forgets (laps, tags, reference, fixed laps, cuts, compared files, session information, kept
// elevation, corrected and aligned channels), and so do the video window, the map view, the
// merge list, the linked-video choice and the pending video import; the comparison mode is off,
// the status message cleared and the preferences saved. With `reset_tabs` the windows and tabs
// go too, leaving one tab "Panneau 1" / "Panel 1"; without, the windows stay, their reports
// emptied. Every curve is then rebound to the absent session (no channel, its name kept).
void close_session(App& app, bool reset_tabs);

// What the window's buttons asked for in one frame.
struct CloseSessionActions {
    bool confirm = false;
    bool cancel = false;
    bool closed = false;  // the title bar's close button
};
// Confirm closes the session (with the reset checkbox's choice), closes the window and leaves
// "Séance fermée." / "Session closed." as the status message, not an error; the workspace file's
// video is removed (neither the next file opened nor a restart brings it back) and, with the
// reset, its layout is cleared as well (its other settings kept), so the next file opened shows
// the reset layout. Cancel or the close button only close the window.
void apply_close_session(App& app, const CloseSessionActions& actions);

// The window "Fermer la séance" / "Close the session" (id "fermer_seance"), drawn while
// App.dialogs.close_session_open is set, followed by its effects.
void close_session_window(App& app);
