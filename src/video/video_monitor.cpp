// Decoding diagnostics: the monitor job, the tools' readers, the host probe and the report.
#include "video/video_monitor.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <span>
#include <stop_token>
#include <system_error>
#include <thread>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/jobs.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "base/version.hpp"
#include "video/video_reserve.hpp"

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// The line without its trailing carriage return.
std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The fields of a CSV line split at quote-comma-quote.
std::vector<std::string_view> quoted_fields(std::string_view line) {
    // The separator includes both quotes, so a comma inside a value does not split it. The outer
    // quotes stay: "a","b","c" gives the fields "a then b then c", the first still with its
    // opening quote and the last with its closing one. Callers that read an end field must strip
    // or skip that quote. A line without a separator gives one field, the whole line.
    std::vector<std::string_view> fields;
    constexpr std::string_view kSep = "\",\"";
    for (;;) {
        const std::size_t at = line.find(kSep);
        if (at == std::string_view::npos) {
            fields.push_back(line);
            return fields;
        }
        fields.push_back(line.substr(0, at));
        line.remove_prefix(at + kSep.size());
    }
}

std::string_view trim_spaces_and_quotes(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '"')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '"')) s.remove_suffix(1);
    return s;
}

// Small procfs and sysfs files: at most this many bytes are read.
constexpr std::size_t kSmallFile = 64 * 1024;

std::optional<std::string> small_text(const fs::path& path) {
    auto bytes = read_file_prefix(path, kSmallFile);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Reads at most buf.size() bytes from the start of a small file (procfs reports no size, so it
// is read to its end or to the buffer's); empty when it cannot be opened.
std::string_view read_small(const std::string& path, std::span<char> buf) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::size_t n = 0;
    // One read may return less than is available, so the loop goes on until the end of the file or
    // a full buffer. An interrupted call is tried again; any other error ends the loop and keeps
    // what was read so far.
    while (n < buf.size()) {
        const ssize_t got = ::read(fd, buf.data() + n, buf.size() - n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        n += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // The view points into the caller's buffer and holds only until that buffer is filled again.
    return {buf.data(), n};
}

// The count of logical processors in a cpu list such as "0-3,8,10-11".
std::optional<unsigned> cpu_list_count(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    // Each part is a single number or an inclusive range: "0-3,8,10-11" adds 4, 1 and 2 and gives
    // 7. One bad part, such as a reversed range, drops the whole list rather than giving a partial
    // count.
    std::uint64_t n = 0;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const std::size_t dash = part.find('-');
        auto first = parse_u32(part.substr(0, dash));
        auto last = dash == std::string_view::npos ? first : parse_u32(part.substr(dash + 1));
        if (!first || !last || *last < *first) return std::nullopt;
        // The sum is made in 64 bits because "0-4294967295" alone counts 4294967296, which would
        // wrap to 0 in 32 bits. The limit below then keeps the final narrowing exact.
        n += std::uint64_t{*last} - *first + 1;
        if (n > 1'000'000) return std::nullopt;
    }
    return static_cast<unsigned>(n);
}

std::uint64_t ms_between(MonitorInstant from, MonitorInstant to) {
    // An instant at or before the start counts as 0, since a negative difference cast to unsigned
    // would become a huge age.
    if (to <= from) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(to - from).count());
}

}  // namespace

std::string_view vendor_name(std::uint16_t vendor_id) {
    switch (vendor_id) {
        case 0x10DE:
            return "NVIDIA";
        case 0x1002:
        case 0x1022:
            return "AMD";
        case 0x8086:
            return "Intel";
        case 0x5143:
            return "Qualcomm";
        case 0x13B5:
            return "ARM";
        case 0x1414:
            return "logiciel";
        default:
            return "carte inconnue";
    }
}

// ---- Readers of the tools' outputs -------------------------------------------------------------

std::optional<GpuAdapter> parse_using_device_line(std::string_view line) {
    // Traced on "Using device 8086:1234 (Card(R) X).": the ids are "8086:1234", the vendor is the
    // hexadecimal part before the colon, and the name is "Card(R) X". The device id after the
    // colon is not used. Any missing piece, or an empty name, rejects the line.
    constexpr std::string_view kMark = "Using device ";
    const std::size_t at = line.find(kMark);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = line.substr(at + kMark.size());
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view ids = rest.substr(0, space);
    const std::size_t colon = ids.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto vendor = parse_u16(trim(ids.substr(0, colon)), 16);
    if (!vendor) return std::nullopt;
    const std::string_view after = rest.substr(space + 1);
    // The name runs from the first opening parenthesis to the last closing one, so parentheses
    // within the name stay part of it.
    const std::size_t open = after.find('(');
    const std::size_t close = after.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    const std::string_view name = trim(after.substr(open + 1, close - open - 1));
    if (name.empty()) return std::nullopt;
    return GpuAdapter{std::string(name), *vendor};
}

