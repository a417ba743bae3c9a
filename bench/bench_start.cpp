// Start benchmark: the time from starting the program to the first picture of its window, read
// on a private X server whose screen is a file mapped into this process (Xvfb -fbdir), so the
// program needs no hook and the picture is the one on the screen. Every run gets a fresh private
// profile (HOME and the XDG folders: a first start, so the About window shows), and the runs of
// the two programs alternate in one series.
//
//   bench_start [--runs N] [--baseline PROGRAM] [--program PROGRAM] [--sample FILE]
//               [--rows N] [--quiet-ms MS]
//
// Cases: "no file" (started without an argument), "sample" (the bundled sample recording), and
// "N rows" (a tab-separated logger export of --rows rows, 1,000 by default, written at start).
// For each run, from the moment the program is started:
//   first     the first change of the screen (the first frame shown);
//   complete  the first frame that is, within 0.05 % of the screen's pixels, the picture the
//             start settles on: the first frame that shows everything the start shows;
//   settled   the last change before the screen stays still for --quiet-ms (1,000 by default).
// Each program runs once per case before the series (page cache and shader cache warm). Prints a
// line per run, then per case the median, the quartiles, the range and the ratio of the medians
// to the baseline's, with the processor count and the load average before and after.
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "csv_cells.hpp"
#include "tests/support_ui/child_process.hpp"
#include "tests/support_ui/screen_file.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 900;
constexpr double kCompleteTolerance = 0.0005;
constexpr double kRunTimeoutS = 30.0;

const char* const kUsage =
    "usage: bench_start [--runs N] [--baseline PROGRAM] [--program PROGRAM] [--sample FILE]\n"
    "                   [--rows N] [--quiet-ms MS]\n";

struct Case {
    std::string name;
    std::optional<fs::path> file;
};

struct Timing {
    double first = -1, complete = -1, settled = -1;
    int frames = 0;
};

struct Program {
    std::string label;
    fs::path path;
    std::vector<std::vector<Timing>> timings;  // per case
};

// One start of `program` on `file`, watched until the screen stays still for `quiet_s`.
std::optional<Timing> run_once(const test_ui::ScreenFile& screen, const fs::path& program,
                               const std::optional<fs::path>& file, const fs::path& work,
                               int run_number, double quiet_s) {
    // The previous window has gone: the whole screen is black again.
    for (const auto t0 = Clock::now(); !screen.black();) {
        if (Clock::now() - t0 > std::chrono::seconds(5)) {
            std::fprintf(stderr, "the screen does not clear between runs\n");
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const fs::path profile = work / ("profile-" + std::to_string(run_number));
    for (const char* sub : {"config", "data", "cache"}) fs::create_directories(profile / sub);
    test_ui::EnvOverrides env = screen.env();
    env.insert(env.end(), {{"HOME", profile.string()},
                           {"XDG_CONFIG_HOME", (profile / "config").string()},
                           {"XDG_DATA_HOME", (profile / "data").string()},
                           {"XDG_CACHE_HOME", (profile / "cache").string()},
                           // The driver's compiled shaders kept between runs, in a folder of ours.
                           {"MESA_SHADER_CACHE_DIR", (work / "shader-cache").string()}});
    std::vector<std::string> args{program.string()};
    if (file) args.push_back(file->string());

    const auto t0 = Clock::now();
    test_ui::ChildProcess child = test_ui::ChildProcess::start(args, env);
    if (!child.started()) {
        std::fprintf(stderr, "%s cannot be started\n", program.c_str());
        return std::nullopt;
    }
    const std::vector<test_ui::ScreenFile::Change> changes =
        screen.watch(t0, quiet_s, kRunTimeoutS, [&] { return child.running(); });
    const bool ended = !child.running();
    child.terminate();
    std::error_code ec;
    fs::remove_all(profile, ec);
    if (ended || changes.empty()) {
        std::fprintf(stderr, "%s %s\n", program.c_str(),
                     ended ? "ended before its picture settled" : "showed nothing");
        return std::nullopt;
    }
    Timing out;
    out.first = changes.front().t;
    out.settled = changes.back().t;
    out.frames = static_cast<int>(changes.size());
    const auto tolerance = static_cast<std::size_t>(
        kCompleteTolerance * static_cast<double>(screen.width()) * screen.height());
    for (const auto& c : changes) {
        if (screen.differing(c.picture, changes.back().picture) <= tolerance) {
            out.complete = c.t;
            break;
        }
    }
    return out;
}

bool write_rows_file(const fs::path& path, int rows) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    constexpr int kColumns = 16;
    std::string line = "Time";
    for (int c = 1; c < kColumns; ++c) line += "\tch" + std::to_string(c);
    line += "\ns";
    for (int c = 1; c < kColumns; ++c) line += c % 3 == 0 ? "\tbar" : "\tkm/h";
    line += '\n';
    std::uint64_t rng = 0x9E3779B97F4A7C15ull;
    for (int row = 0; row < rows; ++row) {
        std::fwrite(line.data(), 1, line.size(), out);
        line.clear();
        append_time_cell(line, static_cast<std::size_t>(row));
        for (int c = 1; c < kColumns; ++c) append_channel_cell(line, '\t', c, rng, true);
        line += '\n';
    }
    std::fwrite(line.data(), 1, line.size(), out);
    return std::fclose(out) == 0;
}

struct Stats {
    double median = 0, lo = 0, hi = 0, q1 = 0, q3 = 0;
};

Stats stats(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        const double pos = q * static_cast<double>(v.size() - 1);
        const auto i = static_cast<std::size_t>(pos);
        const double f = pos - static_cast<double>(i);
        return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
    };
    s.median = at(0.5);
    s.q1 = at(0.25);
    s.q3 = at(0.75);
    s.lo = v.front();
    s.hi = v.back();
    return s;
}

