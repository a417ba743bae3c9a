// The real update frame on the MoTeC sample allocates nothing once steady: with each window kind
// open on its own (a case per kind, and one with none open, so that a kind's count reads against
// the bare frame's), then with every kind open together in one tab, tiled; and on a generated
// minute with positions and laps, nor while playing it (the scripted minute of the whole-frame
// benchmark: the cursor moving every frame, wheel zooms, a lap change). Only the allocations of
// the interface thread are counted (malloc, calloc, realloc, the aligned allocations and
// operator new); on failure the message gives the count and the call
// stacks of the allocations, grouped, the most frequent first, with their files and lines (read
// by addr2line; OSTRALE_ALLOC_STACKS=full keeps the standard library's frames too).
#include <dlfcn.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/chargement.hpp"
#include "app/mise_a_jour.hpp"
#include "app/mod.hpp"
#include "formats/importers.hpp"
#include "platform/gui/keys.hpp"
#include "tests/app/app_test_support.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/generated_session.hpp"
#include "tests/support_ui/every_window.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "tests/support_ui/scripted_minute.hpp"
#include "theme.hpp"

namespace alloc_watch {

// The allocations made on a thread while its `counting` flag is set, and the call stacks of the
// first few thousand, kept in fixed storage (recording them allocates nothing).
constexpr int kStackDepth = 24;
constexpr int kStacksKept = 16384;
struct Stack {
    void* frames[kStackDepth];
    int depth = 0;
};
thread_local bool counting = false;
thread_local bool inside = false;
std::atomic<std::uint64_t> count{0};
Stack stacks[kStacksKept];
std::atomic<int> stacks_used{0};

void note() {
    if (!counting || inside) return;
    inside = true;
    const std::uint64_t n = count.fetch_add(1, std::memory_order_relaxed);
    if (n < kStacksKept) {
        Stack& s = stacks[n];
        s.depth = backtrace(s.frames, kStackDepth);
        stacks_used.store(static_cast<int>(n) + 1, std::memory_order_relaxed);
    }
    inside = false;
}

// operator new goes through malloc and aligned_alloc below, where it is counted.
void* allocate(std::size_t n) {
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* allocate_aligned(std::size_t n, std::size_t align) {
    const std::size_t size = (std::max<std::size_t>(n, 1) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, size)) return p;
    throw std::bad_alloc();
}

void reset() {
    count.store(0);
    stacks_used.store(0);
}

// The program's return addresses as "function (file:line)" lines, inlined calls first, read by
// addr2line from the program's debug information; an address it cannot read keeps the C
// library's symbol (or none).
std::map<void*, std::vector<std::string>> resolve(const std::vector<void*>& addresses) {
    std::map<void*, std::vector<std::string>> out;
    std::string command = "addr2line -a -C -f -i -e /proc/" + std::to_string(getpid()) + "/exe";
    std::map<std::uintptr_t, void*> by_offset;
    for (void* a : addresses) {
        Dl_info info{};
        if (!dladdr(a, &info) || !info.dli_fbase) continue;
        // Only the program's own frames (the libraries' keep their symbols).
        if (std::string_view(info.dli_fname).find(".so") != std::string_view::npos) continue;
        const auto offset = reinterpret_cast<std::uintptr_t>(a) -
                            reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1;
        if (!by_offset.emplace(offset, a).second) continue;
        char hex[32];
        std::snprintf(hex, sizeof hex, " 0x%zx", static_cast<std::size_t>(offset));
        command += hex;
    }
    if (by_offset.empty()) return out;
    command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[4096];
    void* current = nullptr;
    std::string function;
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.rfind("0x", 0) == 0) {
            const auto it = by_offset.find(std::stoull(text, nullptr, 16));
            current = it == by_offset.end() ? nullptr : it->second;
            function.clear();
            continue;
        }
        if (!current) continue;
        if (function.empty()) {
            function = text;
            // The name without its parameter list (the last top-level parenthesis group).
            int depth = 0;
            for (std::size_t i = function.size(); i-- > 0;) {
                if (function[i] == ')') ++depth;
                if (function[i] == '(' && --depth == 0) {
                    if (i > 0) function.resize(i);
                    break;
                }
            }
            continue;
        }
        // The file, from the source tree on (the build folder's "../" dropped).
        std::string where = text;
        if (const auto p = where.rfind("/../"); p != std::string::npos) where = where.substr(p + 4);
        if (const auto p = where.find(" (discriminator"); p != std::string::npos) where.resize(p);
        out[current].push_back(function + " (" + where + ")");
        function.clear();
    }
    pclose(pipe);
    return out;
}