std::optional<GpuAdapter> adapter_of_probe_output(std::string_view text) {
    for (std::string_view line : split_lines(text))
        if (auto a = parse_using_device_line(without_cr(line))) return a;
    return std::nullopt;
}

std::vector<std::uint32_t> tasklist_process_ids(std::string_view text) {
    std::vector<std::uint32_t> ids;
    for (std::string_view line : split_lines(text)) {
        line = without_cr(line);
        // Rows of the table open with a quote; a line that does not, such as the notice that no
        // task matched, is passed over.
        if (line.empty() || line.front() != '"') continue;
        const auto fields = quoted_fields(line);
        if (fields.size() < 2) continue;
        if (auto id = parse_u32(trim(fields[1]))) ids.push_back(*id);
    }
    return ids;
}

// The fifth field is the memory in kilobytes with grouping marks and a unit. Only its digits are
// kept, so the marks of any language drop out: "51,200 K" gives 51200, hence 50 MB. A row whose
// digits give no number still counts as a process, with 0 MB.
ProcessMemory tasklist_memory_of(std::string_view text) {
    ProcessMemory m;
    for (std::string_view line : split_lines(text)) {
        line = without_cr(line);
        const auto fields = quoted_fields(line);
        if (fields.size() < 5 || line.empty() || line.front() != '"') continue;
        ++m.count;
        std::string digits;
        for (char c : fields[4])
            if (c >= '0' && c <= '9') digits.push_back(c);
        const auto kb = parse_u64(digits);
        m.megabytes += kb ? static_cast<double>(*kb) / 1024.0 : 0.0;
    }
    return m;
}

// Skips the header, which carries the PDH-CSV mark, and adds up the first data row, with one field
// per engine instance: loads of 12.5 and 30 give 42.5. Fields that do not parse or are not finite
// add nothing, so a row without readings gives 0, while an output without any data row gives no
// value.
std::optional<double> typeperf_engine_load(std::string_view text) {
    for (std::string_view line : split_lines(text)) {
        line = without_cr(line);
        if (line.empty() || line.front() != '"' || line.find("PDH-CSV") != std::string_view::npos)
            continue;
        double sum = 0.0;
        for (std::string_view field : quoted_fields(line)) {
            auto v = parse_f64(trim_spaces_and_quotes(field));
            if (v && std::isfinite(*v)) sum += *v;
        }
        return sum;
    }
    return std::nullopt;
}

process::Command adapter_probe_command(const fs::path& ffmpeg, int index) {
    // ffmpeg names the device it opened in its log, at the verbose level and on the error stream.
    // That is why the normal output is discarded and the error output piped, and why adapters()
    // asks output_of for the error text. Zero frames are requested, as only the opening of the
    // device matters.
    return {ffmpeg,
            {"-nostdin", "-v", "verbose", "-init_hw_device", rfmt("d3d11va=d:{}", index), "-f",
             "lavfi", "-i", "nullsrc", "-frames:v", "0", "-f", "null", "-"},
            process::Output::Discard,
            process::Output::Pipe};
}

process::Command tasklist_command(std::string_view image) {
    return {"tasklist",
            {"/FI", rfmt("IMAGENAME eq {}", image), "/FO", "CSV", "/NH"},
            process::Output::Pipe,
            process::Output::Discard};
}

process::Command typeperf_command() {
    return {"typeperf",
            {"\\GPU Engine(*engtype_VideoDecode)\\Utilization Percentage", "-sc", "1"},
            process::Output::Pipe,
            process::Output::Discard};
}

// ---- Probes ------------------------------------------------------------------------------------

LinuxProbe::LinuxProbe() : LinuxProbe(Options{}) {}

LinuxProbe::LinuxProbe(Options options) : o_(std::move(options)) {
    // A process id of 0 asks for the real process and user. When an id is given, the uid given
    // with it is kept as well.
    if (o_.self == 0) {
        o_.self = ::getpid();
        o_.uid = ::getuid();
    }
    // The tick rate divides the times in cpu_seconds, so it has to end up positive: the given
    // value first, then the system's, then 100.
    if (o_.ticks <= 0) o_.ticks = ::sysconf(_SC_CLK_TCK);
    if (o_.ticks <= 0) o_.ticks = 100;
}

