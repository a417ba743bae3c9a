// The lap strip: header, lap cards, lap chips and the lap-time text.
#include "laps/ui/lap_strip.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/i18n.hpp"
#include "icons.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/images.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace {

// Tolerance in seconds for comparing durations: two times within a microsecond of each other count
// as equal, so rounding left by end − start cannot turn a sector red or green.
constexpr double kEps = 1e-6;
constexpr std::string_view kMinus = "\xE2\x88\x92";  // U+2212

double duration(const Lap& lap) { return lap.end - lap.start; }

ImFont* face(std::string_view name, float size) {
    return platform::font({size, platform::FontFamily::named(name)});
}
ImFont* mono(float size) { return platform::font({size, platform::FontFamily::monospace()}); }

ImVec4 vec(platform::Color32 c) { return platform::to_imgui_vec4(c); }

// A text in a face and colour; a null face keeps the current one.
void text_in(ImFont* f, platform::Color32 colour, std::string_view text) {
    // Push and pop hang on the same null test, so ImGui's font stack stays balanced whichever way
    // it goes. The colour is pushed and popped in both cases.
    if (f) ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    if (f) ImGui::PopFont();
}

// Width of the text as text_in would draw it with the same face. It has to be measured while that
// face is current, because CalcTextSize uses the font on top of the stack; a null face measures
// with the current one.
float text_width(ImFont* f, std::string_view text) {
    if (f) ImGui::PushFont(f);
    const float w = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    if (f) ImGui::PopFont();
    return w;
}

// Equal leaves the switch and takes the neutral colour of the last return, the same one a value
// outside the enumerators would get.
platform::Color32 tone_colour(const Palette& p, DeltaTone tone) {
    switch (tone) {
        case DeltaTone::Faster:
            return p[46];
        case DeltaTone::Slower:
            return p[47];
        case DeltaTone::Equal:
            break;
    }
    return p[19];
}

// Index of the shortest lap among those is_full_lap accepts, empty when there is none. The strict
// comparison keeps the earlier lap on equal durations.
std::optional<std::size_t> fastest_full_lap(std::span<const Lap> laps) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        if (!is_full_lap(laps[i], laps.size())) continue;
        if (!best || duration(laps[i]) < duration(laps[*best])) best = i;
    }
    return best;
}

}  // namespace

// Works on a whole number of milliseconds so that minutes and seconds come from the same rounded
// value. 83.4567 s gives 83457 ms, then 1 minute and 23.457, hence "1:23.457"; a value that is not
// finite gives a dash.
std::string format_lap_time(double seconds) {
    if (!std::isfinite(seconds)) return "\xE2\x80\x94";
    // Whole milliseconds first: 119.9996 s is 2:00.000, never 1:60.000.
    const double ms = std::round(seconds * 1000.0);
    const double minutes = std::floor(ms / 60000.0);
    // What is left after the whole minutes, back in seconds. The width of six in the format pads
    // it with a zero, so 65.2 s reads "1:05.200".
    const double rest = (ms - minutes * 60000.0) / 1000.0;
    if (minutes > 0) return fmt::format("{:.0f}:{:06.3f}", minutes, rest);
    // Written from the full millisecond count and not from the remainder: for a negative time
    // floor gives minus one minute, and −0.5 s would otherwise read 59.500.
    return fmt::format("{:.3f}", ms / 1000.0);
}

// The number holds a single point, the decimal one, and minutes are set off by a colon, so
// replacing every point changes just the decimal mark. The dash for a missing time has no point
// and passes through as it is.
std::string lap_time_text(bool english, double seconds) {
    std::string text = format_lap_time(seconds);
    if (!english) std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

// Tries three sources in turn: the chosen lap if its index still exists, the fastest full lap,
// then the shortest lap of any kind. With 5 laps a chosen index of 7 is ignored. The result is
// empty only when there are no laps, and otherwise is a valid index into them.
std::optional<std::size_t> reference_lap_index(std::span<const Lap> laps,
                                               std::optional<std::size_t> chosen) {
    if (laps.empty()) return std::nullopt;
    if (chosen && *chosen < laps.size()) return chosen;
    if (auto full = fastest_full_lap(laps)) return full;
    // Reached when no lap is full, for instance in a recording with just an out lap and an in lap.
    // Starting at index 0 is valid because the empty case has already returned.
    std::size_t best = 0;
    for (std::size_t i = 1; i < laps.size(); ++i)
        if (duration(laps[i]) < duration(laps[best])) best = i;
    return best;
}

// The largest number of sectors found on a full lap, 0 without one. Partial laps are left out so
// that they do not set the count the others are held to. The loop stops at the shorter of the two
// lists, so sectors may hold fewer entries than laps.
std::size_t best_sector_count(std::span<const Lap> laps,
                              std::span<const std::vector<double>> sectors) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < laps.size() && i < sectors.size(); ++i)
        if (is_full_lap(laps[i], laps.size())) count = std::max(count, sectors[i].size());
    return count;
}

