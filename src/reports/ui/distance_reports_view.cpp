// The delta and corner reports: their kept rows and texts, and their drawing.
#include "reports/ui/distance_reports_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <string_view>

#include "base/i18n.hpp"
#include "base/kept.hpp"
#include "base/numbers.hpp"
#include "plots/plot_text.hpp"
#include "plots/ui/drop_hint.hpp"
#include "plots/ui/plot_fields.hpp"
#include "reports/ui/report_cells.hpp"
#include "theme.hpp"

namespace {

using platform::Color32;
using report_ui::cell;
using report_ui::kCellH;

// Keeps and draws two tables, one of time deltas per segment and one of corners. Each frame the
// laps are gathered into the cache's scratch list and compared, with the settings, language and
// values counter, against the key of the last build; only a difference rebuilds the rows and their
// texts. The drawing then measures those texts, fits the columns to the window and paints the
// rows. Both tables share one set of column widths, so each fills it before use. A clicked row
// leaves its time span in the window's zoom request.
constexpr std::string_view kDash = "\xE2\x80\x94";  // —
constexpr float kMono = 12.0f;
// Room kept around a cell's text, and between two cells, when columns are narrowed to fit.
constexpr float kCellPad = 2.0f;
constexpr float kLeastSpacing = 2.0f;
// A lap label may be cut to this width (with an ellipsis) before the numbers are narrowed.
constexpr float kLabelLeast = 48.0f;

Color32 pal(std::size_t i) { return current_palette()[i]; }
Color32 colour_of(const ReportColour& c) { return {c[0], c[1], c[2], c[3]}; }
ReportColour report_colour(Color32 c) { return {c.r, c.g, c.b, c.a}; }
ReportLapColours lap_colours() { return {report_colour(pal(42)), report_colour(pal(40))}; }
// The language is part of both report keys, so switching it rewrites the kept texts. The relaxed
// load yields the value alone and orders no other memory.
std::uint8_t lang() { return LANG.load(std::memory_order_relaxed); }
// Any tone other than 1 or 2 gets the colour the tables use for secondary text.
Color32 tone_colour(std::uint8_t tone) {
    return tone == 2 ? pal(47) : tone == 1 ? pal(46) : pal(40);
}

// `v` with `decimals` decimals, typography applied, "—" when not finite, into `out` (replaced,
// its storage reused).
void fixed_into(std::string& out, double v, int decimals) {
    if (!std::isfinite(v)) {
        out.assign(kDash);
        return;
    }
    // append_french adds at the end, so the old text has to go first.
    out.clear();
    append_french(out, "{:.*}", decimals, v);
}

// A row-wide invisible button at the layout cursor; true when clicked. Its top-left corner is
// written to `at`.
bool row_button(int row, float width, ImVec2& at) {
    // Read before the button is submitted, since the button moves the layout cursor on.
    at = ImGui::GetCursorScreenPos();
    // Every row's button has the same label; the row number is what gives each its own ID.
    ImGui::PushID(row);
    // ImGui does not accept an invisible button of zero width, hence the floor of 1.
    const bool clicked = ImGui::InvisibleButton("row", {std::max(width, 1.0f), kCellH});
    ImGui::PopID();
    // Drawn before the caller paints the row's texts, so the highlight lies beneath them.
    if (ImGui::IsItemHovered())
        ImGui::GetWindowDrawList()->AddRectFilled({at.x - 2.0f, at.y},
                                                  {at.x + width + 2.0f, at.y + kCellH},
                                                  platform::to_imgui(Color32{8, 9, 10, 14}), 2.0f);
    return clicked;
}

// Cells painted along a row from `at`, `spacing` apart.
struct RowPainter {
    ImDrawList* dl;
    float x;
    float y;
    float spacing;
    // Paints straight into the draw list and submits no ImGui item, so the row's button remains
    // the last item while its cells are painted.
    void put(float width, std::string_view text, Color32 colour) {
        report_ui::paint_cell(dl, x, y, width, text, colour, kMono);
        x += width + spacing;
    }
};

// The widths of a report's columns this frame, their storage kept (the UI thread draws every
// report): natural (the report's sizes), least (what their texts need) and the fitted ones.
struct ColumnWidths {
    // `natural` and `least` run in parallel, one entry per column from left to right. `fitted`
    // matches them only once fit() has run.
    std::vector<float> natural, least, fitted;
    // `fitted` and `spacing` keep the previous table's values until the next fit().
    void clear() {
        natural.clear();
        least.clear();
    }
    void add(float width, float need) {
        natural.push_back(width);
        // Rounded up before the padding: a text 41.3 wide needs 42 + 2 = 44.
        least.push_back(std::ceil(need) + kCellPad);
    }
    float spacing = 0.0f;
    // The fitted widths and spacing for the width left in the current window, less room for
    // the rows' vertical scroll bar, so that every column shows without a sideways scroll.
    void fit() {
        // Call this before the table pushes its own ItemSpacing, because the style's value is read
        // here as the spacing to start from, and before its child window opens, because the width
        // comes from the current window.
        const ImGuiStyle& style = ImGui::GetStyle();
        spacing =
            report_ui::fit_columns(natural, least, style.ItemSpacing.x, kLeastSpacing,
                                   ImGui::GetContentRegionAvail().x - style.ScrollbarSize, fitted);
    }
    float row_width() const {
        float w = 0.0f;
        for (const float c : fitted) w += c;
        // Gaps lie only between columns: 50, 60 and 70 with spacing 4 make 188. The empty case is
        // separate because size() - 1 would wrap around at zero.
        return w + spacing * static_cast<float>(fitted.empty() ? 0 : fitted.size() - 1);
    }
};
// One instance serves both reports and all windows, so a reference to its widths holds good only
// until the next table fills it.
ColumnWidths& column_widths() {
    static ColumnWidths c;
    return c;
}

// Measures at the size RowPainter paints with; the column headers are measured without that size.
float mono_width(std::string_view text) { return report_ui::text_width(text, kMono); }

// ---- delta report ----

constexpr float kSegW = 74.0f;
constexpr float kRefW = 74.0f;
constexpr float kValW = 70.0f;

// Compares against c.scratch, so report_laps_into must have refilled it for this frame first.
// Every input of delta_table_into that a setting can change has to be in this test, or the table
// would stay stale after an edit.
bool delta_key_matches(const DeltaCache& c, const ReportWindowBase& w) {
    return c.filled && c.lang == lang() && c.key.laps == c.scratch &&
           c.key.split_lines == w.split_lines && c.key.step_m == w.seg_step_m &&
           c.key.corner_cfg == w.corner_cfg && c.key.mode == w.seg_mode &&
           c.key.values_version == w.session_values_version;
}

// The texts written in place: every list keeps its records' storage (base/kept.hpp).
void fill_delta_texts(DeltaCache& c) {
    const DeltaTable& t = c.table;
    // Next free slot in each flat list; after the loops they are also the final lengths.
    std::size_t cells = 0, totals = 0, headers = 0;
    resize_kept(c.ref_texts, t.rows.size(), c.spare_texts);
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const DeltaRow& row = t.rows[r];
        fixed_into(c.ref_texts[r], row.ref_time, 3);
        // Each other lap adds two neighbouring texts, its segment delta then its cumulative delta.
        // With 2 other laps a row takes 4 slots, so row 1 starts at slot 4.
        for (const auto& [seg, cum] : row.cells) {
            delta_cell_text_into(kept_slot(c.cell_texts, cells++, c.spare_cells), seg);
            delta_cell_text_into(kept_slot(c.cell_texts, cells++, c.spare_cells), cum);
        }
    }
    fixed_into(c.total_text, t.total, 3);
    // Without rows the counters stay at zero, so the resizes below empty the totals and headers,
    // and t.reference is not used as an index.
    if (!t.rows.empty()) {
        // The last row's cumulative delta is the delta over all segments, so it serves as the
        // total.
        for (const auto& cell_pair : t.rows.back().cells)
            delta_cell_text_into(kept_slot(c.total_cells, totals++, c.spare_cells),
                                 cell_pair.second);
        // The reference's header comes first, then the others in key order without it;
        // delta_table_body relies on this to put header 1 + k over pair k.
        rfmt_into(kept_slot(c.headers, headers++, c.spare_texts), "{} (s)",
                  c.key.laps[t.reference].label);
        for (std::size_t i = 0; i < c.key.laps.size(); ++i)
            if (i != t.reference)
                kept_slot(c.headers, headers++, c.spare_texts).assign(c.key.laps[i].label);
    }
    // Cuts off the slots left from a longer table, whose old texts would otherwise remain.
    resize_kept(c.cell_texts, cells, c.spare_cells);
    resize_kept(c.total_cells, totals, c.spare_cells);
    resize_kept(c.headers, headers, c.spare_texts);
}

