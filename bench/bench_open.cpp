// Load benchmark: opens one file through the front door and prints one JSON object describing
// what came in and what the load cost. With --qxr-roundtrip DIR the session is also saved as a
// QXR file in DIR, read back, and compared channel by channel. With --telemetry FILE the file (a
// VBOX log or a GoPro video) is read by the video telemetry import instead.
#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/text.hpp"
#include "session/data.hpp"
#include "formats/importers.hpp"
#include "formats/open_file.hpp"
#include "qxr/qxr.hpp"
#include "formats/video_telemetry.hpp"

namespace fs = std::filesystem;

namespace {

// A host that keeps the installed session and the error text, and does nothing else.
class BenchHost final : public OpenHost {
  public:
    std::optional<SessionData> session;
    std::optional<std::string> file_error;

    SessionData* main_session() override { return session ? &*session : nullptr; }
    void set_file_error(std::string text) override { file_error = std::move(text); }
    void append_status_message(std::string, bool) override {}
    std::optional<RemoteOriginPaths> remote_origin() override { return std::nullopt; }
    void drop_remote_origin() override {}
    void install_session(SessionData s, std::optional<StoredQxr>) override {
        session = std::move(s);
        file_error.reset();
    }
    void open_linked_video(const LinkedVideoLookup&) override {}
    void set_linked_video_choice(LinkedVideoChoice) override {}
    std::vector<LinkedVideoCandidate> read_correspondances(const fs::path&) override {
        return {};
    }
    void rebind_all_curves() override {}
    bool correction_auto() override { return false; }
    void reset_auto_correction() override {}
    void spawn_gnss_correction(const AutoCorrectionParams&) override {}
    void set_auto_correction_status(std::string) override {}
    void clear_correction_offer() override {}
    void offer_rtcm_files(const fs::path&, double, double) override {}
    void set_last_file(std::string) override {}
    void save_prefs() override {}
};

// What the import's menu entry does after its file dialog, with no session loaded and no VBOX
// clock correction; the source's session takes the place of an installed one.
void load_telemetry(BenchHost& host, const fs::path& file, std::string& reader) {
    auto prepared = prepare_telemetry_import(file, 0.0, nullptr);
    if (!prepared) {
        host.file_error = prepared.error();
        return;
    }
    reader = telemetry_extension(file) == "vbo" ? "telemetry_vbo" : "telemetry_gopro";
    if (auto* ready = std::get_if<ReadyTelemetryImport>(&*prepared))
        host.install_session(std::move(ready->source.session), std::nullopt);
}

json::Value optional_number(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return json::Value(nullptr);
    return json::Value(*v);
}

// Median of the positive steps between consecutive finite times, as a rate in Hz (the upper
// middle step for an even count). One pass counting the distinct steps, which are few on a
// logger's time base; a base of many distinct steps falls back to selecting from a copy.
std::optional<double> median_rate(std::span<const double> times, std::size_t n) {
    constexpr std::size_t kFewSteps = 64;
    std::vector<std::pair<double, std::size_t>> counts;  // distinct step, how often
    std::size_t total = 0;
    bool few = true;
    std::optional<double> prev;
    n = std::min(n, times.size());
    for (std::size_t i = 0; i < n && few; ++i) {
        const double t = times[i];
        if (!std::isfinite(t)) continue;
        if (prev && t > *prev) {
            const double d = t - *prev;
            ++total;
            if (!counts.empty() && counts.back().first == d) {
                ++counts.back().second;
            } else {
                auto it = std::find_if(counts.begin(), counts.end(),
                                       [d](const auto& c) { return c.first == d; });
                if (it != counts.end()) {
                    ++it->second;
                    std::swap(*it, counts.back());
                } else if (counts.size() < kFewSteps) {
                    counts.emplace_back(d, 1);
                } else {
                    few = false;
                }
            }
        }
        prev = t;
    }
    if (few) {
        if (total == 0) return std::nullopt;
        std::sort(counts.begin(), counts.end());
        std::size_t seen = 0;
        for (const auto& [step, count] : counts) {
            seen += count;
            if (seen > total / 2) return 1.0 / step;
        }
    }
    std::vector<double> steps;
    prev.reset();
    for (std::size_t i = 0; i < n; ++i) {
        const double t = times[i];
        if (!std::isfinite(t)) continue;
        if (prev && t > *prev) steps.push_back(t - *prev);
        prev = t;
    }
    if (steps.empty()) return std::nullopt;
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    return 1.0 / steps[steps.size() / 2];
}

constexpr const char* kUsage =
    "usage: bench_open {FILE | --telemetry FILE} [--qxr-roundtrip DIR]\n"
    "Opens FILE through the program's front door (with --telemetry, a VBOX or GoPro file through\n"
    "the video telemetry import) and prints one JSON object: the channels, the time span, the\n"
    "load's wall time and peak memory. With --qxr-roundtrip the session is also saved as a QXR\n"
    "file in DIR, read back and compared.\n";

// Largest |a - b| over the pairs, NaN against NaN counting as equal; none when the lengths
// differ, infinity when a NaN meets a number or infinities differ.
std::optional<double> max_difference(std::span<const double> a, std::span<const double> b) {
    if (a.size() != b.size()) return std::nullopt;
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        if (std::bit_cast<std::uint64_t>(a[i]) == std::bit_cast<std::uint64_t>(b[i])) continue;
        const double d = std::fabs(a[i] - b[i]);
        worst = std::max(worst, std::isnan(d) ? INFINITY : d);
        if (worst == 0.0) worst = std::numeric_limits<double>::denorm_min();  // +0 against -0
    }
    return worst;
}