MonitorInstant LinuxProbe::now() { return o_.clock(); }

unsigned LinuxProbe::logical_processors() {
    if (auto text = small_text(o_.root / "sys/devices/system/cpu/online"))
        if (auto n = cpu_list_count(*text)) return *n;
    // The fallback when the kernel's list is missing or unreadable. A result of 0 means that the
    // count is unknown, and the report's texts test for it before they name or use the count.
    const long online = o_.online ? o_.online() : 0;
    return online > 0 ? static_cast<unsigned>(online) : 0;
}

std::vector<GpuAdapter> LinuxProbe::adapters() {
    std::vector<std::pair<std::uint32_t, GpuAdapter>> found;
    std::error_code ec;
    fs::directory_iterator it(o_.root / "sys/class/drm", ec);
    // A folder that cannot be opened sets the error code and the loop never runs; an error on the
    // way ends it with the cards found so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("card")) continue;
        auto number = parse_u32(std::string_view(name).substr(4));
        if (!number) continue;  // connectors such as card0-HDMI-A-1
        const fs::path device = it->path() / "device";
        auto vendor_text = small_text(device / "vendor");
        if (!vendor_text) continue;
        std::string_view v = trim(*vendor_text);
        if (v.starts_with("0x") || v.starts_with("0X")) v.remove_prefix(2);
        auto vendor = parse_u16(v, 16);
        if (!vendor) continue;
        std::error_code link_ec;
        // The link's last component is the driver's name, and it serves as the adapter's name.
        // Without a readable link the card's own folder name, such as "card0", takes its place.
        const fs::path driver = fs::read_symlink(device / "driver", link_ec);
        std::string driver_name = link_ec ? std::string() : driver.filename().string();
        if (driver_name.empty()) driver_name = name;
        found.emplace_back(*number, GpuAdapter{std::move(driver_name), *vendor});
        if (found.size() >= 64) break;
    }
    // Directory order is not defined, while acceleration_device takes the first match and the
    // report prints positions, so the cards are put in the order of their numbers. The comparison
    // is numeric: card2 comes before card10.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<GpuAdapter> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

std::vector<pid_t> LinuxProbe::processes_of(std::string_view image) {
    // The application is this process itself, so its id is returned without a scan or a name
    // comparison.
    if (eq_ignore_ascii_case(image, kAppImage)) return {o_.self};
    // Callers name images with the .exe suffix on every platform; the kernel's names lack it, so
    // "ffmpeg.exe" is looked up as "ffmpeg".
    std::string_view comm = image;
    if (ends_with_ignore_ascii_case(comm, ".exe")) comm.remove_suffix(4);
    std::vector<pid_t> pids;
    const std::string base = (o_.root / "proc").string();
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return pids;
    // One path buffer and one read buffer for the whole listing: a scan of a few hundred
    // processes opens their comm files and nothing else.
    std::string path;
    std::array<char, 4096> buf;
    while (const dirent* e = ::readdir(dir)) {
        auto pid = parse_u32(e->d_name);
        if (!pid || *pid == 0 || *pid > 0x7FFFFFFF) continue;
        path.assign(base).append("/").append(e->d_name);
        const std::size_t folder = path.size();
        // The name the kernel keeps (at most 15 bytes), cheaper to read than the stat line.
        std::string_view name = read_small(path.append("/comm"), buf);
        if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
        // The wanted name is cut to the same 15 bytes as the kernel's, otherwise a longer name
        // would never match. The comparison is case-sensitive.
        if (name != comm.substr(0, 15)) continue;
        // This user's processes only.
        path.resize(folder);
        const std::string_view status = read_small(path.append("/status"), buf);
        bool ours = false;
        for (std::string_view line : split_lines(status)) {
            if (!line.starts_with("Uid:")) continue;
            // The line holds several user ids separated by tabs; the first is the real one, which
            // is what getuid gives for this process.
            line.remove_prefix(4);
            line = trim(line);
            auto uid = parse_u32(line.substr(0, line.find_first_of(" \t")));
            ours = uid && *uid == o_.uid;
            break;
        }
        if (ours) pids.push_back(static_cast<pid_t>(*pid));
    }
    ::closedir(dir);
    return pids;
}