// Writes the choice straight into the window's settings. draw_delta_report calls it before
// delta_report_rows, so a new split shows in the same frame.
void split_by_line(ReportWindowBase& w) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s", tr("Découpage", "Split by").data());
    struct Choice {
        SegMode mode;
        std::string_view fr, en;
    };
    static constexpr Choice kChoices[] = {{SegMode::Sectors, "Secteurs", "Sectors"},
                                          {SegMode::Corners, "Virages", "Corners"},
                                          {SegMode::Step, "Pas", "Step"}};
    for (const Choice& choice : kChoices) {
        ImGui::SameLine();
        // The choices share one hidden label, so the mode is what tells their IDs apart.
        ImGui::PushID(static_cast<int>(choice.mode));
        const std::string_view label = tr(choice.fr, choice.en);
        const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
        if (ImGui::Selectable("##seg_mode", w.seg_mode == choice.mode, 0, {size.x + 8.0f, 0.0f}))
            w.seg_mode = choice.mode;
        // Must follow the Selectable directly, as it reads the rectangle of the last item. The
        // visible text is then drawn over it, 4 in from the left.
        const ImVec2 mn = ImGui::GetItemRectMin();
        ImGui::GetWindowDrawList()->AddText({mn.x + 4.0f, mn.y}, ImGui::GetColorU32(ImGuiCol_Text),
                                            label.data(), label.data() + label.size());
        ImGui::PopID();
    }
    if (w.seg_mode == SegMode::Step) {
        ImGui::SameLine();
        // The field edits a copy, and the setting changes only when the field reports a change.
        double step = w.seg_step_m;
        if (drag_field("seg_step_m", step, {" m", 10.0f, 20.0, 5000.0}, 90.0f)) w.seg_step_m = step;
    }
}

