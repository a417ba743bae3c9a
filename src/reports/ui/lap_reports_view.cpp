// The lap report, the session summary and the lap trend: their texts, kept between frames, and
// their drawing.
#include "reports/ui/lap_reports_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <string>
#include <string_view>

#include "laps/ui/lap_strip.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "laps/corners.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/fonts.hpp"
#include "plots/plot_text.hpp"
#include "plots/ui/channel_menus.hpp"
#include "plots/ui/drop_hint.hpp"
#include "plots/ui/plot_fields.hpp"
#include "reports/ui/report_cells.hpp"
#include "session/session.hpp"
#include "theme.hpp"

namespace {

using platform::Align2;
using platform::Color32;
using platform::Rect;

// Shown wherever a value does not exist or is not finite, so that a gap never reads as zero. The
// bytes are the UTF-8 form of U+2014.
constexpr std::string_view kDash = "\xE2\x80\x94";  // —
// Column widths shared by lap_report_header and the row loop of draw_lap_report. Both advance by
// the width plus the style's horizontal item spacing, in the same column order; a column added to
// one must be added to the other, and to row_w, or the titles leave their columns.
constexpr float kLapW = 46.0f;
constexpr float kTimeW = 76.0f;
constexpr float kSectorW = 58.0f;
constexpr float kStatW = 76.0f;

std::string str(std::string_view v) { return std::string(v); }
// Reads the current palette at each call and keeps no colour, so a change of palette shows at the
// next paint.
Color32 pal(std::size_t i) { return current_palette()[i]; }
ImU32 u32(Color32 c) { return platform::to_imgui(c); }
Color32 curve_colour(const Rgba& c) { return {c[0], c[1], c[2], c[3]}; }
// Each premultiplied component × f, rounded half up, at most 255.
Color32 scaled(Color32 c, float f) {
    // Adding 0.5 before the truncating cast does the rounding: 255 × 0.85 = 216.75, plus 0.5 is
    // 217.25, giving 217. The minimum is taken while still in float, because converting a float
    // above 255 to uint8_t is undefined. `f` must not be negative for the same reason.
    auto ch = [f](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::min(static_cast<float>(v) * f + 0.5f, 255.0f));
    };
    // Alpha is scaled along with the colours: in a premultiplied colour this fades the whole,
    // while scaling the colours alone would darken it.
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

using report_ui::begin_body;
using report_ui::cell;
using report_ui::kCellH;
using report_ui::mono;
using report_ui::paint;

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
// One FNV-1a step over a whole 64-bit word instead of a byte. The product wraps modulo 2^64, and
// the result depends on the order of the calls. Callers cast other integers to uint64_t, since an
// int converts equally well to this overload and to the double one and the call would be
// ambiguous.
void mix(std::uint64_t& h, std::uint64_t w) { h = (h ^ w) * 0x100000001b3ull; }
// Hashes the bit pattern, so a NaN of the same bits gives the same key and does not force a
// rebuild on each frame. 0.0 and -0.0 give different keys, which costs at most one needless
// rebuild.
void mix(std::uint64_t& h, double d) { mix(h, std::bit_cast<std::uint64_t>(d)); }
// The length goes in first so that neighbouring texts cannot run together: "ab" then "c" hashes
// differently from "a" then "bc".
void mix(std::uint64_t& h, std::string_view s) {
    mix(h, static_cast<std::uint64_t>(s.size()));
    for (char c : s) mix(h, static_cast<std::uint64_t>(static_cast<unsigned char>(c)));
}

// The curves' channels and label texts, for the keys of the kept texts.
void mix_curve_labels(std::uint64_t& h, const ReportWindowBase& w, const SessionData& session) {
    // Curve colours are left out on purpose of the key: the drawing code reads them from the
    // window's curves at paint time, so a new colour needs no new texts.
    for (const PlotCurve& c : w.curves) {
        mix(h, static_cast<std::uint64_t>(c.channel));
        // A channel index past the end of the session's list has no channel to read a name or unit
        // from, so the name stored in the curve is hashed instead.
        if (c.channel < session.channels.size()) {
            mix(h, session.channels[c.channel].name);
            mix(h, channel_unit(session.channels[c.channel]));
        } else {
            mix(h, c.channel_name);
        }
    }
}

std::string value3(double v) { return std::isfinite(v) ? plot_text(rfmt("{:.3}", v)) : str(kDash); }

// Opens `id` on a secondary click of the last item.
void menu_on_secondary_click(const char* id) {
    // Both tests refer to the item submitted last, so call this straight after that item. The
    // popup's id is hashed with the current ID stack, so the matching BeginPopup must run at the
    // same stack level in the same window.
    if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        ImGui::OpenPopup(id);
}

}  // namespace

// ---- lap report ----

