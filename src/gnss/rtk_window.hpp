// The GNSS correction window's headless side: its persistent state, the preparation for a new
// session, the three correction jobs and the polling of their messages, the values derived from
// the session in each frame (cached where they read whole channels), the texts the window
// composes, the rules that enable its buttons and the inputs its buttons hand to the jobs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/jobs.hpp"
#include "base/json.hpp"
#include "session/data.hpp"
#include "gnss/gnss.hpp"
#include "gnss/gnss_catalogues.hpp"
#include "gnss/rtcm.hpp"
#include "base/keyed_text.hpp"
#include "gnss.hpp"
#include "gnss_catalogues.hpp"
#include "rtcm.hpp"

struct PpkRequest;  // rtk.hpp

// ---- Job messages ------------------------------------------------------------------------------

// One line for the window's log.
struct RtkProgress {
    std::string text;
};
// The job failed; the text is for the user.
struct RtkFailed {
    std::string text;
};

// Find-nearby-bases job: exactly one message.
using CatalogueMsg = std::variant<BaseCatalogue, RtkFailed>;
// Download-and-align job: progress lines, then the base error or a failure.
using AlignMsg = std::variant<RtkProgress, ErreurBase, RtkFailed>;
// Correct job: progress lines, then the own base's error (no rover), the PPK solution or a
// failure.
using CorrectMsg = std::variant<RtkProgress, ErreurBase, PpkResult, RtkFailed>;

// Sends a progress line on a job's channel; a closed channel drops it.
void send_progress(const Sender<AlignMsg>& sender, std::string text);
void send_progress(const Sender<CorrectMsg>& sender, std::string text);

// The receiving end of a running job and the session `source` it was started for.
template <class Msg>
struct RtkJob {
    Receiver<Msg> rx;
    std::string source;
};

// The outcome of a scan kept by the window: the summary, or its error text.
using RtcmScanOutcome = std::variant<RtcmScan, std::string>;

// ---- Job starters ------------------------------------------------------------------------------

// How the job threads start: a detached std::thread. Tests put a refusing one in its place.
using RtkThreadLauncher = void (*)(std::function<void()>);
extern RtkThreadLauncher rtk_thread_launcher;

// Each opens a channel, starts a detached thread and returns the receiving end at once. A
// thread the system refuses to start, or an exception inside the job (out of memory included),
// reaches the window as Failed with its text.
Receiver<CatalogueMsg> spawn_base_catalogue_job(double lat, double lon, GnssWeb web);
Receiver<AlignMsg> spawn_download_align_job(BaseStation station, std::vector<BaseStation> fallback,
                                            ParamsErreurBase params, GnssWeb web);
Receiver<CorrectMsg> spawn_ppk_job(PpkRequest request);

// The base file's scan: without a date first (the date from the file's name), then, when that
// fails, with `session_start` (again without a date when it is absent); the last outcome.
RtcmScanOutcome scan_base_file(const std::filesystem::path& path,
                               std::optional<double> session_start);
// The rover file's scan with `session_start` as its date when present.
RtcmScanOutcome scan_rover_file(const std::filesystem::path& path,
                                std::optional<double> session_start);

// How the window starts its jobs; tests put fakes in their place.
struct RtkStarters {
    std::function<Receiver<CatalogueMsg>(double lat, double lon)> catalogue;
    std::function<Receiver<AlignMsg>(BaseStation, std::vector<BaseStation>, ParamsErreurBase)>
        download_align;
    std::function<Receiver<CorrectMsg>(PpkRequest)> ppk;
    // A scan job: `base` selects scan_base_file, else scan_rover_file.
    std::function<Job<RtcmScanOutcome>(std::filesystem::path, std::optional<double>, bool base)>
        scan;
};
// The real jobs over the real network.
RtkStarters default_rtk_starters();
// The real jobs with the public services reached through `web` (tests: the loopback server).
RtkStarters rtk_starters_with_web(GnssWeb web);

// ---- Per-frame caches --------------------------------------------------------------------------

// A median kept while the channel it came from is the same: the session's source, the channel's
// name, its length and the address of its values.
struct MedianCache {
    std::string source;
    std::string name;
    std::size_t length = 0;
    const double* data = nullptr;
    bool filled = false;
    std::optional<double> value;
};

// The first and last finite time of a time base, kept while the base is the same buffer.
struct TimeRangeCache {
    std::size_t length = 0;
    const double* data = nullptr;
    bool filled = false;
    double first = 0.0, last = 0.0;
};

// locate_rtklib's answer, asked again at most once a second.
struct RtklibCache {
    double asked_at_s = -1e300;
    std::optional<std::filesystem::path> folder;
};

// A composed text kept while the numbers it was built from stay the same (the language among
// them; the numbers a text uses come first, the rest of the twelve are zero).
using RtkText = KeyedText<std::array<double, 12>>;