// The columns of the delta table: segment, reference, then a delta and a cumulative delta per
// other lap; each at least as wide as its numbers, the lap labels cut when they must be.
void delta_columns(const DeltaCache& c, std::size_t others, ColumnWidths& cols) {
    const DeltaTable& t = c.table;
    cols.clear();
    // Lap labels are left out of these measurements, so a long name cannot widen a column; it is
    // cut in the header instead.
    float seg = std::max(report_ui::text_width("Segment"), mono_width("TOTAL"));
    for (const DeltaRow& row : t.rows) seg = std::max(seg, mono_width(row.label));
    cols.add(kSegW, seg);
    float ref = mono_width(c.total_text);
    for (const std::string& r : c.ref_texts) ref = std::max(ref, mono_width(r));
    cols.add(kRefW, ref);
    const float delta_head = report_ui::text_width("\xCE\x94");
    const float cumul_head = report_ui::text_width(tr("cumul", "cum."));
    for (std::size_t k = 0; k < others; ++k) {
        // Both needs start from their column header, so a column of short numbers still has room
        // for its title.
        float seg_need = delta_head, cum_need = cumul_head;
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            // Same layout as fill_delta_texts: with others = 2, row 1 and lap k = 1 read slots 6
            // and 7.
            seg_need = std::max(seg_need, mono_width(c.cell_texts[r * 2 * others + 2 * k].text));
            cum_need =
                std::max(cum_need, mono_width(c.cell_texts[r * 2 * others + 2 * k + 1].text));
        }
        // The total is drawn under the segment delta column, so it counts towards that width
        // although it is a cumulative value.
        if (k < c.total_cells.size())
            seg_need = std::max(seg_need, mono_width(c.total_cells[k].text));
        cols.add(kValW, seg_need);
        cols.add(kValW, cum_need);
    }
    cols.fit();
}