const LapReportView& lap_report_view(ReportWindowBase& w, const SessionData& session,
                                     std::span<const Lap> rows, bool whole_file) {
    const auto& sectors = w.trace.sector_times;
    // Fetched before the key is started, because the key reads w.lap_stats.fingerprint and that
    // must belong to the table used below.
    const LapStatsTable& table = lap_stats_cache(w, session, rows);
    // The key gathers what the kept texts depend on, and equal keys mean that last frame's texts
    // are returned as they are. Anything new that a text, a header or a highlight depends on must
    // be mixed in here, or the window goes on showing the old one.
    std::uint64_t key = kFnvOffset;
    mix(key, w.lap_stats.fingerprint);
    mix(key, static_cast<std::uint64_t>(whole_file));
    mix(key, static_cast<std::uint64_t>(window_lap_count(w)));
    mix(key, static_cast<std::uint64_t>(LANG.load(std::memory_order_relaxed)));
    for (const Lap& l : rows) {
        mix(key, l.number);
        mix(key, static_cast<std::uint64_t>(l.standing_start));
    }
    // The outer count and the count of each list are mixed in besides the values, so that the same
    // times divided differently among laps, such as {1, 2}, {3} and {1}, {2, 3}, give different
    // keys.
    mix(key, static_cast<std::uint64_t>(sectors.size()));
    for (const auto& list : sectors) {
        mix(key, static_cast<std::uint64_t>(list.size()));
        for (double d : list) mix(key, d);
    }
    mix_curve_labels(key, w, session);
    LapReportView& v = w.reports.report;
    // `filled` is tested besides the key, so that a view that has never been built cannot match by
    // chance. The returned reference points into the window's own state, and a later call may
    // rebuild what it refers to.
    if (v.filled && v.key == key) return v;

    // Starts from an empty view because headers and rows are appended below; without the reset a
    // rebuild would add to the old ones.
    v = LapReportView{};
    v.filled = true;
    v.key = key;
    v.whole_file = whole_file;
    v.sectors = sector_column_count(sectors);
    // A curve on a channel this recording lacks is headed by the name it keeps, as absent.
    for (const PlotCurve& c : w.curves)
        v.headers.push_back(curve_channel_absent(session, c)
                                ? curve_display_name(session, c)
                                : curve_channel_label(session, c.channel));
    const std::size_t count = window_lap_count(w);
    // Never set together with whole_file, so the drawing shows at most one of the two notices.
    v.no_full_lap = !whole_file && lacks_timed_lap(rows, count);
    const std::optional<std::size_t> best = best_lap_row(rows, count);
    const auto best_sectors = best_sector_rows(sectors, v.sectors, rows, count);
    // The table may hold fewer entries than the window has curves, so the smaller count bounds
    // every table[k] below.
    const std::size_t curves = std::min(w.curves.size(), table.size());
    v.rows.reserve(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Lap& lap = rows[r];
        LapReportView::Row row;
        row.start = lap.start;
        row.end = lap.end;
        row.lap = whole_file ? std::string("Run") : rfmt("{}", lap.number);
        row.start_text = plot_text(rfmt("{:.3}", lap.start));
        row.time_text = plot_text(rfmt("{:.3}", lap.end - lap.start));
        // `best` is an optional: when there is no best lap it compares unequal to every row, and
        // no time is highlighted.
        row.best = best == r;
        for (std::size_t i = 0; i < v.sectors; ++i) {
            // Laps can have fewer sector times than there are columns, or none. The tests run from
            // the outer list inwards, so sectors[r][i] is read only once both indices are known to
            // exist; a missing or non-finite time becomes a dash.
            const bool has =
                r < sectors.size() && i < sectors[r].size() && std::isfinite(sectors[r][i]);
            row.sectors.push_back(has ? plot_text(rfmt("{:.2}", sectors[r][i])) : str(kDash));
            row.best_sector.push_back(best_sectors[i] == r);
        }
        // The statistics are stored flat, three texts per curve: curve k has its minimum at 3k,
        // its maximum at 3k + 1 and its mean at 3k + 2, so the mean of the second curve is at
        // index 5. The row loop of draw_lap_report relies on this layout.
        for (std::size_t k = 0; k < curves; ++k) {
            // A row the table does not reach gets NaN for all three values, which value3 turns
            // into dashes, so each row keeps the same number of cells.
            const LapStat s = r < table[k].size() ? table[k][r] : LapStat{NAN, NAN, NAN, 0};
            row.stats.push_back(value3(s.min));
            row.stats.push_back(value3(s.max));
            row.stats.push_back(value3(s.mean));
        }
        v.rows.push_back(std::move(row));
    }
    return v;
}