std::optional<double> LinuxProbe::cpu_seconds(std::string_view image) {
    double total = 0.0;
    bool measured = false;
    for (pid_t pid : processes_of(image)) {
        auto stat = small_text(o_.root / "proc" / std::to_string(pid) / "stat");
        // A process may end between the listing and this read. It is then skipped, and the total
        // covers the others; when none could be read the result is no value rather than 0.
        if (!stat) continue;
        // The process name stands in parentheses and may itself hold spaces or parentheses, so
        // counting starts after the last closing one: in "12 (a) b) S 1 …" the first field taken
        // is "S".
        const std::size_t close = stat->rfind(')');
        if (close == std::string::npos) continue;
        // After the name: state (field 3) … utime (14), stime (15).
        std::vector<std::string_view> fields;
        std::string_view rest = std::string_view(*stat).substr(close + 1);
        while (fields.size() < 13) {
            rest = trim_start(rest);
            if (rest.empty()) break;
            const std::size_t end = rest.find_first_of(" \n");
            fields.push_back(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        }
        if (fields.size() < 13) continue;
        // The first field kept is number 3 of the stat line, so number n sits at index n - 3: 14
        // at 11 and 15 at 12. Both are in clock ticks: 250 and 50 at 100 ticks a second make 3 s.
        auto utime = parse_u64(fields[11]);
        auto stime = parse_u64(fields[12]);
        if (!utime || !stime) continue;
        total += (static_cast<double>(*utime) + static_cast<double>(*stime)) /
                 static_cast<double>(o_.ticks);
        measured = true;
    }
    if (!measured) return std::nullopt;
    return total;
}

ProcessMemory LinuxProbe::memory(std::string_view image) {
    ProcessMemory m;
    for (pid_t pid : processes_of(image)) {
        auto status = small_text(o_.root / "proc" / std::to_string(pid) / "status");
        if (!status) continue;
        // The process counts as soon as its status could be read, even when no VmRSS line follows.
        // That line is in kilobytes: "VmRSS: 51200 kB" adds 50 MB.
        ++m.count;
        for (std::string_view line : split_lines(*status)) {
            if (!line.starts_with("VmRSS:")) continue;
            std::string digits;
            for (char c : line)
                if (c >= '0' && c <= '9') digits.push_back(c);
            if (auto kb = parse_u64(digits)) m.megabytes += static_cast<double>(*kb) / 1024.0;
            break;
        }
    }
    return m;
}

ToolProbe::ToolProbe(Options options) : o_(std::move(options)) {}

process::Command ToolProbe::tool(process::Command command) const {
    // With a tools folder set, the program is taken from there; otherwise the bare name is left
    // for the process launcher to find.
    if (!o_.tools.empty()) command.program = o_.tools / command.program;
    return command;
}

std::optional<std::string> ToolProbe::output_of(process::Command command, bool error_output) {
    // The limit bounds how long a tool may hold up the caller, which on the monitor's job also
    // bounds how long a stop waits. The tool's exit code is not looked at here: callers judge by
    // the text alone.
    auto done = process::run_for(std::move(command), o_.limit);
    if (!done) return std::nullopt;
    return from_utf8_lossy(error_output ? done->err : done->out);
}

unsigned ToolProbe::logical_processors() { return std::thread::hardware_concurrency(); }

std::vector<GpuAdapter> ToolProbe::adapters() {
    std::vector<GpuAdapter> list;
    if (!o_.ffmpeg) return list;
    // Devices are asked for by rising index, and the first index that gives no adapter ends the
    // list, so the usual run costs one ffmpeg start more than there are adapters. At most four are
    // tried.
    for (int index = 0; index < 4; ++index) {
        auto text = output_of(adapter_probe_command(*o_.ffmpeg, index), true);
        if (!text) break;
        auto adapter = adapter_of_probe_output(*text);
        if (!adapter) break;
        list.push_back(std::move(*adapter));
    }
    return list;
}

std::optional<double> ToolProbe::cpu_seconds(std::string_view image) {
    auto text = output_of(tool(tasklist_command(image)), false);
    if (!text || !o_.times) return std::nullopt;
    double total = 0.0;
    bool measured = false;
    // tasklist only supplies the process ids; the times come from the callback, one process at a
    // time. Ids without a time are left out, and no value is given when none had one.
    for (std::uint32_t id : tasklist_process_ids(*text)) {
        if (auto s = o_.times(id)) {
            total += *s;
            measured = true;
        }
    }
    if (!measured) return std::nullopt;
    return total;
}

ProcessMemory ToolProbe::memory(std::string_view image) {
    auto text = output_of(tool(tasklist_command(image)), false);
    return text ? tasklist_memory_of(*text) : ProcessMemory{};
}

std::optional<double> ToolProbe::decode_engine_load() {
    auto text = output_of(tool(typeperf_command()), false);
    if (!text) return std::nullopt;
    return typeperf_engine_load(*text);
}

std::unique_ptr<SystemProbe> host_probe() { return std::make_unique<LinuxProbe>(); }

// The load is the growth of the processor time between two calls over the time between them, in
// percent of one core: 10 s then 13 s of processor time, 2 s apart, give 150. The first call for
// an image has nothing to compare with and gives no load. The caller keeps `memory` from one call
// to the next.
std::optional<double> process_cpu_load(CpuTimeMemory& memory, SystemProbe& probe,
                                       std::string_view image) {
    const auto total = probe.cpu_seconds(image);
    if (!total) return std::nullopt;
    const MonitorInstant now = probe.now();
    std::optional<double> load;
    auto it = memory.find(image);
    if (it != memory.end()) {
        const auto [previous, at] = it->second;
        const double e = std::chrono::duration<double>(now - at).count();
        // A very short interval would magnify the coarse tick count, and a total lower than before
        // means that a process ended and took its time along. Neither gives a load, yet the new
        // total is stored below, so the next call starts from it.
        if (e > 0.05 && *total >= previous) load = (*total - previous) * 100.0 / e;
        it->second = {*total, now};
    } else {
        memory.emplace(std::string(image), std::pair{*total, now});
    }
    return load;
}

// ---- The monitor -------------------------------------------------------------------------------

std::optional<GpuAdapter> acceleration_device(const MonitorSnapshot& snapshot,
                                              std::string_view way) {
    // Without a vendor the first adapter of the list matches; with one, the first adapter of that
    // vendor. A way can thus be known and still give nothing, as long as the adapters are not
    // listed or none fits.
    const auto first_of = [&](std::optional<std::uint16_t> vendor) -> std::optional<GpuAdapter> {
        for (const GpuAdapter& a : snapshot.adapters)
            if (!vendor || a.vendor_id == *vendor) return a;
        return std::nullopt;
    };
    if (!way_names_adapter(way)) return std::nullopt;
    if (way == "Direct3D 11") return first_of(std::nullopt);
    if (way == "NVDEC") return first_of(0x10DE);
    if (way == "Intel Quick Sync") return first_of(0x8086);
    return std::nullopt;
}

bool way_names_adapter(std::string_view way) {
    return way == "Direct3D 11" || way == "NVDEC" || way == "Intel Quick Sync";
}

// Owned jointly by the VideoMonitor and its job, so it lives as long as either uses it. Readings
// pass through `mutex`, held only for copies and never during a probe; the instants are atomics
// counted in milliseconds from `epoch`, which is set before the job exists.
struct MonitorShared {
    MonitorTiming timing;
    MonitorInstant epoch;
    mutable std::mutex mutex;
    // The record, behind `mutex`.
    std::optional<double> ffmpeg_load, app_load, decode_engine_load;
    std::vector<GpuAdapter> adapters;
    unsigned processors = 0;
    // Each written by one thread.
    std::atomic<std::uint64_t> last_request_ms{0};
    std::atomic<std::uint64_t> last_sample_ms{0};  // 0: no sample yet
    // Goes to true once and is never reset, so at most one job is started and a stopped monitor
    // does not start again.
    std::atomic<bool> started{false};
    // The job; its sleeps wait on `wake`.
    std::mutex job_mutex;
    std::optional<Job<bool>> job;
    std::mutex sleep_mutex;
    std::condition_variable_any wake;
};

namespace {

// Sleeps until `d` passed or a stop is asked; false on a stop request.
bool nap(MonitorShared& s, const std::stop_token& stop, milliseconds d) {
    std::unique_lock lock(s.sleep_mutex);
    // The predicate is never true, so a spurious wake goes back to waiting and only the delay or
    // the stop token ends the wait. The token is what lets stop() cut a long sleep short.
    s.wake.wait_for(lock, stop, d, [] { return false; });
    return !stop.stop_requested();
}

void run_monitor(MonitorShared& s, SystemProbe& probe, const std::stop_token& stop) {
    const auto now_ms = [&] { return ms_between(s.epoch, probe.now()); };
    const unsigned processors = probe.logical_processors();
    {
        // The processor count is published before the adapters are looked up, since that lookup
        // may have to run external tools and a snapshot can already use the count.
        std::lock_guard lock(s.mutex);
        s.processors = processors;
    }
    if (stop.stop_requested()) return;
    std::vector<GpuAdapter> adapters = probe.adapters();
    {
        std::lock_guard lock(s.mutex);
        s.adapters = std::move(adapters);
    }
    CpuTimeMemory memory;
    while (!stop.stop_requested()) {
        // The clock is read before the request's instant, so a request arriving in between can lie
        // later than `now`; it counts as age 0 instead of wrapping to a huge one.
        const std::uint64_t now = now_ms();
        const std::uint64_t asked = s.last_request_ms.load();
        const std::uint64_t since = now > asked ? now - asked : 0;
        // Without a recent request nothing is measured; the loop only looks again at each
        // idle_poll. `memory` survives the pause, so the first load after it is an average over
        // the whole pause.
        if (since > static_cast<std::uint64_t>(s.timing.idle_after.count())) {
            if (!nap(s, stop, s.timing.idle_poll)) return;
            continue;
        }
        const auto f = process_cpu_load(memory, probe, kFfmpegImage);
        const auto a = process_cpu_load(memory, probe, kAppImage);
        const auto engine = probe.decode_engine_load();
        {
            std::lock_guard lock(s.mutex);
            s.ffmpeg_load = f;
            s.app_load = a;
            // A missing engine reading keeps the previous one, whereas the two process loads are
            // replaced even by nothing: a process that ended must not go on showing its last load.
            if (engine) s.decode_engine_load = engine;
        }
        // Stored after the record is written, so a reader that sees a sample's instant finds that
        // record or a later one. The floor of 1 keeps a sample in the first millisecond distinct
        // from "no sample yet".
        s.last_sample_ms.store(std::max<std::uint64_t>(1, now_ms()));
        if (!nap(s, stop, s.timing.sample_every)) return;
    }
}

}  // namespace

VideoMonitor::VideoMonitor(std::shared_ptr<SystemProbe> probe, MonitorTiming timing)
    : probe_(std::move(probe)), shared_(std::make_shared<MonitorShared>()) {
    shared_->timing = timing;
    shared_->epoch = probe_->now();
}

VideoMonitor::~VideoMonitor() { stop(); }

void VideoMonitor::request() {
    // Renewed at each call, also when the job already runs: these repeated requests keep it
    // sampling. It is set before the job starts, so the first pass does not find itself idle.
    shared_->last_request_ms.store(ms_between(shared_->epoch, probe_->now()));
    // The exchange lets a single caller through to the start. The flag stays set if the start
    // fails, so later calls do not try again.
    if (shared_->started.exchange(true)) return;
    std::lock_guard lock(shared_->job_mutex);
    try {
        shared_->job = spawn_job<bool>(
            [shared = shared_, probe = probe_](JobContext<bool>& ctx) -> Result<bool> {
                pthread_setname_np(pthread_self(), "video-monitor");
                run_monitor(*shared, *probe, ctx.stop);
                return true;
            });
    } catch (...) {
        // The thread could not start: the monitor stays without readings.
    }
}

MonitorSnapshot VideoMonitor::snapshot() const {
    MonitorSnapshot snap;
    {
        std::lock_guard lock(shared_->mutex);
        snap.ffmpeg_load = shared_->ffmpeg_load;
        snap.app_load = shared_->app_load;
        snap.decode_engine_load = shared_->decode_engine_load;
        snap.adapters = shared_->adapters;
        snap.processors = shared_->processors;
    }
    const std::uint64_t sample = shared_->last_sample_ms.load();
    // Until the first sample the age keeps its initial value, which tells "not measured" from
    // "just measured". Afterwards it lets the reader see how old the loads are, as they stay in
    // the record while the monitor is idle.
    if (sample != 0) {
        const std::uint64_t now = ms_between(shared_->epoch, probe_->now());
        snap.sample_age = milliseconds(now > sample ? now - sample : 0);
    }
    return snap;
}

void VideoMonitor::stop() {
    // Makes later requests return before they start a job, even when none was ever started.
    shared_->started.store(true);
    std::lock_guard lock(shared_->job_mutex);
    if (!shared_->job) return;
    shared_->job->request_stop();
    // Waits for the job to leave its loop. A sleep ends at once, but a probe in progress runs to
    // its end first. A second call finds no job and returns.
    shared_->job->join();
    shared_->job.reset();
}

VideoMonitor& video_monitor() {
    // Built at the first use by any of the functions below and destroyed at program exit, where
    // the destructor stops and joins the job if that was not done before.
    static VideoMonitor monitor(host_probe());
    return monitor;
}

void spawn_video_monitor() { video_monitor().request(); }
MonitorSnapshot monitor_snapshot() { return video_monitor().snapshot(); }
void stop_video_monitor() { video_monitor().stop(); }

// ---- The report --------------------------------------------------------------------------------

std::string ffmpeg_load_text(const MonitorSnapshot& snapshot) {
    if (!snapshot.ffmpeg_load) return "charge inconnue";
    if (snapshot.processors != 0)
        return french_minus(
            rfmt("{:.0} % d'un cœur sur {} fils", *snapshot.ffmpeg_load, snapshot.processors));
    return french_minus(rfmt("{:.0} % d'un cœur", *snapshot.ffmpeg_load));
}

std::string_view scale_stage_label(std::string_view way, bool scaled) {
    if (!scaled) return "aucune (taille d'origine)";
    // These two ways scale on the card, so smaller images cross to main memory; with the others
    // the full image is transferred and then reduced.
    if (way == "NVDEC" || way == "Intel Quick Sync") return "sur la carte, avant le transfert";
    return "par le processeur, après le transfert";
}

std::vector<std::string> adapter_labels(const std::vector<GpuAdapter>& adapters) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < adapters.size(); ++i)
        out.push_back(rfmt("{}: {} ({})", i, adapters[i].name, vendor_name(adapters[i].vendor_id)));
    return out;
}