// Needs a table with at least one row: headers[0] and the reference lap are read without a check,
// and fill_delta_texts leaves the headers empty otherwise.
void delta_table_body(ReportWindowBase& w, const DeltaCache& c) {
    const DeltaTable& t = c.table;
    const std::size_t others = c.headers.empty() ? 0 : c.headers.size() - 1;
    const Color32 secondary = pal(40);
    ColumnWidths& cols = column_widths();
    delta_columns(c, others, cols);
    const std::vector<float>& width = cols.fitted;
    const float sx = cols.spacing;
    // ImGui lays out the header and total cells while RowPainter places the row cells; giving both
    // the spacing sx keeps the columns in line.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {sx, ImGui::GetStyle().ItemSpacing.y});
    ImGui::Separator();
    // Header line 1: each lap's label over its two columns, cut to them when longer.
    cell(width[0], "Segment", secondary);
    cell(width[1], c.headers[0], colour_of(c.key.laps[t.reference].colour));
    // `i` walks all laps, `k` only those other than the reference. With lap 1 of three as
    // reference, laps 0 and 2 take columns 2-3 and 4-5.
    for (std::size_t i = 0, k = 0; i < c.key.laps.size(); ++i) {
        if (i == t.reference) continue;
        // The label spans both of its lap's columns and the gap between them.
        cell(width[2 + 2 * k] + sx + width[3 + 2 * k], c.headers[1 + k],
             colour_of(c.key.laps[i].colour));
        ++k;
    }
    ImGui::NewLine();
    // A blank as wide as the first two columns and their gap, so the second header line starts
    // under the first lap label.
    cell(width[0] + sx + width[1], {}, secondary);
    for (std::size_t k = 0; k < others; ++k) {
        cell(width[2 + 2 * k], "\xCE\x94", secondary);
        cell(width[3 + 2 * k], tr("cumul", "cum."), secondary);
    }
    ImGui::NewLine();
    ImGui::Separator();

    std::optional<std::pair<double, double>> clicked;
    ImGui::PushID(static_cast<int>(w.id));
    // Rows scroll vertically only: the columns are fitted to the window's width.
    if (ImGui::BeginChild("delta_rep", {0, 0}, false)) {
        const float row_w = cols.row_width();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            ImVec2 at;
            if (row_button(static_cast<int>(r), row_w, at)) clicked = t.rows[r].span;
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", tr("Clic : zoomer les courbes sur ce segment",
                                           "Click: zoom the plots on this segment")
                                            .data());
            // `at` was filled in by row_button, so the painter can only be set up after it.
            RowPainter p{dl, at.x, at.y, sx};
            p.put(width[0], t.rows[r].label, pal(42));
            p.put(width[1], c.ref_texts[r], secondary);
            // Runs over single cells, not pairs, since each delta and cumulative delta has its own
            // tone.
            for (std::size_t k = 0; k < 2 * others; ++k) {
                const DeltaCellText& dt = c.cell_texts[r * 2 * others + k];
                p.put(width[2 + k], dt.text, tone_colour(dt.tone));
            }
        }
        ImGui::Separator();
        cell(width[0], "TOTAL", secondary, kMono);
        cell(width[1], c.total_text, secondary, kMono);
        for (std::size_t k = 0; k < c.total_cells.size() && k < others; ++k) {
            const DeltaCellText& dt = c.total_cells[k];
            cell(width[2 + 2 * k], dt.text, tone_colour(dt.tone), kMono);
            // The blank cell holds the cumulative column's place so that the next total lands
            // under its own lap.
            cell(width[3 + 2 * k], {}, secondary);
        }
        ImGui::NewLine();
    }
    // ImGui requires EndChild even when BeginChild returned false, so it stays outside the
    // condition.
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopStyleVar();
    // Written only on a click, so a request already waiting is not wiped by a frame without one.
    if (clicked) w.zoom_all_request = clicked;
}