// The smallest time in each sector column over the full laps. The result has exactly count
// entries, and a column in which no lap has a usable time stays at infinity.
std::vector<double> best_sector_times(std::span<const Lap> laps,
                                      std::span<const std::vector<double>> sectors,
                                      std::size_t count) {
    std::vector<double> best(count, std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < laps.size() && i < sectors.size(); ++i) {
        // A lap with another number of sectors is skipped whole: its columns would not cover the
        // same stretches of track, and the inner loop indexes up to count without checking.
        if (!is_full_lap(laps[i], laps.size()) || sectors[i].size() != count) continue;
        for (std::size_t k = 0; k < count; ++k) {
            const double d = sectors[i][k];
            // Missed splits and zero or negative times cannot become a best. The finite test comes
            // first, so a NaN is dropped before the ordering comparisons.
            if (std::isfinite(d) && d > 0 && d < best[k]) best[k] = d;
        }
    }
    return best;
}

// Sum of the best time of each column, which may come from different laps: sectors of 30.1 and
// 40.2 on one lap, 29.8 and 40.9 on another, give 29.8 + 40.2 = 70.0. A column without a time
// makes the sum infinite, which format_lap_time turns into a dash.
std::optional<double> theoretical_best(std::span<const Lap> laps,
                                       std::span<const std::vector<double>> sectors) {
    const std::size_t count = best_sector_count(laps, sectors);
    // With one sector the sum would just repeat the fastest lap, so at least two are needed.
    if (count < 2) return std::nullopt;
    double sum = 0.0;
    for (double d : best_sector_times(laps, sectors, count)) sum += d;
    return sum;
}

// Fills out with indices into laps, not lap numbers, reusing its storage from one call to the
// next. Durations of 90, 88 and 90 give 1, 0, 2 fastest first and 0, 2, 1 slowest first: the
// stable sort keeps equal laps in recording order.
void lap_display_order(std::span<const Lap> laps, LapOrder order, std::vector<std::size_t>& out) {
    out.resize(laps.size());
    // The identity order is both the starting point of the sorts and the final answer for an order
    // that matches neither branch.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = i;
    if (order == LapOrder::FastestFirst)
        std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
            return duration(laps[a]) < duration(laps[b]);
        });
    else if (order == LapOrder::SlowestFirst)
        std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
            return duration(laps[a]) > duration(laps[b]);
        });
}

std::vector<std::size_t> lap_display_order(std::span<const Lap> laps, LapOrder order) {
    std::vector<std::size_t> out;
    lap_display_order(laps, order, out);
    return out;
}

// Turns one lap into the texts, tones and flags its card shows, without drawing anything. The
// index must be within laps, as it is used unchecked; reference may be out of range, and sectors
// and top_speeds may be shorter than laps.
LapCard build_lap_card(std::size_t index, std::span<const Lap> laps,
                       std::span<const std::vector<double>> sectors,
                       std::span<const double> top_speeds, std::size_t reference,
                       std::span<const double> best_sectors, bool start_to_split, bool english) {
    LapCard card;
    const Lap& lap = laps[index];
    const std::size_t n = laps.size();
    card.full = is_full_lap(lap, n);
    card.timed = is_timed_lap(lap, n);
    const double d = duration(lap);
    const bool ref_valid = reference < n;
    // The order of these tests sets which status wins. A reference lap reads as reference even
    // when it is partial, and a standing start comes before the out and in laps.
    if (index == reference) {
        card.status = LapCardStatus::Reference;
    } else if (lap.standing_start) {
        card.status = LapCardStatus::StandingStart;
    } else if (!card.full) {
        // A partial lap numbered 1 or less is the out lap; any other partial lap counts as the in
        // lap.
        card.status = lap.number <= 1 ? LapCardStatus::OutLap : LapCardStatus::InLap;
    } else {
        // Positive means slower than the reference: 91.25 s against 90.00 s gives 1.25 and the
        // Slower tone. Without a valid reference the gap is zero and the tone Equal.
        const double gap = ref_valid ? d - duration(laps[reference]) : 0.0;
        card.gap_tone = gap < -kEps  ? DeltaTone::Faster
                        : gap > kEps ? DeltaTone::Slower
                                     : DeltaTone::Equal;
        // Formatted without its sign, which is put in front by hand so that the negative one is
        // the true minus character and the positive one shows a plus.
        const std::string magnitude = format_number(2, english, std::abs(gap));
        card.gap_text = gap < 0 ? std::string(kMinus) + magnitude : "+" + magnitude;
    }

    // Stands in for absent sectors so that own and ref can be references instead of copies. It has
    // to outlive both, hence its place in the function's own scope.
    const std::vector<double> none;
    const std::vector<double>& own = index < sectors.size() ? sectors[index] : none;
    const std::vector<double>& ref =
        ref_valid && reference < sectors.size() ? sectors[reference] : none;
    // Sector tones need two full laps cut into the same number of sectors, and the reference is
    // not compared with itself. The equal sizes also keep ref[i] in range in the loop below.
    const bool compare = card.full && ref_valid && is_full_lap(laps[reference], n) &&
                         index != reference && own.size() == ref.size();
    // A single sector is the lap itself, so cells start at two. lap_strip_body uses the same
    // threshold when it decides whether cards keep room for sectors.
    if (own.size() >= 2) {
        // A sector of a missed split line has no time and no place: "—", and no zoom.
        std::vector<std::optional<std::pair<double, double>>> spans;
        sector_spans(lap, own, spans);
        for (std::size_t i = 0; i < own.size(); ++i) {
            SectorCell cell;
            cell.number = i + 1;
            // A missing span becomes NaN on both ends. From there it spreads into the
            // start-to-split time, which then shows as a dash, and draw_lap_card's finite test
            // refuses the zoom.
            cell.start = spans[i] ? spans[i]->first : NAN;
            cell.end = spans[i] ? spans[i]->second : NAN;
            // Start to split counts from the start of the lap: a sector ending at 170 in a lap
            // begun at 100 shows 70, whatever its own length.
            const double shown = start_to_split ? cell.end - lap.start : own[i];
            cell.text = std::isfinite(shown) ? format_number(2, english, shown)
                                             : std::string("\xE2\x80\x94");
            // Compares the sector's own time and not the shown one, so the mark stays in place
            // when the display mode changes. A NaN time or an infinite best fails the comparison
            // and leaves the cell unmarked.
            cell.best = card.full && best_sectors.size() == own.size() &&
                        std::abs(own[i] - best_sectors[i]) < kEps;
            // A NaN on either side fails both comparisons and ends as Equal, the neutral tone.
            if (compare)
                cell.tone = own[i] < ref[i] - kEps   ? DeltaTone::Faster
                            : own[i] > ref[i] + kEps ? DeltaTone::Slower
                                                     : DeltaTone::Equal;
            card.sectors.push_back(std::move(cell));
        }
    }
    if (index < top_speeds.size() && std::isfinite(top_speeds[index]))
        card.top_speed = french_minus(fmt::format("{:.0f} km/h", top_speeds[index]));
    // An empty optional compares unequal to any index, so no card is marked when there is no full
    // lap.
    card.best_lap = card.full && fastest_full_lap(laps) == index;
    card.label = lap_label(lap, n);
    card.time_text = lap_time_text(english, d);
    return card;
}