// The texts the window composes, kept between frames.
struct RtkTexts {
    RtkText position, surveyed, base_scan, rover_scan, alignment, shift, ppk;
    std::vector<RtkText> distances;  // one per listed station
    KeyedText<std::optional<std::filesystem::path>> base_name, rover_name;  // for their file
};

// ---- State -------------------------------------------------------------------------------------

// Everything the window keeps from one frame to the next; owned by the application for the
// whole run, never written to disk.
struct RtkWindowState {
    bool window_open = false;
    std::uint8_t base_source = 0;  // 0 public network, 1 own-box base
    bool absolute = true;
    double smoothing_s = 120.0;
    bool use_rover = false;
    bool manual_position = false;
    std::string manual_lat, manual_lon, manual_height;
    std::optional<std::filesystem::path> base_file, rover_file;
    std::optional<RtcmScanOutcome> base_scan, rover_scan;
    std::string date_text, time_text;
    double utc_offset_h = 0.0;
    std::uint8_t date_source = 2;  // 0 absolute start, 1 start written in the file, 2 none
    std::string lat_channel, lon_channel, alt_channel;
    std::vector<BaseStation> nearby_bases;
    std::vector<std::string> base_notes;
    std::optional<std::size_t> selected_base;
    std::vector<std::string> log;
    std::optional<std::string> error;
    std::optional<ErreurBase> alignment;
    std::optional<PpkResult> ppk_result;
    std::optional<json::Value> description;
    bool applied = false;
    double job_origin = 0.0;
    std::optional<std::pair<std::string, bool>> save_status;  // text, error flag
    bool save_requested = false;
    // A new result became channels: the window scrolls its save row into view once it shows.
    bool reveal_save_row = false;
    std::optional<std::string> session_source;
    std::optional<RtkJob<CorrectMsg>> correct_job;
    std::optional<RtkJob<CatalogueMsg>> catalogue_job;
    std::optional<RtkJob<AlignMsg>> align_job;
    // The scans of newly chosen files run as jobs; their rows show "…" meanwhile.
    std::optional<Job<RtcmScanOutcome>> base_scan_job, rover_scan_job;

    RtkStarters starters = default_rtk_starters();
    MedianCache lat_median, lon_median;
    TimeRangeCache time_range;
    RtklibCache rtklib;
    RtkTexts texts;
    // Counts the results the polling stored, so a summary of a new result is composed again.
    std::uint64_t results_serial = 0;
};

// ---- Preparation and polling -------------------------------------------------------------------

// The latitude, longitude and altitude candidates, tried in this order.
inline constexpr std::string_view kLatCandidates[] = {"gps_lat", "GPS_Lat", "fused_lat"};
inline constexpr std::string_view kLonCandidates[] = {"gps_lng", "GPS_Long", "gps_lon", "GPS_Lon",
                                                      "fused_lon"};
inline constexpr std::string_view kAltCandidates[] = {"gps_alt", "GPS_Alt", "altitude"};

// Nothing when the state was last prepared for the same `source` (byte for byte). Otherwise it
// records the source, forgets the station list, the selection, the alignment, the log and the
// error (the PPK result, its description, the files, the modes and the running jobs stay),
// picks the three position channels and fills the start date and time texts. A result not yet
// turned into channels belonged to the previous session: it is marked applied, so it never
// becomes channels of this one.
void prepare_for_session(RtkWindowState& state, const SessionData& session);

// Appends a log line; a log that held 200 lines or more loses its 100 oldest.
void append_log(std::vector<std::string>& log, std::string line);

// Reads every waiting message of the three jobs (Correct, catalogue, Download-and-align) and of
// the two scans without waiting, and applies them to the state. A result whose job was started
// for another session than the one prepared is logged and dropped. True while a job still runs
// (the window then asks for a frame within 150 ms).
bool poll_correction_jobs(RtkWindowState& state);

// ---- Values of the frame -----------------------------------------------------------------------

// The start epoch from the date and time texts and the offset; none when they do not read.
std::optional<double> session_start_epoch(const RtkWindowState& state);
// The element n / 2 of the sorted finite, non-zero stored values of the first channel named
// `name`; none without such values.
std::optional<double> channel_median(std::span<const Channel> channels, std::string_view name);
// channel_median through the cache.
std::optional<double> cached_channel_median(MedianCache& cache, const SessionData& session,
                                            std::string_view name);
// A decimal number, trimmed, a comma read as a point; none when it does not read.
std::optional<double> parse_decimal(std::string_view text);
// The typed base position as ECEF (WGS 84): none unless the three texts read as finite numbers,
// |lat| <= 90 and |lon| <= 180.
std::optional<Ecef> typed_position(std::string_view lat, std::string_view lon,
                                   std::string_view height);
// The time base the position channels pair with: the own time base of the channel named
// `lat_channel` when it has one, else the session's.
std::span<const double> position_time_base(const SessionData& session,
                                           std::string_view lat_channel);
