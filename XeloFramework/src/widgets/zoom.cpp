/*
 * Moves the interface scale along ZOOM_STEPS and offers that through shortcuts, palette commands,
 * a compact control and menu rows. All these routes write settings.scale through step_up,
 * step_down or a plain 1, so they agree on the next value from any start. The control and the menu
 * also ask can_zoom_in and can_zoom_out which end is reached. The shortcut, control and menu
 * functions compare the scale at entry and exit through changed(), while run_zoom_command reports
 * only whether it knew the id.
 */
#include "widgets/zoom.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

#include "base/i18n.hpp"
#include "base/keyed_text.hpp"
#include "widgets/common.hpp"
#include "widgets/paint.hpp"

using platform::Key;

namespace {

// Stands between a stored scale and the arithmetic: NaN or infinity would otherwise fail the step
// comparisons or reach the percentage.
float effective(float scale) { return std::isfinite(scale) ? scale : 1.0f; }

// A difference beyond the tolerance; a scale that was not finite has always changed.
bool changed(float before, float after) { return !(std::fabs(after - before) <= ZOOM_TOLERANCE); }

// Uses the same tolerance as step_down, so the button is disabled just when no lower step is left:
// 0.5005 already counts as the bottom.
bool can_zoom_out(float scale) { return effective(scale) > 0.5f + ZOOM_TOLERANCE; }
bool can_zoom_in(float scale) { return effective(scale) < 2.0f - ZOOM_TOLERANCE; }

// The physical keys of each zoom key, in the order they are looked for.
struct ShortcutKeys {
    ZoomKey result;
    std::array<Key, 2> keys;
    // Only the first `count` entries of `keys` are real; the KpAdd row leaves its second slot
    // value-initialised, and that slot must not be looked up.
    std::size_t count;
};
// Row order is priority: with Ctrl+0 and Ctrl+Minus in one frame, Reset wins and Minus stays in
// the queue.
constexpr std::array<ShortcutKeys, 4> SHORTCUTS = {{
    {ZoomKey::Reset, {Key::Num0, Key::Kp0}, 2},
    {ZoomKey::In, {Key::KpAdd}, 1},  // Plus: on the main keys it is Shift and Equals
    {ZoomKey::In, {Key::Equal, Key::KpEqual}, 2},
    {ZoomKey::Out, {Key::Minus, Key::KpSubtract}, 2},
}};

// The percentage button of the control: the text in "GeistMono-Medium" at 11 points, colour 20,
// in a button of at least 44 × 20 points.
platform::Response percent_button(std::string_view text) {
    const widgets::TextFont f = widgets::TextFont::of(widgets::mono_medium(11.0f));
    const ImVec2 ts = widgets::measure(f, text);
    // Padding is 6 points at each side and 2 above and below. A text 30 wide gives 42 and is
    // raised to 44, while one 40 wide gives 52.
    const ImVec2 size{std::max(44.0f, ts.x + 12.0f), std::max(20.0f, ts.y + 4.0f)};
    // A fixed id keeps the button the same item while its percentage text changes.
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID("xelo_zoom_reset");
    platform::Rect r;
    bool visible = false;
    const widgets::Press press = widgets::clickable(id, size, r, visible);
    if (visible) {
        widgets::paint_button_frame(r, press);
        widgets::paint_text(ImGui::GetWindowDrawList(), f,
                            {std::floor(r.min.x + (size.x - ts.x) * 0.5f),
                             std::floor(r.min.y + (size.y - ts.y) * 0.5f)},
                            current_palette()[20], text);
    }
    return widgets::response(id, r, press.hovered, press.pressed);
}

}  // namespace

float step_up(float scale) {
    const float s = effective(scale);
    for (float step : ZOOM_STEPS) {
        if (step > s + ZOOM_TOLERANCE) return step;
    }
    return 2.0f;
}

// Walks the table from the top, so the first match is the nearest lower step: 1.2 gives 1.1. A
// scale below the table, such as 0.3, is lifted to 0.5.
float step_down(float scale) {
    const float s = effective(scale);
    for (auto it = ZOOM_STEPS.rbegin(); it != ZOOM_STEPS.rend(); ++it) {
        if (*it < s - ZOOM_TOLERANCE) return *it;
    }
    return 0.5f;
}

ZoomKey zoom_shortcut_key(platform::KeyQueue& queue) {
    for (const ShortcutKeys& s : SHORTCUTS) {
        int found = 0;
        for (std::size_t i = 0; i < s.count; ++i) {
            // No early exit here: main and keypad presses of one row are both taken out before the
            // result is returned, and together they make a single step.
            found += queue.consume(s.keys[i], platform::MOD_CTRL);
        }
        if (found > 0) return s.result;
    }
    return ZoomKey::None;
}