namespace {

// The two header rows from `at` (moved left by the rows' horizontal scroll, so that each title
// stays over its column), clipped to [clip_left, clip_right].
void lap_report_header(const ReportWindowBase& w, const SessionData& session,
                       const LapReportView& v, std::size_t curves, ImVec2 at, float clip_left,
                       float clip_right) {
    // This is called after the scrolling child has ended, so the current draw list is that of the
    // surrounding body, and the titles are not cut by the child's clip rectangle.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float sx = ImGui::GetStyle().ItemSpacing.x;
    const float row2 = at.y + kCellH + ImGui::GetStyle().ItemSpacing.y;
    const Color32 dim = platform::from_imgui(ImGui::GetColorU32(ImGuiCol_TextDisabled));
    const Color32 text = platform::from_imgui(ImGui::GetColorU32(ImGuiCol_Text));
    // The right edge is held at or beyond the left one, so a very narrow window gives an empty
    // clip rectangle and not an inverted one. Passing true intersects it with the clip already in
    // force.
    dl->PushClipRect({clip_left, at.y}, {std::max(clip_right, clip_left), row2 + kCellH}, true);
    // Row 1: blank over the lap, time and sector columns, then each curve's channel over its
    // three columns (their spacings included, so that it is centred over them).
    float x = at.x + kLapW + 2.0f * kTimeW + kSectorW * static_cast<float>(v.sectors) +
              sx * static_cast<float>(3 + v.sectors);
    // With two sectors, x starts 46 + 2 × 76 + 2 × 58 = 314 points plus 5 spacings from the left,
    // just past the five leading columns. Each group is 228 points plus its 2 inner spacings wide,
    // and one more spacing leads to the next.
    for (std::size_t k = 0; k < curves; ++k) {
        const float width = 3.0f * kStatW + 2.0f * sx;
        report_ui::paint_cell(
            dl, x, at.y, width, v.headers[k],
            curve_channel_absent(session, w.curves[k]) ? dim : curve_colour(w.curves[k].color));
        x += width + sx;
    }
    // Row 2, in bold.
    ImFont* bold = platform::font({13.0f, platform::FontFamily::named("Geist-SemiBold")});
    // The font lookup may yield null, in which case the titles use the current font. The pop
    // further down tests the same pointer, so that pushes and pops stay paired.
    if (bold) ImGui::PushFont(bold);
    // The second row starts again at the left edge, and `put` then steps exactly as the data rows
    // do.
    x = at.x;
    auto put = [&](float width, std::string_view t, Color32 c) {
        report_ui::paint_cell(dl, x, row2, width, t, c);
        x += width + sx;
    };
    put(kLapW, "Lap", text);
    put(kTimeW, tr("début (s)", "start (s)"), text);
    put(kTimeW, tr("durée (s)", "time (s)"), text);
    static constexpr std::string_view kSectorNames[] = {"S1", "S2", "S3", "S4", "S5",
                                                        "S6", "S7", "S8", "S9"};
    char name[24];
    for (std::size_t i = 0; i < v.sectors; ++i) {
        if (i < std::size(kSectorNames)) {
            put(kSectorW, kSectorNames[i], text);
        } else {
            // The first nine names are constants; this branch starts at i = 9 with "S10". Even the
            // largest 64-bit number needs 20 digits, so with the letter and the terminator it fits
            // in the 24 bytes and n is the true length.
            const int n = std::snprintf(name, sizeof name, "S%zu", i + 1);
            put(kSectorW, std::string_view(name, static_cast<std::size_t>(n)), text);
        }
    }
    for (std::size_t k = 0; k < curves; ++k) {
        put(kStatW, "min", dim);
        put(kStatW, "max", dim);
        put(kStatW, tr("moy", "avg"), dim);
    }
    if (bold) ImGui::PopFont();
    dl->PopClipRect();
}

}  // namespace

void lap_report_menu(ReportWindowBase& w, const SessionData& session) {
    ImGui::TextDisabled("%s", tr("Rapport de laps", "Lap report").data());
    instrument_channel_list(w, session);
}

