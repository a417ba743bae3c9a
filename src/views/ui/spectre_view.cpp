// The PSD and rainfall windows' drawing and menus.
#include "views/ui/spectre_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/i18n.hpp"
#include "base/keyed_text.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/plot_area.hpp"
#include "platform/gui/textures.hpp"
#include "plots/plot_curve.hpp"
#include "plots/plot_text.hpp"
#include "plots/ui/channel_menus.hpp"
#include "plots/ui/drop_hint.hpp"
#include "views/spectre.hpp"
#include "theme.hpp"

namespace {

using platform::Color32;
using platform::PlotXY;
using platform::Rect;

// Draws the PSD and rainfall windows and their context menus. Each draw function returns early for
// a window without curves, otherwise refreshes its cache, paints each curve from the cache entry
// at the same index and runs its menu last. The menus write settings straight into the window, so
// a change reaches the picture at the next refresh, and removing a curve clears both caches
// because entries are matched by position. Several buffers are function-local statics shared
// between windows, which ties the drawing to one thread. Calibration edits leave through
// pending_cal.
Color32 pal(std::size_t i) { return current_palette()[i]; }
ImU32 u32(Color32 c) { return platform::to_imgui(c); }
ImU32 curve_u32(const Rgba& c) { return IM_COL32(c[0], c[1], c[2], c[3]); }
std::string str(std::string_view v) { return std::string(v); }

// Snaps a coordinate to 1/32 px: 10.02 becomes 321 / 32 = 10.03125.
float round32(float v) { return std::round(v * 32.0f) / 32.0f; }
Rect rounded(const Rect& r) {
    return {{round32(r.min.x), round32(r.min.y)}, {round32(r.max.x), round32(r.max.y)}};
}

// The monospace face at `size`, else the current font (a context without our fonts).
ImFont* mono(float size) {
    if (ImFont* f = platform::font({size, platform::FontFamily::monospace()})) return f;
    return ImGui::GetFont();
}
// Measures with the same face and size mono_text paints with, without wrapping or a width limit.
// The end pointer is passed, so the text need not be null-terminated.
ImVec2 mono_size(std::string_view text, float size) {
    return mono(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}
// Paints `text` with its left edge at x and its top (or bottom) at y; returns the right edge.
float mono_text(ImDrawList* dl, float x, float y, std::string_view text, float size, ImU32 colour,
                bool bottom = false) {
    // Returning x unchanged lets callers chain pieces without testing for empty ones.
    if (text.empty()) return x;
    const ImVec2 s = mono_size(text, size);
    // With `bottom` set the text is raised by its own height: 11 px high at y = 200, it starts at
    // 189.
    dl->AddText(mono(size), size, {x, bottom ? y - s.y : y}, colour, text.data(),
                text.data() + text.size());
    return x + s.x;
}

// Gives null for an index past the channel list, which channel_label accepts by painting nothing.
const Channel* channel_at(const SessionData& session, std::size_t i) {
    return i < session.channels.size() ? &session.channels[i] : nullptr;
}

// The channel's name and " [unit]" when its unit is not blank, painted in pieces (no text is
// built, so steady frames allocate nothing); returns the right edge.
float channel_label(ImDrawList* dl, float x, float y, const Channel* ch, float size, ImU32 colour) {
    if (!ch) return x;
    // Each call returns the right edge it reached, where the next piece starts: a name 50 px wide
    // at x = 56 puts the bracket at 106.
    x = mono_text(dl, x, y, ch->name, size, colour);
    const std::string_view unit = trim(channel_unit(*ch));
    if (unit.empty()) return x;
    x = mono_text(dl, x, y, " [", size, colour);
    x = mono_text(dl, x, y, unit, size, colour);
    return mono_text(dl, x, y, "]", size, colour);
}

// The submenu entry of curve i: "● " and its display name in the curve's colour; the item's
// identity is the curve's position, never its name.
bool begin_curve_menu(const SessionData& session, const PlotCurve& c) {
    // ImGui takes the id from "###" onwards, so a renamed channel keeps its submenu open. The
    // suffix is the same for every curve, so the caller must push the curve's index as an id
    // first.
    const std::string title =
        "● " + channel_display_name(session.channels, c.channel) + "###spectre_curve";
    ImGui::PushStyleColor(ImGuiCol_Text, curve_u32(c.color));
    const bool open = ImGui::BeginMenu(title.c_str());
    // Popped before the submenu's content is drawn, so only the entry itself takes the curve's
    // colour.
    ImGui::PopStyleColor();
    return open;
}

// "Supprimer" / "Remove": true when clicked; closes the whole menu.
bool remove_button() {
    if (!ImGui::Button(str(tr("Supprimer", "Remove")).c_str())) return false;
    ImGui::CloseCurrentPopup();
    return true;
}

// A submenu "{title} : {value}" of selectable lengths; the one chosen is stored in `setting`.
void fft_length_menu(std::uint64_t& setting, std::span<const std::uint64_t> lengths) {
    // The title changes with the setting, while the part after "###" stays fixed, so the menu
    // keeps its identity when another length is chosen.
    const std::string title =
        rfmt("{} : {}###fft_length", tr("Longueur FFT", "FFT length"), setting);
    if (!ImGui::BeginMenu(title.c_str())) return;
    for (const std::uint64_t n : lengths) {
        const std::string label = rfmt("{}", n);
        // A stored length that is not in the list still shows in the title, but no entry is marked
        // as selected.
        if (ImGui::Selectable(label.c_str(), setting == n)) setting = n;
    }
    ImGui::EndMenu();
}

// Goes through "%s" so that a percent sign in the text is not read as a format.
void weak(std::string_view text) { ImGui::TextDisabled("%s", str(text).c_str()); }

// The channel list of both menus: one submenu per curve; a removal empties the window's caches.
template <class Body>
void curve_menus(ViewWindowBase& w, const SessionData& session, Body&& body) {
    ImGui::Separator();
    weak(tr("Canaux", "Channels"));
    // The erase waits until the loop is over: doing it inside would shift the curves still to be
    // listed and invalidate the reference given to `body`.
    std::optional<std::size_t> removal;
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        // Tells apart the submenus, which otherwise share one id.
        ImGui::PushID(static_cast<int>(i));
        if (begin_curve_menu(session, w.curves[i])) {
            if (body(w.curves[i])) removal = i;
            ImGui::EndMenu();
        }
        ImGui::PopID();
    }
    if (removal) {
        w.curves.erase(w.curves.begin() + static_cast<std::ptrdiff_t>(*removal));
        // With curve 0 of three removed, old entry 0 would be paired with what was curve 1. The
        // draw loops compare the index with the cache size, so an empty cache is accepted until
        // the next refresh.
        w.psd_cache.clear();
        w.rainfall_cache.clear();
    }
}

// The window's context menu: opened by a secondary click over the hovered area; a calibration
// edit it returns replaces the window's pending one.
void context_menu(const char* id, bool hovered, ViewWindowBase& w, const SessionData& session,
                  TimeWindowEnv& env,
                  std::optional<ChannelCalEdit> (*menu)(ViewWindowBase&, const SessionData&)) {
    // OpenPopup and BeginPopup must run under the same id stack, which is why both are here and
    // the caller keeps its window id pushed.
    if (hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup(id);
    if (!ImGui::BeginPopup(id)) return;
    // A frame without an edit leaves an earlier pending one untouched.
    if (auto cal = menu(w, session)) w.pending_cal = std::move(cal);
    ImGui::EndPopup();
    // Set on every frame the menu is open: the window was painted before the menu ran, so a
    // changed setting shows only in a further frame.
    env.repaint = true;
}

constexpr std::string_view kDropHint[2] = {"Glissez des canaux ici (depuis le panneau Canaux).",
                                           "Drop channels here (from the channel panel)."};

void empty_window(const Rect& rect) {
    ImGui::SetCursorScreenPos(rect.min);
    drop_channels_hint(tr(kDropHint[0], kDropHint[1]));
}

// ---- PSD ----

void psd_ticks(double v, double step, double origin, char* out, std::size_t cap) {
    plot_value_ticks(v, step, origin, out, cap);
}

// The plotted points of one curve, in a buffer kept across frames (the UI thread's).
std::span<const PlotXY> psd_points(PsdCacheEntry& e, bool db) {
    // The returned span points into this buffer and is overwritten by the next call, so each curve
    // has to be plotted before the points of the next are requested.
    static std::vector<PlotXY> points;
    const std::span<const double> y = psd_plotted(e, db);
    // Takes the shorter of the two lists, so 100 frequencies with 90 values give 90 points and
    // neither is read past its end.
    points.resize(std::min(e.frequencies.size(), y.size()));
    for (std::size_t k = 0; k < points.size(); ++k) points[k] = {e.frequencies[k], y[k]};
    return points;
}

// The readout at the pointer, formatted again only when its value, scale or language changes
// (one pointer, one readout: the UI thread's).
const std::string& hover_label(double frequency, double value, bool db) {
    // The key must hold everything the text depends on, or a stale label would be kept; that is
    // why the language is part of it.
    static KeyedText<std::tuple<double, double, bool, std::uint8_t>> kept;
    return kept.get({frequency, value, db, LANG.load(std::memory_order_relaxed)},
                    [&] { return psd_hover_label(frequency, value, db); });
}

}  // namespace

void draw_psd(ViewWindowBase& w, const Rect& ui_rect, const SessionData& session,
              TimeWindowEnv& env) {
    // Returns before the id is pushed, so there is nothing to pop, and no context menu is offered
    // on an empty window.
    if (w.curves.empty()) {
        empty_window(ui_rect);
        return;
    }
    const PsdPeriod period = psd_period(w.psd_follow, w.follow_period);
    // Has to come before the line count and the plotting below, which both read the cache entries.
    refresh_psd_cache(w.curves, w.psd_cache, session, psd_fft_length(w.psd_nfft), w.psd_window,
                      period);
    ImGui::PushID(static_cast<int>(w.id));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Rect wr = rounded(ui_rect);
    const Palette& palette = current_palette();
    // Either the paper background is painted here or the plot draws its own grid, depending on the
    // palette, never both.
    if (palette.paper_style != 0) paint_paper_background(palette_index, platform::Painter(dl), wr);
    platform::PlotSetup setup;
    setup.show_grid = palette.paper_style == 0;
    setup.free_view = true;
    platform::begin_plot("psd", wr, setup);
    platform::setup_x_axis("", psd_ticks);
    platform::setup_y_axis(psd_ticks);
    // Another scale, or a line more or less (a curve added, removed, shown or hidden, or a
    // spectrum that came or went): the view fits what is drawn again.
    std::size_t lines = 0;
    // Counts the curves that will really be drawn: of three, with one hidden and one lacking a
    // spectrum, the count is 1. The test matches the one in the plotting loop and has to stay in
    // step with it.
    for (std::size_t i = 0; i < w.curves.size() && i < w.psd_cache.size(); ++i)
        lines += !w.curves[i].hidden && !w.psd_cache[i].frequencies.empty();
    // Compared with the last drawn state before that state is updated, so a change asks for one
    // fit and unchanged frames leave the view alone.
    if (w.psd_db_drawn != w.psd_db || w.psd_lines_drawn != lines) platform::request_fit();
    w.psd_db_drawn = w.psd_db;
    w.psd_lines_drawn = lines;
    platform::setup_finish();
    for (std::size_t i = 0; i < w.curves.size() && i < w.psd_cache.size(); ++i) {
        PsdCacheEntry& e = w.psd_cache[i];
        if (w.curves[i].hidden || e.frequencies.empty()) continue;
        platform::LineStyle st;
        st.color = curve_u32(w.curves[i].color);
        st.width = 1.5f;
        platform::plot_line(psd_points(e, w.psd_db), st);
    }
    // Pointer state is read while the plot is still open and kept for the readout and the menu
    // after end_plot.
    const std::optional<PlotXY> mouse = platform::plot_mouse();
    const bool hovered = platform::plot_hovered();
    platform::end_plot();

    // Legend: every curve, hidden ones included.
    dl->PushClipRect(wr.min, wr.max, true);
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const PlotCurve& c = w.curves[i];
        // Rows are 15 px apart and follow the curve's index, so curve 3 sits 4 + 45 = 49 px below
        // the top edge.
        const float y = wr.min.y + 4.0f + 15.0f * static_cast<float>(i);
        // A curve on a channel this recording lacks: its kept name, greyed, as absent.
        if (curve_channel_absent(session, c)) {
            static std::string name;  // reused: the UI thread draws every window
            curve_display_name_into(session, c, name);
            mono_text(dl, wr.min.x + 56.0f, y, name, 12.0f,
                      ImGui::GetColorU32(ImGuiCol_TextDisabled));
            continue;
        }
        const ImU32 colour = curve_u32(c.color);
        float x =
            channel_label(dl, wr.min.x + 56.0f, y, channel_at(session, c.channel), 12.0f, colour);
        // Continues at the right edge of the name, which is why the message starts with a
        // separator. A curve with no cache entry gets no message.
        if (i < w.psd_cache.size() && w.psd_cache[i].frequencies.empty())
            mono_text(
                dl, x, y,
                tr(" — série trop courte / cadence inconnue", " — series too short / unknown rate"),
                12.0f, colour);
    }
    dl->PopClipRect();
    if (mouse) {
        const std::string& label = hover_label(mouse->x, mouse->y, w.psd_db);
        const ImVec2 m = ImGui::GetIO().MousePos;
        // The foreground list lies above all windows and outside this window's clipping, so the
        // readout stays whole near an edge.
        ImGui::GetForegroundDrawList()->AddText({m.x + 14.0f, m.y + 6.0f},
                                                ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
    }
    context_menu("psd_ctx", hovered, w, session, env, psd_menu);
    ImGui::PopID();
}

std::optional<ChannelCalEdit> psd_menu(ViewWindowBase& w, const SessionData& session) {
    weak(tr("Analyse PSD (Welch)", "PSD analysis (Welch)"));
    // Computed from the same two inputs as in draw_psd, so the period shown is the one analysed.
    const PsdPeriod period = psd_period(w.psd_follow, w.follow_period);
    if (period.whole()) {
        weak(rfmt("{} {}", tr("Période :", "Period:"), tr("toute la série", "whole series")));
    } else {
        weak(french_minus(
            rfmt("{} {:.1} s – {:.1} s", tr("Période :", "Period:"), period.t0, period.t1)));
    }
    ImGui::Checkbox(
        str(tr("Suivre le zoom (période visible)", "Follow zoom (visible period)")).c_str(),
        &w.psd_follow);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", str(tr("PSD calculée sur la période zoomée des fenêtres temps ;\n"
                                       "décoché : sur toute la série.",
                                       "PSD computed over the time windows' zoomed period;\n"
                                       "unchecked: over the whole series."))
                                    .c_str());
    static constexpr std::uint64_t kLengths[] = {256, 512, 1024, 2048, 4096, 8192};
    fft_length_menu(w.psd_nfft, kLengths);
    struct Taper {
        std::string_view name;
        PsdWindow window;
    };
    static constexpr Taper kTapers[] = {{"Hann", PsdWindow::Hann},
                                        {"Hamming", PsdWindow::Hamming},
                                        {"Rectangulaire", PsdWindow::Rect}};
    // Stays at the first name if the stored window matches no entry of the table.
    std::string_view current = kTapers[0].name;
    for (const Taper& t : kTapers)
        if (t.window == w.psd_window) current = t.name;
    // Here too the visible title varies with the choice and the fixed "###" part carries the
    // identity.
    const std::string title = rfmt("{} : {}###psd_window", tr("Fenêtre", "Window"), current);
    if (ImGui::BeginMenu(title.c_str())) {
        for (const Taper& t : kTapers)
            if (ImGui::Selectable(str(t.name).c_str(), w.psd_window == t.window))
                w.psd_window = t.window;
        ImGui::EndMenu();
    }
    // The two entries act as one switch. Each is sized to its text so both fit on a row, and the
    // menu stays open after a click. A change makes draw_psd fit the view again, as it no longer
    // matches psd_db_drawn.
    if (ImGui::Selectable("dB", w.psd_db, ImGuiSelectableFlags_DontClosePopups,
                          ImGui::CalcTextSize("dB")))
        w.psd_db = true;
    ImGui::SameLine();
    const std::string linear = str(tr("linéaire", "linear"));
    if (ImGui::Selectable(linear.c_str(), !w.psd_db, ImGuiSelectableFlags_DontClosePopups,
                          ImGui::CalcTextSize(linear.c_str())))
        w.psd_db = false;
    std::optional<ChannelCalEdit> edit;
    curve_menus(w, session, [&](PlotCurve& c) {
        colour_row(c);
        curve_filter_menu(session, c);
        // Assigned only when this curve returned an edit, so curves listed later do not erase it.
        if (auto cal = linearization_menu(session, c.channel)) edit = std::move(cal);
        // The result tells curve_menus whether to remove this curve.
        return remove_button();
    });
    return edit;
}