// Its smallest and largest finite values (0 and 0 when it has none), through the cache.
std::pair<double, double> position_time_range(TimeRangeCache& cache, std::span<const double> times);
// The folder part of a source path: empty for a bare name, none when the path has no parent.
std::optional<std::string> session_folder(std::string_view source);
// Whether the source's extension is "qxr" in any ASCII case.
bool file_is_qxr(std::string_view source);
// The session has channels named `lat_channel` and `lon_channel`.
bool channels_found(const RtkWindowState& state, const SessionData& session);
// `selected_base` points into the list at a station with archives.
bool selected_has_archives(const RtkWindowState& state);
// locate_rtklib at most once a second (`now_s` on a steady clock).
const std::optional<std::filesystem::path>& cached_rtklib(RtklibCache& cache, double now_s);

// What the window derives from the session and the state in one frame.
struct RtkFrameValues {
    std::optional<double> median_lat, median_lon;
    std::optional<double> start_epoch;
    double first_time = 0.0, last_time = 0.0;
    double utc_start = 0.0, utc_end = 0.0;  // 0 without a start epoch
    std::optional<Ecef> base_position_file;
    std::optional<Ecef> typed;
    bool position_ready = false;
    bool channels_found = false;
    bool selected_has_archives = false;
};
RtkFrameValues rtk_frame_values(RtkWindowState& state, const SessionData& session);

// ---- Texts -------------------------------------------------------------------------------------

// The time of day "%H:%M:%S" of a UTC instant; "?" when absent or out of range.
std::string format_utc_hms(std::optional<double> t);
// "Recalé sur MAN2 (IGN RGP, 12.3 km) — 3600 époques — correction absolue" and its English.
std::string alignment_summary_line(const ErreurBase& e);
// "Décalage moyen E/N/U : +0.10 / -0.20 / +0.30 m — σ 0.50 / 0.60 / 0.70 m" and its English.
std::string mean_shift_line(const ErreurBase& e);
// "PPK sur base.rtcm (1.23 km) — 120 positions : 95 % fixées, 5 % flottantes" and its English.
std::string ppk_summary_line(const PpkResult& p);
// The scan summary line with its coverage in percent (both computed over [start, end]).
struct ScanSummary {
    std::string text;
    double coverage = 0.0;
};
ScanSummary scan_summary_line(const RtcmScan& scan, double start, double end);
// "Base MAN2 (12.3 km)…", the same in both languages.
std::string base_log_line(const BaseStation& station);
// The session position "48.12345° ; 2.12345°" (French) / "48.12345°, 2.12345°".
std::string session_position_text(double lat, double lon);
// "Position relevée (1005) : …" / "Surveyed position (1005): …" of an ECEF position.
std::string surveyed_position_text(const Ecef& position);
// The three typed texts pre-filled from an ECEF position (8, 8 and 3 decimals, points).
void prefill_typed_position(RtkWindowState& state, const Ecef& position);

// ---- Rules and actions of the rows -------------------------------------------------------------

bool find_bases_enabled(const RtkWindowState& state, const RtkFrameValues& v);
bool download_align_enabled(const RtkWindowState& state, const RtkFrameValues& v);
// The Correct button may start a job: a channel at all, the latitude channel, a base file, a
// start epoch, a ready position, the longitude channel, the rover file when used, and neither
// the Correct nor the Download-and-align job running.
bool correct_permission(const RtkWindowState& state, const SessionData& session,
                        const RtkFrameValues& v);

// The stations with archives other than `station` (by id), in list order.
std::vector<BaseStation> fallback_bases(std::span<const BaseStation> nearby_bases,
                                        const BaseStation& station);
// The Download-and-align job's window: start epoch, first and last time, smoothing, `absolute`.
ParamsErreurBase align_params(const RtkWindowState& state, const RtkFrameValues& v);
// The Correct job's request (`absolue_demandee` always true).
PpkRequest correct_request(const RtkWindowState& state, const RtkFrameValues& v);

// The clicks: each resets what its row names and starts its job through `state.starters`.
void start_catalogue(RtkWindowState& state, const RtkFrameValues& v);
void start_download_align(RtkWindowState& state, const SessionData& session,
                          const RtkFrameValues& v);
void start_correct(RtkWindowState& state, const SessionData& session, const RtkFrameValues& v);
// A chosen file replaces the held one and starts its scan.
void choose_base_file(RtkWindowState& state, std::filesystem::path file, const RtkFrameValues& v);
void choose_rover_file(RtkWindowState& state, std::filesystem::path file, const RtkFrameValues& v);

// Turns a result that has not been applied into channels: the alignment first, else the PPK
// result; sets the description, clears the save status and marks the result applied. None when
// there is nothing new (or the alignment failed: its text becomes `error`).
std::optional<std::vector<CorrectedChannel>> apply_new_result(RtkWindowState& state,
                                                              const SessionData& session,
                                                              const RtkFrameValues& v);