bool zoom_shortcuts(Settings& settings, platform::KeyQueue& keys) {
    const float before = settings.scale;
    switch (zoom_shortcut_key(keys)) {
        case ZoomKey::In:
            settings.scale = step_up(before);
            break;
        case ZoomKey::Out:
            settings.scale = step_down(before);
            break;
        case ZoomKey::Reset:
            settings.scale = 1.0f;
            break;
        case ZoomKey::None:
            // Returns directly, because changed() answers true for a NaN scale even when nothing
            // was pressed.
            return false;
    }
    return changed(before, settings.scale);
}

std::vector<Command> zoom_commands(std::string_view section) {
    // These ids must match the strings tested in run_zoom_command.
    auto command = [&](std::string_view id, std::string_view label, std::string_view shortcut,
                       std::string_view icon) {
        Command c;
        c.id = id;
        c.label = label;
        c.shortcut = shortcut;
        c.section = section;
        c.icon = icon;
        return c;
    };
    return {
        command("xelo.zoom.in", tr("Agrandir l'interface", "Zoom in"), "Ctrl +", "zoom-in"),
        command("xelo.zoom.out", tr("Réduire l'interface", "Zoom out"), "Ctrl \u2212", "zoom-out"),
        command("xelo.zoom.reset", tr("Taille réelle", "Actual size"), "Ctrl 0", "undo-2"),
    };
}

bool run_zoom_command(std::string_view id, Settings& settings) {
    if (id == "xelo.zoom.in") {
        settings.scale = step_up(settings.scale);
    } else if (id == "xelo.zoom.out") {
        settings.scale = step_down(settings.scale);
    } else if (id == "xelo.zoom.reset") {
        settings.scale = 1.0f;
    } else {
        return false;
    }
    return true;
}

std::string zoom_percent_text(float scale) {
    // The clamp keeps a huge finite scale within what lround can return in a long; 0.67 gives 67.
    const double percent = std::clamp(static_cast<double>(effective(scale)) * 100.0, -1e9, 1e9);
    const long value = std::lround(percent);
    return trf("{}\u00A0%", "{}%", value);
}

bool zoom_control(Settings& settings) {
    const float before = settings.scale;
    const Palette& p = current_palette();
    ImGui::BeginGroup();
    // Zero horizontal spacing makes the three buttons touch; the vertical spacing keeps the
    // style's value.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, ImGui::GetStyle().ItemSpacing.y});

    ImGui::BeginDisabled(!can_zoom_out(settings.scale));
    if (icon_button("zoom-out", p[21]).clicked) settings.scale = step_down(settings.scale);
    hover_tooltip(tr("Réduire l'interface (Ctrl \u2212)", "Zoom out (Ctrl \u2212)"));
    ImGui::EndDisabled();

    ImGui::SameLine();
    // The percentage is made again only when the scale or the language changes.
    static KeyedText<std::pair<std::uint32_t, bool>> percent;
    // Read after the zoom-out button, so a click there shows its new percentage in the same frame.
    // The key holds the float's bits, since a NaN compared as a float would never equal itself.
    const float scale = settings.scale;
    const std::string& text = percent.get({std::bit_cast<std::uint32_t>(scale), english()},
                                          [&] { return zoom_percent_text(scale); });
    if (percent_button(text).clicked) settings.scale = 1.0f;
    hover_tooltip(tr("Taille réelle (Ctrl 0)", "Actual size (Ctrl 0)"));

    ImGui::SameLine();
    ImGui::BeginDisabled(!can_zoom_in(settings.scale));
    if (icon_button("zoom-in", p[21]).clicked) settings.scale = step_up(settings.scale);
    hover_tooltip(tr("Agrandir l'interface (Ctrl +)", "Zoom in (Ctrl +)"));
    ImGui::EndDisabled();

    ImGui::PopStyleVar();
    ImGui::EndGroup();
    return changed(before, settings.scale);
}

bool zoom_menu_items(Settings& settings) {
    const float before = settings.scale;
    if (menu_item_enabled(can_zoom_in(settings.scale), "zoom-in", tr("Agrandir", "Zoom in"),
                          "Ctrl +")
            .clicked) {
        settings.scale = step_up(settings.scale);
    }
    if (menu_item_enabled(can_zoom_out(settings.scale), "zoom-out", tr("Réduire", "Zoom out"),
                          "Ctrl \u2212")
            .clicked) {
        settings.scale = step_down(settings.scale);
    }
    // Built after the two rows above, so the percentage already includes a step they made in this
    // frame.
    const std::string actual =
        rfmt("{} ({})", tr("Taille réelle", "Actual size"), zoom_percent_text(settings.scale));
    if (menu_item("undo-2", actual, "Ctrl 0").clicked) settings.scale = 1.0f;
    return changed(before, settings.scale);
}