// The kept stacks grouped where they are equal, the most frequent first (at most `groups`), each
// with its count a frame over `frames` frames and its callers from the allocation up to the
// update frame, innermost first.
std::string stacks_text(int frames, std::size_t groups = 80) {
    const int used = stacks_used.load();
    std::vector<std::pair<int, int>> group;  // first stack, count
    for (int i = 0; i < used; ++i) {
        bool found = false;
        for (auto& [first, n] : group) {
            const Stack& a = stacks[first];
            const Stack& b = stacks[i];
            if (a.depth == b.depth && std::equal(a.frames, a.frames + a.depth, b.frames)) {
                ++n;
                found = true;
                break;
            }
        }
        if (!found) group.emplace_back(i, 1);
    }
    std::stable_sort(group.begin(), group.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (group.size() > groups) group.resize(groups);
    std::vector<void*> addresses;
    for (const auto& g : group) {
        const Stack& s = stacks[g.first];
        addresses.insert(addresses.end(), s.frames, s.frames + s.depth);
    }
    const auto names = resolve(addresses);
    // OSTRALE_ALLOC_STACKS=full keeps the standard library's frames.
    const char* full_env = std::getenv("OSTRALE_ALLOC_STACKS");
    const bool full = full_env && std::string_view(full_env) == "full";
    std::ostringstream out;
    for (const auto& [first, n] : group) {
        const Stack& s = stacks[first];
        out << "  " << static_cast<double>(n) / frames << " a frame:\n";
        char** symbols = backtrace_symbols(s.frames, s.depth);
        bool done = false;
        // The counter's own frames and operator new are left out (how many there are depends
        // on what the compiler inlined), and so are the standard library's.
        for (int f = 0; f < s.depth && !done; ++f) {
            const auto it = names.find(s.frames[f]);
            std::vector<std::string> lines;
            if (it != names.end())
                lines = it->second;
            else if (symbols)
                lines.push_back(symbols[f]);
            for (const std::string& l : lines) {
                if (l.rfind("alloc_watch::", 0) == 0 || l.rfind("operator new", 0) == 0 ||
                    l.rfind("malloc", 0) == 0 || l.rfind("calloc", 0) == 0 ||
                    l.rfind("realloc", 0) == 0 || l.rfind("aligned_alloc", 0) == 0)
                    continue;
                if (!full && l.find("/usr/include/") != std::string::npos) continue;
                if (l.rfind("test_ui::", 0) == 0 ||
                    l.find("_Function_handler") != std::string::npos ||
                    l.find("all_windows_alloc_test.cpp") != std::string::npos) {
                    done = true;
                    break;
                }
                out << "    " << l << "\n";
                if (l.rfind("update_frame", 0) == 0) {
                    done = true;
                    break;
                }
            }
        }
        std::free(symbols);
    }
    if (used < static_cast<int>(count.load())) out << "  (the first " << used << " kept)\n";
    return out.str();
}

}  // namespace alloc_watch

// The C library's allocator replaced (the toolkit's buffers and the C library's own users go
// through it as well as operator new): each call is noted, then served by the C library's own
// functions under the names it exports for this.
extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t n);
void* __libc_memalign(std::size_t align, std::size_t n);
void __libc_free(void* p);

void* malloc(std::size_t n) noexcept {
    alloc_watch::note();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) noexcept {
    alloc_watch::note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) noexcept {
    if (n != 0 || p == nullptr) alloc_watch::note();
    return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t align, std::size_t n) noexcept {
    alloc_watch::note();
    return __libc_memalign(align, n);
}
void* memalign(std::size_t align, std::size_t n) noexcept {
    alloc_watch::note();
    return __libc_memalign(align, n);
}
int posix_memalign(void** out, std::size_t align, std::size_t n) noexcept {
    if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
    alloc_watch::note();
    void* p = __libc_memalign(align, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) noexcept { __libc_free(p); }
}  // extern "C"

