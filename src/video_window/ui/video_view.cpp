/*
 * Draws one view of the video window: the transport bar, the seek row, a warning when the cursor
 * leaves the video, then the picture or the grid of compared laps. The order counts, because the
 * bar refreshes the decoder status and drops outdated pictures before the picture part reads them.
 * A 360-degree picture goes to the graphics card first; otherwise the processor makes RGBA pixels,
 * kept in a texture until the shown time or the look direction changes. Controls act on the shared
 * VideoWindow, while closing or adding a view is handed back to the caller as a request.
 */
#include "video_window/ui/video_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "plots/ui/title_buttons.hpp"
#include "widgets/buttons.hpp"
#include "base/i18n.hpp"
#include "session/data.hpp"
#include "video/ffmpeg.hpp"
#include "icons.hpp"
#include "platform/gui/keys.hpp"
#include "platform/gui/textures.hpp"
#include "theme.hpp"
#include "video/video360.hpp"
#include "video/video_monitor.hpp"
#include "video/video_reserve.hpp"
#include "video_window/video_transport.hpp"
#include "video_window/video_view_rules.hpp"
#include "video_window/ui/decode_panel.hpp"
#include "video_window/ui/kept_icon.hpp"
#include "video_window/ui/video360_paint.hpp"
#include "video_window/ui/video_alignment.hpp"
#include "vorl-video/nv12.hpp"

namespace {

// Two picture times, in seconds, closer than this count as the same picture, so its texture is
// reused.
constexpr double kSame = 1e-9;
constexpr float kAngleMoved = 0.001f;

// ImGui takes a texture as a pointer-sized id. The handle is widened through intptr_t, so handle
// 0, which stands for no texture here, becomes a null id, and as_handle gives the same number
// back.
ImTextureID as_id(std::uint32_t t) {
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(t));
}
std::uint32_t as_handle(ImTextureID id) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::intptr_t>(id));
}

// The picture in RGBA, reusing the texture when its size is unchanged.
std::uint32_t upload(std::uint32_t current, std::uint32_t width, std::uint32_t height,
                     std::vector<std::uint8_t>&& rgba) {
    // The pixels are moved in, so the caller's buffer is given up. The returned handle has to
    // replace `current`, which need not be the texture in use any more.
    platform::RgbaPixels px;
    px.width = static_cast<int>(width);
    px.height = static_cast<int>(height);
    px.rgba = std::move(rgba);
    return as_handle(platform::upload_texture(platform::texture_backend(), as_id(current), px));
}

// Destroys the texture and sets the handle to 0, so a second call on it does nothing and the
// drawing code sees that it must upload again.
void free_texture(std::uint32_t& t) {
    if (t != 0) platform::texture_backend().destroy(as_id(t));
    t = 0;
}

// Tells whether the view has turned or zoomed since its last upload. The tests are written as "not
// within the limit", so a NaN on either side counts as changed, which a plain greater-than would
// miss.
bool direction_changed(const VideoView& v) {
    return !(std::fabs(v.shown_yaw - v.yaw) <= kAngleMoved) ||
           !(std::fabs(v.shown_pitch - v.pitch) <= kAngleMoved) ||
           !(std::fabs(v.shown_fov - v.fov) <= kAngleMoved);
}

// The picture of a decoder's shown step for a view: reprojected for a 360 video, else the first
// track's frame as it is; empty when there is nothing to show.
struct Picture {
    std::uint32_t width = 0, height = 0;
    // Empty when there is no picture; the callers test this before they upload.
    std::vector<std::uint8_t> rgba;
};
// The direction and output size asked of a reprojection, held apart from the view: the lanes take
// the view's angles but put their own cell size in place of the pane's.
struct Look {
    float yaw, pitch, fov;
    std::pair<std::uint32_t, std::uint32_t> size;
};
Look look_of(const VideoView& v) { return {v.yaw, v.pitch, v.fov, v.size}; }
// Makes the pixels on the processor. `d.shown` must be set, as it is read without a test. A
// spherical window whose decoder has neither a fisheye pair nor a face layout falls through to the
// flat frame.
Picture make_picture(VideoWindow& w, const LaneDecoder& d, const Look& v, bool spherical,
                     ReprojectionCache& cache, const std::optional<SeamState>& seams = {}) {
    const TimeStep& step = *d.shown;
    Picture p;
    if (spherical && (d.dual_fisheye || d.layout)) {
        std::optional<Vec3f> vertical;
        // Levelling needs both the window's switch and measured gravity vectors; without either,
        // view_orientation gets the mount angle and no vertical.
        if (w.level && !d.gravity.vectors.empty()) vertical = d.gravity.mean;
        const auto orientation = view_orientation(vertical, w.mount_deg);
        if (d.dual_fisheye) {
            auto img = reproject_lrv_cpu(cache, step.frames, v.yaw, v.pitch, v.fov, v.size.first,
                                         v.size.second, orientation);
            // A reprojection that gives nothing leaves `p` empty, so the caller keeps the texture
            // it already has.
            if (img) p = {img->width, img->height, std::move(img->pixels)};
        } else {
            RgbaImage img = reproject_360_cpu(cache, *d.layout, step.frames, v.size.first,
                                              v.size.second, seams, orientation, v.yaw,
                                              v.pitch, v.fov);
            p = {img.width, img.height, std::move(img.pixels)};
        }
        return p;
    }
    // A step without a frame, or a frame with a zero side, gives the empty picture and is not
    // converted.
    if (step.frames.empty() || step.frames[0].width == 0 || step.frames[0].height == 0) return p;
    p.width = step.frames[0].width;
    p.height = step.frames[0].height;
    p.rgba = nv12_to_rgba(step.frames[0]);
    return p;
}

