// The per-frame update.
#include "theme.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/barre_menus.hpp"
#include "app/barres.hpp"
#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "mise_a_jour.hpp"
#include "session.hpp"
#include "widgets/zoom.hpp"

void frame_language(App& app) { LANG.store(static_cast<std::uint8_t>(app.lang)); }

bool frame_zoom(App& app, platform::KeyQueue& keys) {
    if (!zoom_shortcuts(app.settings, keys)) return false;
    app.save_prefs();
    return true;
}

void frame_theme(App& app, ImGuiContext* context) { theme::ensure_applied(context, app.settings); }

void recolour_series(App& app, std::uint8_t current) {
    if (current > 4) current = 0;
    if (app.series_palette == current) return;
    if (app.series_palette == 0xff) {
        app.series_palette = current;
        return;
    }
    const Palette& from = PALETTES[app.series_palette > 4 ? 0 : app.series_palette];
    const Palette& to = PALETTES[current];
    auto recolour = [&](platform::Color32& c) {
        for (std::size_t k = 0; k < 8; ++k) {
            if (c == from[k]) {
                c = to[k];
                return;
            }
        }
    };
    // The curves of the plot windows, live and stashed, join here when those windows land.
    for (CompareSelection& entry : app.compare_selection) recolour(entry.colour);
    app.series_palette = current;
}

void split_keys(App& app, const platform::KeyQueue& keys, bool text_focus) {
    if (!app.split_mode || text_focus) return;
    auto pressed = [&](platform::Key k) {
        return keys.has_press(k, platform::MOD_NONE, platform::MOD_ALL);
    };
    if (pressed(platform::Key::Escape)) {
        app.split_marks.clear();
        app.split_mode = false;
        app.split_confirm = false;
        return;
    }
    if (app.split_confirm) return;
    if (pressed(platform::Key::L) && app.session) {
        const double t = app.cursor_time;
        const bool near = std::any_of(app.split_marks.begin(), app.split_marks.end(),
                                      [&](double m) { return std::abs(m - t) <= 1e-6; });
        if (!near) {
            app.split_marks.push_back(t);
            std::sort(app.split_marks.begin(), app.split_marks.end());
        }
    }
    if ((pressed(platform::Key::Enter) || pressed(platform::Key::KpEnter)) &&
        !app.split_marks.empty())
        app.split_confirm = true;
}

bool video_accel_mirror(App& app) {
    std::uint8_t mode = video_accel_mode.load();
    if (mode > 2) mode = 0;
    if (mode == app.video_accel) return false;
    app.video_accel = mode;
    app.save_prefs();
    return true;
}

namespace {

// The central area: the viewport's work area above the status bar.
void central_area(App& app) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize({vp->WorkSize.x, std::max(1.0f, vp->WorkSize.y - kStatusBarHeight)});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("xelo_central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar(2);
    // The tiles and floating data windows take this place when they land.
    if (!app.active_session()) empty_state_text();
    ImGui::End();
}

}  // namespace

void update_frame(App& app, ImGuiContext* context, platform::KeyQueue& keys) {
    // 1. Render state: handed to the 3D render and video windows once they exist.
    // 2-4. Language, UI zoom shortcuts, theme.
    frame_language(app);
    frame_zoom(app, keys);
    frame_theme(app, context);
    // 5. Curve colours follow a change of palette.
    recolour_series(app, palette_index);
    // 6. Split-mode keys, unless a text field holds the keyboard.
    split_keys(app, keys, ImGui::GetIO().WantTextInput);
    // 7. The menu bar; its requests go to their owners as they land, Quit closes the window.
    const bool has_position_source =
        app.session && !position_source_candidates(*app.session).empty();
    menu_bar_panel(app, *app.menus, app.session.has_value(), has_position_source);
    for (const MenuRequest& r : std::exchange(app.menus->requests, {})) {
        if (r.kind == MenuRequestKind::Quit) app.quit_requested = true;
    }
    // 8. Video-acceleration mirror.
    video_accel_mirror(app);
    // 9. The About window and the help request go here. The preferences file's retries and
    // notes are taken at this point, so that their texts reach this frame's status bar.
    app.poll_prefs();
    // 10-24. Dialogs of data and import, of folders, downloads, circuits and video, the command
    // palette, tab switching, the comparison refresh and the layout presets.
    // 25. Status bar.
    status_bar_panel(app);
    // 26-31. Lap strip, channel list pane, fusion dock, tab strip, data-window feeds, curves.
    // 32. Central area.
    central_area(app);
    // 33-37. Data windows and their dialogs, the end-of-frame steps and the workspace save.
}

void App::update(platform::Frame& frame) {
    update_frame(*this, ImGui::GetCurrentContext(), platform::frame_keys());
    if (quit_requested) frame.close();
}
