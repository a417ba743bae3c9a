// The video window's floating view windows.
#include "video_window/ui/video_view_windows.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "video_window/video_view_rules.hpp"

// Draws one ImGui window per view, hands its body to the caller's pane, and gathers the close and
// add requests instead of changing the view list itself. The id is copied before drawing because
// the pane can end the video window, so the view reference is not used afterwards. An empty video
// gives an empty answer.
FloatingVideoViews floating_video_views(std::optional<VideoWindow>& video, const VideoPane& pane) {
    FloatingVideoViews asked;
    if (!video) return asked;
    // By identifier: a view closed in this loop leaves the others where they are.
    for (std::size_t i = 0; i < video->views.size(); ++i) {
        VideoView& v = video->views[i];
        const std::uint64_t id = v.id;
        // ImGui takes the window's identity from the part after ### alone, so a new direction or
        // language changes the title without making a new window.
        const std::string& title = v.texts.title.get(
            {v.yaw, static_cast<double>(LANG.load(std::memory_order_relaxed))}, [&] {
                return rfmt("{} · {}###video_view{}", tr("Vidéo", "Video"), view_direction_label(v),
                            id);
            });
        ImGui::SetNextWindowSize({640.0f, 420.0f}, ImGuiCond_FirstUseEver);
        bool open = true;
        if (ImGui::Begin(title.c_str(), &open)) {
            const ImVec2 min = ImGui::GetCursorScreenPos();
            const ImVec2 avail = ImGui::GetContentRegionAvail();
            const platform::Rect area{
                min, {min.x + std::max(avail.x, 1.0f), min.y + std::max(avail.y, 1.0f)}};
            const ViewRequest r = pane.draw(pane.context, area, id);
            if (r == ViewRequest::Close) open = false;
            if (r == ViewRequest::AddView) asked.add = true;
        }
        // ImGui requires End after every Begin, even one that returned false.
        ImGui::End();
        if (!open) asked.closed.push_back(id);
        if (!video) return asked;  // the window went while this view was drawn
    }
    return asked;
}
