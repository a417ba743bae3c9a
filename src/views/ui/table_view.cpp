// The numeric table window's drawing and menu.
#include "views/ui/table_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/i18n.hpp"
#include "views/numeric_table.hpp"
#include "platform/gui/color.hpp"
#include "plots/plot_curve.hpp"
#include "plots/plot_text.hpp"
#include "plots/ui/channel_menus.hpp"
#include "plots/ui/drop_hint.hpp"
#include "plots/ui/plot_fields.hpp"
#include "views/ui/plot_paint.hpp"
#include "theme.hpp"
#include "plots/time_trace.hpp"

namespace {

// Paints a numeric table straight into ImGui draw lists, with a row per grid time and a column per
// curve, and turns clicks back into times. draw_table measures the header texts, opens a scroll
// child whose content size is declared instead of laid out, paints the visible rows, and paints
// the header last with the horizontal scroll read inside the child. The helpers share column
// widths and text buffers through the static returned by texts(), so header_widths has to run
// before row_width, table_rows and header_row in a frame. The popup menu edits the window and the
// clipboard text, and its calibration edit is left in pending_cal.
constexpr float kTimeCell = 70.0f;
constexpr float kValueCell = 92.0f;
constexpr float kCellHeight = 18.0f;
constexpr float kRowFont = 12.0f;

std::string str(std::string_view v) { return std::string(v); }

ImU32 pal(std::size_t i) { return platform::to_imgui(current_palette()[i]); }
ImU32 curve_u32(const Rgba& c) { return IM_COL32(c[0], c[1], c[2], c[3]); }
ImU32 dimmed(const Rgba& c) {
    // Alpha is scaled along with the colours: an opaque 255 becomes lround(191.25) = 191, so
    // dimmed text also lets a quarter of the background through.
    auto d = [](std::uint8_t v) { return static_cast<unsigned>(std::lround(v * 0.75)); };
    return IM_COL32(d(c[0]), d(c[1]), d(c[2]), d(c[3]));
}

// `text` centred in the cell at (x, y) of width w.
void cell(ImDrawList* dl, ImFont* font, float size, float x, float y, float w,
          std::string_view text, ImU32 colour) {
    const char* b = text.data();
    const char* e = b + text.size();
    // FLT_MAX and a wrap width of 0 measure the text as a single line, however long it is.
    const ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, 0.0f, b, e);
    // The offset is floored to whole points: a 40-point text in a 70-point cell starts 15 points
    // in. A text wider than its cell gets a negative offset and spills over both sides, as nothing
    // is clipped here.
    dl->AddText(font, size,
                {x + std::floor((w - s.x) * 0.5f), y + std::floor((kCellHeight - s.y) * 0.5f)},
                colour, b, e);
}

// Per-frame texts and column widths, their storage kept from frame to frame (the UI thread
// draws every table).
struct TableTexts {
    std::string cell;
    std::string header;
    // Each value column: 92 points, wider when its header needs it.
    std::vector<float> widths;
};
TableTexts& texts() {
    static TableTexts t;
    return t;
}

// Spacing is counted before each value column and not after the last: two 92-point columns with a
// spacing of 8 give 70 + 100 + 100 = 270. The result is both the scroll content width and the base
// of the highlight's width.
float row_width(std::span<const float> widths, float spacing) {
    float w = kTimeCell;
    for (const float c : widths) w += spacing + c;
    return w;
}

// The value columns' widths of this frame, from their header texts.
void header_widths(const ViewWindowBase& w, const SessionData& session) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    TableTexts& t = texts();
    // Sized to the curve count before the rows are drawn, because table_rows indexes widths by
    // curve without a bounds check.
    t.widths.resize(w.curves.size());
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        curve_display_name_into(session, w.curves[i], t.header);
        const float text_w = font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.header.data(),
                                                 t.header.data() + t.header.size())
                                 .x;
        // The 8 extra points leave 4 on each side of the header: a text of 100.3 points gives 101
        // + 8 = 109, while one of 60 keeps the minimum of 92.
        t.widths[i] = std::max(kValueCell, std::ceil(text_w) + 8.0f);
    }
}

