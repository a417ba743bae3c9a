// Decoding diagnostics: the "video-monitor" job that probes the graphics adapters once and then
// samples the processor load of the ffmpeg processes and of the program itself, the readers of
// the system tools' outputs, and the plain-text decode report with its verdict on what limits
// playback. The report and the verdict are French in both languages.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "video/ffmpeg.hpp"
#include "platform/core/process.hpp"

using MonitorClock = std::chrono::steady_clock;
using MonitorInstant = MonitorClock::time_point;

struct GpuAdapter {
    std::string name;  // the adapter's description (on Linux, its driver's name)
    std::uint16_t vendor_id = 0;
    bool operator==(const GpuAdapter&) const = default;
};

// The PCI vendor's name: 0x10DE "NVIDIA", 0x1002 and 0x1022 "AMD", 0x8086 "Intel", 0x5143
// "Qualcomm", 0x13B5 "ARM", 0x1414 "logiciel", any other "carte inconnue".
std::string_view vendor_name(std::uint16_t vendor_id);

// The processes of one image name: how many, and their memory in MB.
struct ProcessMemory {
    std::uint32_t count = 0;
    double megabytes = 0.0;
};

// The image names the monitor measures: ffmpeg's and the program's own.
inline constexpr std::string_view kFfmpegImage = "ffmpeg.exe";
inline constexpr std::string_view kAppImage = "Ostrale.exe";

// ---- Readers of the Windows tools' outputs -----------------------------------------------------

// One line of ffmpeg's adapter probe: the text after "Using device " holds a space; before it a
// ":" whose left part, trimmed, is a hexadecimal 16-bit vendor id ("+" accepted); after it the
// name between the first "(" and the last ")", trimmed, not empty. Absent otherwise.
std::optional<GpuAdapter> parse_using_device_line(std::string_view line);
// The first line of a probe's error output (a trailing "\r" removed) that parses as above.
std::optional<GpuAdapter> adapter_of_probe_output(std::string_view text);

// tasklist CSV lines that begin with a double quote: the second field, trimmed, as a process id
// (unsigned 32-bit, "+" accepted); other lines are skipped.
std::vector<std::uint32_t> tasklist_process_ids(std::string_view text);
// The processes of a tasklist CSV output: each line of at least five fields whose first
// character is a double quote counts one; its fifth field's ASCII digits are kilobytes (none: 0).
ProcessMemory tasklist_memory_of(std::string_view text);
// typeperf's data line (the first non-empty line that begins with a double quote and does not
// contain "PDH-CSV"): the sum of its fields that read as decimal numbers (0 when none does).
// Absent without a data line.
std::optional<double> typeperf_engine_load(std::string_view text);

// The argument vectors of the three tools.
process::Command adapter_probe_command(const std::filesystem::path& ffmpeg, int index);
process::Command tasklist_command(std::string_view image);
process::Command typeperf_command();

// ---- What the monitor measures -----------------------------------------------------------------

// The system seen by the monitor. Each call may be slow (files, outside tools); none throws.
class SystemProbe {
  public:
    virtual ~SystemProbe() = default;
    virtual MonitorInstant now() = 0;
    // The logical processors (0 when unknown).
    virtual unsigned logical_processors() = 0;
    // The graphics adapters, in index order; asked once.
    virtual std::vector<GpuAdapter> adapters() = 0;
    // Kernel plus user seconds summed over the processes of the image name; absent when no
    // process could be measured.
    virtual std::optional<double> cpu_seconds(std::string_view image) = 0;
    virtual ProcessMemory memory(std::string_view image) = 0;
    // The summed use of the cards' video-decode engines in percent; absent when unreadable.
    virtual std::optional<double> decode_engine_load() = 0;
};

