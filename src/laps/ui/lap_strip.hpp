// The lap strip below the central area: its header (the laps panel: theoretical best, sector
// mode, lap order, help), the row of lap cards with their time, gap, top speed and sector times,
// the lap chips of the menu bar, the lap-time text and the segmented choice. What a card or a
// chip reports is a request that the per-frame update applies after the strip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "laps/laps.hpp"
#include "laps/ui/compare_selection.hpp"
#include "platform/gui/color.hpp"

struct Palette;

// How sector times read: from the previous split, or from the lap start.
enum class SectorMode : std::uint8_t { SplitToSplit = 0, StartToSplit = 1 };
// How the lap cards are ordered: recorded order, fastest first, slowest first.
enum class LapOrder : std::uint8_t { LapNumber = 0, FastestFirst = 1, SlowestFirst = 2 };

// "{m}:{ss.sss}" from one whole minute up, "{s.sss}" below, "—" when not finite. The time is
// rounded to whole milliseconds before minutes and seconds are split, so 119.9996 gives
// "2:00.000".
std::string format_lap_time(double seconds);
// format_lap_time with, in French, every "." written ",".
std::string lap_time_text(bool english, double seconds);

// The reference of the cards: `chosen` when it names a lap; else the fastest full lap (first on
// ties); else the shortest lap of all (first on ties). None only without laps.
std::optional<std::size_t> reference_lap_index(std::span<const Lap> laps,
                                               std::optional<std::size_t> chosen);
// The sector count the best sectors are taken over: the largest sector-list length among the
// full laps that have one.
std::size_t best_sector_count(std::span<const Lap> laps,
                              std::span<const std::vector<double>> sectors);
// Per sector index, the smallest positive finite time of that sector among the full laps whose
// list holds exactly `count` entries (+inf where none).
std::vector<double> best_sector_times(std::span<const Lap> laps,
                                      std::span<const std::vector<double>> sectors,
                                      std::size_t count);
// The sum of the best sectors; none when the sector count is below 2 (infinite when a sector has
// no time).
std::optional<double> theoretical_best(std::span<const Lap> laps,
                                       std::span<const std::vector<double>> sectors);
// The lap indices in display order (a stable sort on duration for the two duration orders).
std::vector<std::size_t> lap_display_order(std::span<const Lap> laps, LapOrder order);
// The same written over `out`, its storage reused.
void lap_display_order(std::span<const Lap> laps, LapOrder order, std::vector<std::size_t>& out);

// How a gap or sector compares with the reference.
enum class DeltaTone : std::uint8_t { Equal = 0, Faster = 1, Slower = 2 };
enum class LapCardStatus : std::uint8_t { Gap, Reference, OutLap, InLap, StandingStart };

struct SectorCell {
    std::string text;
    std::size_t number = 1;  // from 1
    double start = 0.0, end = 0.0;
    bool best = false;
    DeltaTone tone = DeltaTone::Equal;
};

struct LapCard {
    std::string label;
    std::string time_text;
    std::vector<SectorCell> sectors;
    std::optional<std::string> top_speed;
    LapCardStatus status = LapCardStatus::Gap;
    std::string gap_text;  // with status Gap
    DeltaTone gap_tone = DeltaTone::Equal;
    bool timed = false, full = false, best_lap = false;
};

// The card of lap `index` (which must name a lap) against the reference lap `reference`.
LapCard build_lap_card(std::size_t index, std::span<const Lap> laps,
                       std::span<const std::vector<double>> sectors,
                       std::span<const double> top_speeds, std::size_t reference,
                       std::span<const double> best_sectors, bool start_to_split, bool english);

// What the lap strip hands its body for one frame.
struct LapStripInput {
    std::span<const Lap> laps;
    std::span<const std::vector<double>> sectors;
    std::span<const double> top_speeds;
    std::optional<double> theoretical_best;
    std::vector<double> best_sectors;
    std::vector<std::size_t> order;
    std::size_t reference = 0;
    std::size_t selected = 0;
    double cursor_time = 0.0;
    bool english = false;
    bool compare_mode = false;
    std::span<const CompareSelection> compare_selection;
};

// What the strip reports in one frame; a later card overwrites an earlier one.
struct LapStripRequests {
    std::optional<std::pair<double, double>> zoom;
    std::optional<std::size_t> click;
    std::optional<std::size_t> reference;
    std::optional<std::size_t> overlay;
};

// The stripe of a card: in comparison mode the colour of the first selection of the open file
// for that lap; else palette colour 42 when the cursor lies within the lap (both ends included).
std::optional<platform::Color32> lap_card_stripe(const LapStripInput& in, std::size_t index,
                                                 const Palette& palette);

// One segmented-choice option: a value and its label.
struct SegmentOption {
    std::uint8_t value;
    std::string_view label;
};
// A framed row of small monospace buttons bound to `value`; a click on an option that is not
// selected stores its value and reports true.
bool segmented_choice(std::uint8_t& value, std::span<const SegmentOption> options);

// The header of the strip: "Tours" / "Laps", the theoretical-best badge, the sector-mode and
// lap-order choices and the help icon at the right end.
void laps_panel(const Palette& palette, std::optional<double> best, bool english,
                std::uint8_t& sector_mode, std::uint8_t& lap_order);
// The help text of the info icon, two paragraphs in the current language.
std::string laps_help_text();

// The whole strip's content: the header, 5 points, then the cards in a horizontal scroll area.
LapStripRequests lap_strip_body(const LapStripInput& in, std::uint8_t& sector_mode,
                                std::uint8_t& lap_order);

// The text of a lap chip: the lap label, and "·" with the tag name when the lap has a tag whose
// name differs from the label.
std::string lap_chip_text(const Lap& lap, std::size_t lap_count, std::uint8_t tag);

// A lap tag request: a lap index and its tag (255: none).
struct LapTagRequest {
    std::size_t lap;
    std::uint8_t tag;
    friend bool operator==(const LapTagRequest&, const LapTagRequest&) = default;
};
// The context menu of a lap chip, inside an open popup: heading, the four tags, "Aucun" / "None"
// when the lap has a tag. A click fills `request` and closes the menu.
void lap_tag_menu(std::uint8_t current_tag, std::optional<LapTagRequest>& request, std::size_t lap);

// What the chips report: a click (a lap, or none for "Tout" / "All"), and a tag request.
struct LapChipRequests {
    std::optional<std::optional<std::size_t>> click;
    std::optional<std::pair<std::size_t, std::uint8_t>> tag;
};
// The chips of every lap in recorded order, selected when the lap is in `cuts`, with the tag menu
// on a secondary click, then "Tout" / "All" while `cuts` is not empty.
LapChipRequests laps_selector(std::span<const Lap> laps, std::span<const std::size_t> cuts,
                              std::span<const std::uint8_t> tags);