// The GPU view of a decoder's picture: its levelling as the processor path's, the slot of the
// view's index, and the rectangle's height ÷ width.
Video360View gpu_view_of(const VideoWindow& w, const LaneDecoder& d, const VideoView& v,
                         std::size_t index, const platform::Rect& r) {
    std::optional<Vec3f> vertical;
    if (w.level && !d.gravity.vectors.empty()) vertical = d.gravity.mean;
    Video360View g;
    g.orientation = view_orientation(vertical, w.mount_deg).value_or(Quatf{1.0f, 0.0f, 0.0f, 0.0f});
    g.slot = video360_slot(index);
    g.yaw = v.yaw;
    g.pitch = v.pitch;
    g.fov = v.fov;
    // Height over width, so a rectangle of 800 × 450 gives 0.5625; the floor of 1 keeps a
    // collapsed one from dividing by zero.
    g.aspect = r.height() / std::max(r.width(), 1.0f);
    return g;
}

// A button with a 14-point icon, whose texture is asked for at 28 × 28, twice the drawn size.
// `selected` paints the resting button in the active colour to show a mode that is on. Each push
// is matched by a pop under the same flag, so neither flag may change in between.
bool icon_button(const char* id, std::string_view icon_name, bool enabled, bool selected,
                 platform::Color32 tint) {
    // ImageButton takes its id from the texture, so the pushed string is what keeps two buttons
    // with the same icon apart.
    ImGui::PushID(id);
    if (!enabled) ImGui::BeginDisabled();
    if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_ButtonActive));
    const ImTextureID tex = platform::image_texture(kept_icon_source(icon_name), 28, 28);
    // A frame padding of -1 asks ImGui for the padding of the current style.
    const bool clicked = ImGui::ImageButton(tex, {14.0f, 14.0f}, {0, 0}, {1, 1}, -1, {0, 0, 0, 0},
                                            platform::to_imgui_vec4(tint));
    if (selected) ImGui::PopStyleColor();
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
    return clicked && enabled;
}

// A button with an icon of 14 × 14 points tinted with `tint` and, when not empty, a text after
// it; the icon's source is kept, so a steady frame allocates nothing.
bool icon_text_button(const char* id, std::string_view icon_name, std::string_view label,
                      platform::Color32 tint) {
    constexpr float kIcon = 14.0f;
    const ImGuiStyle& st = ImGui::GetStyle();
    const char* end = label.data() + label.size();
    const ImVec2 text = ImGui::CalcTextSize(label.data(), end);
    const float gap = label.empty() ? 0.0f : st.ItemInnerSpacing.x;
    // The size is worked out by hand because ImGui would measure the label alone. With a padding
    // of 4 × 3, a spacing of 4 and a text of 40 × 13, the width is 14 + 4 + 40 + 8 = 66 and the
    // height 14 + 6 = 20.
    const ImVec2 size{kIcon + gap + text.x + 2.0f * st.FramePadding.x,
                      std::max(kIcon, text.y) + 2.0f * st.FramePadding.y};
    // An id that starts with "##" shows no text, so ImGui draws just the frame, and the icon and
    // label are laid over it, both centred on `mid`.
    const bool clicked = ImGui::Button(id, size);
    const ImVec2 min = ImGui::GetItemRectMin();
    const float mid = min.y + 0.5f * size.y;
    const ImVec2 icon{min.x + st.FramePadding.x, mid - 0.5f * kIcon};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddImage(platform::image_texture(kept_icon_source(icon_name), 28, 28), icon,
                 {icon.x + kIcon, icon.y + kIcon}, {0, 0}, {1, 1}, platform::to_imgui(tint));
    if (!label.empty())
        dl->AddText({icon.x + kIcon + gap, mid - 0.5f * text.y}, ImGui::GetColorU32(ImGuiCol_Text),
                    label.data(), end);
    return clicked;
}

void same_line() { ImGui::SameLine(0.0f, 4.0f); }

void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }
void coloured_text(platform::Color32 c, std::string_view s) {
    ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(c));
    text(s);
    ImGui::PopStyleColor();
}
// The language as a number, to go into the keys of kept texts, which are then made again when it
// is switched.
double lang_key() { return LANG.load(std::memory_order_relaxed); }

// The emulation warning of the process: its machine and its one ffmpeg do not change while it
// runs, so both are read once.
const std::optional<EmulationWarning>& process_emulation_warning() {
    static const std::optional<EmulationWarning> warning = [] {
        try {
            return emulation_warning(machine_architecture(), ffmpeg_architecture());
        } catch (...) {
            // A failed query becomes "no warning", and that answer is kept for the process too. If
            // the exception left the initialiser instead, the static would stay unset and the
            // query would run again on the next call.
            return std::optional<EmulationWarning>{};
        }
    }();
    return warning;
}

// Forces the window's pictures to be made again after a change that the reuse test cannot see,
// such as the mount or the levelling: that test looks at time and direction alone. A NaN time
// matches no other, and a lane texture set to 0 asks for an upload. The view's main texture is
// kept, so upload can refill it if the size is unchanged.
void drop_pictures(VideoWindow& w) {
    for (VideoView& v : w.views) {
        v.shown_time = std::numeric_limits<double>::quiet_NaN();
        for (LaneTexture& t : v.lane_textures) free_texture(t.texture);
        v.lane_textures.clear();
    }
}