void draw_rainfall(ViewWindowBase& w, const Rect& ui_rect, const SessionData& session,
                   double& cursor_time, TimeWindowEnv& env) {
    if (w.curves.empty()) {
        empty_window(ui_rect);
        return;
    }
    // g and h are the times at the left and right edges of the picture.
    const auto [g, h] = rainfall_span(session, w.rain_follow, w.follow_period);
    // Kept above zero because screen_x divides by it, which matters when both ends of the span
    // coincide.
    const double u = std::max(h - g, 0x1p-52);
    refresh_rainfall_cache(
        w.curves, w.rainfall_cache, session, rainfall_fft_length(w.rain_nfft),
        rainfall_range(w.rain_db),
        [](RainfallPicture&& picture) {
            platform::RgbaPixels px;
            px.width = picture.width;
            px.height = picture.height;
            // The pixels are moved, not copied, as the picture is handed over for good.
            px.rgba = std::move(picture.rgba);
            return platform::make_owned_texture(px);
        },
        [](void* texture, RainfallPicture& picture) {
            // The pixels are lent to the backend and handed back.
            static platform::RgbaPixels px;  // the UI thread's
            px.width = picture.width;
            px.height = picture.height;
            px.rgba.swap(picture.rgba);
            const bool ok =
                platform::texture_backend().update(reinterpret_cast<ImTextureID>(texture), px);
            // Runs whether or not the update succeeded, hence the result kept in `ok`: skipping it
            // would leave the picture without its pixels.
            px.rgba.swap(picture.rgba);
            return ok;
        },
        RainfallPaletteTextures{[](RainfallIndexedPicture&& picture) {
                                    platform::IndexedPixels px;
                                    px.width = picture.width;
                                    px.height = picture.height;
                                    px.index = std::move(picture.index);
                                    return platform::make_owned_indexed_texture(px,
                                                                                picture.palette);
                                },
                                [](void* texture, std::span<const std::uint32_t> palette) {
                                    return platform::texture_backend().set_palette(
                                        reinterpret_cast<ImTextureID>(texture), palette);
                                }});
    ImGui::PushID(static_cast<int>(w.id));
    const Rect r = rounded(ui_rect);
    ImGui::SetCursorScreenPos(r.min);
    // Accepts both buttons: left places the cursor, right belongs to the menu. The size is held to
    // at least 1 px because ImGui does not accept zero.
    ImGui::InvisibleButton("rain_bg", {std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)},
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // Hover and click refer to the last item submitted, so both are read before anything else is
    // added.
    const bool hovered = ImGui::IsItemHovered();
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(r.min, r.max, true);
    dl->AddRectFilled(r.min, r.max, IM_COL32(16, 19, 25, 255));
    const float width = r.width();
    const auto n = static_cast<float>(w.curves.size());
    // The early return guarantees at least one curve, so this never divides by zero; four curves
    // in 400 px get 100 px each.
    const float band_h = r.height() / n;
    const ImU32 dim = u32(pal(40));
    // Maps a time to a screen position: with g = 10, u = 10 and a width of 500, t = 12.5 lies 125
    // px from the left edge.
    auto screen_x = [&](double t) { return static_cast<float>(r.min.x + width * (t - g) / u); };
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const float top = r.min.y + static_cast<float>(i) * band_h;
        const float bottom = top + band_h;
        // Null when the cache has no entry for this curve, which leads to the same message as an
        // entry without a texture.
        RainfallCacheEntry* e = i < w.rainfall_cache.size() ? &w.rainfall_cache[i] : nullptr;
        if (e && e->texture) {
            // Placed by the picture's own first and last times, which may differ from the visible
            // span; whatever lies outside is cut by the clip rectangle. The top 17 px are left for
            // the channel label.
            dl->AddImage(e->texture.get(), {screen_x(e->first_time), top + 17.0f},
                         {screen_x(e->last_time), bottom - 3.0f});
            mono_text(dl, r.min.x + 6.0f, top + 18.0f, rainfall_top_label(*e), 11.0f, dim);
            mono_text(dl, r.min.x + 6.0f, bottom - 4.0f, "0 Hz", 11.0f, dim, true);
        } else {
            const std::string_view msg =
                tr("Série trop courte / cadence inconnue", "Series too short / unknown rate");
            // Measured at the size used for painting, so the message is truly centred in the band.
            const ImVec2 s = mono_size(msg, 11.0f);
            mono_text(dl, r.min.x + (width - s.x) * 0.5f, (top + bottom) * 0.5f - s.y * 0.5f, msg,
                      11.0f, dim);
        }
        channel_label(dl, r.min.x + 6.0f, top + 3.0f, channel_at(session, w.curves[i].channel),
                      12.0f, curve_u32(w.curves[i].color));
        if (i + 1 < w.curves.size())
            dl->AddLine({r.min.x, bottom}, {r.max.x, bottom}, u32(pal(44)), 1.0f);
    }
    // Only the drawn line is held to the span: a cursor outside it shows at the nearest edge while
    // cursor_time keeps its value.
    const double c = std::clamp(cursor_time, g, h);
    const float cx = screen_x(c);
    dl->AddLine({cx, r.min.y}, {cx, r.max.y}, u32(pal(42)), 1.4f);
    dl->PopClipRect();
    const ImVec2 m = ImGui::GetIO().MousePos;
    if (clicked && ImGui::IsMousePosValid(&m)) {
        // The inverse of screen_x: 125 px into a width of 500 with g = 10 and u = 10 gives 12.5.
        // The clamp keeps the result between the two edges.
        cursor_time = g + u * std::clamp((m.x - r.min.x) / std::max(width, 1.0f), 0.0f, 1.0f);
        // The cursor line was already painted at the old time, so another frame is needed to show
        // the move.
        env.repaint = true;
    }
    context_menu("rain_ctx", hovered, w, session, env, rainfall_menu);
    ImGui::PopID();
}

