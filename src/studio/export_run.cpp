// The studio export's thread: ffmpeg's probe, copy and encoder runs, the decoders and the frame
// loop.
#include "studio/export_run.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <tuple>

#include "base/files.hpp"
#include "base/guard.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "session/bounded_channel.hpp"
#include "platform/core/process.hpp"
#include "studio/export_plan.hpp"
#include "studio/gpmf_mp4.hpp"
#include "video/video_open.hpp"
#include "vorl-mp4/boxes.hpp"
#include "vorl-video/nv12.hpp"

namespace fs = std::filesystem;

ExportJob& ExportJob::operator=(ExportJob&& o) noexcept {
    if (this != &o) {
        cancel();
        messages_ = std::move(o.messages_);
        cancel_ = std::move(o.cancel_);
    }
    return *this;
}

void ExportJob::cancel() {
    if (cancel_) cancel_->store(1);
}

bool ExportJob::cancelled() const { return cancel_ && cancel_->load() != 0; }

namespace {

// Frames waiting between a decoder's reader and the export: a few, as each is a whole picture.
constexpr std::size_t kDecodedFrames = 4;
// The colour matrix the decoded pictures are taken in, the drawn frames converted with, and the
// encoded stream says it holds.
constexpr YuvMatrix kExportMatrix = YuvMatrix::Bt709;
// The encoder's error output kept for the messages.
constexpr std::size_t kErrorBytes = std::size_t{1} << 16;
// Pictures waiting for the renderer, and drawn frames waiting for the encoder.
constexpr std::size_t kQueuedPictures = 2;
constexpr std::size_t kQueuedFrames = 3;
// How long the trial of the graphics card's encoder may take.
constexpr std::chrono::milliseconds kProbeTimeout{20000};
// A hardware encoder that fails having taken no more frames than this failed on its first one:
// ffmpeg reads up to its input queue (8 packets an input) ahead of its filters and encoder, so a
// card that refuses the first picture has taken about ten frames by the time it stops.
constexpr std::uint64_t kHardwareFirstFrames = 32;

std::string trimmed(std::string_view s) { return std::string(trim(s)); }

// The source's tracks as the export needs them.
struct SourceTracks {
    std::optional<std::size_t> telemetry;  // index of the first "gpmd" track among all tracks
    std::vector<double> telemetry_starts;  // seconds
    bool sound = false;
};

Result<SourceTracks> source_tracks(const fs::path& source) {
    auto movie = mp4_open_path(source);
    if (!movie) return fail(display_mp4_format_error(movie.error()));
    SourceTracks out;
    for (std::size_t i = 0; i < movie->tracks.size(); ++i) {
        const Mp4Track& t = movie->tracks[i];
        if (t.handler == HandlerKind::Audio) out.sound = true;
        if (!out.telemetry && t.codec == FourCc("gpmd")) {
            out.telemetry = i;
            const double scale = t.timescale ? static_cast<double>(t.timescale) : 1.0;
            out.telemetry_starts.reserve(t.samples.size());
            for (const Mp4Sample& s : t.samples) {
                out.telemetry_starts.push_back(static_cast<double>(s.decode_time) / scale);
            }
        }
    }
    return out;
}

// The data copy's first "gpmd" track, samples read whole; none when it has no such track.
struct CopiedTelemetry {
    std::uint32_t timescale = 1;
    std::vector<SourceTelemetrySample> samples;
};
Result<std::optional<CopiedTelemetry>> read_copied_telemetry(const fs::path& data_copy) {
    auto movie = mp4_open_path(data_copy);
    if (!movie) return fail(display_mp4_format_error(movie.error()));
    auto size = movie->file.size();
    if (!size) return fail(display_mp4_format_error(size.error()));
    for (const Mp4Track& t : movie->tracks) {
        if (t.codec != FourCc("gpmd")) continue;
        CopiedTelemetry out;
        out.timescale = t.timescale ? t.timescale : 1;
        out.samples.reserve(t.samples.size());
        for (const Mp4Sample& s : t.samples) {
            // The table may claim bytes the file does not hold: nothing is allocated for them.
            if (s.offset > *size || s.size > *size - s.offset) {
                return fail(system_error_text(EIO));
            }
            SourceTelemetrySample sample;
            sample.payload.resize(s.size);
            movie->file.seek(s.offset);
            if (auto err = movie->file.read_exact(sample.payload)) {
                return fail(display_mp4_format_error(*err));
            }
            sample.decode_time = s.decode_time;
            sample.duration = s.duration;
            out.samples.push_back(std::move(sample));
        }
        return std::optional<CopiedTelemetry>(std::move(out));
    }
    return std::optional<CopiedTelemetry>();
}

// The probe run's banner: the timecode and creation date moved to the portion's start.
struct ShiftedStamps {
    std::optional<std::string> timecode;
    std::optional<std::string> creation_time;
};
ShiftedStamps banner_stamps(const ExportRequest& r, double fps, double t0) {
    ShiftedStamps out;
    auto args = probe_run_args(r.source);
    if (!args) return out;
    process::Command c{r.ffmpeg, std::move(*args)};
    c.out = process::Output::Discard;
    c.own_group = true;
    // ffmpeg prints the banner and ends at once; a child that hangs only loses the stamps.
    auto ran = process::run_for(std::move(c), r.frame_timeout);
    if (!ran) return out;
    const std::string text = from_utf8_lossy(ran->err);
    if (auto tc = ffmpeg_banner_value(text, "timecode"))
        out.timecode = shifted_timecode(*tc, fps, t0);
    if (auto ct = ffmpeg_banner_value(text, "creation_time")) {
        out.creation_time = shifted_creation_time(*ct, t0);
    }
    return out;
}

void read_error_output(process::Pipe pipe, std::string* into,
                       std::shared_ptr<const process::Wake> wake) {
    std::vector<std::uint8_t> buf(4096);
    for (;;) {
        auto got = pipe.read(buf, *wake, process::OnWake::Drain);
        if (!got || *got == 0) break;
        into->append(reinterpret_cast<const char*>(buf.data()), *got);
        if (into->size() > kErrorBytes) into->erase(0, into->size() - kErrorBytes);
    }
    pipe.close();
}

// The encoder child (the leader of its own process group) with the thread that reads its error
// output to the end, or to what it holds once the encoder has ended: a program that left the
// group holding the pipe does not keep the reader.
struct Encoder {
    process::Child child;
    std::string error;
    std::shared_ptr<process::Wake> wake;
    std::thread error_reader;