// Colour of the bar at a card's left edge, empty for no bar. Compare mode looks just at the
// selection and ignores the cursor; otherwise the lap under the cursor gets it. The index must be
// within the input's laps.
std::optional<platform::Color32> lap_card_stripe(const LapStripInput& in, std::size_t index,
                                                 const Palette& palette) {
    if (in.compare_mode) {
        // An entry that names a file is passed over, since its lap index does not refer to the
        // laps of this strip. The first match gives the colour.
        for (const CompareSelection& s : in.compare_selection)
            if (!s.file && s.lap == index) return s.colour;
        return std::nullopt;
    }
    const Lap& lap = in.laps[index];
    // Both ends are included, so a cursor exactly where one lap ends and the next begins marks the
    // two cards.
    if (lap.start <= in.cursor_time && in.cursor_time <= lap.end) return palette[42];
    return std::nullopt;
}

// Row of buttons of which one is selected, written into value. Returns true in the frame of a real
// change; a click on the option already selected does nothing. The outline is drawn after the
// buttons because its size is known only then.
bool segmented_choice(std::uint8_t& value, std::span<const SegmentOption> options) {
    const Palette& p = current_palette();
    bool changed = false;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 frame_min = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({frame_min.x + 2.0f, frame_min.y + 2.0f});
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2.0f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
    ImFont* f = face("GeistMono-Medium", 12.5f);
    if (f) ImGui::PushFont(f);
    for (std::size_t i = 0; i < options.size(); ++i) {
        const SegmentOption& o = options[i];
        const bool selected = o.value == value;
        // The buttons share the identifier "###seg", so the index pushed here is what tells them
        // apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::PushStyleColor(ImGuiCol_Text, vec(selected ? p[19] : p[21]));
        ImGui::PushStyleColor(ImGuiCol_Button, selected ? vec(p[26]) : ImVec4{0, 0, 0, 0});
        const ImVec2 size = ImGui::CalcTextSize(o.label.data(), o.label.data() + o.label.size());
        // At least 24 high, which with the margin of 2 above and below makes the 28 that
        // laps_panel centres its texts on.
        const float h = std::max(24.0f, size.y + 2.0f * ImGui::GetStyle().FramePadding.y);
        // The shown label and a hidden identifier, in a buffer kept between frames.
        thread_local std::string label;
        label.assign(o.label);
        // ImGui takes the identifier from "###" onward and ignores the text before it, so a button
        // keeps its identity when the label changes with the language.
        label += "###seg";
        if (ImGui::Button(label.c_str(), {size.x + 2.0f * ImGui::GetStyle().FramePadding.x, h}) &&
            !selected) {
            value = o.value;
            changed = true;
        }
        ImGui::PopStyleColor(2);
        ImGui::PopID();
        if (i + 1 < options.size()) ImGui::SameLine();
    }
    if (f) ImGui::PopFont();
    ImGui::PopStyleVar(2);
    ImGui::EndGroup();
    // Right after EndGroup the last item is the group, so this is the lower right corner of all
    // the buttons together.
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    list->AddRect(frame_min, {inner_max.x + 2.0f, inner_max.y + 2.0f}, platform::to_imgui(p[16]),
                  4.0f);
    // Goes back to the corner and submits one item covering the outline as well. A SameLine by the
    // caller then continues from the whole control and not from the buttons inside the margin.
    ImGui::SetCursorScreenPos(frame_min);
    ImGui::Dummy({inner_max.x + 2.0f - frame_min.x, inner_max.y + 2.0f - frame_min.y});
    return changed;
}