// Draws the row of controls for one view and applies clicks to the window at once, so a change
// made here already shows in the picture drawn later in the frame. `request` is written only when
// close or plus is clicked and otherwise keeps the caller's value.
void transport_bar(VideoWindow& w, const SessionData& session, double& cursor, VideoView& v,
                   std::size_t index, ViewRequest& request) {
    const auto& pal = current_palette();
    const platform::Color32 ink = pal[20];
    // Play and pause both call toggle_play; each is disabled in the state it leads to, so a click
    // on it cannot reverse that state.
    if (icon_button("play", "play", !w.playing, false, ink)) toggle_play(w, session, cursor);
    item_tooltip(tr("Lecture (temps réel) — entraîne le curseur, donc toutes les fenêtres",
                    "Play (real time) — drives the cursor, hence every window"));
    same_line();
    if (icon_button("pause", "pause", w.playing, false, ink)) toggle_play(w, session, cursor);
    item_tooltip("Pause");
    same_line();
    if (icon_button("link", "link", true, w.linked, ink)) toggle_link(w, session, cursor);
    // Read after the toggle above, so the tooltip goes by the present state even in the frame of
    // the click.
    item_tooltip(w.linked
                     ? tr("Lié : la vidéo, la carte, les courbes et la vue 3D montrent le même "
                          "instant. En lecture, la cadence est celle du temps réel : si le "
                          "décodeur prend du retard, des images sont sautées plutôt que la "
                          "lecture ralentie. Cliquer pour délier — la vidéo avancera alors sur sa "
                          "propre horloge, et promener la souris sur une courbe ne la fera plus "
                          "sauter.",
                          "Linked: video, map, plots and 3D view all show the same instant. "
                          "While playing the pace is real time: if the decoder falls behind, "
                          "frames are dropped rather than playback slowed down. Click to unlink "
                          "— the video then runs on its own clock, and moving the mouse over a "
                          "plot no longer makes it jump.")
                     : tr("Délié : en lecture, la vidéo mène et entraîne le curseur ; le survol "
                          "d'une courbe ne la dérange plus. À l'arrêt, elle se replace au "
                          "curseur. Cliquer pour la relier.",
                          "Unlinked: while playing the video leads and drives the cursor; "
                          "hovering a plot no longer disturbs it. When paused it returns to the "
                          "cursor. Click to link it again."));
    if (w.spherical) {
        same_line();
        // Kept by mount angle and language, so a steady frame builds no string for the button.
        const std::string& mount = v.texts.mount.get(
            {w.mount_deg, lang_key()}, [&] { return mount_button_text(w.mount_deg); });
        if (icon_text_button("##mount", "rotate-cw", mount, ink)) ImGui::OpenPopup("mount_menu");
        item_tooltip(tr(
            "Faire pivoter l'image d'un quart de tour : à utiliser quand la caméra a filmé à "
            "l'envers ou sur le côté. C'est une propriété de l'enregistrement — le réglage vaut "
            "pour toutes les vues, et se garde avec la disposition. Le redressement de "
            "l'horizon s'applique ensuite, et retrouve ainsi son sens même sur un film tête en "
            "bas.",
            "Turn the picture by a quarter: use it when the camera filmed upside down or on its "
            "side. This is a property of the recording — the setting applies to every view and "
            "is kept with the layout. Horizon levelling is applied after it, and so works again "
            "even on a film shot upside down."));
        if (ImGui::BeginPopup("mount_menu")) {
            // The menu works on a copy; the window is changed through apply_mount_choice, which is
            // given both the starting and the chosen angle.
            const float start = w.mount_deg;
            float chosen = start;
            text(tr("Caméra montée de travers", "Camera mounted askew"));
            struct Row {
                float value;
                const char *fr, *en;
            };
            static constexpr Row kRows[] = {{0.0f, "Droite", "Upright"},
                                            {90.0f, "Quart de tour à droite", "Quarter turn right"},
                                            {180.0f, "À l'envers", "Upside down"},
                                            {270.0f, "Quart de tour à gauche", "Quarter turn left"}};
            for (const Row& r : kRows) {
                const std::string entry =
                    french_minus(rfmt("{} — {:.0}°", tr(r.fr, r.en), r.value));
                // Exact comparison is enough for angles set from this list, as 0, 90, 180 and 270
                // are exact in a float.
                if (ImGui::Selectable(entry.c_str(), chosen == r.value)) chosen = r.value;
            }
            // Called on each frame of the open menu, with or without a click, so the pictures are
            // dropped only when it answers true.
            if (apply_mount_choice(w, start, chosen)) drop_pictures(w);
            ImGui::EndPopup();
        }
    }
    if (w.lanes.empty()) {
        same_line();
        if (icon_button("sound", "audio-waveform", true, w.sound_on,
                        sound_alert(w) ? pal[47] : ink))
            toggle_sound(w);
        // The hover text is built only while the pointer is on the button, so other frames do no
        // work for it.
        if (ImGui::IsItemHovered()) item_tooltip(sound_button(w).hover);
    }
    // Offered only when the decoder has measured verticals; without them make_picture and
    // gpu_view_of ignore the switch for this decoder.
    if (w.spherical && w.decoder && !w.decoder->gravity.vectors.empty()) {
        same_line();
        if (icon_button("level", "sunrise", true, w.level, ink)) {
            toggle_level(w);
            drop_pictures(w);
        }
        item_tooltip(
            w.level
                ? tr("Horizon à plat : la vue se redresse d'après la verticale mesurée par la "
                     "caméra, image par image. Le cap n'y est pas touché — la vue regarde "
                     "toujours où on l'a pointée, elle cesse seulement de pencher. Cliquer pour "
                     "voir l'image telle que la caméra l'a prise.",
                     "Level horizon: the view straightens itself from the vertical the camera "
                     "measured, frame by frame. The heading is left alone — the view still looks "
                     "where you pointed it, it just stops leaning. Click to see the picture as "
                     "the camera took it.")
                : tr("Image telle que la caméra l'a prise : elle penche avec elle. Cliquer pour "
                     "remettre l'horizon à plat.",
                     "Picture as the camera took it, leaning with it. Click to level the "
                     "horizon."));
    }
    if (w.spherical) {
        same_line();
        // The icon itself changes with the state, so the button is not drawn as selected as well.
        if (icon_button("lock", w.angle_locked ? "lock" : "unlock", true, false, ink))
            toggle_angle_lock(w);
        item_tooltip(w.angle_locked
                         ? tr("Angle figé : le regard ne tourne plus. Cliquer pour le libérer — "
                              "tourner ensuite rend la main à la sphère si un film à plat "
                              "servait.",
                              "Angle frozen: the look no longer turns. Click to release it — "
                              "turning afterwards hands back to the sphere if a flat film was "
                              "in use.")
                         : tr("Figer l'angle : glisser, molette et double-clic ne tournent plus "
                              "la vue.",
                              "Freeze the angle: drag, wheel and double-click no longer turn "
                              "the view."));
        if (lrv_choice_shown(w)) {
            same_line();
            // Read before the click is handled, so in the frame of a click the button and its
            // tooltip still describe the state that was clicked.
            const bool in_use = lrv_in_use(w);
            if (toggle_button("LRV", in_use)) toggle_lrv(w);
            item_tooltip(
                in_use
                    ? tr("Lu dans le .LRV : la vidéo basse définition que la caméra enregistre à "
                         "côté du 360 — ses deux objectifs sur une seule petite image, onze fois "
                         "plus rapide à décoder. Plusieurs tours comparés tiennent la cadence, "
                         "moins nets. Cliquer pour revenir au 360 en pleine définition.",
                         "Read from the .LRV: the low-definition video the camera records next "
                         "to the 360 — its two lenses on a single small picture, eleven times "
                         "faster to decode. Several compared laps keep the pace, less sharp. "
                         "Click to go back to the full-definition 360.")
                    : tr("Lu dans le 360, en pleine définition. Cliquer pour passer au .LRV de "
                         "la caméra : moins net, mais onze fois plus rapide à décoder — ce qui "
                         "tient la cadence quand plusieurs tours se comparent.",
                         "Read from the 360, in full definition. Click to switch to the "
                         "camera's .LRV: less sharp, but eleven times faster to decode — which "
                         "keeps the pace when several laps are compared."));
        }
    }
    same_line();
    ImGui::SetNextItemWidth(56.0f);
    const std::string& speed = v.texts.speed.get({w.speed}, [&] { return speed_text(w.speed); });
    if (ImGui::BeginCombo("##video_speed", speed.c_str())) {
        // These speeds are powers of two, exact in a double, so the equality test below finds the
        // current entry.
        for (const double s : {0.25, 0.5, 1.0, 2.0, 4.0}) {
            if (ImGui::Selectable(speed_text(s).c_str(), w.speed == s)) w.speed = s;
        }
        ImGui::EndCombo();
    }
    item_tooltip(tr("Vitesse de lecture", "Playback speed"));
    if (w.spherical) {
        same_line();
        // The key holds both angles, the field and the language: the caption is made again while
        // the view turns and reused while it rests.
        coloured_text(pal[41], v.texts.caption.get({v.yaw, v.pitch, v.fov, lang_key()}, [&] {
            return view_direction_label(v) + " · " + view_angle_text(v);
        }));
        item_tooltip(tr("Glisser dans l'image : tourner. Molette : champ. Double-clic : angle "
                        "d'origine.",
                        "Drag in the picture: turn. Wheel: field of view. Double-click: "
                        "original angle."));
    }
    // The time is NaN after the view's pictures were dropped or its textures released, and then no
    // time is written.
    if (std::isfinite(v.shown_time)) {
        same_line();
        text(v.texts.time.get({v.shown_time, lang_key()},
                              [&] { return french_minus(rfmt("{:.2} s", v.shown_time)); }));
    }
    // Decoding.
    same_line();
    ViewTexts& texts = v.texts;
    // The status goes into the view's texts because the picture part of video_view reads its error
    // later in the frame. Without a decoder both fields are cleared, or the words of the previous
    // one would stay on the button.
    if (w.decoder) {
        read_decoder_status(*w.decoder, texts.status);
    } else {
        texts.status.label.reset();
        texts.status.error.reset();
    }
    const std::optional<std::string>& way = texts.status.label;
    // The monitor's snapshot copies its adapter list: taken only for a way that names one.
    std::optional<GpuAdapter> adapter;
    if (way && way_names_adapter(*way)) adapter = acceleration_device(monitor_snapshot(), *way);
    const std::optional<EmulationWarning>& warning = process_emulation_warning();
    const std::string_view way_text = way ? std::string_view(*way) : std::string_view();
    const double skipped = w.decoder ? static_cast<double>(w.decoder->skipped) : 0.0;
    // The way's text is compared through a view of it: the kept key copies it only when it changes.
    const std::pair<std::array<double, 4>, std::string_view> decoding_key{
        {static_cast<double>(w.decode_width), skipped,
         adapter ? static_cast<double>(adapter->vendor_id) + 1.0 : 0.0,
         lang_key() + (way ? 2.0 : 0.0)},
        way_text};
    const std::string& decoding = texts.decoding.get(decoding_key, [&] {
        std::optional<std::string_view> vendor;
        if (adapter) vendor = vendor_name(adapter->vendor_id);
        return decoding_button_text(way ? std::optional<std::string_view>(*way) : std::nullopt,
                                    vendor, w.decode_width, w.decoder ? w.decoder->skipped : 0,
                                    warning.has_value()) +
               "##decoding";
    });
    if (ImGui::Button(decoding.c_str())) ImGui::OpenPopup("decoding_menu");
    item_tooltip(tr("Accélération retenue et finesse de décodage — cliquer pour la régler",
                    "Acceleration in use and decoding detail — click to adjust"));
    if (ImGui::BeginPopup("decoding_menu")) {
        // The panel edits copies that are refilled from the window on each frame of the open menu,
        // so they must be written back right after it. The quality goes through
        // apply_quality_choice; the compared-lap detail is a plain assignment.
        DecodePanelInputs in;
        in.adapter = adapter;
        in.quality = w.quality;
        in.lane_detail = w.lane_detail;
        in.window = &w;
        in.warning = warning;
        // This flag dates from the last picture part that ran, since the bar is drawn before its
        // own view's picture.
        in.gpu_view = w.gpu_drawn;
        decode_details_panel(in);
        apply_quality_choice(w, in.quality);
        w.lane_detail = in.lane_detail;
        ImGui::EndPopup();
    }
    // The flag counts in automatic quality alone, so the note goes away as soon as a fixed detail
    // is chosen.
    if (w.degraded && w.quality == VideoQuality::Auto) {
        same_line();
        coloured_text(pal[42], tr("↓ allégé", "↓ eased"));
        item_tooltip(tr("La lecture ne suivait pas : le décodage a été allégé d'un palier pour "
                        "rester fluide. Choisir « Maximale » force la pleine résolution.",
                        "Playback could not keep up: decoding was eased by one step to stay "
                        "fluid. Choosing “Maximum” forces full resolution."));
    }
    // The view buttons, at the right end.
    same_line();
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Room for one or two buttons. With the content ending at 600, the two of a 360 window start
    // at 552 and the single one of a flat video at 576. In a bar too full for that, they follow
    // the last control and are not drawn over it.
    const float need = w.spherical ? 48.0f : 24.0f;
    if (ImGui::GetCursorPosX() < right - need) ImGui::SetCursorPosX(right - need);
    // Noted for the caller and not done here: `v` refers into the window's list of views, and
    // changing that list now could leave the reference dangling.
    if (title_close_button().clicked) request = ViewRequest::Close;
    item_tooltip(tr("Fermer cette vue", "Close this view"));
    if (w.spherical) {
        same_line();
        if (icon_button("plus", "plus", true, false, ink)) request = ViewRequest::AddView;
        item_tooltip(tr("Ouvrir une vue de plus, sous un autre angle — le décodage reste "
                        "partagé",
                        "Open one more view, at another angle — decoding stays shared"));
    }
    (void)index;
}