// Linux: below `root`, procfs gives this user's processes whose comm is the image name without
// ".exe" (its first 15 bytes; the program's own image name gives this process), their utime + stime
// and VmRSS; sys/devices/system/cpu/online the logical processors (else `online`, where sysfs is
// not mounted); each sys/class/drm/cardN/device the adapter (its vendor file, its driver's name as
// the name). No decode-engine counter.
class LinuxProbe final : public SystemProbe {
  public:
    struct Options {
        std::filesystem::path root = "/";
        std::function<MonitorInstant()> clock = [] { return MonitorClock::now(); };
        pid_t self = 0;  // 0: this process
        uid_t uid = 0;   // with self 0: this process's user
        long ticks = 0;  // clock ticks per second; 0: the system's
        // The online processors when sysfs gives none; below 1: unknown.
        std::function<long()> online = [] { return ::sysconf(_SC_NPROCESSORS_ONLN); };
    };
    LinuxProbe();
    explicit LinuxProbe(Options options);
    MonitorInstant now() override;
    unsigned logical_processors() override;
    std::vector<GpuAdapter> adapters() override;
    std::optional<double> cpu_seconds(std::string_view image) override;
    ProcessMemory memory(std::string_view image) override;
    std::optional<double> decode_engine_load() override { return std::nullopt; }

  private:
    // The process ids of the image name.
    std::vector<pid_t> processes_of(std::string_view image);
    Options o_;
};

// Windows: tasklist, typeperf and ffmpeg's Direct3D 11 probe (adapter indices 0 to 3, up to the
// first without a device), each run bounded by `limit` with its outputs read while it runs; the
// process times come from tasklist's ids through `times` (kernel + user seconds of one process
// id; absent when it cannot be opened).
class ToolProbe final : public SystemProbe {
  public:
    struct Options {
        std::filesystem::path tools;  // the folder of tasklist and typeperf; empty: by name
        std::optional<std::filesystem::path> ffmpeg;
        std::function<std::optional<double>(std::uint32_t)> times;
        std::chrono::milliseconds limit{5000};
    };
    explicit ToolProbe(Options options);
    MonitorInstant now() override { return MonitorClock::now(); }
    unsigned logical_processors() override;
    std::vector<GpuAdapter> adapters() override;
    std::optional<double> cpu_seconds(std::string_view image) override;
    ProcessMemory memory(std::string_view image) override;
    std::optional<double> decode_engine_load() override;

  private:
    // The standard output (or error) of a run that ended in time; none otherwise.
    std::optional<std::string> output_of(process::Command command, bool error_output);
    process::Command tool(process::Command command) const;
    Options o_;
};

// The probe of this host (LinuxProbe here).
std::unique_ptr<SystemProbe> host_probe();

// Per image name: (total processor seconds, instant of measurement). Owned by one thread.
using CpuTimeMemory = std::map<std::string, std::pair<double, MonitorInstant>, std::less<>>;

// The load of an image name in percent of one core since its previous measurement: absent at the
// first measurement, when fewer than 0.05 s passed or the total went down, and when no process
// was measured (the memory then stays as it was).
std::optional<double> process_cpu_load(CpuTimeMemory& memory, SystemProbe& probe,
                                       std::string_view image);

// ---- The monitor -------------------------------------------------------------------------------

struct MonitorSnapshot {
    std::optional<double> ffmpeg_load;
    std::optional<double> app_load;
    std::optional<double> decode_engine_load;
    std::vector<GpuAdapter> adapters;
    std::optional<std::chrono::milliseconds> sample_age;  // none before the first sample
    unsigned processors = 0;
};

// The adapter behind a way label: "Direct3D 11" the first adapter, "NVDEC" the first of vendor
// 0x10DE, "Intel Quick Sync" the first of vendor 0x8086; none for any other label.
std::optional<GpuAdapter> acceleration_device(const MonitorSnapshot& snapshot,
                                              std::string_view way);
// Whether a way label is one that acceleration_device looks up an adapter for.
bool way_names_adapter(std::string_view way);

