// Probing and opening videos.
#include "video/video_open.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <system_error>
#include <thread>

#include "base/files.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "video/ffmpeg.hpp"
#include "vorl-gpmf/gopro.hpp"
#include "vorl-mp4/boxes.hpp"

namespace fs = std::filesystem;

namespace {

// What probe_source hands to both callers. video_tracks counts the video tracks of non-zero width,
// while info.tracks lists just the one or two to decode; is_dual_fisheye needs the full count.
struct Probed {
    VideoInfo info;
    std::size_t video_tracks = 0;
};

// Steps shared by probe_video and open_video: everything but the decode size.
Expected<Probed, VideoError> probe_source(const fs::path& path) {
    auto movie = mp4_open_path(path);
    if (!movie) return VideoError::mp4_error(std::move(movie.error()));
    std::vector<std::size_t> video;
    for (std::size_t i = 0; i < movie->tracks.size(); ++i) {
        const Mp4Track& t = movie->tracks[i];
        // The index kept is the position among all the movie's tracks, sound and data included,
        // because info.tracks uses that numbering.
        if (t.handler == HandlerKind::Video && t.width != 0) video.push_back(i);
    }
    if (video.empty()) return VideoError::no_video_track(0);
    const Mp4Track& first = movie->tracks[video[0]];
    // Checked before any value is derived from the size, so a picture beyond the limit on either
    // side ends the probe with an error.
    if (first.width > kMaxPictureSide || first.height > kMaxPictureSide)
        return VideoError::ffmpeg(rfmt("picture of {}x{} pixels is larger than {} a side",
                                       first.width, first.height, kMaxPictureSide));
    Probed p;
    p.video_tracks = video.size();
    VideoInfo& v = p.info;
    v.path = path;
    v.codec = fourcc_display(first.codec);
    v.source_width = v.decode_width = first.width;
    v.source_height = v.decode_height = first.height;
    // A zero timescale gives a duration of 0 instead of a division by zero. Otherwise 900000 units
    // at 90000 per second make 10 s, and 300 samples over them give an average rate of 30.
    v.duration_s = first.timescale == 0
                       ? 0.0
                       : static_cast<double>(first.duration) / static_cast<double>(first.timescale);
    v.fps = v.duration_s > 0 ? static_cast<double>(first.samples.size()) / v.duration_s : 30.0;
    if (first.codec_config) {
        v.bit_depth = codec_bit_depth(first.codec, *first.codec_config).value_or(8);
    }
    v.tracks = {video[0]};
    if (video.size() >= 2) {
        const Mp4Track& second = movie->tracks[video[1]];
        // A second track is decoded only if it matches the first in size and the GoPro metadata
        // yields a projection that gopro_eac_layout accepts for that size. When one of these
        // conditions fails, the video stays a flat picture made of the first track, with no
        // layout; this is not an error.
        if (second.width == first.width && second.height == first.height && movie->user_data.gpmf) {
            const GoProMetadata meta = gopro_metadata(*movie->user_data.gpmf);
            if (meta.projection) {
                if (auto layout =
                        gopro_eac_layout(first.width, first.height, meta.projection->pmod[0],
                                         meta.projection->pmod[1])) {
                    v.layout = *layout;
                    v.tracks = {video[0], video[1]};
                }
            }
        }
    }
    return p;
}

// Compares ASCII letters without regard to case; the wanted extensions must be given in lower case
// and without the dot.
bool extension_is(const fs::path& path, std::initializer_list<std::string_view> wanted) {
    const std::string ext = path.extension().string();
    // The length includes the dot, so only three-character extensions can match: ".MP4" has 4
    // characters and becomes "mp4".
    if (ext.size() != 4) return false;
    std::string lower;
    for (char c : ext.substr(1)) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return std::find(wanted.begin(), wanted.end(), lower) != wanted.end();
}

std::string unreadable(const fs::path& path, const VideoError& e) {
    return trf("Vidéo illisible « {} » : {}", "Unreadable video “{}”: {}", path.string(),
               display_video_error(e));
}

}  // namespace