// ---- corner report ----

enum CornerColumn : std::size_t {
    // The order is shared with kCornerColumns and with slots t[0] to t[10] in fill_corner_texts.
    // Moving an entry in one place alone would put texts under the wrong header or in the wrong
    // colour.
    kCorner,
    kLap,
    kEntry,
    kVEntry,
    kVApex,
    kVExit,
    kBrake,
    kBrakeLen,
    kLatG,
    kTime,
    kDelta
};
struct CornerColumnDef {
    std::string_view fr, en;
    float width;
    // Such a column is skipped when drawing outside a comparison, yet its text slot is still
    // filled, so the slot numbers do not depend on the form shown.
    bool compared_only;
};
constexpr CornerColumnDef kCornerColumns[kCornerTextColumns] = {
    {"Virage", "Corner", 52.0f, false},    {"tour", "lap", 150.0f, true},
    {"entrée m", "entry m", 58.0f, false}, {"V ent.", "V entry", 62.0f, false},
    {"V apex", "V apex", 62.0f, false},    {"V sort.", "V exit", 62.0f, false},
    {"frein. m", "brake m", 66.0f, false}, {"long. fr.", "brake len", 66.0f, false},
    {"ay g", "ay g", 52.0f, false},        {"temps s", "time s", 58.0f, false},
    {"Δ s", "Δ s", 62.0f, true},
};

// Split lines, step and mode are absent, unlike in the delta key, because corner_report_rows_into
// takes none of them. As there, c.scratch must be up to date.
bool corner_key_matches(const CornerCache& c, const ReportWindowBase& w) {
    return c.filled && c.lang == lang() && c.key.laps == c.scratch &&
           c.key.corner_cfg == w.corner_cfg && c.key.values_version == w.session_values_version;
}

// An absent value and a non-finite one both show as the dash.
void optional_metres_into(std::string& out, const std::optional<double>& v) {
    if (v)
        fixed_into(out, *v, 0);
    else
        out.assign(kDash);
}

// The texts written in place, as the delta report's.
void fill_corner_texts(CornerCache& c, bool comparison) {
    // One flat list: text k of row r is at r * kCornerTextColumns + k.
    resize_kept(c.texts, c.rows.size() * kCornerTextColumns, c.spare_texts);
    resize_kept(c.hovers, c.rows.size(), c.spare_texts);
    c.delta_tone.resize(c.rows.size());
    // In a comparison a corner has a row per lap, so the count shown is the highest corner number,
    // not the number of rows: T1, T1, T2, T2 reads as 2. No rows gives 0.
    std::uint64_t highest = 0;
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        const CornerReportRow& row = c.rows[r];
        const Corner& k = row.corner;
        const CornerMetrics& m = row.metrics;
        highest = std::max(highest, k.number);
        std::string& name = c.name;
        rfmt_into(name, "T{} {}", k.number, k.left ? "G" : "D");
        // Stays valid through the loop because c.texts got its full size above and is not resized
        // again here.
        std::string* t = &c.texts[r * kCornerTextColumns];
        // In a comparison only the first row of a corner names it. The others must be cleared,
        // since their reused slots may hold a name from an earlier build.
        if (!comparison || row.first_of_corner)
            t[0].assign(name);
        else
            t[0].clear();
        t[1].assign(row.label);
        fixed_into(t[2], k.s_entry, 0);
        fixed_into(t[3], m.v_entry, 1);
        fixed_into(t[4], m.v_min, 1);
        fixed_into(t[5], m.v_exit, 1);
        optional_metres_into(t[6], m.brake_before_entry_m);
        optional_metres_into(t[7], m.brake_len_m);
        fixed_into(t[8], m.lat_g, 2);
        fixed_into(t[9], m.duration_s, 3);
        // Writes the text and keeps the returned tone, which corner_table_body turns into the
        // delta's colour.
        c.delta_tone[r] = corner_delta_text_into(t[10], row.delta);
        std::string& hover = c.hovers[r];
        hover.clear();
        append_french(
            hover, "{} — {} · {} {} m · {}° · {} {} m\n{}", name,
            k.left ? tr("gauche", "left") : tr("droite", "right"), tr("rayon", "radius"),
            k.radius_m, k.angle_deg, tr("longueur", "length"), k.s_exit - k.s_entry,
            tr("Clic : zoomer les courbes sur ce virage", "Click: zoom the plots on this corner"));
    }
    rfmt_into(c.count_text, "{} {}", highest, tr("virages", "corners"));
}