// The order of the tests carries the reasoning: first whether anything is slow at all, then which
// side of the image reserve waits. A full reserve means the display lags, an empty one the
// decoding, and only then do the way and the `ffmpeg` load tell which part of the decoding. Moving
// a test changes the verdicts after it.
std::string playback_limit_verdict(const VerdictInputs& in, const MonitorSnapshot& snapshot) {
    if (!in.way) return "le décodeur n'a pas encore rendu d'image";
    // A tenth below the film's rate still passes: a film at 25 needs 22.5 images a second. With an
    // unknown film rate of 0 the test is skipped and the reserve decides.
    if (in.film_fps > 0.0 && in.display_fps >= 0.9 * in.film_fps)
        return "rien ne bride : l'écran reçoit la cadence du film";
    const float capacity = static_cast<float>(in.capacity);
    // With a capacity of 10, a fill of 6 or more points to the display, more than 2.5 and less
    // than 6 to neither side, and 2.5 or less to the decoding, which the tests below break down.
    if (in.reserve_fill >= 0.6f * capacity)
        return "l'affichage : la réserve d'images est pleine et l'écran n'en montre pas autant. "
               "Décoder plus vite n'y changerait rien.";
    if (in.reserve_fill > 0.25f * capacity)
        return french_minus(rfmt(
            "ni l'un ni l'autre franchement : la réserve tient à {:.1} sur {}, les deux bouts de "
            "la chaîne sont au plus juste",
            in.reserve_fill, in.capacity));
    if (*in.way == "processeur")
        return rfmt(
            "le décodage, faute d'accélération : aucune carte n'a pris le relais et le "
            "processeur porte tout ({})",
            ffmpeg_load_text(snapshot));
    // The load is in percent of one core, so the limit grows with the thread count: three quarters
    // of 8 threads is 600. Without a known count this test is passed over, as there is nothing to
    // compare the load with.
    if (snapshot.ffmpeg_load && snapshot.processors != 0 &&
        *snapshot.ffmpeg_load >= snapshot.processors * 0.75 * 100.0)
        return rfmt(
            "le processeur : les `ffmpeg` prennent {}, l'accélération ne leur retire qu'une "
            "partie du travail",
            ffmpeg_load_text(snapshot));
    if (snapshot.ffmpeg_load)
        return rfmt(
            "le décodeur de la carte : les `ffmpeg` ne prennent que {}, et les images manquent "
            "quand même.{}",
            ffmpeg_load_text(snapshot),
            in.tracks_decoded >= 2 ? " Deux pistes se partagent un seul décodeur matériel : "
                                     "aucun fil de plus ne le dédouble."
                                   : "");
    return "le décodage — la charge des `ffmpeg` n'est pas encore relevée";
}