struct MonitorTiming {
    std::chrono::milliseconds sample_every{5000};
    std::chrono::milliseconds idle_after{20000};  // no request for this long: idle
    std::chrono::milliseconds idle_poll{500};
};

struct MonitorShared;

// The monitor's record and its job. The job starts at the first request: it reads the logical
// processors, probes the adapters once, then samples every `sample_every` while a request came
// within `idle_after`. Its sleeps end on stop(), which joins it.
class VideoMonitor {
  public:
    explicit VideoMonitor(std::shared_ptr<SystemProbe> probe, MonitorTiming timing = {});
    ~VideoMonitor();
    VideoMonitor(const VideoMonitor&) = delete;
    VideoMonitor& operator=(const VideoMonitor&) = delete;

    // Records the request's time; the first call starts the job (a failed start is dropped and
    // not tried again).
    void request();
    // The record copied under its lock; sample_age measured either way.
    MonitorSnapshot snapshot() const;
    // Asks the job to stop and waits for it; later requests start nothing.
    void stop();
    SystemProbe& probe() { return *probe_; }

  private:
    std::shared_ptr<SystemProbe> probe_;
    std::shared_ptr<MonitorShared> shared_;
};

// The process-wide monitor over host_probe(): spawn_video_monitor() is called at every video
// window update; stop_video_monitor() at shutdown (before static destruction).
void spawn_video_monitor();
MonitorSnapshot monitor_snapshot();
void stop_video_monitor();
VideoMonitor& video_monitor();

// ---- The report --------------------------------------------------------------------------------

// "charge inconnue", else "{:.0} % d'un cœur sur {} fils" ("{:.0} % d'un cœur" without a
// processor count), through french_minus.
std::string ffmpeg_load_text(const MonitorSnapshot& snapshot);
// Where pictures are reduced: "aucune (taille d'origine)" unscaled; on the card for NVDEC and
// Quick Sync, else by the processor after the transfer.
std::string_view scale_stage_label(std::string_view way, bool scaled);
// "{index}: {name} ({vendor name})" for each adapter.
std::vector<std::string> adapter_labels(const std::vector<GpuAdapter>& adapters);

struct VerdictInputs {
    float reserve_fill = 0.0f;
    std::uint32_t capacity = 0;
    std::optional<std::string> way;  // none: no way has succeeded (or no decoder)
    std::uint32_t tracks_decoded = 0;
    double film_fps = 0.0;
    double display_fps = 0.0;
};
// The one-line verdict on what limits playback (the first of eight rules that applies).
std::string playback_limit_verdict(const VerdictInputs& in, const MonitorSnapshot& snapshot);

// Everything the report reads from a video window, gathered once (decode_report_inputs, with
// the video window).
struct DecodeReportInputs {
    std::filesystem::path film;
    bool gpu_view = false;  // the 360-degree view is computed on the graphics card
    bool has_decoder = false;
    VerdictInputs playback;            // fill, capacity, way, tracks, film and displayed rates
    std::optional<std::string> error;  // the decoder's error text
    std::uint32_t decode_width = 0;
    bool half_cadence = false;
    bool scaled = false;
    std::uint64_t skipped = 0;
    std::uint32_t track_flags = 0;
    std::uint32_t lanes = 0, lanes_on_lrv = 0;
    std::string lane_detail;  // "Auto", "Full" or "Light"
    bool angle_locked = false;
    float ui_interval_ms = 0.0f;
    float gpu_transfer_ms = 0.0f;
    double open_seconds = 0.0;
    std::uint32_t open_count = 0;
    std::vector<std::string> views;  // view_labels
};

// The report's lines, each ending with a line feed.
std::string decode_report_text(const DecodeReportInputs& in, const MonitorSnapshot& snapshot,
                               const ArchitectureReport& arch, const ProcessMemory& ffmpeg,
                               const ProcessMemory& app);