// Runs after corner_report_view, whose count it shows. An edit made here therefore reaches the
// table at the next key check, not in the frame being drawn.
void corner_settings_line(ReportWindowBase& w, std::string_view count_text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s", tr("Rayon max", "Max radius").data());
    ImGui::SameLine();
    double radius = w.corner_cfg.r_enter;
    const bool radius_changed = drag_field("r_enter", radius, {" m", 5.0f, 20.0, 1000.0}, 90.0f);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Au-dessous de ce rayon de courbure, on est en virage",
                                   "Below this curvature radius, the car is cornering")
                                    .data());
    ImGui::SameLine();
    ImGui::TextDisabled("%s", tr("Angle min", "Min angle").data());
    ImGui::SameLine();
    double angle = w.corner_cfg.min_angle_deg;
    const bool angle_changed = drag_field("min_angle_deg", angle, {" °", 1.0f, 5.0, 180.0}, 90.0f);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Changement de cap minimal pour retenir un virage",
                                   "Minimum heading change to keep a corner")
                                    .data());
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    // "%s" needs a terminated text; the view passed in covers the whole of the cache's
    // std::string, so its end is terminated.
    ImGui::TextDisabled("%s", count_text.data());
    if (radius_changed) w.corner_cfg.r_enter = radius;
    if (angle_changed) w.corner_cfg.min_angle_deg = angle;
}

// The columns of the corner table shown (the lap and delta columns only in comparison form),
// each at least as wide as its header and texts; the lap labels cut when they must be.
void corner_columns(const CornerCache& c, bool comparison, ColumnWidths& cols) {
    cols.clear();
    for (std::size_t k = 0; k < kCornerTextColumns; ++k) {
        const CornerColumnDef& col = kCornerColumns[k];
        // The header and the rows apply this same test. All three must agree, or the widths would
        // shift against the columns.
        if (col.compared_only && !comparison) continue;
        float need = report_ui::text_width(tr(col.fr, col.en));
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            need = std::max(need, mono_width(c.texts[r * kCornerTextColumns + k]));
        // Caps what the lap column insists on: a label 130 wide asks for 48, one 30 wide still
        // asks for 30. The other columns keep their full need, so their numbers are not cut first.
        if (k == kLap) need = std::min(need, kLabelLeast);
        cols.add(col.width, need);
    }
    cols.fit();
}