// Draws the two step buttons, the clock and the slider as one request: the control that was used
// overwrites `asked`, and seek_video gets the result once, at the end. It is called on idle frames
// too, with `asked` still equal to the shown time. Without a row nothing is drawn and no seek is
// made.
void seek_row_ui(VideoWindow& w, const SessionData& session, double& cursor, std::uint64_t id,
                 ViewText& clock) {
    const std::optional<SeekRow> row = seek_row(w, session, cursor);
    if (!row) return;
    ImGui::PushID("video_transport");
    ImGui::PushID(static_cast<int>(id));
    double asked = row->shown;
    ImGui::BeginDisabled(!row->back_enabled());
    if (ImGui::Button("\xE2\x88\x92" "5 s")) asked = row->shown - kSeekStep;
    ImGui::EndDisabled();
    item_tooltip(tr("Reculer de 5 s dans la vidéo", "Back 5 s in the video"));
    same_line();
    // Both times are in the key, so the clock text is made again only when one of them changes.
    text(clock.get({row->shown, row->length}, [&] {
        return video_clock_text(row->shown) + " / " + video_clock_text(row->length);
    }));
    item_tooltip(tr("Instant montré, sur la durée du film", "Instant shown, out of the film's length"));
    same_line();
    ImGui::BeginDisabled(!row->forward_enabled());
    if (ImGui::Button("+5 s")) asked = row->shown + kSeekStep;
    ImGui::EndDisabled();
    item_tooltip(tr("Avancer de 5 s dans la vidéo", "Forward 5 s in the video"));
    same_line();
    // The slider takes the rest of the row less 8 points: with 300 points left it is 292 wide. The
    // floor of 24 keeps it usable in a narrow pane, where the difference could fall to zero or
    // below.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 8.0f, 24.0f));
    double slider = asked;
    const double lo = 0.0, hi = row->length;
    // The slider moves its own copy, and `asked` takes it only when the user changed it; otherwise
    // the request of a step button from the same frame stands.
    if (ImGui::SliderScalar("##seek", ImGuiDataType_Double, &slider, &lo, &hi, "")) asked = slider;
    item_tooltip(tr("Déplacer la vidéo à la main — le curseur des courbes, de la carte et de la "
                    "vue 3D suit.",
                    "Move the video by hand — the cursor of the plots, map and 3D view follows."));
    ImGui::PopID();
    ImGui::PopID();
    seek_video(w, session, *row, asked, cursor);
}