// The header cells from `at`, moved left by the rows' horizontal scroll so that each stays over
// its column, clipped to `clip_right`.
void header_row(const ViewWindowBase& w, const SessionData& session, ImVec2 at, float scroll_x,
                float clip_right, float spacing) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    // The right edge is never left of the start, so a very narrow pane gives an empty clip instead
    // of an inverted one; `true` intersects it with the clip already in force.
    dl->PushClipRect({at.x, at.y}, {std::max(clip_right, at.x), at.y + kCellHeight}, true);
    float x = at.x - scroll_x;
    cell(dl, font, size, x, at.y, kTimeCell, "t (s)", ImGui::GetColorU32(ImGuiCol_Text));
    x += kTimeCell + spacing;
    TableTexts& t = texts();
    // The context menu runs between header_widths and this call and may have erased a curve, so
    // the loop ends at the shorter of the two lists.
    for (std::size_t i = 0; i < w.curves.size() && i < t.widths.size(); ++i) {
        const PlotCurve& c = w.curves[i];
        const bool absent = curve_channel_absent(session, c);
        curve_display_name_into(session, c, t.header);
        cell(dl, font, size, x, at.y, t.widths[i], t.header,
             absent ? ImGui::GetColorU32(ImGuiCol_TextDisabled) : curve_u32(c.color));
        x += t.widths[i] + spacing;
    }
    dl->PopClipRect();
}

void table_rows(const ViewWindowBase& w, const SessionData& session, const TableGrid& grid,
                std::size_t cursor_row, const ImRect& inner, double scroll_y, float scroll_x,
                double pitch, float spacing) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = mono_font(kRowFont);
    const TableRowSpan span = table_visible_rows(grid.rows, pitch, scroll_y, inner.GetHeight());
    const float x0 = inner.Min.x - scroll_x;
    const std::vector<float>& widths = texts().widths;
    const float width = row_width(widths, spacing);
    std::string& text = texts().cell;
    // Only the rows in the span are visited, so the cost follows the pane's height and not the
    // grid's length.
    for (std::size_t i = span.first; i < span.last; ++i) {
        // Reckoned in double from the row index: exact at any depth.
        const float y = static_cast<float>(static_cast<double>(inner.Min.y) +
                                           (static_cast<double>(i) * pitch - scroll_y));
        const bool current = i == cursor_row;
        const double t = table_row_time(grid, i);
        plot_number_into(text, t, grid.decimals);
        cell(dl, font, kRowFont, x0, y, kTimeCell, text, pal(current ? 42 : 40));
        float x = x0 + kTimeCell + spacing;
        for (std::size_t k = 0; k < w.curves.size(); ++k) {
            const PlotCurve& c = w.curves[k];
            plot_number_into(text, nearest_sample_value(c, session, t), 3);
            cell(dl, font, kRowFont, x, y, widths[k], text,
                 current ? curve_u32(c.color) : dimmed(c.color));
            x += widths[k] + spacing;
        }
        if (current) {
            const ImU32 c = pal(42);
            // Painted after the row's texts, so it tints them too; the palette colour's alpha is
            // replaced by 22 of 255, about 9 %, which keeps the digits readable.
            dl->AddRectFilled({x0 - 2.0f, y - 1.0f}, {x0 + width + 2.0f, y + kCellHeight + 1.0f},
                              (c & ~IM_COL32_A_MASK) | (22u << IM_COL32_A_SHIFT), 2.0f);
        }
    }
}

}  // namespace