// The literals are cut after some escapes because a hexadecimal escape swallows every hex digit
// that follows. In the first word the "b" after \xA9 would join the escape, so it starts a new
// literal.
std::string laps_help_text() {
    return std::string(tr(
        "Clic : curseur au d\xC3\xA9"
        "but du tour \xC2\xB7 Maj+clic : superposer le tour (comparaison) \xC2\xB7 clic droit ou "
        "R : en faire la r\xC3\xA9"
        "f\xC3\xA9rence \xC2\xB7 clic sur un secteur : y zoomer \xC2\xB7 \xE2\x86\x91\xE2\x86\x93 "
        ": tour pr\xC3\xA9"
        "c\xC3\xA9"
        "dent / suivant\n\n\xC3\x89"
        "carts et secteurs se lisent par rapport \xC3\xA0 la r\xC3\xA9"
        "f\xC3\xA9rence : vert plus rapide, rouge plus lent. En bleu, le meilleur secteur de la "
        "s\xC3\xA9"
        "ance et le meilleur tour (\xE2\x98\x85). Un tour incomplet \xE2\x80\x94 sortie, "
        "rentr\xC3\xA9"
        "e, d\xC3\xA9part arr\xC3\xAAt\xC3\xA9 \xE2\x80\x94 n'est compar\xC3\xA9 \xC3\xA0 rien.",
        "Click: cursor at the lap start \xC2\xB7 Shift+click: overlay the lap (comparison) "
        "\xC2\xB7 right-click or R: make it the reference \xC2\xB7 click a sector: zoom to it "
        "\xC2\xB7 \xE2\x86\x91\xE2\x86\x93: previous / next lap\n\nDeltas and sectors read "
        "against the reference: green faster, red slower. In blue, the session's best sector "
        "and the best lap (\xE2\x98\x85). A partial lap \xE2\x80\x94 out, in, standing start "
        "\xE2\x80\x94 is compared to nothing."));
}

// Draws the row above the cards and edits sector_mode and lap_order in place. The theoretical best
// appears only when there is one to show.
void laps_panel(const Palette& p, std::optional<double> best, bool english,
                std::uint8_t& sector_mode, std::uint8_t& lap_order) {
    // The row's texts sit in the middle of the segmented choices' 28 points.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        {ImGui::GetStyle().FramePadding.x, (28.0f - ImGui::GetFontSize()) / 2});
    // Lowers the text baseline by the padding pushed above, (28 − font size) / 2, or 7.5 for a
    // font of 13. The padding is popped at once so that it does not reach the buttons that follow.
    ImGui::AlignTextToFramePadding();
    ImGui::PopStyleVar();
    text_in(face("Geist-SemiBold", 13.0f), p[19], tr("Tours", "Laps"));
    if (best) {
        ImGui::SameLine();
        badge(BadgeTone::Accent, "star",
              trf("th\xC3\xA9orique {}", "theoretical {}", lap_time_text(english, *best)));
        hover_tooltip(
            tr("Meilleur tour th\xC3\xA9orique : la somme des meilleurs secteurs, pris parmi "
               "les tours complets",
               "Best theoretical lap: the sum of the best sectors, taken from complete laps"));
    }
    // A separator, a weak label and a segmented choice, centred on the row.
    auto labelled_choice = [&](const char* id, std::string_view label, std::uint8_t& value,
                               std::span<const SegmentOption> options) {
        ImGui::SameLine();
        vertical_separator();
        ImGui::SameLine();
        const float row_y = ImGui::GetCursorPosY();
        // The label is lowered by 3 to look centred, then the saved height is restored so that the
        // choice itself starts at the top of the row.
        ImGui::SetCursorPosY(row_y + 3.0f);
        text_in(face("Geist", 11.5f), p[21], label);
        ImGui::SameLine();
        ImGui::SetCursorPosY(row_y);
        // Both choices number their buttons from 0, so without this scope the first button of one
        // would clash with the first of the other.
        ImGui::PushID(id);
        segmented_choice(value, options);
        ImGui::PopID();
    };
    // The numbers are what sector_mode stores, and lap_strip_body compares it with
    // SectorMode::StartToSplit, so the second option's value has to stay equal to that enumerator.
    const SegmentOption sector_options[] = {
        {0, tr("secteur \xC3\xA0 secteur", "split to split")},
        {1, tr("d\xC3\xA9part \xC3\xA0 secteur", "start to split")}};
    labelled_choice("sector_mode", tr("Secteurs", "Splits"), sector_mode, sector_options);
    const SegmentOption order_options[] = {{0, tr("n\xC2\xB0 de tour", "lap order")},
                                           {1, tr("plus rapide", "fastest first")},
                                           {2, tr("plus lent", "slowest first")}};
    labelled_choice("lap_order", tr("Ordre", "Order"), lap_order, order_options);
    // The help icon at the right end of the row.
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x - 15.0f;
    // Moves to the right only. In a window too narrow for the row the icon follows the choices
    // instead of covering them.
    if (ImGui::GetCursorPosX() < right) ImGui::SetCursorPosX(right);
    add_icon("info", p[21], 15.0f);
    // The help text is made only while it shows.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) hover_tooltip(laps_help_text());
}

