// The shell's side of the studio window: opening it from the menus, and its step in the
// application's update (what it is handed of the application, the video window's studio views,
// the save schedule and the export request).
#pragma once

#include <functional>

#include "platform/gui/keys.hpp"
#include "studio/studio_file.hpp"
#include "studio/ui/studio_window.hpp"

class App;

// Opens the studio (Tools menu, palette): rereads the studio file unless the window is open.
void open_studio(App& app);
// The update's studio step: the ticked laps follow the lap count, the lap summary, the outline
// cache, the preview time and the video window's studio views; then the window inside the save
// schedule (`save` is save_studio_settings, a stand-in in tests). While closed, a pending change
// is saved and the video window needs no studio views.
void studio_window_frame(App& app, platform::KeyQueue& keys, StudioState::Clock::time_point now,
                         const std::function<void(StudioState&)>& save = save_studio_settings);
void studio_window_frame(App& app, platform::KeyQueue& keys);