void draw_lap_report(ReportWindowBase& w, const Rect& body, const SessionData& session) {
    // The window's id separates the child windows and popups of several report windows, which all
    // use the same literal names.
    ImGui::PushID(static_cast<int>(w.id));
    if (begin_body("lap_report", body, true)) {
        // Storage for the single row that stands for the whole recording when no laps are defined.
        // It is declared out here because `rows` may refer to it and is used until the end of the
        // drawing.
        Lap whole;
        const auto rows = lap_report_rows(w.laps, session, whole);
        if (!rows) {
            drop_channels_hint(tr("Aucune donnée.", "No data."));
        } else {
            const LapReportView& v = lap_report_view(w, session, *rows, w.laps.empty());
            if (v.whole_file) {
                ImGui::PushStyleColor(ImGuiCol_Text, u32(pal(42)));
                ImGui::TextUnformatted(
                    tr("Aucun lap défini — Séance → Laps… (le rapport couvre tout le fichier).",
                       "No laps defined — Session → Laps… (the report covers the whole file).")
                        .data());
                ImGui::PopStyleColor();
            }
            if (v.no_full_lap) ImGui::TextDisabled("%s", no_full_lap_text().data());
            if (!v.whole_file && v.sectors == 0) {
                ImGui::TextDisabled(
                    "%s",
                    tr("Pas de secteurs — définissez des lignes de split (carte → circuit) pour "
                       "afficher les colonnes S1/S2/…",
                       "No sectors — define split lines (map → circuit) to show the S1/S2/… "
                       "columns.")
                        .data());
            }
            const float sx = ImGui::GetStyle().ItemSpacing.x;
            const std::size_t curves = std::min(w.curves.size(), v.headers.size());
            // The two header rows lie outside the rows' scroll area (they never scroll
            // vertically) and are painted once its horizontal scroll of this frame is known.
            const ImVec2 head = ImGui::GetCursorScreenPos();
            // Taken before the Dummy, while the cursor still stands at the header's top left;
            // afterwards it would describe the area below.
            const float head_right = head.x + ImGui::GetContentRegionAvail().x;
            // Reserves the height of two cells and the spacing between them, the same height
            // lap_report_header paints into, so the separator and the scroll area start below the
            // titles. The width is kept at 1 or more for when no room is left.
            ImGui::Dummy({std::max(ImGui::GetContentRegionAvail().x, 1.0f),
                          2.0f * kCellH + ImGui::GetStyle().ItemSpacing.y});
            ImGui::Separator();
            float scroll_x = 0.0f;
            // A click is only noted inside the row loop and passed on after the child and the
            // header are finished.
            std::optional<std::pair<double, double>> clicked;
            if (ImGui::BeginChild("lap_rep", {0, 0}, false, ImGuiWindowFlags_HorizontalScrollbar)) {
                // Stays 0 when the child is skipped, in which case the header is painted
                // unscrolled.
                scroll_x = ImGui::GetScrollX();
                // There are 3 + sectors + 3 × curves columns and one spacing fewer. With two
                // sectors and one curve that is 46 + 152 + 116 + 228 = 542 points plus 7 spacings
                // for 8 columns. This width also sets how far the child can scroll sideways.
                const float row_w = kLapW + 2.0f * kTimeW + kSectorW * v.sectors +
                                    kStatW * 3.0f * curves +
                                    sx * static_cast<float>(2 + v.sectors + 3 * curves);
                // Only the rows in view are submitted. The clipper gets a fixed step of cell
                // height plus item spacing, which must match what each row's button takes up;
                // otherwise the rows drift from the scroll position.
                ImGuiListClipper clipper;
                clipper.Begin(static_cast<int>(v.rows.size()),
                              kCellH + ImGui::GetStyle().ItemSpacing.y);
                ImDrawList* dl = ImGui::GetWindowDrawList();
                const Color32 secondary = pal(40);
                const Color32 accent = pal(42);
                while (clipper.Step()) {
                    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                        const LapReportView::Row& row = v.rows[static_cast<std::size_t>(r)];
                        ImGui::PushID("lap_row");
                        ImGui::PushID(r);
                        const ImVec2 at = ImGui::GetCursorScreenPos();
                        // One button spans the row, which makes the whole line clickable and
                        // advances the cursor. The texts are then painted over it at the position
                        // saved beforehand and take no layout space of their own.
                        ImGui::InvisibleButton(
                            "row", {std::max(row_w, 1.0f), kCellH},
                            ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
                        // Drawn before the texts, so that the highlight lies beneath them.
                        if (ImGui::IsItemHovered())
                            dl->AddRectFilled({at.x - 2.0f, at.y},
                                              {at.x + row_w + 2.0f, at.y + kCellH},
                                              u32(Color32{8, 9, 10, 14}), 2.0f);
                        if (ImGui::IsItemClicked(ImGuiMouseButton_Left))
                            clicked = std::pair{row.start, row.end};
                        // Both row ids are popped before the menu is opened. With them still on
                        // the stack, OpenPopup would hash a different id for each row, and the
                        // single BeginPopup after the loop would match none of them.
                        ImGui::PopID();
                        ImGui::PopID();
                        menu_on_secondary_click("lap_report_menu");
                        float x = at.x;
                        auto put = [&](float width, std::string_view t, Color32 c) {
                            paint(dl, {x + width * 0.5f, at.y + kCellH * 0.5f},
                                  Align2::center_center(), t, 12.0f, c);
                            x += width + sx;
                        };
                        put(kLapW, row.lap, secondary);
                        put(kTimeW, row.start_text, secondary);
                        put(kTimeW, row.time_text, row.best ? accent : secondary);
                        for (std::size_t i = 0; i < row.sectors.size(); ++i)
                            put(kSectorW, row.sectors[i], row.best_sector[i] ? accent : secondary);
                        // Checks the last of the curve's three texts, so a row with fewer
                        // statistics than the curve count ends the loop early and is not read past
                        // its end.
                        for (std::size_t k = 0; k < curves && 3 * k + 2 < row.stats.size(); ++k) {
                            const Color32 c = scaled(curve_colour(w.curves[k].color), 0.85f);
                            for (std::size_t j = 0; j < 3; ++j)
                                put(kStatW, row.stats[3 * k + j], c);
                        }
                    }
                }
                // Stays inside the child, since the popup was opened from the child's window and
                // ID stack.
                if (ImGui::BeginPopup("lap_report_menu")) {
                    lap_report_menu(w, session);
                    ImGui::EndPopup();
                }
            }
            ImGui::EndChild();
            // Takes the scroll off the left edge but clips at the unscrolled one: with the header
            // at 100 and a scroll of 30, the columns start at 70 and whatever lies left of 100 is
            // cut, as it is for the rows.
            lap_report_header(w, session, v, curves, {head.x - scroll_x, head.y}, head.x,
                              head_right);
            if (clicked) w.zoom_all_request = clicked;
        }
    }
    // Runs whether or not begin_body returned true: ImGui wants an EndChild for each BeginChild,
    // also when the child is collapsed or clipped away.
    ImGui::EndChild();
    ImGui::PopID();
}