namespace {

// What the mouse did to one card this frame. A zoom excludes a left click on the card, while the
// right click is reported independently of both.
struct CardResponse {
    bool clicked = false, right_clicked = false;
    std::optional<std::pair<double, double>> zoom;
};

// Wording for the statuses without a number. Gap yields an empty text because draw_lap_card writes
// the card's gap_text in its place.
std::string_view status_text(LapCardStatus s) {
    switch (s) {
        case LapCardStatus::Reference:
            return tr(
                "r\xC3\xA9"
                "f\xC3\xA9rence",
                "reference");
        case LapCardStatus::OutLap:
            return tr("tour de sortie", "out lap");
        case LapCardStatus::InLap:
            return tr(
                "tour de rentr\xC3\xA9"
                "e",
                "in lap");
        case LapCardStatus::StandingStart:
            return tr("d\xC3\xA9part arr\xC3\xAAt\xC3\xA9", "standing start");
        case LapCardStatus::Gap:
            break;
    }
    return {};
}

// `header`: the timed lap's "TOUR n" / "LAP n".
CardResponse draw_lap_card(std::size_t index, const LapCard& card, std::string_view header,
                           bool selected, std::optional<platform::Color32> stripe,
                           bool has_sectors) {
    const Palette& p = current_palette();
    CardResponse out;
    ImFont* mono_medium = face("GeistMono-Medium", 12.5f);
    // Inner width of the card: each column is as wide as its heading or its time, whichever is
    // wider, with 12 between columns. Three columns of 40 make 144, which is then raised to the
    // minimum of 150. The column loop further down repeats these measures and must use the same
    // fonts and gap.
    float content = 0.0f;
    for (std::size_t i = 0; i < card.sectors.size(); ++i) {
        const float w =
            std::max(text_width(mono(10.5f), fmt::format("S{}", card.sectors[i].number)),
                     text_width(mono_medium, card.sectors[i].text));
        content += w + (i ? 12.0f : 0.0f);
    }
    content = std::ceil(std::max(content, 150.0f));

    ImGui::PushID("carte_tour");
    ImGui::PushID(static_cast<int>(index));
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The background depends on a size known only after the contents are laid out. Contents go to
    // channel 1 and the background later to channel 0, which the merge puts underneath.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos({origin.x + 12.0f, origin.y + 7.0f});
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6.0f, 2.0f});
    // Header: "TOUR n" / "LAP n" for a timed lap, the label as a tag otherwise; marks at the right.
    const float row_start = ImGui::GetCursorPosX();
    if (card.timed)
        text_in(face("Geist-Medium", 11.0f), p[20], header);
    else
        ::card(card.label);
    // Total width of the marks, each counted with a gap of 6: the star is 13 wide, the badge its
    // text plus 14 of padding.
    float marks = 0.0f;
    if (card.status == LapCardStatus::Reference)
        marks += text_width(face("Geist", 11.5f), tr("R\xC3\x89"
                                                     "F",
                                                     "REF")) +
                 14.0f + 6.0f;
    if (card.best_lap) marks += 13.0f + 6.0f;
    if (marks > 0) {
        // The last mark has no gap after it, so the 6 is given back to end flush with the content.
        // With the star alone and a content of 150, the offset is 150 − 19 + 6 = 137 and the star
        // ends at 150.
        ImGui::SameLine(row_start + std::max(content - marks, 0.0f) + 6.0f);
        if (card.best_lap) {
            add_icon("star", p[23], 13.0f);
            if (card.status == LapCardStatus::Reference) ImGui::SameLine();
        }
        if (card.status == LapCardStatus::Reference)
            badge(BadgeTone::Accent, "",
                  tr("R\xC3\x89"
                     "F",
                     "REF"));
    }
    // The time.
    const platform::Color32 time_colour = card.best_lap ? p[23] : card.full ? p[19] : p[20];
    text_in(face("GeistMono-Medium", 18.0f), time_colour, card.time_text);
    // Status row, top speed at its right end.
    if (card.status == LapCardStatus::Gap)
        text_in(mono_medium, tone_colour(p, card.gap_tone), card.gap_text);
    else
        text_in(face("Geist", 11.5f), p[21], status_text(card.status));
    if (card.top_speed) {
        ImFont* small = face("Geist", 11.0f);
        ImGui::SameLine(row_start + std::max(content - text_width(small, *card.top_speed), 0.0f));
        text_in(small, p[21], *card.top_speed);
    }
    // The separator also appears on a card without sectors when other laps have some, so that its
    // layout lines up with its neighbours.
    if (!card.sectors.empty() || has_sectors) {
        ImGui::Dummy({content, 1.0f});
        const ImVec2 a = ImGui::GetCursorScreenPos();
        list->AddLine({a.x, a.y}, {a.x + content, a.y}, platform::to_imgui(p[15]));
        ImGui::Dummy({content, 2.0f});
    }
    if (!card.sectors.empty()) {
        ImGui::PushID("secteurs_tour");
        const float x0 = ImGui::GetCursorPosX();
        float x = x0;
        // Left edge of each column, kept so that the headings and the times below them start at
        // the same places.
        std::vector<float> columns;
        for (const SectorCell& c : card.sectors) {
            const float w = std::max(text_width(mono(10.5f), fmt::format("S{}", c.number)),
                                     text_width(mono_medium, c.text));
            columns.push_back(x);
            x += w + 12.0f;
        }
        for (std::size_t i = 0; i < card.sectors.size(); ++i) {
            // The first cell starts its row by itself; the others are brought back onto the line
            // at their column.
            if (i) ImGui::SameLine(columns[i]);
            text_in(mono(10.5f), p[21], fmt::format("S{}", card.sectors[i].number));
        }
        for (std::size_t i = 0; i < card.sectors.size(); ++i) {
            const SectorCell& c = card.sectors[i];
            if (i) ImGui::SameLine(columns[i]);
            ImGui::PushID(static_cast<int>(i));
            ImFont* f = c.best ? mono_medium : mono(12.5f);
            if (f) ImGui::PushFont(f);
            const ImVec2 size = ImGui::CalcTextSize(c.text.c_str());
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const bool placed = std::isfinite(c.start) && std::isfinite(c.end);
            // InvisibleButton does not accept a zero size, hence the minimum width. The button is
            // submitted for a sector without a place too, but a click on it then asks for no zoom.
            if (ImGui::InvisibleButton("##sector", {std::max(size.x, 1.0f), size.y}) && placed)
                out.zoom = std::pair{c.start, c.end};
            list->AddText(at, platform::to_imgui(c.best ? p[23] : tone_colour(p, c.tone)),
                          c.text.c_str());
            // The font is popped after AddText, which draws with the current font; any earlier and
            // the time would be drawn in another face than the one it was measured in.
            if (f) ImGui::PopFont();
            if (placed)
                hover_tooltip(c.best ? tr("Meilleur secteur de la s\xC3\xA9"
                                          "ance \xC2\xB7 cliquer pour y zoomer",
                                          "Best sector of the session \xC2\xB7 click to zoom to it")
                                     : tr("Cliquer pour zoomer sur ce secteur",
                                          "Click to zoom to this sector"));
            ImGui::PopID();
        }
        ImGui::PopID();
    } else if (has_sectors) {
        // Room for the two lines, headings and times, that this lap lacks.
        ImGui::Dummy({content, ImGui::GetTextLineHeight() * 2.0f});
    }
    // An item of no height that stretches the group to the full content width, even when its texts
    // are narrower.
    ImGui::Dummy({content, 0.0f});
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    const ImVec2 body_max = ImGui::GetItemRectMax();
    const ImVec2 card_max{body_max.x + 10.0f, body_max.y + 7.0f};

    // The card's own click area lies under its body; sector times take their clicks first.
    list->ChannelsSetCurrent(0);
    // The click area is submitted last and spans the whole card. lap_strip_body reads the
    // rectangle of the last item to learn the card's size, so no other item may be added after it.
    ImGui::SetCursorScreenPos(origin);
    ImGui::InvisibleButton("##card", {card_max.x - origin.x, card_max.y - origin.y},
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    // IsItemClicked answers on the press, whereas a sector's button answers on the release; the
    // zoom test keeps both from being reported in one frame.
    if (!out.zoom && ImGui::IsItemClicked(ImGuiMouseButton_Left)) out.clicked = true;
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) out.right_clicked = true;
    if (selected)
        list->AddRect(origin, card_max, platform::to_imgui(p[23]), 6.0f, 0, 1.5f);
    else
        list->AddRect(origin, card_max, platform::to_imgui(hovered ? p[17] : p[16]), 6.0f);
    list->AddRectFilled(origin, card_max,
                        platform::to_imgui(selected    ? p[26]
                                           : card.full ? p[10]
                                                       : p[11]),
                        6.0f);
    if (stripe)
        list->AddRectFilled({origin.x + 1.0f, origin.y + 7.0f},
                            {origin.x + 4.5f, card_max.y - 7.0f}, platform::to_imgui(*stripe),
                            2.0f);
    // Must match the split above on every path, so this function has no early return between the
    // two.
    list->ChannelsMerge();
    ImGui::PopID();
    ImGui::PopID();
    return out;
}

}  // namespace

