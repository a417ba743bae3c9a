// The studio's export controls: the lap list that picks the exported laps, the export settings
// grid, the list of channels added to the telemetry, and the export bar (Export with its summary,
// or Cancel with the progress, and the last export's message). Their texts are plain functions.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/data.hpp"
#include "laps/laps.hpp"
#include "studio/editor.hpp"
#include "studio/export_run.hpp"
#include "studio/studio_file.hpp"

// The message row as last laid out: the message it shows, the room it had, and the texts made
// for them (kept so that steady frames make nothing).
struct ExportMessageRow {
    ExportOutcome source;
    float room = -1.0f;
    std::string shown, full;
};

// The export state the application keeps beside the studio's: the running job, its last
// progress and start instant, the last message, the export-request flag raised by the export bar,
// the ticked laps (with the lap count they were ticked on), and the channel filter text.
struct StudioExportState {
    using Clock = std::chrono::steady_clock;
    std::optional<ExportJob> job;
    ExportProgress progress;
    std::optional<Clock::time_point> started;
    std::optional<ExportOutcome> last_message;
    std::vector<std::string> notices;  // sent by the running job, kept for its outcome
    ExportMessageRow message_row;
    bool requested = false;
    std::set<std::size_t> ticked_laps;
    std::size_t lap_count_seen = 0;
    std::string gpmf_filter;
    LapRangeSummary laps;  // of the current frame
};

// ---- texts ----

// "720p (1280×720)", "HD (1920×1080)", "3K (…)", "4K (3840×2160)".
std::string definition_text(Definition d);
// "H.264", "HEVC (H.265)".
std::string_view codec_text(Codec c);
// "Carte graphique" / "Graphics card", "Processeur" / "Processor".
std::string_view encoder_text(Encodeur e);
// The bit rate the field shows: `debit_mbps`, or the definition's default when it is 0.
std::uint32_t shown_bitrate(const ReglagesExport& settings);
// Definition · codec · encoder · range ("3 lap(s), 1:23.456", "no lap ticked", "whole video").
std::string export_summary_text(const ReglagesExport& settings, const LapRangeSummary& laps);
// Frames a second: done ÷ elapsed seconds, 0 without a positive elapsed time.
double export_rate(std::uint64_t done, std::optional<double> elapsed_s);
// "Export : 60 / 300 images · 6.0 i/s · reste 40.000" / "Export: 60 / 300 frames · 6.0 fps ·
// 40.000 left".
std::string export_progress_text(std::uint64_t done, std::uint64_t total,
                                 std::optional<double> elapsed_s);
// A channel is listed when the filter, trimmed and lower-cased, is empty or inside its
// lower-cased name.
bool gpmf_filter_matches(std::string_view filter, std::string_view name);
// Ticking appends the name; unticking removes every entry equal to it.
void set_gpmf_channel(std::vector<std::string>& chosen, std::string_view name, bool ticked);

// ---- widgets ----

// One check box per lap on rows that wrap, then "Tous" / "All" and "Aucun" / "None"; disabled as
// a whole when `enabled` is false.
void export_lap_list(bool enabled, const LapRangeSummary& laps, std::set<std::size_t>& ticked);
// The four rows of the export settings grid (inside a two-column table the caller set up).
void studio_settings_panel(ReglagesExport& settings);
// The studio's filter row of telemetry channels: a 150-point filter field and "Aucun" / "None",
// available when `chosen_count` (counted before the row) is not zero, which empties `chosen`.
void telemetry_filter_row(std::vector<std::string>& chosen, std::string& filter,
                          std::size_t chosen_count);

// The channels added to the telemetry: explanation, filter row and the scrolling check list.
void gpmf_channel_list(const SessionData* session, std::vector<std::string>& chosen,
                       std::string& filter);
// Export with its summary, or while a job runs Cancel with the progress bar; then, on the same
// row 12 points after them, the last message (with the running job's notices): its first line cut
// to the room left, the whole text on hover, in the error colour for a failure. A click on Export
// raises `state.requested`; on Cancel it sets the job's flag.
void export_dialog(const ReglagesExport& settings, bool has_video, StudioExportState& state);