// Gathers the mouse input over the last ImGui item, so it must be called right after the sensing
// button, before another item is submitted.
TurnInput turn_input() {
    const ImGuiIO& io = ImGui::GetIO();
    TurnInput in;
    // The threshold of 0 makes the smallest movement count as a drag. The item stays active while
    // the mouse button is held, so a drag goes on when the pointer leaves the picture.
    in.dragging = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f);
    in.dx = io.MouseDelta.x;
    in.dy = io.MouseDelta.y;
    in.double_clicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0);
    in.hovered = ImGui::IsItemHovered();
    // ImGui 1.86 counts the wheel in lines: a notch stands for 50 points.
    in.wheel_points = io.MouseWheel * 50.0f;
    return in;
}

// Writes to the draw list directly, so the layout does not move and no item is made. A text wider
// than the rectangle sticks out evenly: 120 points in a width of 100 start 10 points to its left.
void centred_text(const platform::Rect& r, std::string_view text, ImU32 colour) {
    const char* end = text.data() + text.size();
    const ImVec2 size = ImGui::CalcTextSize(text.data(), end);
    ImGui::GetWindowDrawList()->AddText(
        {r.min.x + 0.5f * (r.width() - size.x), r.min.y + 0.5f * (r.height() - size.y)}, colour,
        text.data(), end);
}

