/*
 * Draws the fusion dock and the vehicle profile window and acts on what their buttons return. A
 * fusion lives in App.fusion_run: request_fusion starts the job, poll_fusion collects its result
 * without waiting, and cancel_fusion drops it. The dock only reports a run request, which its
 * caller has to pass to request_fusion. It is placed from pane_left and pane_bottom, so the panes
 * that set them have to come first in the frame.
 */
#include "app/signal_windows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "app/barres.hpp"
#include "app/fin_de_trame.hpp"
#include "app/mod.hpp"
#include "app/panels.hpp"
#include "app/vehicle_dynamics.hpp"
#include "signal/fusion_run.hpp"
#include "theme.hpp"

void apply_vehicle_dialog(App& app, const VehicleDialogActions& actions) {
    if (actions.closed) app.dialogs.vehicle_open = false;
    if (actions.compute) compute_vehicle_dynamics(app);
}

void vehicle_profile_window(App& app) {
    if (!app.dialogs.vehicle_open) return;
    apply_vehicle_dialog(app, draw_vehicle_profile(app.data.vehicle));
}

bool fusion_dock_panel(App& app) {
    Workspace& ws = app.workspace;
    if (!app.fusion_dock_open || !app.data.session || !app.data.fusion) {
        // Without this, the width of the last dock drawn would stay in the workspace.
        ws.pane_dock = 0.0f;
        return false;
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float top = vp->WorkPos.y;
    const float bottom = vp->WorkPos.y + vp->WorkSize.y - kStatusBarHeight - ws.pane_bottom;
    // The floor keeps the height positive in a very short window: a top of 20 and a bottom of 5
    // give 1, not −15.
    const float height = std::max(1.0f, bottom - top);
    // A width of 0 or less means none is stored and gives 380; a stored 50 is raised to 96 in the
    // call below.
    const float stored = app.fusion_dock_width > 0.0f ? app.fusion_dock_width : 380.0f;
    const Palette& p = current_palette();
    app.fusion_dock_width = begin_frame_panel("fusion_dock", {vp->WorkPos.x + ws.pane_left, top},
                                              {std::max(stored, 96.0f), height}, {96.0f, height},
                                              {FLT_MAX, height}, {12.0f, 10.0f}, p[8])
                                .x;
    const FusionDockActions actions =
        fusion_dialog(*app.data.session, *app.data.fusion, app.fusion_wizard, app.fusion_run);
    ImGui::End();
    ws.pane_dock = app.fusion_dock_width;
    if (actions.close) app.fusion_dock_open = false;
    if (actions.cancel) cancel_fusion(app);
    return actions.run;
}

void request_fusion(App& app) {
    if (!app.data.session || !app.data.fusion) return;
    // A new job replaces the one under way, which is asked to stop and sends nothing.
    app.fusion_run.job = start_fusion_job(*app.data.session, *app.data.fusion);
    // Noted at the start, because the mode in the settings can change while the job runs.
    app.fusion_run.mode = app.data.fusion->mode;
}

void cancel_fusion(App& app) { app.fusion_run.job.reset(); }

bool poll_fusion(App& app) {
    FusionRun& run = app.fusion_run;
    if (!run.job) return false;
    // Two layers: an empty optional means nothing has arrived, and the Result inside holds either
    // the channels or an error.
    std::optional<Result<std::vector<Channel>>> got = run.job->rx.try_recv();
    if (!got) {
        if (run.job->rx.disconnected()) run.job.reset();
        return false;
    }
    // Released before the result is looked at, so that a failure also leaves no job behind.
    run.job.reset();
    if (!*got) {
        app.append_status_message(got->error(), true);
        return false;
    }
    return install_fusion_result(app, std::move(**got));
}