    ~Encoder() { (void)finish(true); }
    // Starts ffmpeg with `args`, its standard input a pipe of up to one frame. Error: "Cannot
    // start ffmpeg: …".
    Result<void> start(const fs::path& ffmpeg, std::vector<std::string> args,
                       std::size_t frame_bytes) {
        process::Command c{ffmpeg, std::move(args)};
        c.in = process::Input::Pipe;
        c.out = process::Output::Discard;
        c.err = process::Output::Pipe;
        // A wrapper named as ffmpeg ends with its real program.
        c.own_group = true;
        wake = std::make_shared<process::Wake>();
        auto made = process::spawn(c);
        if (!made) return fail(export_start_failed_text(made.error()));
        child = std::move(*made);
        wake->watch(child);
        error.clear();
        child.in().set_capacity(std::min<std::size_t>(frame_bytes, std::size_t{1} << 20));
        try {
            error_reader = std::thread(read_error_output, std::move(child.err()), &error, wake);
        } catch (const std::system_error& e) {
            return fail(export_start_failed_text(e.what()));
        }
        return ok();
    }
    // Closes the frames' pipe, kills the child's group when asked, waits for the child (what it
    // left in its group goes with it) and joins the reader.
    Result<int> finish(bool kill) {
        child.in().close();
        if (kill) child.kill();
        Result<int> code = child.pid() > 0 ? child.wait() : Result<int>(0);
        if (wake) wake->raise();
        if (error_reader.joinable()) error_reader.join();
        child.kill_and_wait();
        return code;
    }
};

// The first reason the frame pipeline stopped for; later ones are dropped.
class PipelineStop {
  public:
    void set(std::string why, bool pipe_broke = false) {
        {
            std::lock_guard lock(mutex_);
            if (!reason_) {
                reason_ = std::move(why);
                pipe_broke_ = pipe_broke;
            }
        }
        stopped_.store(true, std::memory_order_release);
    }
    bool stopped() const { return stopped_.load(std::memory_order_acquire); }
    std::optional<std::string> reason() const {
        std::lock_guard lock(mutex_);
        return reason_;
    }
    bool pipe_broke() const {
        std::lock_guard lock(mutex_);
        return pipe_broke_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> reason_;
    bool pipe_broke_ = false;
    std::atomic<bool> stopped_{false};
};

// Runs `body` and turns whatever it throws into the pipeline's stop.
template <class Fn>
void guarded(PipelineStop& stop, Fn&& body) {
    try {
        body();
    } catch (const std::bad_alloc&) {
        stop.set(out_of_memory_text());
    } catch (const std::exception& e) {
        stop.set(trf("Échec de l'export : {}", "Export failed: {}", e.what()));
    } catch (...) {
        stop.set(std::string(tr("Échec de l'export.", "Export failed.")));
    }
}

// One source picture on its way to the renderer, and one drawn frame on its way to the encoder.
struct PictureJob {
    ExportPicture picture;
    double session_time = 0.0;
};
struct FrameJob {
    std::uint64_t index = 0;
    std::vector<std::uint8_t> yuv;
};

// Hands a picture's pooled buffers back.
void give_back(ExportPicture& picture) {
    if (auto* sp = std::get_if<SphericalPicture>(&picture)) {
        for (DecodedFrame& f : sp->frames) picture_pool::give(std::move(f.data));
        sp->frames.clear();
    } else if (auto* fp = std::get_if<FlatPicture>(&picture)) {
        picture_pool::give(std::move(fp->rgba));
    } else if (auto* pp = std::get_if<PlanarPicture>(&picture)) {
        picture_pool::give(std::move(pp->frame.data));
    }
}

// The session time of a source picture at `tv` seconds of the video.
double session_time_of(const ExportRequest& r, double tv) {
    double t = tv - r.video_offset_s;
    if (r.video_epoch_utc && r.session && r.session->epoch_utc) {
        t += *r.video_epoch_utc - *r.session->epoch_utc;
    }
    return t;
}

// What the decoders' reader needs of the run.
struct PictureSource {
    const ExportRequest* request = nullptr;
    std::vector<ExportDecoder>* decoders = nullptr;
    std::optional<EacLayout> layout;  // of a 360-degree source
    std::uint64_t frames = 0;
    bool planar = false;  // the flat source's decoder writes yuv420p
};

// The decoders' reader: the next frame of every decoder, in track order, made into the
// renderer's picture with its session time, until the decoders end, the run stops or it is
// cancelled (checked between frames).
void read_pictures(const PictureSource& src, BoundedSender<PictureJob> out, PipelineStop& stop,
                   const std::atomic<std::uint8_t>& cancel) {
    const ExportRequest& r = *src.request;
    guarded(stop, [&] {
        for (std::uint64_t i = 0; i < src.frames; ++i) {
            if (cancel.load() != 0) {
                stop.set(export_cancelled_text());
                return;
            }
            if (stop.stopped()) return;
            std::vector<DecodedFrame> step;
            step.reserve(src.decoders->size());
            bool ended = false;
            for (ExportDecoder& d : *src.decoders) {
                auto f = next_decoded_frame(d, r.frame_timeout);
                if (!f) {
                    stop.set(f.error());
                    break;
                }
                if (!*f) {
                    ended = true;
                    break;
                }
                step.push_back(std::move(**f));
            }
            if (stop.stopped() || ended || step.empty()) {
                for (DecodedFrame& f : step) picture_pool::give(std::move(f.data));
                return;
            }
            PictureJob job;
            const double tv = step.front().time;
            job.session_time = session_time_of(r, tv);
            if (src.layout) {
                SphericalPicture sp;
                sp.layout = *src.layout;
                sp.time_s = tv;
                sp.orientation = r.orientation;
                sp.frames = std::move(step);
                job.picture = std::move(sp);
            } else if (src.planar) {
                job.picture = PlanarPicture{std::move(step.front())};
            } else {
                FlatPicture fp;
                const DecodedFrame& f = step.front();
                fp.width = f.width;
                fp.height = f.height;
                fp.rgba = picture_pool::take(std::size_t{f.width} * f.height * 4);
                nv12_to_rgba(f, fp.rgba);
                picture_pool::give(std::move(step.front().data));
                job.picture = std::move(fp);
            }
            if (!out.send(std::move(job))) return;  // the renderer stopped
        }
    });
    out.close();
}

// The encoder's feed: writes each drawn frame whole to the encoder's standard input, hands the
// buffer back for the next frame, sends the progress; at the end closes the input (killing the
// encoder after a stop) and waits for it. Leaves the exit code (or the failure to wait for it)
// and the number of frames the encoder took whole.
struct FeedResult {
    Result<int> code = 0;
    std::uint64_t written = 0;
};
FeedResult feed_encoder(Encoder& encoder, std::uint64_t frames, const Sender<ExportMessage>& sender,
                        BoundedReceiver<FrameJob> in,
                        BoundedSender<std::vector<std::uint8_t>> spare, PipelineStop& stop) {
    FeedResult out;
    guarded(stop, [&] {
        for (;;) {
            auto job = in.recv_for(std::chrono::milliseconds(200));
            if (!job) {
                if (in.disconnected()) break;
                continue;
            }
            if (stop.stopped()) break;
            if (auto put = encoder.child.in().write_all(job->yuv); !put) {
                stop.set(put.error(), true);
                break;
            }
            ++out.written;
            const std::uint64_t i = job->index;
            if (i % 5 == 0 || i + 1 == frames) sender.send(ExportProgress{i + 1, frames});
            (void)spare.try_send(job->yuv);
        }
    });
    in.close();
    out.code = encoder.finish(stop.stopped());
    return out;
}

// How one pass of the frames ended.
struct FramesPass {
    std::optional<std::string> stopped;  // the first reason the pipeline stopped for
    bool pipe_broke = false;             // the encoder stopped reading its frames
    Result<int> code = 0;                // the encoder's exit code
    std::string error;                   // its error output, trimmed
    std::uint64_t written = 0;           // frames it took whole
};

// What a pass of the frames works with, the same for every pass of one export.
struct FramesSetup {
    const ExportRequest* request = nullptr;
    const VideoInfo* info = nullptr;
    double t0 = 0.0;
    std::uint64_t frames = 0;
    DefinitionInfo def;
    const ExportRendererFactory* renderers = nullptr;
};

// The encoder's arguments for a pass, asked for once the pass has started its decoders and
// readied its renderer (the first pass's wait for the probe run's stamps then overlaps them).
using EncoderArgs = std::function<Result<std::vector<std::string>>()>;

// One pass: the decoders started from t0, the renderer made on the first pass (and readied for
// its first frame while the decoders start) and kept for the next, the encoder started with
// `encoder_args()`; then the decoders' reader, this thread's renderer and the encoder's feed each
// on a thread of their own, a few frames apart through bounded queues, until the frames end or
// the pipeline stops. Errors: what ends the export before any frame (a decoder or the encoder
// that cannot start, the encoder's arguments, the renderer's factory or its preparation).
Result<FramesPass> run_frames(const FramesSetup& setup, const EncoderArgs& encoder_args,
                              std::unique_ptr<ExportFrameRenderer>& renderer,
                              const Sender<ExportMessage>& sender,
                              const std::atomic<std::uint8_t>& cancel) {
    const ExportRequest& r = *setup.request;
    const VideoInfo& info = *setup.info;
    const DefinitionInfo& def = setup.def;
    const std::size_t frame_bytes = yuv420p_bytes(def.width, def.height);

    // 8. Decoders, first: ffmpeg takes a while to deliver its first picture, which the rest
    // of the start uses.
    const bool spherical = info.layout.has_value();
    const DecoderSize size =
        decoder_scaling(spherical, info.source_width, info.source_height, def.width);
    const std::optional<PictureSize> decode_size =
        size.scale ? std::optional(PictureSize{size.width, size.height}) : std::nullopt;
    std::vector<ExportDecoder> decoders;
    const std::size_t decoded =
        spherical ? info.tracks.size() : std::min<std::size_t>(1, info.tracks.size());
    decoders.reserve(decoded);
    // A flat picture of even size comes as yuv420p, which the renderer hands on as it is where no
    // element covers it.
    const bool planar = !spherical && size.width % 2 == 0 && size.height % 2 == 0;
    for (std::size_t k = 0; k < decoded; ++k) {
        auto p = ffmpeg_decode_command(
            r.ffmpeg, r.source, info.tracks[k], DecodeWay::Processor, decode_size,
            info.source_width, info.source_height, info.fps, setup.t0, info.bit_depth,
            kDecodedFrames, kExportMatrix, FrameLabels::Rate,
            planar ? DecodedPixels::Yuv420p : DecodedPixels::Nv12);
        if (!p) return fail(p.error());
        decoders.push_back(ExportDecoder{std::move(*p), false});
    }

    // 9. Renderer.
    if (!renderer) {
        const ExportRendererFactory& make =
            *setup.renderers ? *setup.renderers : unavailable_export_renderer();
        auto made = make(def.width, def.height, r);
        if (!made) return fail(made.error());
        if (!*made) return fail(unavailable_export_renderer()(def.width, def.height, r).error());
        renderer = std::move(*made);
        if (auto ready = renderer->prepare(session_time_of(r, setup.t0)); !ready) {
            return fail(ready.error());
        }
    }

    // The encoder, declared after the decoders so that it goes first on the way out.
    auto args = encoder_args();
    if (!args) return fail(args.error());
    Encoder encoder;
    if (auto started = encoder.start(r.ffmpeg, std::move(*args), frame_bytes); !started) {
        return fail(started.error());
    }

    // 10. Frame loop.
    PipelineStop stop;
    PictureSource source{&r, &decoders, info.layout, setup.frames, planar};
    // Plain references to the queues' ends, not structured bindings: clang 14 cannot capture
    // those in the loop's lambda.
    auto picture_queue = make_bounded_channel<PictureJob>(kQueuedPictures);
    auto frame_queue = make_bounded_channel<FrameJob>(kQueuedFrames);
    auto spare_queue = make_bounded_channel<std::vector<std::uint8_t>>(kQueuedFrames + 2);
    BoundedSender<PictureJob>& pictures_tx = picture_queue.first;
    BoundedReceiver<PictureJob>& pictures = picture_queue.second;
    BoundedSender<FrameJob>& frames_tx = frame_queue.first;
    BoundedReceiver<FrameJob>& frames_rx = frame_queue.second;
    BoundedSender<std::vector<std::uint8_t>>& spare_tx = spare_queue.first;
    BoundedReceiver<std::vector<std::uint8_t>>& spare = spare_queue.second;
    FeedResult fed;
    std::thread reader, writer;
    try {
        reader = std::thread(read_pictures, std::cref(source), std::move(pictures_tx),
                             std::ref(stop), std::cref(cancel));
        writer = std::thread([&, rx = std::move(frames_rx), tx = std::move(spare_tx)]() mutable {
            fed = feed_encoder(encoder, setup.frames, sender, std::move(rx), std::move(tx), stop);
        });
    } catch (const std::system_error& e) {
        stop.set(system_error_text(e.code().value()));
    }
    guarded(stop, [&] {
        for (std::uint64_t i = 0; reader.joinable() && writer.joinable();) {
            auto job = pictures.recv_for(std::chrono::milliseconds(200));
            if (stop.stopped()) {
                if (job) give_back(job->picture);
                break;
            }
            if (!job) {
                if (pictures.disconnected()) break;
                continue;
            }
            std::vector<std::uint8_t> yuv = spare.try_recv().value_or(std::vector<std::uint8_t>());
            auto drawn = renderer->render(job->picture, job->session_time, yuv);
            give_back(job->picture);
            if (!drawn) {
                stop.set(drawn.error());
                break;
            }
            if (yuv.size() != frame_bytes) {
                stop.set(trf("Le rendu a donné {} octets au lieu de {}.",
                             "The renderer gave {} bytes instead of {}.", yuv.size(),
                             frame_bytes));
                break;
            }
            if (!frames_tx.send(FrameJob{i++, std::move(yuv)})) break;  // the feed stopped
        }
    });
    // Whatever stopped the loop, the reader is let go (a full queue no longer holds it) and the
    // feed gets the end of the frames.
    pictures.close();
    frames_tx.close();
    if (reader.joinable()) reader.join();
    if (!writer.joinable()) (void)encoder.finish(true);
    if (writer.joinable()) writer.join();
    while (auto left = pictures.try_recv()) give_back(left->picture);
    for (ExportDecoder& d : decoders) d.process.stop();

    FramesPass pass;
    pass.stopped = stop.reason();
    pass.pipe_broke = stop.pipe_broke();
    pass.code = std::move(fed.code);
    pass.error = trimmed(from_utf8_lossy(encoder.error));
    pass.written = fed.written;
    return pass;
}

}  // namespace

bool vaapi_encoder_available(const fs::path& ffmpeg, const std::string& device, Codec codec,
                             std::chrono::milliseconds timeout) {
    static std::mutex mutex;
    static std::map<std::tuple<std::string, std::string, int>, bool> answers;
    const auto key = std::tuple{ffmpeg.string(), device, static_cast<int>(codec)};
    std::lock_guard lock(mutex);
    if (auto it = answers.find(key); it != answers.end()) return it->second;
    process::Command c{ffmpeg, vaapi_probe_args(codec, device)};
    c.out = process::Output::Discard;
    c.own_group = true;
    auto ran = process::run_for(std::move(c), timeout);
    const bool opens = ran && ran->exit_code == 0;
    answers.emplace(key, opens);
    return opens;
}

Result<std::optional<DecodedFrame>> next_decoded_frame(ExportDecoder& decoder,
                                                       std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    if (decoder.finished) return std::optional<DecodedFrame>();
    if (auto frame = decoder.process.pictures.recv_for(timeout)) {
        return std::optional<DecodedFrame>(std::move(*frame));
    }
    if (!decoder.process.pictures.disconnected()) return fail(export_decoding_stalled_text());
    decoder.finished = true;
    // The error output ends a little after the pictures: give its reader the same time to finish.
    const auto deadline = Clock::now() + timeout;
    std::string text;
    for (;;) {
        if (auto done = decoder.process.error->final_text()) {
            text = std::move(*done);
            break;
        }
        if (Clock::now() >= deadline) {
            std::lock_guard lock(decoder.process.error->mutex);
            text = decoder.process.error->text;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::string_view t = trim(text);
    if (!t.empty()) return fail(std::string(t));
    return std::optional<DecodedFrame>();
}

std::optional<fs::path> first_render_node(const fs::path& folder) {
    std::error_code ec;
    std::optional<fs::path> best;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("renderD")) continue;
        if (!best || name < best->filename().string()) best = it->path();
    }
    return best;
}

Result<fs::path> studio_export(const ExportRequest& r, const ExportRendererFactory& renderers,
                               const Sender<ExportMessage>& sender,
                               const std::atomic<std::uint8_t>& cancel) {
    // 1. Source facts.
    auto probe = probe_video(r.source, std::nullopt);
    if (!probe) return fail(display_video_error(probe.error()));
    const VideoInfo& info = *probe;
    auto tracks = source_tracks(r.source);
    if (!tracks) return fail(tracks.error());
    bool telemetry = tracks->telemetry.has_value();

    // 2. Portion.
    auto portion =
        export_portion(r.start_s, r.end_s, info.duration_s, info.fps, tracks->telemetry_starts);
    if (!portion) return fail(portion.error());
    const double t0 = portion->t0;

    auto files = export_files(r.output);
    if (!files) return fail(files.error());
    auto temps = ExportTemps::create(r.source, *files);
    if (!temps) return fail(temps.error());

    // 3. Probe run, beside the copy run, the telemetry and the start of the frames: only the
    // encoder's arguments wait for its stamps. Where no thread can be had it runs here.
    std::future<ShiftedStamps> banner;
    try {
        banner = std::async(std::launch::async, banner_stamps, std::cref(r), info.fps, t0);
    } catch (const std::system_error&) {
        std::promise<ShiftedStamps> here;
        here.set_value(banner_stamps(r, info.fps, t0));
        banner = here.get_future();
    }

    // 4. Copy run.
    const bool copy = tracks->sound || telemetry;
    if (copy) {
        auto args =
            copy_run_args(r.source, *portion, tracks->sound, tracks->telemetry, files->data_copy);
        if (!args) return fail(args.error());
        process::Command c{r.ffmpeg, std::move(*args)};
        c.out = process::Output::Discard;
        c.own_group = true;
        auto ran = process::run(std::move(c));
        if (!ran) return fail(ran.error());
        if (ran->exit_code != 0) {
            return fail(export_copy_failed_text(trim(from_utf8_lossy(ran->err))));
        }
    }

    const auto notice = [&](std::string text) { sender.send(ExportNotice{std::move(text)}); };

    // 5. Channels for the telemetry.
    const GpmfChannelList channels =
        collect_gpmf_channels(r.session ? &*r.session : nullptr, r.gpmf_channels, r.video_epoch_utc,
                              r.video_offset_s, *portion);
    for (const std::string& w : channels.warnings) notice(w);

    // 6. Telemetry track.
    std::optional<CopiedTelemetry> copied;
    if (telemetry) {
        auto read = read_copied_telemetry(files->data_copy);
        if (!read) return fail(read.error());
        copied = std::move(*read);
        if (!copied) telemetry = false;
    }
    bool telemetry_file = false;
    if (telemetry || !channels.channels.empty()) {
        std::vector<std::uint32_t> counters(channels.channels.size(), 0);
        auto samples = copied
                           ? retimed_source_telemetry(std::move(copied->samples), copied->timescale,
                                                      t0, channels.channels, counters)
                           : new_telemetry(channels.channels, counters, portion->dur);
        if (!samples) return fail(samples.error());
        const std::uint32_t timescale = copied ? copied->timescale : 1000;
        auto track = build_gpmf_mp4(*samples, timescale);
        if (!track) return fail(track.error());
        if (auto w = temps->write_telemetry(*track); !w) return fail(w.error());
        telemetry_file = true;
    }

    // 7. Encoder run.
    const DefinitionInfo def = definition_info(r.settings.definition);
    EncoderRun run;
    run.settings = r.settings;
    run.fps = info.fps;
    run.data_copy = copy;
    run.telemetry = telemetry_file;
    run.matrix = kExportMatrix;
    bool hardware = run.settings.encodeur == Encodeur::carte;
#ifdef __linux__
    // The graphics card's row goes through VAAPI, used only where its encoder opens on a render
    // node; elsewhere the processor encodes, and the studio says so.
    if (hardware) {
        const auto node = first_render_node(r.render_nodes);
        if (node &&
            vaapi_encoder_available(r.ffmpeg, node->string(), run.settings.codec, kProbeTimeout)) {
            run.vaapi = true;
            run.vaapi_device = node->string();
        } else {
            run.settings.encodeur = Encodeur::processeur;
            hardware = false;
            notice(export_no_hardware_text());
        }
    }
#endif
    const auto first_args = [&]() -> Result<std::vector<std::string>> {
        const ShiftedStamps stamps = banner.get();
        run.timecode = stamps.timecode;
        run.creation_time = stamps.creation_time;
        return encoder_run_args(run, *files);
    };

    FramesSetup setup;
    setup.request = &r;
    setup.info = &info;
    setup.t0 = t0;
    setup.frames = saturating_cast<std::uint64_t>(std::round(info.fps * portion->dur));
    setup.def = def;
    setup.renderers = &renderers;
    std::unique_ptr<ExportFrameRenderer> renderer;
    auto pass = run_frames(setup, first_args, renderer, sender, cancel);
    if (!pass) return fail(pass.error());
    // A card that fails on its first frames gives way, once, to the processor, which encodes the
    // portion from its start.
    const auto encoder_failed = [&](const FramesPass& p) {
        if (p.stopped) return p.pipe_broke;
        return !p.code || *p.code != 0;
    };
    if (hardware && cancel.load() == 0 && encoder_failed(*pass) &&
        pass->written <= kHardwareFirstFrames) {
        notice(export_no_hardware_text());
        EncoderRun processor = run;
        processor.settings.encodeur = Encodeur::processeur;
        processor.vaapi = false;
        processor.vaapi_device.reset();
        pass = run_frames(
            setup, [&] { return encoder_run_args(processor, *files); }, renderer, sender, cancel);
        if (!pass) return fail(pass.error());
    }
    renderer.reset();

    // 11. End of run.
    if (!pass->code) return fail(pass->code.error());
    const std::string& error = pass->error;
    if (!pass->stopped) {
        if (*pass->code != 0) return fail(export_encoding_failed_text(error));
        if (auto c = temps->commit(); !c) return fail(c.error());
        return files->output;
    }
    if (cancel.load() == 0 && (!error.empty() || pass->pipe_broke)) {
        // An encoder that died without a word is still the encoder's failure.
        return fail(export_encoding_failed_text(error.empty() ? *pass->stopped : error));
    }
    return fail(*pass->stopped);
}

void studio_export_thread(ExportRequest request, ExportRendererFactory renderers,
                          Sender<ExportMessage> sender, ExportCancelFlag cancel) {
    ExportFinished finished;
    try {
        auto request_owned = std::make_unique<ExportRequest>(std::move(request));
        auto done = studio_export(*request_owned, renderers, sender, *cancel);
        if (done) {
            finished.output = std::move(*done);
        } else {
            finished.error = done.error();
        }
        // Everything of the run goes before the final message, so nothing outlives it.
        request_owned.reset();
        renderers = nullptr;
    } catch (const std::bad_alloc&) {
        finished = {std::nullopt, out_of_memory_text()};
    } catch (const std::exception& e) {
        finished = {std::nullopt, trf("Échec de l'export : {}", "Export failed: {}", e.what())};
    } catch (...) {
        finished = {std::nullopt, std::string(tr("Échec de l'export.", "Export failed."))};
    }
    sender.send(ExportMessage(std::move(finished)));
}

Result<ExportJob> start_studio_export(ExportRequest request, ExportRendererFactory renderers) {
    auto [tx, rx] = make_channel<ExportMessage>();
    auto cancel = std::make_shared<std::atomic<std::uint8_t>>(0);
    try {
        std::thread(studio_export_thread, std::move(request), std::move(renderers), std::move(tx),
                    cancel)
            .detach();
    } catch (const std::system_error& e) {
        return fail(system_error_text(e.code().value()));
    }
    return ExportJob(std::move(rx), std::move(cancel));
}

ExportOutcome export_outcome(const ExportFinished& finished) {
    if (finished.output) return {export_done_text(*finished.output), false, {}};
    return {finished.error, true, {}};
}

namespace {

std::string_view first_line(std::string_view text) {
    text = trim(text);
    const std::size_t nl = text.find_first_of("\r\n");
    return nl == std::string_view::npos ? text : trim(text.substr(0, nl));
}

}  // namespace

std::string export_outcome_line(const ExportOutcome& outcome) {
    std::string line(first_line(outcome.text));
    for (const std::string& n : outcome.notes) {
        if (!line.empty()) line += " \u00b7 ";
        line += first_line(n);
    }
    return line;
}

std::string export_outcome_full(const ExportOutcome& outcome) {
    std::string all(trim(outcome.text));
    for (const std::string& n : outcome.notes) {
        if (!all.empty()) all += "\n";
        all += trim(n);
    }
    return all;
}

ExportRendererFactory unavailable_export_renderer() {
    return [](std::uint32_t, std::uint32_t,
              const ExportRequest&) -> Result<std::unique_ptr<ExportFrameRenderer>> {
        return fail(std::string(
            tr("Rendu des images d'export indisponible.", "Export frame rendering unavailable.")));
    };
}