Expected<VideoInfo, VideoError> probe_video(const fs::path& path,
                                            std::optional<PictureSize> requested) {
    auto probed = probe_source(path);
    if (!probed) return std::move(probed.error());
    VideoInfo v = std::move(probed->info);
    if (!requested) return v;
    // The layout is in source pixels, so it must follow the requested size. A size it cannot be
    // scaled to is an error here, whereas open_video then falls back to the source size.
    if (v.layout && *requested != PictureSize{v.source_width, v.source_height}) {
        auto scaled = scale_eac_layout(*v.layout, requested->first, requested->second);
        if (!scaled) return std::move(scaled.error());
        v.layout = *scaled;
    }
    v.decode_width = requested->first;
    v.decode_height = requested->second;
    return v;
}

// Returns the smallest divisor from 1 to 8 that brings the width within max_width. For 3840x2160
// and a limit of 1000, 1 to 3 are valid but leave 1280 or more, and 4 gives 960x540, so the result
// is 4.
std::uint32_t decode_divisor(std::uint32_t w, std::uint32_t h, const EacLayout* layout,
                             std::uint32_t max_width) {
    std::optional<std::uint32_t> last;
    for (std::uint32_t i = 1; i <= 8; ++i) {
        // A divisor must divide both sides exactly and leave both even; 7 is refused for
        // 3840x2160.
        if (w % i != 0 || h % i != 0 || (w / i) % 2 != 0 || (h / i) % 2 != 0) continue;
        // The face size, column pitch and origin must also divide exactly, so that the reduced
        // layout still falls on whole pixels.
        if (layout && (layout->face_size % i != 0 || layout->column_pitch % i != 0 ||
                       layout->x_origin % i != 0))
            continue;
        if (w / i <= max_width) return i;
        last = i;
    }
    // When no valid divisor is small enough, the largest valid one is used, even though the width
    // stays above the limit. With an odd side none is valid, and 1 means no reduction.
    return last.value_or(1);
}

bool is_dual_fisheye(const fs::path& path, std::size_t video_tracks, std::uint32_t w,
                     std::uint32_t h) {
    if (video_tracks != 1 || h == 0 || !extension_is(path, {"lrv"})) return false;
    // Accepts a 2:1 picture within 4 pixels: 1920x962 differs by 4 and passes, 1920x964 differs by
    // 8 and does not. The signed 64-bit operands keep the difference from wrapping when the height
    // is more than half the width.
    return std::llabs(std::int64_t{w} - 2 * std::int64_t{h}) < 5;
}