// The caption of lane i, made again only when its label, its end-of-lap state or the language
// changed.
const std::string& kept_lane_caption(ViewTexts& texts, std::size_t i, const VideoWindow& w,
                                     const VideoLane& lane) {
    // Grown on demand, as a lane's entry is needed when its caption is first drawn; draw_lanes
    // cuts the list back when lanes go.
    if (texts.lanes.size() <= i) texts.lanes.resize(i + 1);
    const bool at_end = w.playing && lane_at_end(lane);
    const std::uint8_t lang = LANG.load(std::memory_order_relaxed);
    // std::tie makes a key of references, so building it copies no label.
    return texts.lanes[i].get(std::tie(lane.label, at_end, lang),
                              [&] { return lane_caption(w, lane); });
}

// Draws the compared laps in a grid with one cell size and one look direction. For each lane the
// graphics card is tried first; otherwise its texture is remade if it is out of date. Then come
// the dot, the caption, the sensing button and the picture, or a word on why there is none.
void draw_lanes(VideoWindow& w, VideoView& v, std::size_t index, const platform::Rect& area) {
    const std::size_t n = w.lanes.size();
    // Freed before the resize below, which would drop the handles needed to destroy these
    // textures.
    if (v.lane_textures.size() > n) {
        // Lanes gone: their textures go with them.
        for (std::size_t i = n; i < v.lane_textures.size(); ++i)
            free_texture(v.lane_textures[i].texture);
    }
    if (v.texts.lanes.size() > n) v.texts.lanes.resize(n);
    v.lane_textures.resize(n);
    // Flat lanes take the shape of the first lane that has a decoded picture, so a film of 1440 ×
    // 1080 gives 1.333. Until there is one, and for 360-degree views, which are made at the size
    // of the cell, 16:9 holds.
    float aspect = 16.0f / 9.0f;
    if (!w.spherical) {
        for (const VideoLane& l : w.lanes) {
            if (l.decoder && l.decoder->shown && !l.decoder->shown->frames.empty() &&
                l.decoder->shown->frames[0].width > 0 && l.decoder->shown->frames[0].height > 0) {
                aspect = static_cast<float>(l.decoder->shown->frames[0].width) /
                         static_cast<float>(l.decoder->shown->frames[0].height);
                break;
            }
        }
    }
    const LaneGrid g = lane_grid(n, area.width(), area.height(), aspect);
    ImGui::SetCursorScreenPos(area.min);
    ImGui::InvisibleButton("##lanes_area", {std::max(area.width(), 1.0f), std::max(area.height(), 1.0f)});
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Found once, before the loop: the shown direction belongs to the view, so a turn has to
    // remake the picture of each lane drawn from a texture, not just the first.
    const bool changed = w.spherical && direction_changed(v);
    Look sized = look_of(v);
    // Reprojecting at the cell's size makes no pixels that would then be scaled away. The floor of
    // 16 keeps a tiny cell from asking for an empty picture.
    sized.size = {static_cast<std::uint32_t>(std::max(g.picture_w, 16.0f)),
                  static_cast<std::uint32_t>(std::max(g.picture_h, 16.0f))};
    bool any_on_gpu = false;
    for (std::size_t i = 0; i < n; ++i) {
        VideoLane& lane = w.lanes[i];
        LaneTexture& lt = v.lane_textures[i];
        // The order of the tests matters: the decoder is dereferenced only after it is known to
        // exist, and flat videos stop at the first test without reaching the card.
        const bool on_gpu = w.spherical && lane.decoder && lane.decoder->shown &&
                            (lane.decoder->dual_fisheye || lane.decoder->layout) &&
                            draw_video360(lane.gpu, *lane.decoder);
        any_on_gpu = any_on_gpu || on_gpu;
        if (!on_gpu && lane.decoder && lane.decoder->shown) {
            const double t = lane.decoder->shown->time;
            // Remade when there is no texture, when the time differs or after a turn. The time
            // test is negated so that a NaN counts as a new time.
            if (lt.texture == 0 || !(std::fabs(t - lt.time) <= kSame) || changed) {
                Picture p = make_picture(w, *lane.decoder, sized, w.spherical, w.reprojection);
                // An empty picture changes neither texture nor time, so an earlier picture stays
                // on screen and the next frame tries again.
                if (!p.rgba.empty()) {
                    lt.texture = upload(lt.texture, p.width, p.height, std::move(p.rgba));
                    lt.time = t;
                    lt.size = {p.width, p.height};
                }
            }
        }
        const LaneCell c = lane_picture_origin(g, n, i);
        const platform::Rect pic{{area.min.x + c.x, area.min.y + c.y},
                                 {area.min.x + c.x + g.picture_w, area.min.y + c.y + g.picture_h}};
        const ImU32 colour = lane.color;  // packed as ImGui packs it: r | g << 8 | b << 16 | a << 24
        // The dot and the caption are centred 8 points above the picture, outside its rectangle,
        // so the grid's cells need that room at the top.
        dl->AddCircleFilled({pic.min.x + 5.0f, pic.min.y - 8.0f}, 4.5f, colour);
        const std::string& caption = kept_lane_caption(v.texts, i, w, lane);
        dl->AddText({pic.min.x + 14.0f, pic.min.y - 8.0f - 0.5f * ImGui::GetFontSize()}, colour,
                    caption.c_str());
        ImGui::SetCursorScreenPos(pic.min);
        ImGui::PushID("video_lane");
        ImGui::PushID(static_cast<int>(v.id));
        // The lane's index gives each sensing button its own id; without it the lanes of a view
        // would share one.
        ImGui::PushID(static_cast<int>(i));
        ImGui::InvisibleButton("##lane", {std::max(pic.width(), 1.0f), std::max(pic.height(), 1.0f)});
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
        // The turn goes to the view and not to the lane, so the compared laps keep looking the
        // same way.
        if (w.spherical) turn_view(w, turn_input(), index, pic.width());
        if (on_gpu) {
            // `on_gpu` is true only after draw_video360 has made lane.gpu from an existing
            // decoder, so both dereferences hold.
            paint_video360(*lane.gpu, *dl, pic.min, pic.max,
                           gpu_view_of(w, *lane.decoder, v, index, pic));
        } else if (lt.texture != 0) {
            // Kept in its aspect, centred in the picture's rectangle.
            const FittedPicture f =
                fit_picture(pic.width(), pic.height(), lt.size.first, lt.size.second);
            const ImVec2 at{pic.min.x + f.x, pic.min.y + f.y};
            dl->AddImage(as_id(lt.texture), at, {at.x + f.w, at.y + f.h});
        } else {
            // An opening error comes first. A lane with a decoder but no picture is still
            // decoding, and one without a decoder is still being opened.
            const std::string_view text = lane.open_error ? std::string_view(*lane.open_error)
                                          : lane.decoder  ? tr("Décodage…", "Decoding…")
                                                          : tr("Ouverture…", "Opening…");
            centred_text(pic, text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
        }
    }
    // One lane on the card is enough for the decode panel to be told that the view is computed
    // there.
    w.gpu_drawn = any_on_gpu;
    if (changed) {
        v.shown_yaw = v.yaw;
        v.shown_pitch = v.pitch;
        v.shown_fov = v.fov;
    }
}

}  // namespace

