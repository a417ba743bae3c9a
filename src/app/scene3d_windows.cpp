// The shell's side of the 3D windows.
#include "app/scene3d_windows.hpp"

#include <utility>

#include "app/mod.hpp"
#include "app/time_window_requests.hpp"

void with_shifted_cursor(App& app, void (*show)(App& app, double& t)) {
    const double shift = comparison_shift(app);
    const double before = app.workspace.cursor_time + shift;
    double t = before;
    show(app, t);
    // Written back only when the window moved it: (t + shift) − shift need not give t again.
    if (t != before) app.set_cursor_time(t - shift);
}

void scene3d_window_frame(App& app) {
    Scene3dWindow& w = app.scene3d;
    w.state.maptiler_key = app.options_ui.maptiler_key;
    if (w.state.open) {
        with_shifted_cursor(
            app, [](App& a, double& t) { show_scene3d_window(a.scene3d, a.active_session(), t); });
    }
    if (std::exchange(w.state.key_requested, false)) app.options_ui.maptiler_request = true;
}
