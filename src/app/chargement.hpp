// Everything that follows the lap cut settings: the laps, sectors and top speeds of the main
// session, the laps of the compared files, the lap-indexed selections and the derived (cut)
// session; and the alias channels made in the main session.
#pragma once

class App;

// Recomputes, in order: the position channels (the map's, else the session's source), the lap
// list, the sector times, the per-lap maximum speeds, the compared files' laps (same settings,
// each file on its own position pair; a file whose laps are kept is left alone), then drops
// cut-list entries, markers and lap selections that no longer resolve, and ends with apply_cuts.
// `laps_edited` is cleared.
void after_load_setup(App& app);

// Drops the derived session and, unless comparison mode is on, builds it again from the laps of
// the cut list (invalid indices ignored, kept laps in recording order), clamping the cursor into
// the derived length. No rebinding.
void rebuild_cut_session(App& app);

// rebuild_cut_session, then every curve rebound by name, and the map tracks redrawn from the
// active session when a derived session existed before or after.
void apply_cuts(App& app);

// Removes the channels the previous run made, then for each alias whose trimmed target no
// channel bears, a copy of its first candidate present (exact name) as stored × scale + offset,
// uncalibrated and marked computed, appended at the end. Only computed channels named in the
// last run's list are removed, never a recorded one. Nothing without a main session.
void apply_channel_aliases(App& app);