namespace {

// Compares bit patterns, so a NaN equals the same NaN. With == a single missed split would make
// the cards look changed and rebuild them each frame. The empty case is settled first, as memcmp
// must not be given null pointers.
bool same_bits(std::span<const double> a, std::span<const double> b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The cards of every lap as the last frame built them, with what they were built from: made
// again only when the laps, their sectors, top speeds, the reference, the best sectors, the
// sector mode or the language change.
struct KeptCards {
    // False until the first build. Without it an empty input could match the default values of the
    // fields and pass for cards already made.
    bool valid = false;
    std::vector<Lap> laps;
    std::vector<std::vector<double>> sectors;
    std::vector<double> top_speeds, best_sectors;
    std::size_t reference = 0;
    bool start_to_split = false, english = false;
    std::vector<LapCard> cards;        // by lap index
    std::vector<std::string> headers;  // each timed card's "TOUR n" / "LAP n"
    // Each card's size as last drawn (zero: not drawn yet), by lap index, and what the sizes
    // depend on besides the cards: whether any lap has sectors, the fonts and the spacing.
    std::vector<ImVec2> sizes;
    bool sized_with_sectors = false;
    const ImFontAtlas* sized_atlas = nullptr;
    float sized_scale = 0.0f;
    ImVec2 sized_spacing{0.0f, 0.0f};

    // Forgets the sizes when what they depend on changed.
    void check_sizes(bool has_sectors) {
        const ImGuiIO& io = ImGui::GetIO();
        const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
        // The count differs after of() has rebuilt the cards, since that clears the sizes. This is
        // how new cards come to be measured again, so of() has to run before this check.
        if (sizes.size() != cards.size() || sized_with_sectors != has_sectors ||
            sized_atlas != io.Fonts || sized_scale != io.FontGlobalScale ||
            sized_spacing.x != spacing.x || sized_spacing.y != spacing.y) {
            sizes.assign(cards.size(), ImVec2{0.0f, 0.0f});
            sized_with_sectors = has_sectors;
            sized_atlas = io.Fonts;
            sized_scale = io.FontGlobalScale;
            sized_spacing = spacing;
        }
    }

    // Returns the kept cards, rebuilding them when an input differs. The reference holds until the
    // next rebuild. Whatever build_lap_card reads must be part of this comparison and be stored
    // below, or a change to it would leave old cards on screen.
    const std::vector<LapCard>& of(const LapStripInput& in, bool split_start) {
        bool same = valid && reference == in.reference && start_to_split == split_start &&
                    english == in.english &&
                    std::equal(laps.begin(), laps.end(), in.laps.begin(), in.laps.end()) &&
                    same_bits(top_speeds, in.top_speeds) &&
                    same_bits(best_sectors, in.best_sectors) && sectors.size() == in.sectors.size();
        // Stops at the first difference. The outer sizes were compared just above, so
        // in.sectors[i] is in range whenever the loop runs.
        for (std::size_t i = 0; same && i < sectors.size(); ++i)
            same = same_bits(sectors[i], in.sectors[i]);
        if (same) return cards;
        valid = true;
        laps.assign(in.laps.begin(), in.laps.end());
        sectors.assign(in.sectors.begin(), in.sectors.end());
        top_speeds.assign(in.top_speeds.begin(), in.top_speeds.end());
        best_sectors.assign(in.best_sectors.begin(), in.best_sectors.end());
        reference = in.reference;
        start_to_split = split_start;
        english = in.english;
        cards.clear();
        headers.clear();
        sizes.clear();
        for (std::size_t i = 0; i < in.laps.size(); ++i) {
            cards.push_back(build_lap_card(i, in.laps, in.sectors, in.top_speeds, in.reference,
                                           in.best_sectors, split_start, in.english));
            // An untimed lap gets an empty header so that headers keeps one entry per card and can
            // be read with the same index.
            headers.push_back(cards.back().timed ? trf("TOUR {}", "LAP {}", cards.back().label)
                                                 : std::string());
        }
        return cards;
    }
};

}  // namespace

LapStripRequests lap_strip_body(const LapStripInput& in, std::uint8_t& sector_mode,
                                std::uint8_t& lap_order) {
    const Palette& p = current_palette();
    LapStripRequests out;
    // Drawn before the cards, so a new sector mode applies to them in this same frame. A new lap
    // order does not: the cards follow in.order, which the caller supplied.
    laps_panel(p, in.theoretical_best, in.english, sector_mode, lap_order);
    ImGui::Dummy({0.0f, 5.0f});
    ImGui::BeginChild("##lap_cards", {0.0f, 0.0f}, false, ImGuiWindowFlags_HorizontalScrollbar);
    bool has_sectors = false;
    for (const auto& s : in.sectors) has_sectors |= s.size() >= 2;
    const bool start_to_split = sector_mode == static_cast<std::uint8_t>(SectorMode::StartToSplit);
    // Lives across frames, one per thread. Inputs that alternate between two strips on the same
    // thread would replace each other's cards at every call.
    thread_local KeptCards kept;
    const std::vector<LapCard>& cards = kept.of(in, start_to_split);
    kept.check_sizes(has_sectors);
    // A card wholly outside the strip's visible part, its size known, takes its place as an
    // empty item of that size: the row, its scrolling and what is seen stay as they were.
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    bool first = true;
    for (std::size_t index : in.order) {
        // Tested before the index reaches cards, headers or sizes, which have one entry per lap.
        if (index >= in.laps.size()) continue;
        if (!first) ImGui::SameLine(0.0f, 8.0f);
        first = false;
        const LapCard& card = cards[index];
        ImVec2& size = kept.sizes[index];
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        // A zero width means the size is unknown; such a card is drawn in full even out of sight,
        // and can be replaced by an empty item from the next frame on.
        if (size.x > 0.0f &&
            !clip.Overlaps(ImRect(origin, {origin.x + size.x, origin.y + size.y}))) {
            ImGui::Dummy(size);
            continue;
        }
        const CardResponse r = draw_lap_card(index, card, kept.headers[index], index == in.selected,
                                             lap_card_stripe(in, index, p), has_sectors);
        const ImVec2 drawn_max = ImGui::GetItemRectMax();
        // Stored through the reference into kept.sizes, for the visibility test of the next frame.
        size = {drawn_max.x - origin.x, drawn_max.y - origin.y};
        if (r.zoom) {
            out.zoom = r.zoom;
        } else if (r.clicked) {
            // Shift is read at the moment of the click and turns it from moving the cursor into
            // overlaying the lap.
            if (ImGui::GetIO().KeyShift)
                out.overlay = index;
            else
                out.click = index;
        }
        if (r.right_clicked) out.reference = index;
    }
    ImGui::EndChild();
    return out;
}

// Adds the tag's name after a middle dot, unless the label already says it: "IN" with tag 0 stays
// "IN", while a label "3" with tag 3 becomes "3·BEST". Tags of 4 and above, 255 among them, add
// nothing.
std::string lap_chip_text(const Lap& lap, std::size_t lap_count, std::uint8_t tag) {
    static constexpr const char* kTags[] = {"IN", "OUT", "LAP", "BEST"};
    std::string label = lap_label(lap, lap_count);
    if (tag < 4 && label != kTags[tag]) label += "\xC2\xB7" + std::string(kTags[tag]);
    return label;
}

// Contents of a popup opened by the caller. A pick writes the request and closes the popup;
// without one the request is left untouched. The names must stay in the order of the table in
// lap_chip_text, since the position is the tag.
void lap_tag_menu(std::uint8_t current_tag, std::optional<LapTagRequest>& request,
                  std::size_t lap) {
    section_title(tr("Marqueur", "Marker"));
    static constexpr const char* kTags[] = {"IN", "OUT", "LAP", "BEST"};
    for (std::uint8_t t = 0; t < 4; ++t) {
        if (ImGui::Selectable(kTags[t], current_tag == t)) {
            request = LapTagRequest{lap, t};
            ImGui::CloseCurrentPopup();
        }
    }
    // Removing is offered only on a lap that has a tag, and is expressed as a request for 255.
    if (current_tag != 255 && ImGui::Button(std::string(tr("Aucun", "None")).c_str())) {
        request = LapTagRequest{lap, 255};
        ImGui::CloseCurrentPopup();
    }
}

// Row of chips, one per lap, where cuts holds the indices of the laps shown as chosen. The click
// result is nested: empty for no click, a lap index for a chip, and a set but empty inner value
// for the whole file.
LapChipRequests laps_selector(std::span<const Lap> laps, std::span<const std::size_t> cuts,
                              std::span<const std::uint8_t> tags) {
    LapChipRequests out;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        // A lap beyond the end of tags counts as untagged.
        const std::uint8_t tag = i < tags.size() ? tags[i] : 255;
        const std::string text = lap_chip_text(laps[i], laps.size(), tag) + "###lap_chip";
        const bool chosen = std::find(cuts.begin(), cuts.end(), i) != cuts.end();
        // The last argument leaves the part from "###" out of the measure, so the chip is as wide
        // as its visible text.
        const ImVec2 size = ImGui::CalcTextSize(text.c_str(), nullptr, true);
        if (ImGui::Selectable(text.c_str(), chosen, ImGuiSelectableFlags_DontClosePopups, size))
            out.click = std::optional<std::size_t>(i);
        // Attaches to the item submitted just before, so it has to follow the Selectable directly.
        if (ImGui::BeginPopupContextItem("lap_tag_menu")) {
            std::optional<LapTagRequest> request;
            lap_tag_menu(tag, request, i);
            if (request) out.tag = std::pair{request->lap, request->tag};
            ImGui::EndPopup();
        }
        ImGui::PopID();
        // Also runs after the last chip, so the button below joins the row; when nothing is chosen
        // NewLine ends the row instead.
        ImGui::SameLine();
    }
    if (!cuts.empty()) {
        if (ImGui::SmallButton(std::string(tr("Tout", "All")).append("###all_laps").c_str()))
            out.click = std::optional<std::size_t>{};
        hover_tooltip(tr("Afficher tout le fichier (d\xC3\xA9s\xC3\xA9lectionner)",
                   "Show the whole file (deselect)"));
    } else {
        ImGui::NewLine();
    }
    return out;
}