// ---- session summary ----

namespace {

// Lets session_summary_view compare the threshold by its bits, where a NaN equals itself and does
// not cause a rebuild on each frame.
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// `hover` is stored as a view, not copied, and summary_row prints it as a C string. Pass only text
// that outlives the summary and ends in a null, such as a literal.
SummaryRow row_of(std::string_view label, std::string value, bool highlighted = false,
                  std::string_view hover = {}) {
    return SummaryRow{str(label), plot_text(std::move(value)), highlighted, hover};
}

std::string lap_time_or_dash(const std::optional<double>& t) {
    return t ? format_lap_time(*t) : str(kDash);
}

}  // namespace

void build_session_summary(SessionSummaryView& v, const ReportWindowBase& w,
                           const SessionData& session) {
    // The inputs are recorded before any early return, so a summary without data is kept as well
    // and is not built again on each frame. Each field recorded here has its counterpart in the
    // comparison of session_summary_view; a new input needs both.
    v = SessionSummaryView{};
    v.filled = true;
    v.laps = w.laps;
    v.lap_count = window_lap_count(w);
    v.sector_times = w.trace.sector_times;
    v.keep_bits = bits(w.keep_pct);
    // Only the address is kept, to notice that another session is shown. Changes within the same
    // session object are noticed through the version number beside it.
    v.session = &session;
    v.values_version = w.session_values_version;
    v.lang = LANG.load(std::memory_order_relaxed);

    Lap whole;
    const auto laps = lap_report_rows(w.laps, session, whole);
    if (!laps) {
        v.no_data = true;
        return;
    }
    const bool whole_file = w.laps.empty();
    const LapStatistics st =
        summary_statistics(*laps, v.lap_count, whole_file, w.trace.sector_times, w.keep_pct);
    v.kept_count = st.kept_count;
    v.count_text = rfmt("{} / {} {}", st.kept_count, st.lap_count, tr("tours", "laps"));

    std::string best = str(kDash);
    // Falls back in order: the best time with its lap number, then the notice that no lap was
    // fully timed, then the dash. The notice is left out for a whole recording, which has no laps
    // to be incomplete.
    if (st.best)
        best = rfmt("{}   (Lap {})", format_lap_time(st.best->first), st.best->second);
    else if (!whole_file && lacks_timed_lap(*laps, v.lap_count))
        best = str(no_full_lap_text());
    v.rows.push_back(row_of(tr("Meilleur tour", "Best lap"), std::move(best), true));
    std::string theoretical = str(kDash);
    if (st.theoretical_best && st.best) {
        // The sign of theoretical - best, written once: a best lap that lacks a sector can be
        // faster than the sum of the best sectors.
        const double d = *st.theoretical_best - st.best->first;
        // The sign is chosen apart and the number printed as an absolute value, since the minus is
        // the typographic U+2212. For a best of 83.5 s and a theoretical 83.2 s, d is -0.3 and the
        // text ends in "(−0.300 s)"; a difference of zero gets a plus.
        theoretical = rfmt("{}   ({}{:.3} s)", format_lap_time(*st.theoretical_best),
                           d < 0.0 ? "\xE2\x88\x92" : "+", std::abs(d));
    }
    v.rows.push_back(row_of(
        tr("Meilleur théorique", "Theoretical best"), std::move(theoretical),
        st.theoretical_best.has_value(),
        tr("Somme des meilleurs secteurs : le tour qu'on avait dans les mains. Nécessite des "
           "lignes de split.",
           "Sum of the best sectors: the lap that was there for the taking. Requires split "
           "lines.")));
    v.rows.push_back(row_of(tr("Médiane des tours retenus", "Median of kept laps"),
                            lap_time_or_dash(st.median)));
    v.rows.push_back(
        row_of(tr("Moyenne des tours retenus", "Mean of kept laps"), lap_time_or_dash(st.mean)));
    v.rows.push_back(row_of(
        tr("Régularité (écart-type)", "Consistency (std dev)"),
        st.std_dev && st.cv_percent ? rfmt("{:.3} s   ({:.2} %)", *st.std_dev, *st.cv_percent)
                                    : str(kDash),
        false,
        tr("Dispersion des chronos retenus : plus c'est bas, plus le pilote répète le même tour",
           "Spread of the kept lap times: the lower, the more the driver repeats the same lap")));
    v.rows.push_back(row_of(
        tr("Dérive des chronos", "Lap time drift"),
        st.drift ? rfmt("{:+.3} s / {}", *st.drift, tr("tour", "lap")) : str(kDash), false,
        tr("Pente des chronos au fil des tours : positif = ça se dégrade (pneus, essence, pilote)",
           "Slope of lap times over the session: positive = degrading (tyres, fuel, driver)")));

    // Sectors are numbered from 1. One without a valid time keeps its row and shows a dash, so the
    // numbering has no holes.
    for (std::size_t i = 0; i < st.sector_bests.size(); ++i) {
        const SectorBest& sb = st.sector_bests[i];
        v.sector_rows.push_back(
            row_of(rfmt("S{}", i + 1),
                   sb.present ? rfmt("{:.3} s   (Lap {})", sb.time, sb.lap) : str(kDash)));
    }

    const std::optional<Series> speed = speed_channel(session);
    // Without a speed channel `speeds` stays false, and draw_session_stats leaves out the whole
    // section with its heading.
    if (!speed) return;
    v.speeds = true;
    const std::optional<TopSpeed> top = top_speed(speed->times, speed->values, *laps);
    // top->lap is an index into the rows, not a lap number, hence the lookup before it is shown.
    v.speed_rows.push_back(row_of(
        tr("Vitesse maximale", "Top speed"),
        top ? rfmt("{:.1} km/h   (Lap {})", top->kmh, (*laps)[top->lap].number) : str(kDash)));
    // The top speed needs no timed lap, but the average below does, so without a best lap the
    // section ends after one row.
    if (!st.best) return;
    // A whole recording has a single row, index 0. Otherwise the fastest timed lap is looked up
    // again, because `st.best` carries the lap's number and not its index.
    const std::size_t fastest = whole_file ? 0 : fastest_timed_lap(*laps, v.lap_count).value_or(0);
    const auto [lat, lng] = resolve_position_source(session);
    const std::optional<LapPath> path =
        lap_path_metres(session, lat, lng, (*laps)[fastest].start, (*laps)[fastest].end);
    std::string average = str(kDash);
    // The average needs a usable path and a time above zero, which also keeps the division valid.
    // The last entry of the path's running distance is the lap's length: 4200 m in 100 s is 42
    // m/s, times 3.6 gives 151.2 km/h.
    if (path && st.best->first > 0.0) {
        const double distance = path->s.empty() ? 0.0 : path->s.back();
        average = rfmt("{:.1} km/h   ({} m)", distance / st.best->first * 3.6, distance);
    }
    v.speed_rows.push_back(
        row_of(tr("Moyenne du meilleur tour", "Best lap average"), std::move(average)));
}