std::optional<ChannelCalEdit> rainfall_menu(ViewWindowBase& w, const SessionData& session) {
    weak(tr("Rainfall (spectrogramme)", "Rainfall (spectrogram)"));
    // A shorter range of lengths than the PSD menu offers, edited through the same submenu helper.
    static constexpr std::uint64_t kLengths[] = {128, 256, 512, 1024, 2048};
    fft_length_menu(w.rain_nfft, kLengths);
    ImGui::TextUnformatted(str(tr("plage dynamique", "dynamic range")).c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(140.0f);
    // The "##" prefix hides the slider's own label, since the text before it on the row already
    // names the setting.
    ImGui::SliderFloat("##rain_db", &w.rain_db, 20.0f, 140.0f, "%.0f dB");
    ImGui::Checkbox(str(tr("Suivre le zoom des fenêtres temps", "Follow time-window zoom")).c_str(),
                    &w.rain_follow);
    std::optional<ChannelCalEdit> edit;
    // Same contract as in the PSD menu: the curve is edited in place, a calibration edit is kept
    // in `edit`, and the result asks for removal. There is no colour row here; the curve's colour
    // serves only its label in this window.
    curve_menus(w, session, [&](PlotCurve& c) {
        curve_filter_menu(session, c);
        if (auto cal = linearization_menu(session, c.channel)) edit = std::move(cal);
        return remove_button();
    });
    return edit;
}
