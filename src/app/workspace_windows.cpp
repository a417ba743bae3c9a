/*
 * Passes the App's live workspace to the tab strip and window drawing code, which works on the
 * workspace and reaches the App only through a table of actions. Both drawing passes stop without
 * an active session, then build a time window environment, draw with it and hand it to
 * finish_time_windows. That last call must follow the drawing, since it handles what the windows
 * asked for. Only the tiled pass receives the video window.
 */
#include "app/workspace_windows.hpp"

#include "app/mod.hpp"
#include "app/panneau_canaux.hpp"
#include "app/panels.hpp"
#include "app/time_windows.hpp"
#include "app/video_window_windows.hpp"
#include "workspace/ui/floating_windows.hpp"
#include "workspace/ui/tiled_windows.hpp"

namespace {

App& app_of(void* context) { return *static_cast<App*>(context); }

// What the data windows ask of the App, as plain functions over it.
DataWindowActions window_actions(App& app) {
    DataWindowActions a;
    // The App is borrowed: the table must not outlive it. The lambdas capture nothing and get it
    // back through app_of.
    a.context = &app;
    a.set_cursor_time = [](void* c, double t) { app_of(c).set_cursor_time(t); };
    a.channel_drop_target = [](void*, PlotWindow& window, const SessionData& session, ImVec2 min,
                               ImVec2 max) {
        return channel_drop_target(window, session, min, max);
    };
    a.video_pane = [](void* c, const platform::Rect& area, std::uint64_t view_id) {
        return video_pane(app_of(c), area, view_id);
    };
    a.close_video_view = [](void* c, std::uint64_t view_id) {
        close_video_view(app_of(c), view_id);
    };
    return a;
}

}  // namespace

void apply_tab_strip(App& app, const TabStripReport& report) {
    // The workspace argument selects the other overload, so this does not call itself.
    apply_tab_strip(app.workspace, report);
}

void tab_keys(App& app, platform::KeyQueue& keys, bool text_focus) {
    tab_keys(app.workspace, keys, text_focus);
}

void tab_strip_panel(App& app) { tab_strip_panel(app.workspace, central_area_rect(app)); }

void draw_tiled_windows(App& app, const platform::Rect& area) {
    const SessionData* session = app.active_session();
    if (!session) return;
    TimeWindowEnv env = time_window_env(app);
    draw_tiled_windows(app.workspace, *session, app.video ? &*app.video : nullptr, area, env,
                       window_actions(app));
    finish_time_windows(app, env);
}

void draw_floating_windows(App& app, const platform::Rect& area) {
    const SessionData* session = app.active_session();
    if (!session) return;
    TimeWindowEnv env = time_window_env(app);
    draw_floating_windows(app.workspace, *session, area, env, window_actions(app));
    finish_time_windows(app, env);
}