const SessionSummaryView& session_summary_view(ReportWindowBase& w, const SessionData& session) {
    SessionSummaryView& v = w.reports.summary;
    // The inputs are compared directly here, not through a hash as in the lap report. The single
    // values come first, so a change among them is found without walking through the laps and
    // sector times.
    const bool same = v.filled && v.session == &session &&
                      v.values_version == w.session_values_version &&
                      v.keep_bits == bits(w.keep_pct) &&
                      v.lang == LANG.load(std::memory_order_relaxed) && v.laps == w.laps &&
                      v.lap_count == window_lap_count(w) && v.sector_times == w.trace.sector_times;
    if (!same) build_session_summary(v, w, session);
    return v;
}

namespace {

// The threshold field and the kept count.
void keep_control(double& keep_pct, std::string_view count_text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s", tr("Tours retenus ≤", "Laps kept ≤").data());
    ImGui::SameLine();
    double copy = keep_pct;
    // The field edits a copy, and the window's threshold is written only when the field reports a
    // change.
    if (drag_field("keep_pct", copy, {" %", 0.5f, 100.0, 200.0}, 90.0f)) keep_pct = copy;
    // Refers to the field just drawn, so it must stay ahead of the next item. The text contains
    // percent signs and is therefore passed as an argument, not as the format.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Seuil, en % du meilleur tour, au-delà duquel un tour est "
                                   "écarté des moyennes (entrée/sortie de stand, trafic)",
                                   "Threshold, in % of the best lap, above which a lap is "
                                   "excluded from averages (in/out laps, traffic)")
                                    .data());
    ImGui::SameLine();
    ImGui::TextDisabled("%s", count_text.data());
}