// Collects the samples of one gravity series, then derives a mean direction from them. The samples
// are kept even when no mean can be given; valid tells only about the mean.
GravityInfo gravity_from_series(const std::vector<GpmfSeries>& series) {
    GravityInfo g;
    for (const GpmfSeries& s : series) {
        if (!(s.key == FourCc("GRAV")) || s.channels < 3) continue;
        for (std::size_t i = 0; i < s.times.size(); ++i) {
            // Values are interleaved by channel: with 3 channels, sample 2 starts at index 6.
            // Channels beyond the third are ignored.
            const std::size_t at = i * s.channels;
            if (at + 3 > s.values.size()) break;
            const double x = s.values[at], y = s.values[at + 1], z = s.values[at + 2];
            // A non-finite sample is dropped along with its time, so times and vectors keep
            // matching indices.
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
            g.times.push_back(s.times[i]);
            g.vectors.push_back(
                {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
        }
        // Only the first series that qualifies is read, even if it gave no usable sample.
        break;
    }
    double sum[3] = {0, 0, 0};
    std::size_t count = 0;
    for (const Vec3f& v : g.vectors) {
        const double len =
            std::sqrt(double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2]);
        // Each vector is reduced to unit length so that all weigh the same in the mean; those of
        // length 0.5 or less are left out as giving no clear direction.
        if (!(len > 0.5)) continue;
        for (int k = 0; k < 3; ++k) sum[k] += v[k] / len;
        ++count;
    }
    const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    // The length of the sum measures how well the directions agree. Two opposite vectors sum to 0
    // and give no mean; two at right angles sum to about 1.41, above the 1.0 required, and do.
    if (count > 0 && len > 0.5 * static_cast<double>(count)) {
        g.mean = {static_cast<float>(sum[0] / len), static_cast<float>(sum[1] / len),
                  static_cast<float>(sum[2] / len)};
        g.valid = true;
    }
    return g;
}

// Looks for a file with the same stem and an lrv extension, first beside the video, then in
// sibling folders named "lrv" in any case. The stem itself is compared exactly. A folder that
// cannot be listed counts as holding no match.
std::optional<fs::path> find_lrv_companion(const fs::path& path) {
    if (!path.has_filename() || !path.has_parent_path()) return std::nullopt;
    const std::string stem = path.stem().string();
    const auto match_in = [&](const fs::path& folder) -> std::optional<fs::path> {
        auto entries = list_dir(folder);
        if (!entries) return std::nullopt;
        for (const DirEntry& e : *entries)
            if (!e.is_dir && e.path.stem().string() == stem && extension_is(e.path, {"lrv"}))
                return e.path;
        return std::nullopt;
    };
    const fs::path parent = path.parent_path();
    if (auto found = match_in(parent)) return found;
    auto entries = list_dir(parent);
    if (!entries) return std::nullopt;
    for (const DirEntry& e : *entries) {
        if (!e.is_dir) continue;
        std::string name = e.path.filename().string();
        for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (name != "lrv") continue;
        if (auto found = match_in(e.path)) return found;
    }
    return std::nullopt;
}

// Keeps the start at least one frame before the end, so that a picture remains to decode: 12 s
// asked of a 10 s video at 25 frames per second becomes 9.96. A negative or NaN time gives 0, and
// an unknown duration leaves the time unchanged.
double latest_start(double time, double duration_s, double fps) {
    if (!(time > 0)) return 0.0;
    if (!(duration_s > 0)) return time;
    const double last = std::max(duration_s - 1.0 / (fps > 0 ? fps : 30.0), 0.0);
    return std::min(time, last);
}

Result<LaneDecoder> open_video(const fs::path& path, std::uint32_t max_decode_width,
                               std::function<void()> repaint, double start_time,
                               const VideoOpenOptions& options) {
    return guard_allocation([&]() -> Result<LaneDecoder> {
        const std::optional<fs::path> ffmpeg = options.ffmpeg ? options.ffmpeg : ffmpeg_path();
        if (!ffmpeg) {
            return fail(std::string(tr(
                "ffmpeg est introuvable : la lecture vidéo en a besoin. Il est normalement livré "
                "avec Ostrale, dans le sous-dossier « ffmpeg » — réinstallez l'application, ou "
                "pointez la variable XELO_FFMPEG sur un exécutable ffmpeg.",
                "ffmpeg was not found: video playback needs it. It normally ships with Ostrale, "
                "in the “ffmpeg” subfolder — reinstall the application, or point the XELO_FFMPEG "
                "variable at an ffmpeg executable.")));
        }
        // Started before the probe so that both reads of the file can overlap; its result is
        // awaited further down, and only if the picture kind uses gravity.
        std::optional<GpmfReadThread> telemetry;
        if (extension_is(path, {"mp4", "mov", "lrv", "360"})) {
            try {
                telemetry.emplace(path);
            } catch (const std::system_error&) {
                // Without its thread the video simply has no gravity.
            }
        }
        auto probed = probe_source(path);
        if (!probed) return fail(unreadable(path, probed.error()));
        VideoInfo& v = probed->info;

        LaneDecoder d;
        const std::uint32_t i = decode_divisor(v.source_width, v.source_height,
                                               v.layout ? &*v.layout : nullptr, max_decode_width);
        if (i >= 2) {
            const PictureSize size{v.source_width / i, v.source_height / i};
            if (v.layout) {
                // Decode size, layout and scale change together. If the layout cannot be scaled,
                // decode_size stays unset and the layout keeps its source pixels. Faces going from
                // 1344 to 672 give a scale of 0.5.
                if (auto scaled = scale_eac_layout(*v.layout, size.first, size.second)) {
                    d.decode_scale = static_cast<float>(scaled->face_size) /
                                     static_cast<float>(v.layout->face_size);
                    d.layout = *scaled;
                    d.decode_size = size;
                } else {
                    d.layout = v.layout;
                }
            } else {
                d.decode_size = size;
            }
        } else {
            d.layout = v.layout;
        }
        d.dual_fisheye =
            is_dual_fisheye(path, probed->video_tracks, v.source_width, v.source_height);
        // A flat video never waits for the telemetry. A failed read leaves the gravity at its
        // defaults and does not stop the opening.
        if (telemetry && (v.layout || d.dual_fisheye)) {
            if (auto t = telemetry->join()) {
                d.gravity = gravity_from_series(t->series);
                if (v.layout) d.telemetry_extra = std::move(t->disparity);
            }
        }
        const double start = latest_start(start_time, v.duration_s, v.fps);

        auto [step_tx, step_rx] = make_bounded_channel<GenerationStep>(8);
        auto [cmd_tx, cmd_rx] = make_channel<DecoderMessage>();
        DecodeThreadArgs args;
        args.job = DecodeJob{*ffmpeg,       path,           v.tracks,        v.tracks.size(),
                             v.codec,       v.source_width, v.source_height, v.fps,
                             d.decode_size, v.bit_depth,    YuvMatrix::Bt709};
        args.commands = std::move(cmd_rx);
        args.steps = std::move(step_tx);
        args.repaint = std::move(repaint);
        args.status = d.status;
        args.start_time = start;
        args.timing = options.timing;
        try {
            // Nobody joins this thread: from here on it is reached through the command and step
            // channels. The arguments must therefore be complete before the launch.
            std::thread(decode_thread, std::move(args)).detach();
        } catch (const std::system_error& e) {
            return fail(trf("Fil de décodage vidéo impossible à lancer : {}",
                            "Could not start the video decoding thread: {}", e.what()));
        }
        d.frames = std::move(step_rx);
        d.commands = DecodeCommands(std::move(cmd_tx));
        d.fps = v.fps;
        d.duration_s = v.duration_s;
        d.shown_tracks.assign(v.tracks.size(), true);
        // The same clock that the decoding thread received through its timing, so both sides
        // measure time on one base.
        d.clock = options.timing.now;
        const VideoInstant now = d.clock();
        // The thread already has this start time in its arguments, so the first positioning is
        // recorded as a seek in flight without a command being sent.
        d.inflight_seek = start;
        d.last_seek_at = now - std::chrono::milliseconds(140);
        d.seek_sent_at = now;
        d.seek_time = start;
        d.seek_target = start;
        return d;
    });
}

Result<Receiver<Result<LaneDecoder>>> spawn_video_open(const fs::path& path,
                                                       std::uint32_t max_decode_width,
                                                       std::function<void()> repaint,
                                                       double start_time,
                                                       VideoOpenOptions options) {
    auto [tx, rx] = make_channel<Result<LaneDecoder>>();
    // The captures are copies or moved values, since the detached thread can outlive the caller's
    // path and options.
    auto body = [=, tx = std::move(tx), options = std::move(options)]() mutable {
        // Linux keeps 15 characters of a thread's name.
        pthread_setname_np(pthread_self(), "ostrale-video-o");
        auto r = guard_allocation(
            [&] { return open_video(path, max_decode_width, repaint, start_time, options); });
        tx.send(std::move(r));  // refused when nobody waits: the decoder is dropped here
        // Called after the send, so that the result is already in the channel when the repaint
        // looks for it; it also runs when opening failed.
        if (repaint) repaint();
    };
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        return fail(trf("Fil d'ouverture vidéo impossible à lancer : {}",
                        "Could not start the video opening thread: {}", e.what()));
    }
    // rx is a structured binding, which a plain return would not move from.
    return std::move(rx);
}