// Builds the text from its arguments and measures nothing itself, so the caller takes the snapshot
// and the two memory readings beforehand. Values not yet known get a wording of their own instead
// of a zero, and the lines for cards, decoded tracks, comparison and error appear only when they
// apply.
std::string decode_report_text(const DecodeReportInputs& in, const MonitorSnapshot& snapshot,
                               const ArchitectureReport& arch, const ProcessMemory& ffmpeg,
                               const ProcessMemory& app) {
    const VerdictInputs& p = in.playback;
    const std::string way = p.way.value_or("aucune");
    std::string r;
    const auto line = [&](std::string text) {
        r += text;
        r += '\n';
    };
    line(rfmt("Ostrale v{}", kBuildText));
    line(rfmt("machine        : {}", arch.host.value_or(arch.program)));
    line(rfmt("application    : {}", arch.program));
    line(rfmt("ffmpeg         : {} — {}", arch.ffmpeg_arch.value_or("?"),
              arch.ffmpeg ? arch.ffmpeg->string() : std::string("introuvable")));
    line(rfmt("film           : {}", in.film.string()));
    line(rfmt("vue calculée   : {}", in.gpu_view ? "carte graphique (shader)" : "processeur"));
    line(rfmt("accélération   : {}", way));
    std::string hardware;
    // A way that names no adapter, or whose adapter is not listed yet, ends in the other branch.
    // There "processeur" is a final answer, software decoding, while anything else reads as not
    // yet known.
    if (auto a = acceleration_device(snapshot, way))
        hardware = rfmt("{} ({}, {})", a->name, vendor_name(a->vendor_id),
                        fmt::format("{:04x}", a->vendor_id));
    else
        hardware = way == "processeur" ? "aucun : décodage logiciel" : "pas encore relevé";
    line(rfmt("matériel       : {}", hardware));
    if (!snapshot.adapters.empty()) {
        std::string joined;
        for (const std::string& l : adapter_labels(snapshot.adapters)) {
            if (!joined.empty()) joined += " · ";
            joined += l;
        }
        line(rfmt("cartes vues    : {}", joined));
    }
    line(rfmt("finesse        : {} px{}", in.decode_width,
              in.half_cadence ? " · demi-cadence" : ""));
    line(rfmt("réduction      : {}", scale_stage_label(way, in.scaled)));
    line(rfmt("images à l'écran : {:.0} par seconde (film à {:.2})", p.display_fps, p.film_fps));
    line(rfmt("images sautées : {}", in.skipped));
    line(rfmt("réserve d'images : {:.1} sur {}", p.reserve_fill, p.capacity));
    if (in.has_decoder) line(rfmt("pistes décodées : {} sur {}", p.tracks_decoded, in.track_flags));
    if (in.lanes > 0)
        line(rfmt("comparaison     : {} piste(s), {} en .LRV ({})", in.lanes, in.lanes_on_lrv,
                  in.lane_detail));
    line(rfmt("angle figé      : {}", in.angle_locked ? "oui" : "non"));
    line(rfmt("interface       : {:.1} ms entre deux affichages", in.ui_interval_ms));
    line(rfmt("transfert carte : {:.2} ms par image", in.gpu_transfer_ms));
    line(rfmt("ffmpeg en cours : {} processus, {:.0} Mo", ffmpeg.count, ffmpeg.megabytes));
    line(rfmt("mémoire appli  : {:.0} Mo", app.megabytes));
    // Stricter than ffmpeg_load_text: a load without a known thread count is reported here as not
    // yet measured, while the verdict line still shows it.
    line(rfmt("charge ffmpeg  : {}", snapshot.ffmpeg_load && snapshot.processors != 0
                                         ? rfmt("{:.0} % d'un cœur, sur {} fils",
                                                *snapshot.ffmpeg_load, snapshot.processors)
                                         : std::string("pas encore relevée")));
    line(
        rfmt("moteur vidéo   : {}", snapshot.decode_engine_load
                                        ? rfmt("{:.0} % d'occupation", *snapshot.decode_engine_load)
                                        : std::string("compteur indisponible")));
    line(rfmt("CE QUI BRIDE   : {}", playback_limit_verdict(p, snapshot)));
    line(rfmt("vidéo ouverte depuis : {:.0} s, décodeur ouvert {} fois", in.open_seconds,
              in.open_count));
    std::string views;
    for (const std::string& l : in.views) {
        if (!views.empty()) views += " · ";
        views += l;
    }
    line(rfmt("vues ouvertes  : {} ({})", in.views.size(), views));
    line(rfmt("cadres comparés : {}", in.lanes));
    if (in.error) line(rfmt("erreur         : {}", *in.error));
    return r;
}

