// The per-frame update: the fixed order of the frame's steps, the first steps in full (language,
// UI zoom, theme, palette recolouring of the curve colours, split-mode keys, video-acceleration
// mirror) and the job pattern every step that owns a background job follows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "base/jobs.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/keys.hpp"
#include "platform/gui/repaint.hpp"

class App;
struct ImGuiContext;

// Step 2: LANG takes App.lang.
void frame_language(App& app);
// Step 3: the Ctrl+Plus / Ctrl+Minus / Ctrl+0 shortcuts move App.settings.scale; the
// preferences are saved when it changed. Returns whether it changed.
bool frame_zoom(App& app, platform::KeyQueue& keys);
// Step 4: the theme is applied again only when App.settings differ from the applied ones.
void frame_theme(App& app, ImGuiContext* context);
// Step 5: with `current` the active palette (above 4 counts as 0): on the first frame
// (series_palette 0xff) only records it; on a change every colour equal to one of the old
// palette's eight series colours takes the new palette's colour of the same rank (first equal
// rank wins), in the curves of every tab (the live one, its floating windows and the stashed
// tabs) and in the comparison selection; colours the user chose stay.
void recolour_series(App& app, std::uint8_t current);
// Step 6: while split mode is on and no text field holds the keyboard focus: Escape ends it and
// drops the marks; else, unless a confirmation is pending, L marks the cursor time (once within
// 1e-6 s, the list kept ascending) when a session is loaded and Enter asks for confirmation when
// marks exist.
void split_keys(App& app, const platform::KeyQueue& keys, bool text_focus);
// Step 8: App.video_accel follows the process-wide mode (above 2 counts as 0); the preferences
// are saved when it changed. Returns whether it changed.
bool video_accel_mirror(App& app);

// Step 7, after the menu bar: carries out, in order, the requests the menus left in
// App::requests, and empties the list.
void carry_out_requests(App& app);

// The whole frame, in its fixed order (App::update calls it).
void update_frame(App& app, ImGuiContext* context, platform::KeyQueue& keys);

// The font sizes the frames of a start draw besides those of the text styles (at the default
// font size): the About window's title, the bars' and panes' labels, the channel list's chips,
// a restored time window's readouts.
// Asked for before the first frame, they are built with the first font atlas instead of after
// that frame (a size missing here only costs one more build).
std::span<const platform::FontId> start_fonts();

// What one poll of a job's receiver found.
enum class JobPoll : std::uint8_t { None, Message, Waiting, Ended };

// The job pattern, once a frame for a job whose receiver lives in `rx`: takes at most one
// message without waiting and hands it to `apply` (which says, by returning true, that the job
// is finished and its receiver may go); with nothing queued asks for a repaint after
// `repaint_delay_s` so that polling goes on without input; once the sending end is gone and
// nothing is left, drops the receiver. Nothing at all without a receiver.
template <class T, class Apply>
JobPoll poll_job(std::optional<Receiver<T>>& rx, double repaint_delay_s, Apply&& apply) {
    if (!rx) return JobPoll::None;
    if (std::optional<T> message = rx->try_recv()) {
        if (apply(std::move(*message)))
            rx.reset();
        else
            platform::request_repaint_after(repaint_delay_s);
        return JobPoll::Message;
    }
    if (rx->disconnected()) {
        rx.reset();
        return JobPoll::Ended;
    }
    platform::request_repaint_after(repaint_delay_s);
    return JobPoll::Waiting;
}
