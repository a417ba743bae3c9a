// The engine-speed estimate kept in step with the video and the analyser settings: the run that
// a change of inputs asks for (through EngineSpeedSchedule), its progress on the status bar, and
// the RPM_VIDEO channel built from its result.
#pragma once

#include <string>

#include "video/sound_engine_speed.hpp"

class App;

// "Estimation du régime : lecture de la bande son… 43 %" / "…43%" for a reading progress of
// 0.426 (the percentage without decimals, halves to even).
std::string sound_reading_text(double fraction);

// One frame of the upkeep at `now_s` (seconds of a steady clock). Off: RPM_VIDEO is removed
// from the main session (curves rebound when it was there) and the schedule forgotten. On, with
// a video window and a session: the inputs key asks for a run (the first at once, a new set
// after 0.4 s of stillness); a run under way is polled and reported on the status message; a
// failure goes to the warning line; a result becomes RPM_VIDEO on the session's clock. Without
// a run, compute_sound_channels keeps RPM_VIDEO up to date (a change of cylinders).
void engine_speed_upkeep(App& app, double now_s, const regime_son_detail::Starters& start);
void engine_speed_upkeep(App& app);
