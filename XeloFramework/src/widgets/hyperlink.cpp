/*
 * Draws a clickable text and hands addresses to the desktop. The widget measures its text, claims
 * a clickable rectangle under an id hashed from the address, paints it if visible, then calls
 * open_url on a click. Both open functions check the scheme first, then prefer the replacement
 * held by opener() and otherwise start xdg-open.
 */
#include "widgets/hyperlink.hpp"

#include <imgui_internal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "platform/gui/style.hpp"
#include "widgets/paint.hpp"

extern char** environ;

namespace {

// An empty std::function converts to false, which is how both callers learn that no replacement is
// set.
std::function<void(std::string_view)>& opener() {
    static std::function<void(std::string_view)> f;
    return f;
}

bool web_address(std::string_view url) {
    return url.starts_with("https://") || url.starts_with("http://");
}

void open_in_browser(std::string_view url) {
    std::string program = "xdg-open";
    // posix_spawnp takes null-terminated strings through non-const pointers; a string_view offers
    // neither, hence the copies.
    std::string address(url);
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
    // Reaped in the background: the browser may take its time, the frame does not wait.
    std::thread([pid] {
        int status = 0;
        // Without a wait the finished child would stay a zombie. The lambda holds its own copy of
        // pid because the enclosing function may return first.
        waitpid(pid, &status, 0);
    }).detach();
}

}  // namespace

void open_url(std::string_view url) {
    if (!web_address(url)) return;
    if (opener()) {
        opener()(url);
    } else {
        open_in_browser(url);
    }
}

void open_file_url(std::string_view url) {
    if (!url.starts_with("file://")) return;
    if (opener()) {
        opener()(url);
    } else {
        open_in_browser(url);
    }
}

void set_url_opener(std::function<void(std::string_view)> f) { opener() = std::move(f); }

platform::Response hyperlink(std::string_view text, std::string_view url) {
    const widgets::TextFont f = widgets::TextFont::current();
    const ImVec2 ts = widgets::measure(f, text);
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID(url.data(), url.data() + url.size());
    platform::Rect r;
    bool visible = false;
    const widgets::Press press = widgets::clickable(id, ts, r, visible);
    if (visible) {
        const platform::Color32 colour = platform::style().visuals.hyperlink_color;
        ImDrawList* list = ImGui::GetWindowDrawList();
        widgets::paint_text(list, f, r.min, colour, text);
        if (press.hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            list->AddRectFilled({r.min.x, r.max.y - 1.0f}, {r.max.x, r.max.y},
                                widgets::scoped(colour));
        }
    }
    // For a clipped item clickable returns a default Press, so this cannot fire for a link that
    // was not drawn.
    if (press.pressed) open_url(url);
    return widgets::response(id, r, press.hovered, press.pressed);
}
