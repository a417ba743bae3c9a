// Playback of the video window in real time: 10 s at ×1 through video_window_update, with the
// real decoder, opener and clock, on a generated 1920 × 1080 30 fps clip and on the GoPro
// fixture max-heromode.mp4. For each: pictures shown ÷ the source's rate (aim ≥ 0.97), the
// mean reserve fill (of 8) and the pictures the reserve skipped; next to ffmpeg decoding the
// same file alone, output discarded, as a multiple of real time. A plain program: one run of
// each, printed as a table. Inputs are made by ffmpeg in a private folder, removed at the end.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "session/data.hpp"
#include "video/ffmpeg.hpp"
#include "platform/core/process.hpp"
#include "video_window/video_window_state.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool run_ffmpeg(std::vector<std::string> args) {
    if (!ffmpeg_path()) return false;
    args.insert(args.begin(), {"-hide_banner", "-y", "-nostdin", "-loglevel", "error"});
    auto child = process::spawn(
        {*ffmpeg_path(), std::move(args), process::Output::Discard, process::Output::Discard});
    if (!child) return false;
    auto code = child->wait();
    return code && *code == 0;
}

struct Figures {
    double shown_ratio = 0.0;
    double mean_fill = 0.0;
    std::uint64_t skipped = 0;
    double fps = 0.0;
};

// 10 s of play at ×1, one update every 1/60 s, once the decoder is open.
std::optional<Figures> play(const fs::path& file) {
    VideoWindowServices s = default_video_services([] {}, [](double) {});
    s.sound = nullptr;
    VideoWindow w = new_video_window(VideoSource{std::nullopt, file, 0.0, false});
    w.saved_views.reset();
    SessionData session;
    session.time = TimeBase(std::vector<double>{0.0, 3600.0});
    double cursor = 0.0;
    const auto open_deadline = Clock::now() + std::chrono::seconds(30);
    while (!w.decoder && !w.open_error && Clock::now() < open_deadline) {
        video_window_update(w, s, session, cursor);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!w.decoder) {
        std::fprintf(stderr, "%s: %s\n", file.string().c_str(),
                     w.open_error.value_or("no decoder").c_str());
        return std::nullopt;
    }
    // Let the reserve fill before the clock starts, as a paused window would.
    for (int i = 0; i < 60; ++i) {
        video_window_update(w, s, session, cursor);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    Figures f;
    f.fps = w.decoder->fps;
    const std::uint64_t skipped0 = w.decoder->skipped;
    w.playing = true;
    double fill_sum = 0.0;
    std::uint64_t updates = 0, shown = 0;
    double last_time = -1.0;
    const auto start = Clock::now();
    auto next = start;
    while (Clock::now() - start < std::chrono::seconds(10)) {
        video_window_update(w, s, session, cursor);
        if (!w.decoder) break;
        fill_sum += static_cast<double>(w.decoder->reserve.size());
        ++updates;
        if (w.decoder->shown && w.decoder->shown->time != last_time) {
            last_time = w.decoder->shown->time;
            ++shown;
        }
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.shown_ratio = f.fps > 0.0 ? static_cast<double>(shown) / (seconds * f.fps) : 0.0;
    f.mean_fill = updates ? fill_sum / static_cast<double>(updates) : 0.0;
    f.skipped = w.decoder ? w.decoder->skipped - skipped0 : 0;
    return f;
}

// ffmpeg alone on the file's first 10 s, output discarded: media seconds ÷ wall seconds.
double ffmpeg_speed(const fs::path& file, double media_seconds) {
    const auto start = Clock::now();
    if (!run_ffmpeg({"-t", "10", "-i", file.string(), "-an", "-f", "null", "-"})) return 0.0;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return wall > 0.0 ? media_seconds / wall : 0.0;
}

}  // namespace

int main() {
    auto base = private_temp_dir();
    if (!base || !ffmpeg_path()) {
        std::fprintf(stderr, "needs ffmpeg and a private temporary folder\n");
        return 1;
    }
    std::string tmpl = (*base / "bench_playback_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl;
    const fs::path clip = dir / "clip_1080p30.mp4";
    int rc = 0;
    if (!run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=30:duration=12", "-c:v",
                     "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", clip.string()})) {
        std::fprintf(stderr, "cannot make the clip\n");
        rc = 1;
    }
    const fs::path fixture = OSTRALE_FIXTURES_DIR "/gpmf/max-heromode.mp4";
    std::printf("%-22s %8s %10s %8s %14s\n", "file", "shown", "fill/8", "skipped", "ffmpeg ×real");
    for (const fs::path& file : {clip, fixture}) {
        if (!fs::exists(file)) continue;
        auto f = play(file);
        if (!f) {
            rc = 1;
            continue;
        }
        auto info = probe_video(file, std::nullopt);
        const double media = info ? std::min(10.0, info->duration_s) : 10.0;
        std::printf("%-22s %8.3f %10.2f %8llu %14.2f\n", file.filename().string().c_str(),
                    f->shown_ratio, f->mean_fill, static_cast<unsigned long long>(f->skipped),
                    ffmpeg_speed(file, media));
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return rc;
}