std::optional<ChannelCalEdit> table_menu(ViewWindowBase& w, const SessionData& session,
                                         TimeWindowEnv& env) {
    std::optional<ChannelCalEdit> cal;
    ImGui::TextDisabled("%s", str(tr("Table numérique", "Numeric table")).c_str());
    ImGui::TextDisabled(
        "%s", str(tr("Fréquence (cadences des canaux)", "Frequency (channel rates)")).c_str());
    const std::vector<RateGroup> groups = table_rate_groups(w.curves, session);
    // With no rate groups the rate is a free drag field; otherwise the menu offers just the
    // groups' own rates.
    if (groups.empty()) {
        drag_field("table_hz", w.table_hz, {" Hz", 0.1f, {}, {}});
    } else {
        for (std::size_t k = 0; k < groups.size(); ++k) {
            // The index scopes the widget id, so two groups with the same label stay separate
            // entries.
            ImGui::PushID(static_cast<int>(k));
            if (text_selectable(rate_group_label(groups[k]),
                                rate_selected(w.table_hz, groups[k].rate)))
                w.table_hz = groups[k].rate;
            ImGui::PopID();
        }
    }
    ImGui::Checkbox(str(tr("Suivre le curseur", "Follow cursor")).c_str(), &w.table_follow);
    if (ImGui::Button(str(tr("Copier (presse-papiers)", "Copy (clipboard)")).c_str())) {
        // The grid is built again here from table_hz as it now stands, so a rate picked higher up
        // in this same frame already applies to the copied text.
        env.clipboard = copy_table_text(w.curves, session, table_grid(session, w.table_hz));
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    // A table keeps its last curve.
    const auto removal = curve_list_menus(w.curves, session, cal, false);
    // Erased after curve_list_menus has returned, once it no longer walks the list.
    if (removal && *removal < w.curves.size())
        w.curves.erase(w.curves.begin() + static_cast<std::ptrdiff_t>(*removal));
    return cal;
}

void draw_table(ViewWindowBase& w, const platform::Rect& rect, const SessionData& session,
                double& cursor_time, TimeWindowEnv& env) {
    // Scopes the fixed names used below (pane, scroll area, button, popup), so that several tables
    // can be drawn in one frame.
    ImGui::PushID(static_cast<int>(w.id));
    ImGui::SetCursorScreenPos(rect.min);
    // BeginChild reads a size of 0 as "take the remaining space", so a collapsed rectangle is
    // raised to 1 point.
    const ImVec2 size{std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)};
    if (ImGui::BeginChild("table_pane", size, false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        if (w.curves.empty()) {
            drop_channels_hint(tr("Glissez des canaux ici (ou clic droit sur un canal du panneau).",
                                  "Drop channels here (from the channel panel)."));
        } else {
            const ImGuiStyle& style = ImGui::GetStyle();
            const float spacing = style.ItemSpacing.x;
            // Distance between the tops of two rows, spacing included: 18 + 4 = 22 with a vertical
            // spacing of 4. Painting, following and click lookup share this value and would
            // disagree if one used another.
            const double pitch = kCellHeight + style.ItemSpacing.y;
            const TableGrid grid = table_grid(session, w.table_hz);
            const std::size_t cursor_row = table_cursor_row(grid, cursor_time);
            // The header lies outside the rows' scroll area (it never scrolls vertically) and
            // is painted once the area's horizontal scroll of this frame is known.
            header_widths(w, session);
            const ImVec2 header_at = ImGui::GetCursorScreenPos();
            const float header_right = header_at.x + ImGui::GetContentRegionAvail().x;
            ImGui::Dummy({std::max(ImGui::GetContentRegionAvail().x, 1.0f), kCellHeight});
            ImGui::Separator();
            float scroll_x = 0.0f;
            const float view_h = ImGui::GetContentRegionAvail().y;
            // Scrolls only when the cursor has reached another row, so the user can scroll away
            // while it rests. The -1 leaves the horizontal scroll as it is.
            if (w.table_follow && w.table_last_row != cursor_row)
                ImGui::SetNextWindowScroll(
                    {-1.0f, static_cast<float>(table_follow_scroll(cursor_row, pitch, view_h))});
            // Recorded with following off as well, so switching it on does not scroll until the
            // cursor next changes row.
            w.table_last_row = cursor_row;
            // The last row has no gap below it: 3 rows at a pitch of 22 with a spacing of 4 take
            // 66 - 4 = 62 points.
            const double content_h = static_cast<double>(grid.rows) * pitch - style.ItemSpacing.y;
            ImGui::SetNextWindowContentSize(
                {row_width(texts().widths, spacing), static_cast<float>(content_h)});
            if (ImGui::BeginChild("tbl", {0.0f, 0.0f}, false,
                                  ImGuiWindowFlags_HorizontalScrollbar)) {
                const ImRect inner = ImGui::GetCurrentWindow()->InnerRect;
                const double scroll_y = ImGui::GetScrollY();
                scroll_x = ImGui::GetScrollX();
                table_rows(w, session, grid, cursor_row, inner, scroll_y, scroll_x, pitch, spacing);
                // The button is placed in screen coordinates over the visible area, so it stays
                // under the pointer at any scroll offset.
                ImGui::SetCursorScreenPos(inner.Min);
                const ImVec2 area{std::max(inner.GetWidth(), 1.0f),
                                  std::max(inner.GetHeight(), 1.0f)};
                if (ImGui::InvisibleButton("tbl_bg", area)) {
                    // Measured from the top of the visible area; table_row_at receives the scroll
                    // offset separately.
                    const double y = ImGui::GetIO().MousePos.y - inner.Min.y;
                    cursor_time = table_row_time(grid, table_row_at(grid.rows, pitch, scroll_y, y));
                    env.repaint = true;
                }
                if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
                    ImGui::OpenPopup("tbl_ctx");
                if (ImGui::BeginPopup("tbl_ctx")) {
                    if (auto cal = table_menu(w, session, env)) w.pending_cal = cal;
                    ImGui::EndPopup();
                }
            }
            // ImGui requires EndChild whatever BeginChild returned, hence its place outside the
            // `if`.
            ImGui::EndChild();
            header_row(w, session, header_at, scroll_x, header_right, spacing);
        }
    }
    ImGui::EndChild();
    ImGui::PopID();
}
