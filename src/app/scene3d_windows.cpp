// The shell's side of the 3D windows.
#include "app/scene3d_windows.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include "app/file_chooser.hpp"
#include "app/mod.hpp"
#include "app/time_window_requests.hpp"
#include "base/i18n.hpp"

namespace {

// The 3D Render window's file dialogs, through the application's; the chosen path goes to the
// window as it is when the user picks it.
void splat_choose_path(void* context, const dialogs::OpenRequest& request, SplatPathChosen then) {
    choose_path(*static_cast<App*>(context), request,
                [then](App& a, const std::filesystem::path& p) { then(a.splat_window, p); });
}

}  // namespace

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

void splat_window_frame(App& app) {
    SplatWindow& w = app.splat_window;
    if (w.open) {
        with_shifted_cursor(app, [](App& a, double& t) {
            show_splat_window(SplatWindowShell{&a, splat_choose_path}, a.splat_window,
                              a.active_session(), t);
        });
    }
    if (std::exchange(w.no_gpu_pending, false)) {
        app.status_message = std::string(
            tr("Rendu 3D : pas de pipeline GPU pour les gaussiennes (contexte OpenGL 3.3), "
               "elles sont dessinées par le processeur.",
               "3D Render: no GPU pipeline for splats (OpenGL 3.3 context), they are drawn by "
               "the processor."));
    }
}
