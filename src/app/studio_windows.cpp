// The shell's side of the studio window.
#include "app/studio_windows.hpp"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "app/mod.hpp"
#include "app/studio_export.hpp"
#include "session/data.hpp"
#include "studio/layouts.hpp"
#include "app/video_window_windows.hpp"
#include "video_window/video_window_state.hpp"

void open_studio(App& app) { load_studio_state(app.studio, app.main_session()); }

void studio_window_frame(App& app, platform::KeyQueue& keys, StudioState::Clock::time_point now,
                         const std::function<void(StudioState&)>& save) {
    StudioWindowState& window = app.studio_window;
    if (!app.studio.fenetre_ouverte) {
        if (app.video) app.video->studio_views.reset();
        // The save schedule still runs while the window is closed, with a draw step that shows
        // nothing and returns false, so a pending change is not left unsaved.
        run_studio_save_schedule(
            app.studio, now, [] { return false; }, save);
        return;
    }
    // The ticked laps and their span: the export's, from the main session's laps.
    refresh_export_laps(app, app.studio_export);
    circuit_outline_cache(window.contour, app.main_session(), &app.studio.mise_en_page);

    StudioInputs in;
    in.session = app.active_session();
    in.main_session = app.main_session();
    in.exports = &app.studio_export;
    const SessionData* main = app.main_session();
    // The video is handed over only along with a main session, which is what lets the time
    // conversions below read main->epoch_utc without testing main again.
    in.video = app.video && main ? &*app.video : nullptr;
    in.is_360 = in.video && in.video->spherical;
    in.time = app.workspace.cursor_time;
    if (in.video) {
        const VideoWindow& w = *in.video;
        // The preview follows the frame the decoder shows, then the cursor's place in the video,
        // and keeps the plain cursor time when neither exists.
        if (w.decoder && w.decoder->shown) {
            in.time = session_time_of(w, main->epoch_utc, w.decoder->shown->time);
        } else if (const std::optional<double> v = cursor_video_time(app)) {
            in.time = session_time_of(w, main->epoch_utc, *v);
        }
    }
    // The video window renders the layout's video views for the preview.
    if (app.video) {
        // Compares the stored views with the layout's video elements in place, so a list is built
        // only on a change. The count k catches removed elements: with three stored views and two
        // video elements both compare equal, but 3 != 2 forces the rebuild. Without a stored list
        // `same` starts false, which also keeps the null pointer from being read.
        std::vector<ViewAngles>* views =
            app.video->studio_views ? &*app.video->studio_views : nullptr;
        std::size_t k = 0;
        bool same = views != nullptr;
        for (const ElementPlan& e : app.studio.mise_en_page.elements) {
            const auto* v = std::get_if<Contenu::Video>(&e.contenu.kind);
            if (!v) continue;
            same = same && k < views->size() &&
                   (*views)[k] == ViewAngles{v->lacet, v->tangage, v->champ};
            ++k;
        }
        if (!same || views->size() != k) {
            std::vector<ViewAngles> wanted;
            for (const ElementPlan& e : app.studio.mise_en_page.elements) {
                if (const auto* v = std::get_if<Contenu::Video>(&e.contenu.kind)) {
                    wanted.push_back({v->lacet, v->tangage, v->champ});
                }
            }
            app.video->studio_views = std::move(wanted);
        }
    }
    // Handed by reference: a function holding the four references would be put on the heap.
    const auto show = [&] { return show_studio_window(app.studio, window, in, keys); };
    run_studio_save_schedule(app.studio, now, std::ref(show), save);
    // Comes after the window is drawn, so that a request raised by the export bar is handled in
    // the same frame.
    request_studio_export(app, app.studio, app.studio_export);
}

void studio_window_frame(App& app, platform::KeyQueue& keys) {
    studio_window_frame(app, keys, StudioState::Clock::now());
}