// What differs between a channel and its read-back copy; null when they are identical.
json::Value channel_difference(const SessionData& sa, const Channel& a, const SessionData& sb,
                               const Channel& b) {
    json::Value what{json::Array{}};
    if (a.name != b.name) what.push(json::Value("name"));
    if (a.cal != b.cal) what.push(json::Value("calibration"));
    if (a.labels != b.labels) what.push(json::Value("labels"));
    const auto dv = max_difference(a.values, b.values);
    const auto dt = max_difference(channel_time(sa, a), channel_time(sb, b));
    if (!dv || *dv != 0.0) what.push(json::Value("values"));
    if (!dt || *dt != 0.0) what.push(json::Value("time"));
    if (what.as_array().empty()) return json::Value(nullptr);
    return json::object({{"name", json::Value(a.name)},
                         {"differs", std::move(what)},
                         {"max_value_diff", dv ? json::Value(*dv) : json::Value(nullptr)},
                         {"max_time_diff", dt ? json::Value(*dt) : json::Value(nullptr)}});
}

json::Value roundtrip(const SessionData& session, const fs::path& input, const fs::path& dir,
                      bool& failed) {
    const fs::path out = dir / (input.stem().native() + ".roundtrip.qxr");
    json::Value r = json::object({{"path", json::Value(from_utf8_lossy(out.native()))}});
    auto written = write_qxr(out, session, std::nullopt, {}, std::nullopt, std::nullopt);
    if (!written) {
        failed = true;
        r.set("identical", json::Value(false));
        r.set("error", json::Value(written.error()));
        return r;
    }
    auto back = read_qxr(out);
    if (!back) {
        failed = true;
        r.set("identical", json::Value(false));
        r.set("error", json::Value(back.error()));
        return r;
    }
    const SessionData& s2 = back->session;
    json::Value differing{json::Array{}};
    if (s2.channels.size() != session.channels.size())
        r.set("channel_count_back",
              json::Value(static_cast<unsigned long long>(s2.channels.size())));
    const std::size_t n = std::min(session.channels.size(), s2.channels.size());
    for (std::size_t i = 0; i < n; ++i) {
        json::Value d = channel_difference(session, session.channels[i], s2, s2.channels[i]);
        if (!d.is_null()) differing.push(std::move(d));
    }
    const bool identical =
        differing.as_array().empty() && s2.channels.size() == session.channels.size();
    r.set("identical", json::Value(identical));
    r.set("differing_channels", std::move(differing));
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> file, roundtrip_dir;
    bool telemetry = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--qxr-roundtrip" && i + 1 < argc) {
            roundtrip_dir = argv[++i];
        } else if (arg == "--telemetry" && i + 1 < argc && !file) {
            telemetry = true;
            file = argv[++i];
        } else if (!file && !arg.starts_with("-")) {
            file = argv[i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (!file) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    BenchHost host;
    std::string reader = "unknown";
    const auto t0 = std::chrono::steady_clock::now();
    if (telemetry)
        load_telemetry(host, *file, reader);
    else
        open_data_file(host, *file);
    const auto t1 = std::chrono::steady_clock::now();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    if (!host.session) {
        std::fprintf(stderr, "%s\n", host.file_error.value_or("").c_str());
        return 1;
    }
    const SessionData& s = *host.session;

    // The reader is named after the load so that its timing is the front door's alone.
    if (!telemetry) {
        if (auto choice = choose_importer(*file))
            reader = std::string(import_reader_name(choice->reader));
    }

    // Channels of one base and length have one rate, computed once.
    std::map<std::pair<const void*, std::size_t>, std::optional<double>> rates;
    json::Value channels{json::Array{}};
    for (const Channel& c : s.channels) {
        const std::size_t n = paired_length(s, c);
        const TimeBase& base = c.time ? *c.time : s.time;
        auto [rate, fresh] = rates.try_emplace({base.buffer_id(), n});
        if (fresh) rate->second = median_rate(base, n);
        json::Value unit =
            (c.cal && !c.cal->unit.empty()) ? json::Value(c.cal->unit) : json::Value(nullptr);
        channels.push(json::object({{"name", json::Value(c.name)},
                                    {"unit", std::move(unit)},
                                    {"samples", json::Value(static_cast<unsigned long long>(n))},
                                    {"median_rate_hz", optional_number(rate->second)}}));
    }
    json::Value warnings{json::Array{}};
    for (const std::string& w : s.warnings) warnings.push(json::Value(w));
    std::optional<double> start, end;
    if (!s.time.empty()) {
        start = s.time.front();
        end = s.time.back();
    }

    json::Value out = json::object({
        {"file", json::Value(from_utf8_lossy(file->native()))},
        {"reader", json::Value(reader)},
        {"channel_count", json::Value(static_cast<unsigned long long>(s.channels.size()))},
        {"channels", std::move(channels)},
        {"time_span",
         json::object({{"start", optional_number(start)}, {"end", optional_number(end)}})},
        {"epoch_utc", optional_number(s.epoch_utc)},
        {"warnings", std::move(warnings)},
        {"load_wall_s", json::Value(std::chrono::duration<double>(t1 - t0).count())},
        {"peak_rss_kib", json::Value(static_cast<long long>(usage.ru_maxrss))},
    });
    bool failed = false;
    if (roundtrip_dir) out.set("qxr_roundtrip", roundtrip(s, *file, *roundtrip_dir, failed));
    std::cout << json::write(out) << "\n";
    return failed ? 1 : 0;
}