void corner_table_body(ReportWindowBase& w, const CornerCache& c, bool comparison) {
    const Color32 secondary = pal(40);
    ColumnWidths& cols = column_widths();
    corner_columns(c, comparison, cols);
    const std::vector<float>& width = cols.fitted;
    const float row_w = cols.row_width();
    const float sx = cols.spacing;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {sx, ImGui::GetStyle().ItemSpacing.y});
    ImGui::Separator();
    // `k` indexes definitions and texts, `j` the columns shown. Outside a comparison the lap
    // column is skipped, so kEntry, k = 2, uses width 1.
    for (std::size_t k = 0, j = 0; k < kCornerTextColumns; ++k) {
        const CornerColumnDef& col = kCornerColumns[k];
        if (col.compared_only && !comparison) continue;
        cell(width[j++], tr(col.fr, col.en), secondary);
    }
    ImGui::NewLine();
    ImGui::Separator();
    std::optional<std::pair<double, double>> clicked;
    ImGui::PushID(static_cast<int>(w.id));
    // Rows scroll vertically only: the columns are fitted to the window's width.
    if (ImGui::BeginChild("corner_rep", {0, 0}, false)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            const CornerReportRow& row = c.rows[r];
            // A line parts one corner's laps from the next corner's; the first row already has the
            // header's separator above it.
            if (comparison && row.first_of_corner && r > 0) ImGui::Separator();
            ImVec2 at;
            // The zoom takes in one more unit of time at each end: entry 42.0 and exit 47.5 ask
            // for 41.0 to 48.5.
            if (row_button(static_cast<int>(r), row_w, at))
                clicked = std::pair{row.metrics.t_entry - 1.0, row.metrics.t_exit + 1.0};
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", c.hovers[r].c_str());
            RowPainter p{dl, at.x, at.y, sx};
            const std::string* texts = &c.texts[r * kCornerTextColumns];
            for (std::size_t k = 0, j = 0; k < kCornerTextColumns; ++k) {
                const CornerColumnDef& col = kCornerColumns[k];
                if (col.compared_only && !comparison) continue;
                Color32 colour = secondary;
                if (k == kCorner) colour = pal(42);
                // The lap label and the apex speed take the lap's own colour, which tells the laps
                // of one corner apart.
                if (k == kLap || k == kVApex) colour = colour_of(row.colour);
                if (k == kDelta) colour = tone_colour(c.delta_tone[r]);
                p.put(width[j++], texts[k], colour);
            }
        }
    }
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopStyleVar();
    if (clicked) w.zoom_all_request = clicked;
}

}  // namespace

// Returns the window's own cache, refreshed if needed. The reference stays tied to the window, and
// its contents change at the next rebuild.
const DeltaCache& delta_report_rows(ReportWindowBase& w, const SessionData& session,
                                    std::span<const ComparedLap> compared, double cursor_time) {
    DeltaCache& c = w.delta_cache;
    report_laps_into(c.scratch, w.laps, window_lap_count(w), session, compared, true, cursor_time,
                     lap_colours());
    if (delta_key_matches(c, w)) return c;
    // The key is stored before the build, so a build that runs out of memory still counts as done:
    // its empty table stands until an input changes, instead of being retried every frame. The
    // build also reads its laps from the key.
    c.filled = true;
    c.lang = lang();
    c.key.laps = c.scratch;
    c.key.split_lines = w.split_lines;
    c.key.step_m = w.seg_step_m;
    c.key.corner_cfg = w.corner_cfg;
    c.key.mode = w.seg_mode;
    c.key.values_version = w.session_values_version;
    try {
        delta_table_into(c.table, c.key.laps, compared, session, w.split_lines, w.seg_mode,
                         w.seg_step_m, w.corner_cfg, c.work);
        fill_delta_texts(c);
    } catch (const std::bad_alloc&) {
        // The table is emptied before the texts are refilled, so that texts and rows agree again
        // after a build that stopped halfway.
        c.table = DeltaTable{};
        fill_delta_texts(c);
    }
    return c;
}