void* operator new(std::size_t n) { return alloc_watch::allocate(n); }
void* operator new[](std::size_t n) { return alloc_watch::allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) {
    return alloc_watch::allocate_aligned(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return alloc_watch::allocate_aligned(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

constexpr int kSteadyFrames = 20;

std::filesystem::path sample_path() { return test_fixtures::path("motec/Sample1.ld"); }

// The MoTeC sample, read once for every case.
const SessionData& sample() {
    static const SessionData s = [] {
        auto r = import_by_extension(sample_path());
        return r ? std::move(*r) : SessionData{};
    }();
    return s;
}

// An application on the sample in the windowless harness, its profile (preferences, workspace
// file, caches) in a private folder of its own: a workspace saved by one case is never restored
// by the next.
struct Harness {
    app_test::Folder folder;
    app_test::EnvGuard profile{"USERPROFILE", std::nullopt};
    app_test::EnvGuard home{"HOME", folder.path().string()};
    app_test::EnvGuard data{"XDG_DATA_HOME", (folder.path() / "data").string()};
    app_test::EnvGuard config{"XDG_CONFIG_HOME", (folder.path() / "config").string()};
    app_test::EnvGuard cache{"XDG_CACHE_HOME", (folder.path() / "cache").string()};
    test_ui::HeadlessUi ui{{1600, 1000}};
    std::unique_ptr<App> app;

    // On `session` (the MoTeC sample by default), cut at `laps` when some are given.
    explicit Harness(const SessionData& session = sample(), std::vector<double> laps = {}) {
        ui.load_fonts(theme::fonts());
        app = std::make_unique<App>(app_test::start_in(folder));
        app->install_session(session, std::nullopt);
        if (!laps.empty()) {
            app->data.lap_config.manual = std::move(laps);
            after_load_setup(*app);
        }
        app->dialogs.about_open = false;
        const TimeBase& t = app->data.session->time;
        app->set_cursor_time(0.5 * (t.front() + t[t.size() - 1]));
    }
    // One frame; `counted`: its allocations on this thread are counted.
    void frame(bool counted) {
        ui.frame([&] {
            alloc_watch::counting = counted;
            update_frame(*app, ui.context(), platform::frame_keys());
            alloc_watch::counting = false;
        });
    }
    // Frames until what the windows started in the background has landed: the fonts, the first
    // reductions, the workers' spectra and statistics.
    void settle() {
        for (int round = 0; round < 4; ++round) {
            for (int i = 0; i < 15; ++i) frame(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }
    // The allocations of `kSteadyFrames` steady frames.
    std::uint64_t steady_allocations() {
        settle();
        alloc_watch::reset();
        for (int i = 0; i < kSteadyFrames; ++i) frame(true);
        return alloc_watch::count.load();
    }
};

std::string failure_text(const std::string& what, std::uint64_t n) {
    return what + ": " + std::to_string(n) + " allocations over " + std::to_string(kSteadyFrames) +
           " steady frames (" + std::to_string(static_cast<double>(n) / kSteadyFrames) +
           " a frame), by call stack:\n" + alloc_watch::stacks_text(kSteadyFrames);
}

// The case names: every kind's name with its letters and digits only; "None" first.
std::vector<std::string> case_names() {
    std::vector<std::string> out{"None"};
    for (const every_window::Kind& k : every_window::kinds()) {
        std::string n;
        for (char c : k.name)
            if (std::isalnum(static_cast<unsigned char>(c))) n += c;
        out.push_back(n);
    }
    return out;
}

class OneKind : public ::testing::TestWithParam<std::size_t> {};

TEST_P(OneKind, SteadyFramesAllocateNothing) {
    SKIP_WITHOUT_FIXTURE(sample_path());
    ASSERT_FALSE(sample().channels.empty());
    Harness run;
    std::string what = "no window";
    if (GetParam() > 0) {
        const every_window::Kind k = every_window::kinds()[GetParam() - 1];
        k.open(*run.app);
        what = k.name;
    }
    const std::uint64_t n = run.steady_allocations();
    EXPECT_EQ(n, 0u) << failure_text(what, n);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OneKind,
                         ::testing::Range<std::size_t>(0, every_window::kinds().size() + 1),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return case_names()[info.param];
                         });

TEST(EveryKind, OneTiledTabOfEveryKindAllocatesNothingOnceSteady) {
    SKIP_WITHOUT_FIXTURE(sample_path());
    ASSERT_FALSE(sample().channels.empty());
    Harness run;
    ASSERT_TRUE(run.app->workspace.tiles_mode);
    every_window::open_all(*run.app);
    // Every plot kind is among the tab's windows, each drawn in a pane of its own.
    std::size_t plot_kinds = 0;
    for (const every_window::Kind& k : every_window::kinds()) plot_kinds += k.plot;
    run.settle();
    std::string kinds;
    for (const PlotWindow& w : run.app->workspace.plot_windows)
        kinds += std::string(window_kind(w.kind).record_key) + (w.fx3d ? " 3D " : " ");
    EXPECT_EQ(run.app->workspace.plot_windows.size(), plot_kinds) << kinds;
    EXPECT_EQ(run.app->workspace.tile_panes.size(), plot_kinds + 2) << "the map and the video";
    const std::uint64_t n = run.steady_allocations();
    EXPECT_EQ(n, 0u) << failure_text("every kind together", n);
}

// The same on a generated recording with what the sample lacks: positions (GPS at 25 Hz) for the
// map, the corner and delta reports and the thumbnail, and laps for the lap strip and reports.
TEST(EveryKind, OneTiledTabOnAGeneratedRunWithPositionsAndLaps) {
    constexpr double kSeconds = 300.0;
    const SessionData run_session = generated_session::session(kSeconds, 100.0);
    Harness run(run_session, generated_session::lap_cuts(kSeconds));
    ASSERT_GE(run.app->data.laps.size(), 2u);
    every_window::open_all(*run.app);
    const std::uint64_t n = run.steady_allocations();
    EXPECT_EQ(n, 0u) << failure_text("every kind together on the generated run", n);
}

// The 3D view's ground download fails (its stand-in's channel closes at once) and is asked again
// every few seconds: the frames of each retry, failure and all, allocate nothing. The retries
// are brought forward by ageing the last request instead of waiting.
TEST(EveryKind, TheThreeDViewsFailingDownloadRetriedAllocatesNothing) {
    constexpr double kSeconds = 120.0;
    const SessionData run_session = generated_session::session(kSeconds, 100.0);
    Harness run(run_session);
    for (const every_window::Kind& k : every_window::kinds())
        if (k.name == "3D view") k.open(*run.app);
    Scene3dState& s = run.app->scene3d.state;
    ASSERT_TRUE(s.open);
    run.settle();
    ASSERT_TRUE(s.imagery_error) << "the first request failed";
    ASSERT_TRUE(s.imagery_requested_at);
    alloc_watch::reset();
    constexpr int kRetries = 4;
    for (int retry = 0; retry < kRetries; ++retry) {
        const auto asked = *s.imagery_requested_at - std::chrono::seconds(5);
        s.imagery_requested_at = asked;
        for (int i = 0; i < kSteadyFrames / kRetries; ++i) run.frame(true);
        EXPECT_NE(*s.imagery_requested_at, asked) << "retry " << retry << " was asked";
        EXPECT_TRUE(s.imagery_error);
    }
    const std::uint64_t n = alloc_watch::count.load();
    EXPECT_EQ(n, 0u) << failure_text("the 3D view's download retries", n);
}

// Playing the generated minute with every window open (the benchmark's scripted minute, its zooms
// closer together so that each window is zoomed in and out): once the windows have settled, no
// frame allocates, those of a zoom and of the lap change included.
TEST(EveryKind, TheScriptedMinuteOfPlayAllocatesNothing) {
    constexpr double kSeconds = 60.0;
    const SessionData run_session = generated_session::session(kSeconds, 1000.0);
    Harness run(run_session, generated_session::lap_cuts(kSeconds));
    every_window::open_all(*run.app);
    run.settle();
    const std::size_t windows = run.app->workspace.plot_windows.size();
    ASSERT_GT(windows, 0u);
    constexpr int kZoomEvery = 20;
    const int frames = static_cast<int>(2 * windows) * kZoomEvery;
    scripted_minute::Script script(*run.app, run.ui, kSeconds, frames, kZoomEvery);
    const std::size_t lap_before = run.app->data.selected_lap;
    alloc_watch::reset();
    std::uint64_t moving = 0, zooming = 0, lap_change = 0;
    std::string allocating;
    for (int i = 0; i < frames; ++i) {
        script.before_frame(i);
        const std::uint64_t before = alloc_watch::count.load();
        run.frame(true);
        const std::uint64_t n = alloc_watch::count.load() - before;
        (script.changes_lap(i) ? lap_change : script.zooms(i) ? zooming : moving) += n;
        if (n != 0 && allocating.size() < 400)
            allocating += " " + std::to_string(i) + ":" + std::to_string(n);
    }
    EXPECT_EQ(script.zoomed(), 2 * windows);
    EXPECT_NE(run.app->data.selected_lap, lap_before) << "the Down key changed the lap";
    const std::uint64_t n = moving + zooming + lap_change;
    EXPECT_EQ(n, 0u) << "the scripted minute: " << moving << " allocations in the frames that only "
                     << "move the cursor, " << zooming << " in the " << script.zoomed()
                     << " zooms, " << lap_change << " in the lap change; frame:count" << allocating
                     << "\nby call stack:\n"
                     << alloc_watch::stacks_text(frames);
}

}  // namespace
