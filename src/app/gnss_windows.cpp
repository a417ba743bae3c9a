/*
 * Draws the correction window while it is open over a loaded session, turns its file requests into
 * a base or rover file, and hands any channels it returns to the track alignment.
 */
#include "app/gnss_windows.hpp"

#include <filesystem>
#include <utility>

#include "app/canaux_calcules.hpp"
#include "app/file_chooser.hpp"
#include "app/mod.hpp"
#include "gnss/ui/correction_window.hpp"

namespace fs = std::filesystem;

void rtk_window_frame(App& app) {
    if (!app.rtk_window.window_open || !app.data.session) return;
    const AskRtcmFile ask = [&app](const dialogs::OpenRequest& request, bool base) {
        choose_path(app, request, [base](App& a, const fs::path& file) {
            // Session and frame values are taken afresh here, as those of the asking frame may be
            // gone once a path arrives.
            if (!a.data.session) return;
            const RtkFrameValues v = rtk_frame_values(a.rtk_window, *a.data.session);
            if (base) {
                choose_base_file(a.rtk_window, file, v);
            } else {
                choose_rover_file(a.rtk_window, file, v);
            }
        });
    };
    auto channels = show_rtk_window(app.rtk_window, *app.data.session, ask);
    if (channels) apply_track_alignment(app, std::move(*channels));
}