void draw_delta_report(ReportWindowBase& w, const platform::Rect& body, const SessionData& session,
                       std::span<const ComparedLap> compared, double cursor_time) {
    ImGui::PushID(static_cast<int>(w.id));
    if (report_ui::begin_body("delta_report", body, true)) {
        DeltaCache& c = w.delta_cache;
        // Gathered here to find out whether there is anything to report; delta_report_rows gathers
        // them again for its key check.
        report_laps_into(c.scratch, w.laps, window_lap_count(w), session, compared, true,
                         cursor_time, lap_colours());
        if (c.scratch.empty()) {
            drop_channels_hint(tr("Aucune donnée.", "No data."));
        } else {
            split_by_line(w);
            if (w.seg_mode == SegMode::Sectors && w.split_lines.empty()) {
                // Wrapped: the table below fits the window's width, and so does its note.
                ImGui::PushStyleColor(ImGuiCol_Text,
                                      ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
                ImGui::TextWrapped(
                    "%s", tr("Pas de ligne de split : le tour entier fait un seul secteur. Tracez "
                             "des splits (carte → circuit) ou choisissez « Virages ».",
                             "No split line: the whole lap is one sector. Draw splits (map → "
                             "circuit) or pick “Corners”.")
                              .data());
                ImGui::PopStyleColor();
            }
            // The note concerns the window's own laps, so it is left out when compared laps are
            // given.
            if (compared.empty() && lacks_timed_lap(w.laps, window_lap_count(w)))
                ImGui::TextDisabled("%s", no_full_lap_text().data());
            // Has to come after split_by_line, so that a mode or step changed just above is
            // already in the key check.
            const DeltaCache& v = delta_report_rows(w, session, compared, cursor_time);
            if (v.table.rows.empty())
                drop_channels_hint(tr("Trace GPS insuffisante pour découper le tour.",
                                      "GPS track too short to split the lap."));
            else
                delta_table_body(w, v);
        }
    }
    ImGui::EndChild();
    ImGui::PopID();
}

// Same scheme as delta_report_rows: gather the laps, compare the key, rebuild on a difference, and
// return the window's own cache.
const CornerCache& corner_report_view(ReportWindowBase& w, const SessionData& session,
                                      std::span<const ComparedLap> compared, double cursor_time) {
    CornerCache& c = w.corner_cache;
    report_laps_into(c.scratch, w.laps, window_lap_count(w), session, compared, false, cursor_time,
                     lap_colours());
    if (corner_key_matches(c, w)) return c;
    c.filled = true;
    c.lang = lang();
    c.key.laps = c.scratch;
    c.key.corner_cfg = w.corner_cfg;
    c.key.values_version = w.session_values_version;
    try {
        corner_report_rows_into(c.rows, c.key.laps, compared, session, w.corner_cfg, c.work);
        // The comparison flag decides which rows name their corner; draw_corner_report derives it
        // in the same way for the columns.
        fill_corner_texts(c, !compared.empty());
    } catch (const std::bad_alloc&) {
        // With the rows gone the refill empties the texts and hovers and sets the count to 0, so
        // no old row outlives a failed build.
        c.rows.clear();
        fill_corner_texts(c, !compared.empty());
    }
    return c;
}

void draw_corner_report(ReportWindowBase& w, const platform::Rect& body,
                        const SessionData& session, std::span<const ComparedLap> compared,
                        double cursor_time) {
    ImGui::PushID(static_cast<int>(w.id));
    if (report_ui::begin_body("corner_report", body, true)) {
        CornerCache& c = w.corner_cache;
        report_laps_into(c.scratch, w.laps, window_lap_count(w), session, compared, false,
                         cursor_time, lap_colours());
        if (c.scratch.empty()) {
            drop_channels_hint(tr("Aucune donnée.", "No data."));
        } else {
            const CornerCache& v = corner_report_view(w, session, compared, cursor_time);
            // Drawn even when no corner was found, so the radius and angle can still be changed
            // from an empty report.
            corner_settings_line(w, v.count_text);
            if (v.rows.empty())
                drop_channels_hint(
                    tr("Aucun virage détecté — vérifiez la trace GPS, ou "
                       "augmentez le rayon max.",
                       "No corner detected — check the GPS track, or raise the "
                       "max radius."));
            else
                corner_table_body(w, v, !compared.empty());
        }
    }
    ImGui::EndChild();
    ImGui::PopID();
}