void summary_row(const SummaryRow& row) {
    // The group joins label and value into one item, so the hover test after EndGroup covers both.
    ImGui::BeginGroup();
    cell(190.0f, row.label, pal(40));
    ImGui::PushFont(mono(13.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, u32(row.highlighted ? pal(42) : pal(41)));
    // Unformatted output with an explicit end, so the percent sign in the consistency row is
    // printed literally.
    ImGui::TextUnformatted(row.value.data(), row.value.data() + row.value.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::EndGroup();
    if (!row.hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", row.hover.data());
}

}  // namespace

void draw_session_stats(ReportWindowBase& w, const Rect& body, const SessionData& session) {
    ImGui::PushID(static_cast<int>(w.id));
    if (begin_body("session_stats", body, true)) {
        const SessionSummaryView& v = session_summary_view(w, session);
        if (v.no_data) {
            drop_channels_hint(tr("Aucune donnée.", "No data."));
        } else {
            // The summary was fetched before this control, so a changed threshold shows its effect
            // on the next frame, when the comparison of the threshold's bits fails and the summary
            // is rebuilt.
            keep_control(w.keep_pct, v.count_text);
            ImGui::Separator();
            if (ImGui::BeginChild("session", {0, 0}, false, ImGuiWindowFlags_HorizontalScrollbar)) {
                for (const SummaryRow& r : v.rows) summary_row(r);
                if (!v.sector_rows.empty()) {
                    ImGui::Separator();
                    ImGui::TextDisabled("%s", tr("Meilleurs secteurs", "Best sectors").data());
                    for (const SummaryRow& r : v.sector_rows) summary_row(r);
                }
                if (v.speeds) {
                    ImGui::Separator();
                    ImGui::TextDisabled("%s", tr("Vitesses", "Speeds").data());
                    for (const SummaryRow& r : v.speed_rows) summary_row(r);
                }
            }
            ImGui::EndChild();
        }
    }
    ImGui::EndChild();
    ImGui::PopID();
}

// ---- lap trend ----

namespace {

void trend_chart(ReportWindowBase& w, const Rect& body, const SessionData& session) {
    // Rounds to the nearest 1/32 point: 10.02 × 32 = 320.64 becomes 321, which is 10.03125.
    auto snap = [](float v) { return std::round(v * 32.0f) / 32.0f; };
    const Rect r{{snap(body.min.x), snap(body.min.y)}, {snap(body.max.x), snap(body.max.y)}};
    // Leaves 14 points at each side, 10 above and 24 below (34 less the upper 10); the lap labels
    // are painted in the lower strip.
    const TrendArea p{r.min.x + 14.0f, r.min.y + 10.0f, r.width() - 28.0f, r.height() - 34.0f};
    TrendView& tv = w.reports.trend;
    const std::vector<Lap>& laps = tv.laps;  // the timed laps, filled by draw_trend
    // Must be at least 1: slot positions divide by n, and the default lap is n - 1, which would
    // wrap around at zero. draw_trend calls this only when it has found a timed lap.
    const std::size_t n = laps.size();
    ImGui::SetCursorScreenPos(r.min);
    ImGui::InvisibleButton("trend_chart", {std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)},
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool over = ImGui::IsItemHovered();
    const bool primary = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    menu_on_secondary_click("trend_menu");

    const LapStatsTable& table = lap_stats_cache(w, session, laps);
    std::uint64_t key = kFnvOffset;
    mix(key, w.lap_stats.fingerprint);
    mix(key, static_cast<std::uint64_t>(w.trend_stat));
    if (!tv.filled || tv.key != key) {
        tv.filled = true;
        tv.key = key;
        // The lap texts quote these values, so they are marked stale together with them.
        tv.lines_filled = false;
        const std::size_t series = std::min(w.curves.size(), table.size());
        // assign replaces the outer list as a whole, so values of removed curves do not survive
        // and the appending below starts from empty lists.
        tv.values.assign(series, {});
        tv.bounds.assign(series, {0.0, 1.0});
        for (std::size_t k = 0; k < series; ++k) {
            for (const LapStat& s : table[k]) tv.values[k].push_back(trend_value(w.trend_stat, s));
            tv.bounds[k] = trend_bounds(tv.values[k]);
        }
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Three guide lines at a quarter, half and three quarters of the height; the top and bottom
    // edges get none.
    for (int k = 1; k <= 3; ++k) {
        const float y = p.top + static_cast<float>(k) * p.height * 0.25f;
        dl->AddLine({p.left, y}, {p.left + p.width, y}, u32(pal(44)), 1.0f);
    }
    const std::size_t step = trend_label_step(n);
    char label[32];
    for (std::size_t j = 0; j < n; j += step) {
        const int len = std::snprintf(label, sizeof label, "L%llu",
                                      static_cast<unsigned long long>(laps[j].number));
        // Each lap owns an equal slot and is marked at its middle, hence the 0.5: with a width of
        // 400 and 4 laps, the second lap (j = 1) stands at 150 from the left. The hover line uses
        // the same formula and so meets the labels.
        const float x = p.left + p.width * (static_cast<float>(j) + 0.5f) / static_cast<float>(n);
        paint(dl, {x, r.max.y - 4.0f}, {platform::Align::Center, platform::Align::Max},
              std::string_view(label, static_cast<std::size_t>(len)), 10.5f, pal(40));
    }
    std::optional<std::size_t> hovered;
    if (over) hovered = trend_hovered_lap(ImGui::GetIO().MousePos.x, p, n);
    if (hovered) {
        const float x =
            p.left + p.width * (static_cast<float>(*hovered) + 0.5f) / static_cast<float>(n);
        dl->AddLine({x, p.top}, {x, p.bottom()}, u32(scaled(pal(42), 0.6f)), 1.0f);
    }
    for (std::size_t k = 0; k < tv.values.size(); ++k) {
        // tv.points is a scratch list shared by all curves and refilled for each, so it must be
        // painted before the next turn of the loop.
        trend_points(tv.values[k], tv.bounds[k], p, n, tv.points);
        const ImU32 c = u32(curve_colour(w.curves[k].color));
        // Fewer than two points leave nothing to connect, and then the dot is left out too. The
        // dots are painted after the stroke so that they lie on top of it.
        if (tv.points.size() >= 2) {
            for (const TrendPoint& q : tv.points) dl->PathLineTo({q.x, q.y});
            dl->PathStroke(c, 0, 1.6f);
            for (const TrendPoint& q : tv.points) dl->AddCircleFilled({q.x, q.y}, 2.6f, c);
        }
    }

    // With no lap under the pointer, the texts describe the last timed lap.
    const std::size_t t = hovered.value_or(n - 1);
    std::uint64_t lines_key = kFnvOffset;
    // Builds on the key of the values, so a new statistic or new data also renews the texts. Lap,
    // language and curve labels are added only here, so moving the pointer rewrites a few strings
    // and leaves the values alone.
    mix(lines_key, key);
    mix(lines_key, static_cast<std::uint64_t>(t));
    mix(lines_key, static_cast<std::uint64_t>(LANG.load(std::memory_order_relaxed)));
    mix_curve_labels(lines_key, w, session);
    if (!tv.lines_filled || tv.lines_key != lines_key) {
        tv.lines_filled = true;
        tv.lines_key = lines_key;
        tv.lines.clear();
        const Lap& lap = laps[t];
        const std::string name =
            lap.standing_start ? std::string("Lap 0") : rfmt("Lap {}", lap.number);
        // The first line is the lap's title; the line of curve k follows at index k + 1, which the
        // painting below counts on.
        tv.lines.push_back(plot_text(rfmt("{}  ·  {:.3} s", name, lap.end - lap.start)));
        for (std::size_t k = 0; k < tv.values.size(); ++k) {
            const double v = t < tv.values[k].size() ? tv.values[k][t] : NAN;
            tv.lines.push_back(
                plot_text(rfmt("{} {} = {:.3}", curve_channel_label(session, w.curves[k].channel),
                               trend_stat_name(w.trend_stat), v)));
        }
    }
    const Align2 right_top{platform::Align::Max, platform::Align::Min};
    paint(dl, {r.max.x - 8.0f, r.min.y + 4.0f}, right_top, tv.lines[0], 12.0f, pal(40));
    // Written as k + 1 < size so that nothing is subtracted from an unsigned size. The lines stand
    // 20 + 15k points below the top edge: the third curve's is at 50.
    for (std::size_t k = 0; k + 1 < tv.lines.size() && k < w.curves.size(); ++k)
        paint(dl, {r.max.x - 8.0f, r.min.y + 4.0f + 16.0f + 15.0f * static_cast<float>(k)},
              right_top, tv.lines[k + 1], 12.0f, curve_colour(w.curves[k].color));

    // Asks for the clicked lap's time range through the same request field as a click on a row of
    // the lap report.
    if (primary && hovered)
        w.zoom_all_request = std::pair{laps[*hovered].start, laps[*hovered].end};
}

}  // namespace

void trend_menu(ReportWindowBase& w, const SessionData& session) {
    ImGui::TextDisabled("%s", tr("Tendance par laps", "Lap trend").data());
    ImGui::TextDisabled("%s", tr("Statistique", "Statistic").data());
    for (const TrendStat s : {TrendStat::Max, TrendStat::Min, TrendStat::Avg, TrendStat::Range}) {
        // Takes effect on the next frame: the menu is drawn after the chart, and the statistic is
        // part of the chart's key.
        if (ImGui::Selectable(trend_stat_name(s).data(), w.trend_stat == s)) w.trend_stat = s;
    }
    ImGui::Separator();
    instrument_channel_list(w, session);
}

void draw_trend(ReportWindowBase& w, const Rect& body, const SessionData& session) {
    ImGui::PushID(static_cast<int>(w.id));
    if (begin_body("trend", body, false)) {
        if (w.curves.empty()) {
            drop_channels_hint(
                tr("Glissez des canaux ici : une statistique par lap, tracée par lap.",
                   "Drop channels here: one statistic per lap, plotted per lap."));
        } else if (w.laps.size() < 2) {
            drop_channels_hint(
                tr("Définissez des laps (Séance → Laps…) : la tendance trace une valeur par lap.",
                   "Define laps (Session → Laps…): the trend plots one value per lap."));
        } else {
            // One point per timed lap: the out and in laps would stand apart from the rest.
            std::vector<Lap>& timed = w.reports.trend.laps;
            // The list is refilled on each frame, so it follows any change of the laps; clear
            // keeps its capacity, so this seldom allocates.
            timed.clear();
            for (const Lap& l : w.laps)
                if (is_timed_lap(l, window_lap_count(w))) timed.push_back(l);
            if (timed.empty())
                drop_channels_hint(no_full_lap_text());
            else
                trend_chart(w, body, session);
        }
        // Placed after all the branches, so that a menu already open stays open when an edit in
        // it, such as removing the last curve, turns the chart into a hint.
        if (ImGui::BeginPopup("trend_menu")) {
            trend_menu(w, session);
            ImGui::EndPopup();
        }
    }
    ImGui::EndChild();
    ImGui::PopID();
}