// Gives back the view's textures, so it must run while the texture backend can still destroy them.
// The handles at 0 and the NaN time leave the view ready to be drawn again, with a fresh upload.
void release_view_textures(VideoView& v) {
    free_texture(v.texture);
    for (LaneTexture& t : v.lane_textures) free_texture(t.texture);
    v.lane_textures.clear();
    v.shown_time = std::numeric_limits<double>::quiet_NaN();
}

// Draws the view with this id inside `area` and returns what its buttons asked for. An id that is
// not in the window draws nothing and gives None. The two ids pushed below must be popped on both
// later ways out, the return for an opening error included.
ViewRequest video_view(VideoWindow& w, const platform::Rect& area, const SessionData& session,
                       double& cursor, std::uint64_t view_id) {
    const auto it = std::find_if(w.views.begin(), w.views.end(),
                                 [&](const VideoView& v) { return v.id == view_id; });
    if (it == w.views.end()) return ViewRequest::None;
    const std::size_t index = static_cast<std::size_t>(it - w.views.begin());
    ViewRequest request = ViewRequest::None;
    ImGui::PushID("video_view");
    ImGui::PushID(static_cast<int>(view_id));
    ImGui::SetCursorScreenPos({area.min.x + 4.0f, area.min.y + 2.0f});
    ImGui::BeginGroup();
    transport_bar(w, session, cursor, w.views[index], index, request);
    // Sets x again so that the seek row starts at the pane's left edge, while y stays where the
    // bar ended.
    ImGui::SetCursorScreenPos({area.min.x + 4.0f, ImGui::GetCursorScreenPos().y});
    seek_row_ui(w, session, cursor, view_id, w.views[index].texts.clock);
    ImGui::EndGroup();
    VideoView& v = w.views[index];

    // Space starts or stops play while the pointer is over this pane and no widget holds keys.
    if (!ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
        ImGui::IsMouseHoveringRect(area.min, area.max) &&
        platform::frame_keys().consume(platform::Key::Space, platform::MOD_NONE, 0) > 0)
        toggle_play(w, session, cursor);

    // The cursor outside the video: the warning row, wrapped inside the pane.
    if (w.outside_gap_s && !w.open_error) {
        ImGui::SetCursorScreenPos({area.min.x + 4.0f, ImGui::GetCursorScreenPos().y});
        // The wrap position is in window coordinates, unlike the screen position set above, hence
        // GetCursorPosX. In a pane 300 points wide the text wraps 292 points after its start.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(area.width() - 8.0f, 24.0f));
        // The gap goes in seconds and in hours: 900 s gives 0.25 h.
        cursor_outside_warning(*w.outside_gap_s, *w.outside_gap_s / 3600.0, v.texts);
        ImGui::PopTextWrapPos();
    }
    const float top = ImGui::GetCursorScreenPos().y + 2.0f;
    // The picture gets what the rows above have left. When they fill the pane, the bottom edge is
    // raised to `top`, so the height is 0 and not negative.
    const platform::Rect pic_area{{area.min.x, top}, {area.max.x, std::max(top, area.max.y)}};
    if (w.open_error) {
        ImGui::SetCursorScreenPos(pic_area.min);
        coloured_text(current_palette()[47], *w.open_error);
        ImGui::PopID();
        ImGui::PopID();
        return request;
    }
    // The size a reprojection on the processor aims at, set before look_of copies it. It is cut to
    // whole pixels with a floor of 16: an area of 640.8 × 10 gives 640 × 16.
    v.size = {static_cast<std::uint32_t>(std::max(pic_area.width(), 16.0f)),
              static_cast<std::uint32_t>(std::max(pic_area.height(), 16.0f))};
    if (!w.lanes.empty()) {
        draw_lanes(w, v, index, pic_area);
    } else {
        // The lanes are gone: so are their textures.
        for (LaneTexture& t : v.lane_textures) free_texture(t.texture);
        v.lane_textures.clear();
        // The graphics card first; the processor when it cannot take the picture.
        bool on_gpu = false;
        if (w.spherical && w.decoder) {
            const auto start = std::chrono::steady_clock::now();
            on_gpu = draw_video360(w.gpu, *w.decoder);
            if (on_gpu) {
                const float ms = std::chrono::duration<float, std::milli>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
                // A smoothed duration of the preparation call as seen by the processor. The first
                // measure is taken as it is and later ones weigh a tenth: 2.0 ms followed by 4.0
                // ms gives 2.2 ms.
                w.gpu_transfer_ms =
                    w.gpu_transfer_ms <= 0.0f ? ms : 0.9f * w.gpu_transfer_ms + 0.1f * ms;
            }
        }
        w.gpu_drawn = on_gpu;
        // The lens seams of the window's own EAC video, from the picture on screen.
        std::span<const std::uint8_t> seam_table;
        // Done whichever path draws the picture, as `on_gpu` is not asked here. The table is
        // declared outside this block because the processor path below hands it on with the
        // measured seams.
        if (w.spherical && w.decoder && w.decoder->layout && w.decoder->shown) {
            const LaneDecoder& d = *w.decoder;
            // Looked up at the time of the picture on screen, so that the table and the frames
            // measured with it belong together.
            seam_table = telemetry_blob_at(d.telemetry_extra, d.shown->time);
            measure_eac_seams(w.seam_result, w.seam_attempts, *d.layout, d.shown->frames,
                              seam_table, d.decode_scale);
        }
        if (!on_gpu && w.decoder && w.decoder->shown) {
            const double t = w.decoder->shown->time;
            std::optional<SeamState> seams;
            // A result of zero is passed on as no seams at all, and make_picture then reprojects
            // without them.
            if (seam_result_nonzero(w.seam_result))
                seams = SeamState{w.seam_result, seam_table, w.decoder->decode_scale};
            // The direction is tested for spherical videos alone, since the pixels of a flat one
            // do not depend on it.
            if (v.texture == 0 || !(std::fabs(t - v.shown_time) <= kSame) ||
                (w.spherical && direction_changed(v))) {
                Picture p =
                    make_picture(w, *w.decoder, look_of(v), w.spherical, w.reprojection, seams);
                if (!p.rgba.empty()) {
                    v.texture = upload(v.texture, p.width, p.height, std::move(p.rgba));
                    v.texture_size = {p.width, p.height};
                    // Time and direction are recorded only after an upload, so an empty picture is
                    // tried again on the next frame. They are also recorded before turn_view runs
                    // below, so a turn made in this frame still shows as a change in the next one.
                    v.shown_time = t;
                    v.shown_yaw = v.yaw;
                    v.shown_pitch = v.pitch;
                    v.shown_fov = v.fov;
                }
            }
        }
        if (on_gpu) {
            // The whole area senses clicks and drags; the card paints the view under it.
            ImGui::SetCursorScreenPos(pic_area.min);
            ImGui::InvisibleButton("##turn", {std::max(pic_area.width(), 1.0f),
                                              std::max(pic_area.height(), 1.0f)});
            // Painted before turn_view, so a drag made in this frame moves the picture from the
            // next one on.
            paint_video360(*w.gpu, *ImGui::GetWindowDrawList(), pic_area.min, pic_area.max,
                           gpu_view_of(w, *w.decoder, v, index, pic_area));
            turn_view(w, turn_input(), index, pic_area.width());
        } else if (v.texture == 0) {
            // transport_bar has filled this error earlier in the same frame; without one, the
            // missing picture just means that decoding has not delivered yet.
            const std::optional<std::string>& err = v.texts.status.error;
            centred_text(pic_area, err ? std::string_view(*err) : tr("Décodage…", "Decoding…"),
                         err ? platform::to_imgui(current_palette()[47])
                             : ImGui::GetColorU32(ImGuiCol_Text));
        } else {
            const FittedPicture f = fit_picture(pic_area.width(), pic_area.height(),
                                                v.texture_size.first, v.texture_size.second);
            const ImVec2 size{f.w, f.h};
            ImGui::SetCursorScreenPos({pic_area.min.x + f.x, pic_area.min.y + f.y});
            ImGui::Image(as_id(v.texture), size);
            if (w.spherical) {
                // The image as a sensing area for turning.
                ImGui::SetCursorScreenPos(ImGui::GetItemRectMin());
                // An ImGui image has no id and cannot become active, so drags need this button of
                // the same size laid over it, with the cursor set back to the image's corner
                // first.
                ImGui::InvisibleButton("##turn", size);
                turn_view(w, turn_input(), index, size.x);
            }
        }
    }
    ImGui::PopID();
    ImGui::PopID();
    return request;
}