std::string load_text() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "?";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return buf;
}

int processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
}

void print_summary(const std::vector<Case>& cases, const std::vector<Program>& programs,
                   bool has_baseline) {
    const char* names[3] = {"first", "complete", "settled"};
    for (std::size_t ci = 0; ci < cases.size(); ++ci) {
        std::printf("\n%s (%zu runs each)\n", cases[ci].name.c_str(),
                    programs.back().timings[ci].size());
        std::optional<double> base_median[3];
        for (const Program& p : programs) {
            std::vector<double> v[3];
            for (const Timing& t : p.timings[ci]) {
                v[0].push_back(t.first * 1e3);
                v[1].push_back(t.complete * 1e3);
                v[2].push_back(t.settled * 1e3);
            }
            for (int m = 0; m < 3; ++m) {
                const Stats s = stats(v[m]);
                std::printf(
                    "  %-8s %-8s median %6.1f ms  quartiles %6.1f to %6.1f  range %6.1f "
                    "to %6.1f",
                    p.label.c_str(), names[m], s.median, s.q1, s.q3, s.lo, s.hi);
                if (has_baseline && &p == &programs.front()) {
                    base_median[m] = s.median;
                } else if (base_median[m] && *base_median[m] > 0) {
                    std::printf("  x %.2f", s.median / *base_median[m]);
                }
                std::printf("\n");
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    int rows = 1000;
    double quiet_s = 1.0;
    std::optional<fs::path> baseline;
    fs::path program = OSTRALE_PROGRAM;
    fs::path sample = OSTRALE_SAMPLE;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--runs" && has_value) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--rows" && has_value) {
            rows = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--quiet-ms" && has_value) {
            quiet_s = std::max(100, std::atoi(argv[++i])) / 1000.0;
        } else if (arg == "--baseline" && has_value) {
            baseline = fs::absolute(argv[++i]);
        } else if (arg == "--program" && has_value) {
            program = fs::absolute(argv[++i]);
        } else if (arg == "--sample" && has_value) {
            sample = fs::absolute(argv[++i]);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    for (const fs::path& p : {program, sample}) {
        if (!fs::exists(p)) {
            std::fprintf(stderr, "%s: no such file\n", p.c_str());
            return 1;
        }
    }
    if (baseline && !fs::exists(*baseline)) {
        std::fprintf(stderr, "%s: no such file\n", baseline->c_str());
        return 1;
    }

    // The programs see none of the user's own folders, and no other display.
    for (const char* name : {"USERPROFILE", "LOCALAPPDATA", "WAYLAND_DISPLAY"}) unsetenv(name);
    // A private folder (mode 0700) for the screen file, the profiles, the shader cache and the
    // generated file; removed at the end.
    char dir_template[] = "/tmp/bench-start-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) {
        std::fprintf(stderr, "cannot make a private folder\n");
        return 1;
    }
    const fs::path work(dir);
    fs::create_directories(work / "screen");
    fs::create_directories(work / "shader-cache");
    const fs::path rows_file = work / "logger_export.txt";
    int rc = 0;
    if (!write_rows_file(rows_file, rows)) {
        std::fprintf(stderr, "cannot write %s\n", rows_file.c_str());
        rc = 1;
    }
    std::string why;
    auto screen =
        rc == 0 ? test_ui::ScreenFile::open(kScreenWidth, kScreenHeight, work / "screen", &why)
                : nullptr;
    if (rc == 0 && !screen) {
        std::fprintf(stderr, "no private X server with a mapped screen: %s\n", why.c_str());
        rc = 1;
    }
    if (rc == 0) {
        const std::vector<Case> cases = {{"no file", std::nullopt},
                                         {"sample", sample},
                                         {std::to_string(rows) + " rows", rows_file}};
        std::vector<Program> programs;
        if (baseline) programs.push_back({"baseline", *baseline, {}});
        programs.push_back({"new", program, {}});
        for (Program& p : programs) p.timings.resize(cases.size());

        const std::string load_before = load_text();
        std::printf("processors %d, load before %s\n", processor_count(), load_before.c_str());
        for (const Program& p : programs) std::printf("%-8s %s\n", p.label.c_str(), p.path.c_str());
        int run_number = 0;
        for (const Case& c : cases) {
            for (const Program& p : programs) {
                if (!run_once(*screen, p.path, c.file, work, run_number++, quiet_s)) rc = 1;
            }
        }
        for (int r = 0; r < runs && rc == 0; ++r) {
            for (std::size_t ci = 0; ci < cases.size() && rc == 0; ++ci) {
                // Which program goes first alternates, so that neither always follows the other.
                for (std::size_t k = 0; k < programs.size() && rc == 0; ++k) {
                    Program& p = programs[(r % 2 == 0) ? k : programs.size() - 1 - k];
                    const auto t =
                        run_once(*screen, p.path, cases[ci].file, work, run_number++, quiet_s);
                    if (!t) {
                        rc = 1;
                        break;
                    }
                    p.timings[ci].push_back(*t);
                    std::printf(
                        "run %2d  %-10s %-8s first %6.1f ms  complete %6.1f ms  "
                        "settled %6.1f ms  frames %d\n",
                        r + 1, cases[ci].name.c_str(), p.label.c_str(), t->first * 1e3,
                        t->complete * 1e3, t->settled * 1e3, t->frames);
                    std::fflush(stdout);
                }
            }
        }
        std::printf("processors %d, load before %s, after %s\n", processor_count(),
                    load_before.c_str(), load_text().c_str());
        print_summary(cases, programs, baseline.has_value());
    }
    screen.reset();
    std::error_code ec;
    fs::remove_all(work, ec);
    return rc;
}
