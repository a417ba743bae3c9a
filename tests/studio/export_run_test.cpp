// The studio export's run, end to end through Debian's ffmpeg on generated sources and on a real
// GoPro clip, and against fake ffmpeg programs for its failures: every failure leaves an earlier
// file at the chosen path whole and no temporary file behind.
#include "studio/export_run.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tests/support/ffmpeg_test_support.hpp"
#include "base/i18n.hpp"
#include "formats/gopro_channels.hpp"
#include "studio/export_plan.hpp"
#include "studio/gpmf_mp4.hpp"
#include "studio/gpmf_writer.hpp"
#include "tests/support/fixtures.hpp"
#include "vorl-gpmf/lib.hpp"
#include "vorl-mp4/boxes.hpp"
#include "vorl-video/nv12.hpp"

namespace {

namespace fs = std::filesystem;
using fftest::TempDir;

constexpr std::uint8_t kLuma = 90, kBlueDiff = 100, kRedDiff = 200;

// A frame renderer that paints every frame one colour, checking the pictures it is given; it
// keeps the session times of its frames and of its preparations (a preparation after a frame is
// an error), and fails its preparation with `prepare_error` when there is one.
class SolidRenderer : public ExportFrameRenderer {
  public:
    SolidRenderer(std::uint32_t w, std::uint32_t h, std::vector<double>* times,
                  std::vector<double>* prepared, std::string prepare_error)
        : w_(w), h_(h), times_(times), prepared_(prepared), prepare_error_(prepare_error) {}
    Result<void> prepare(double session_time_s) override {
        if (!prepare_error_.empty()) return fail(prepare_error_);
        if (times_ && !times_->empty()) return fail(std::string("prepared after a frame"));
        if (prepared_) prepared_->push_back(session_time_s);
        return ok();
    }
    Result<void> render(ExportPicture& picture, double session_time_s,
                        std::vector<std::uint8_t>& yuv) override {
        if (const auto* flat = std::get_if<FlatPicture>(&picture)) {
            if (flat->rgba.size() != std::size_t{flat->width} * flat->height * 4) {
                return fail(std::string("bad picture"));
            }
        }
        if (const auto* planar = std::get_if<PlanarPicture>(&picture)) {
            if (planar->frame.data.size() !=
                yuv420p_bytes(planar->frame.width, planar->frame.height)) {
                return fail(std::string("bad picture"));
            }
        }
        if (times_) times_->push_back(session_time_s);
        const std::size_t luma = std::size_t{w_} * h_;
        yuv.resize(yuv420p_bytes(w_, h_));
        std::fill(yuv.begin(), yuv.begin() + static_cast<std::ptrdiff_t>(luma), kLuma);
        const std::size_t chroma = (yuv.size() - luma) / 2;
        std::fill_n(yuv.begin() + static_cast<std::ptrdiff_t>(luma), chroma, kBlueDiff);
        std::fill_n(yuv.begin() + static_cast<std::ptrdiff_t>(luma + chroma), chroma, kRedDiff);
        return ok();
    }

  private:
    std::uint32_t w_, h_;
    std::vector<double>* times_;
    std::vector<double>* prepared_;
    std::string prepare_error_;
};

ExportRendererFactory solid(std::vector<double>* times = nullptr,
                            std::vector<double>* prepared = nullptr,
                            std::string prepare_error = {}) {
    return [=](std::uint32_t w, std::uint32_t h,
               const ExportRequest&) -> Result<std::unique_ptr<ExportFrameRenderer>> {
        return std::unique_ptr<ExportFrameRenderer>(
            std::make_unique<SolidRenderer>(w, h, times, prepared, prepare_error));
    };
}

const fs::path& ffmpeg() {
    static const fs::path p = ffmpeg_path().value_or("/usr/bin/ffmpeg");
    return p;
}

struct Outcome {
    std::vector<ExportProgress> progress;
    std::vector<std::string> notices;
    ExportFinished finished;
};

// Starts the export and collects its messages until the final one.
Outcome run_export(ExportRequest r, ExportRendererFactory renderers,
                   std::function<void(ExportJob&, const ExportProgress&)> on_progress = {}) {
    Outcome out;
    auto job = start_studio_export(std::move(r), std::move(renderers));
    EXPECT_TRUE(job) << job.error();
    if (!job) return out;
    for (;;) {
        auto m = job->messages().recv_for(std::chrono::seconds(120));
        if (!m) {
            ADD_FAILURE() << "no final message";
            return out;
        }
        if (auto* p = std::get_if<ExportProgress>(&*m)) {
            out.progress.push_back(*p);
            if (on_progress) on_progress(*job, *p);
            continue;
        }
        if (auto* n = std::get_if<ExportNotice>(&*m)) {
            out.notices.push_back(n->text);
            continue;
        }
        out.finished = std::get<ExportFinished>(std::move(*m));
        return out;
    }
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names in a folder, to see that no temporary file was left.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

std::string probe_out(const fs::path& file, const std::vector<std::string>& what) {
    process::Command c{"/usr/bin/ffprobe", {"-v", "error"}};
    c.args.insert(c.args.end(), what.begin(), what.end());
    c.args.push_back(file.string());
    auto r = process::run(c);
    EXPECT_TRUE(r) << r.error();
    return r ? r->out : std::string();
}

// A source telemetry payload: one device with one stream, stamped at `stmp` µs.
GpmfBytes source_devc(std::uint64_t stmp, float value) {
    std::uint8_t be[8];
    for (int i = 0; i < 8; ++i) be[i] = static_cast<std::uint8_t>(stmp >> (56 - 8 * i));
    GpmfBytes body = gpmf_klv("STMP", 'J', 8, 1, be);
    std::uint32_t v = std::bit_cast<std::uint32_t>(value);
    std::uint8_t vb[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    const GpmfBytes temp = gpmf_klv("TMPC", 'f', 4, 1, vb);
    body.insert(body.end(), temp.begin(), temp.end());
    const GpmfBytes strm =
        gpmf_klv("STRM", 0, 4, static_cast<std::uint16_t>(body.size() / 4), body);
    return gpmf_klv("DEVC", 0, 4, static_cast<std::uint16_t>(strm.size() / 4), strm);
}

// A generated source: testsrc2 pictures, a sine sound, a timecode, a creation date and a
// telemetry track of one sample a second written by the telemetry writer.
fs::path make_source(const fs::path& dir, int seconds, const std::string& size = "320x240",
                     int rate = 25, bool sound = true, bool telemetry = true) {
    const fs::path av = dir / "av.mp4";
    std::vector<std::string> a{"-f", "lavfi", "-i",
                               "testsrc2=size=" + size + ":rate=" + std::to_string(rate) +
                                   ":duration=" + std::to_string(seconds)};
    if (sound) a.insert(a.end(), {"-f", "lavfi", "-i", "sine=duration=" + std::to_string(seconds)});
    a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (sound) a.insert(a.end(), {"-c:a", "aac"});
    const std::vector<std::string> stamps{"-timecode", "01:00:00:00", "-metadata",
                                          "creation_time=2024-05-01T10:00:00.000000Z"};
    if (!telemetry) {
        a.insert(a.end(), stamps.begin(), stamps.end());
        a.push_back(av.string());
        fftest::run_ffmpeg(a);
        return av;
    }
    a.push_back(av.string());
    fftest::run_ffmpeg(a);
    std::vector<GpmfTrackSample> samples;
    for (int k = 0; k < seconds; ++k) {
        samples.push_back({source_devc(std::uint64_t(k) * 1000000, 20.0f + k), 1000});
    }
    const fs::path tele = dir / "tele.mp4";
    EXPECT_TRUE(write_gpmf_mp4(tele, samples, 1000));
    const fs::path src = dir / "source.mp4";
    std::vector<std::string> mux{"-i", av.string(), "-i", tele.string(), "-map", "0:v"};
    if (sound) mux.insert(mux.end(), {"-map", "0:a"});
    mux.insert(mux.end(), {"-map", "1:d", "-c", "copy", "-tag:d", "gpmd", "-copy_unknown"});
    mux.insert(mux.end(), stamps.begin(), stamps.end());
    mux.insert(mux.end(), {"-f", "mov", src.string()});
    fftest::run_ffmpeg(mux);
    fs::remove(av);
    fs::remove(tele);
    return src;
}

ExportRequest request_for(const fs::path& source, const fs::path& output) {
    ExportRequest r;
    r.source = source;
    r.output = output;
    r.ffmpeg = ffmpeg();
    r.settings = {Definition::hd720, Codec::h264, Encodeur::processeur, Plage::film, 0};
    r.render_nodes = output.parent_path() / "no-dri";
    return r;
}

SessionData speed_session() {
    SessionData s;
    std::vector<double> t, v;
    for (int i = 0; i < 80; ++i) t.push_back(i * 0.1), v.push_back(i);
    s.time = TimeBase(t);
    s.channels.push_back(Channel{{}, "Speed", v});
    return s;
}

const Mp4Track* track_of(const Mp4Movie& m, FourCc codec) {
    for (const Mp4Track& t : m.tracks) {
        if (t.codec == codec) return &t;
    }
    return nullptr;
}

TEST(StudioExport, GeneratedSourceKeepsSoundTelemetryTimecodeAndDate) {
    TempDir dir;
    const fs::path src = make_source(dir.path(), 4);
    const fs::path out = dir.path() / "clip_studio.mp4";
    ExportRequest r = request_for(src, out);
    r.start_s = 1.0;
    r.end_s = 3.0;
    r.session = speed_session();
    r.gpmf_channels = {"Speed", "absent"};
    std::vector<double> times, prepared;
    const Outcome o = run_export(r, solid(&times, &prepared));
    ASSERT_TRUE(o.finished.output) << o.finished.error;
    EXPECT_EQ(*o.finished.output, out);
    ASSERT_FALSE(o.progress.empty());
    EXPECT_EQ(o.progress.back().done, 50u);
    EXPECT_EQ(o.progress.back().total, 50u);
    ASSERT_EQ(times.size(), 50u);
    EXPECT_NEAR(times.front(), 1.0, 1e-6);  // session time of the first frame
    // Readied once, before the first frame, for that frame.
    EXPECT_EQ(prepared, std::vector<double>{times.front()});

    EXPECT_EQ(probe_out(out, {"-select_streams", "v", "-show_entries", "stream=width,height", "-of",
                              "csv=p=0"}),
              "1280,720\n");
    EXPECT_EQ(probe_out(out, {"-select_streams", "a", "-show_entries", "stream=codec_name", "-of",
                              "csv=p=0"}),
              "aac\n");
    const std::string tags = probe_out(out, {"-show_entries", "format_tags", "-of", "flat"});
    EXPECT_NE(tags.find("creation_time=\"2024-05-01T10:00:01"), std::string::npos) << tags;
    EXPECT_NE(probe_out(out, {"-show_entries", "stream_tags=timecode", "-of", "csv=p=0"})
                  .find("01:00:01:00"),
              std::string::npos);

    auto movie = mp4_open_path(out);
    ASSERT_TRUE(movie);
    int gpmd = 0;
    for (const Mp4Track& t : movie->tracks) gpmd += t.codec == FourCc("gpmd");
    EXPECT_EQ(gpmd, 1);
    const Mp4Track* tele = track_of(*movie, FourCc("gpmd"));
    ASSERT_TRUE(tele);
    ASSERT_FALSE(tele->samples.empty());
    std::vector<std::uint8_t> first(tele->samples[0].size);
    movie->file.seek(tele->samples[0].offset);
    ASSERT_FALSE(movie->file.read_exact(first));
    EXPECT_EQ(gpmf_first_stmp(first), std::optional<std::uint64_t>(0));

    auto extraction = gpmf_read_file(out);
    ASSERT_TRUE(extraction);
    // The first sample is the source's second, its stream kept ahead of the added ones.
    const std::string payload(first.begin(), first.end());
    const std::size_t tmpc = payload.find("TMPC");
    ASSERT_NE(tmpc, std::string::npos);
    ASSERT_LE(tmpc + 12, first.size());
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | first[tmpc + 8 + i];
    EXPECT_EQ(std::bit_cast<float>(bits), 21.0f);
    EXPECT_LT(tmpc, payload.find("QX00"));
    bool added = false;
    for (const GpmfSeries& s : extraction->series) {
        if (s.key == FourCc("QX00")) added = s.name == "Speed" && !s.values.empty();
    }
    EXPECT_TRUE(added);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"source.mp4", "clip_studio.mp4"}));
}

TEST(StudioExport, RealGoProClipAtItsOwnDefinition) {
    const fs::path clip = fs::path(OSTRALE_FIXTURES_DIR) / "gpmf" / "max-heromode.mp4";
    SKIP_WITHOUT_FIXTURE(clip);
    TempDir dir;
    const fs::path out = dir.path() / "hero_studio.mp4";
    ExportRequest r = request_for(clip, out);
    r.end_s = 1.0;
    const Outcome o = run_export(r, solid());
    ASSERT_TRUE(o.finished.output) << o.finished.error;
    EXPECT_EQ(probe_out(out, {"-select_streams", "v", "-show_entries", "stream=width,height", "-of",
                              "csv=p=0"}),
              "1280,720\n");
    EXPECT_NE(
        probe_out(out, {"-show_entries", "stream=codec_tag_string", "-of", "csv=p=0"}).find("gpmd"),
        std::string::npos);
    EXPECT_NE(probe_out(out, {"-show_entries", "format_tags=creation_time", "-of", "csv=p=0"})
                  .find("2019-11-18T15:45:32"),
              std::string::npos);
    EXPECT_NE(probe_out(out, {"-show_entries", "stream_tags=timecode", "-of", "csv=p=0"})
                  .find("15:44:35:10"),
              std::string::npos);
    auto extraction = gpmf_read_file(out);
    ASSERT_TRUE(extraction);
    EXPECT_FALSE(extraction->series.empty());
}

// A fake ffmpeg: the decoder and copy runs go to the real one, the encoder run to `encoder`
// (a shell body reading the frames on its standard input).
fs::path fake_ffmpeg(const fs::path& dir, const std::string& decoder, const std::string& encoder,
                     const std::string& copy) {
    const fs::path p = dir / "fake-ffmpeg";
    const std::string real = ffmpeg().string();
    fftest::write_script(p, "echo \"$@\" >> \"" + (dir / "argv.log").string() + "\"\n" +
                                "case \" $* \" in\n"
                                "  *' pipe:0 '*) " +
                                encoder +
                                " ;;\n"
                                "  *' rawvideo - '*) " +
                                decoder +
                                " ;;\n"
                                "  *' -copy_unknown -f mov '*) " +
                                copy +
                                " ;;\n"
                                "  *) exec \"" +
                                real +
                                "\" \"$@\" ;;\n"
                                "esac\n");
    return p;
}

TEST(StudioExport, FailuresLeaveAnEarlierFileWhole) {
    LANG = 1;
    const std::string real = ffmpeg().string();
    const std::string real_decoder = "exec \"" + real + "\" \"$@\"";
    const std::string real_encoder = "exec \"" + real + "\" \"$@\"";
    // 160 × 120 yuv420p pictures: 28 800 bytes each.
    const std::string hundred_frames = "\"" + real + "\" \"$@\" 2>/dev/null | head -c 2880000";
    struct Case {
        const char* name;
        std::string decoder, encoder;
        double start_s;
        bool cancel_at_first_progress;
        std::string want_prefix;  // of the error; empty: success
        std::uint64_t last_done = 0;
        std::string copy = "exec \"" + ffmpeg().string() + "\" \"$@\"";
        // Long enough for a busy machine; the stalled decoder's case keeps it short.
        std::chrono::milliseconds timeout{20000};
    };
    const Case cases[] = {
        {"start past the end", real_decoder, real_encoder, 100, false,
         "Empty range: nothing to export."},
        {"cancel", real_decoder, real_encoder, 0, true, "Export cancelled."},
        {"encoder exit 1", real_decoder, "cat >/dev/null; echo 'x264 refused' >&2; exit 1", 0,
         false, "Encoding failed: x264 refused"},
        {"closed pipe", real_decoder, "exec 0<&-; echo 'pipe shut' >&2; exec sleep 30", 0, false,
         "Encoding failed: pipe shut"},
        {"silent closed pipe", real_decoder, "exec 0<&-; exec sleep 30", 0, false,
         "Encoding failed: Broken pipe"},
        {"stalled decoder", "exec sleep 30", real_encoder, 0, false,
         "Decoding stopped delivering frames.", 0, real_decoder, std::chrono::milliseconds(500)},
        {"decoder error", "echo 'corrupt input' >&2; exit 1", real_encoder, 0, false,
         "corrupt input"},
        {"decoder ends at 100 of 150", hundred_frames, real_encoder, 0, false, "", 96},
        {"copy run fails", real_decoder, real_encoder, 0, false,
         "Cannot copy sound and telemetry: no such stream", 0,
         "echo ' no such stream ' >&2; exit 1"},
    };
    TempDir src_dir;
    const fs::path src = make_source(src_dir.path(), 6, "160x120", 25, false, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path out = dir.path() / "clip_studio.mp4";
        std::ofstream(out) << "EARLIER";
        ExportRequest r = request_for(src, out);
        r.ffmpeg = fake_ffmpeg(dir.path(), c.decoder, c.encoder, c.copy);
        r.start_s = c.start_s;
        r.frame_timeout = c.timeout;
        const Outcome o = run_export(r, solid(), [&](ExportJob& job, const ExportProgress&) {
            if (c.cancel_at_first_progress) job.cancel();
        });
        if (c.want_prefix.empty()) {
            ASSERT_TRUE(o.finished.output) << o.finished.error;
            ASSERT_FALSE(o.progress.empty());
            EXPECT_EQ(o.progress.back().done, c.last_done);
            EXPECT_EQ(o.progress.back().total, 150u);
            EXPECT_EQ(probe_out(out, {"-count_frames", "-select_streams", "v", "-show_entries",
                                      "stream=nb_read_frames", "-of", "csv=p=0"}),
                      "100\n");
        } else {
            EXPECT_FALSE(o.finished.output);
            EXPECT_EQ(o.finished.error.rfind(c.want_prefix, 0), 0u) << o.finished.error;
            EXPECT_EQ(read_text(out), "EARLIER");
        }
        auto left = names_in(dir.path());
        left.erase("fake-ffmpeg");
        left.erase("argv.log");
        EXPECT_EQ(left, (std::set<std::string>{"clip_studio.mp4"}));
    }
    LANG = 0;
}

TEST(StudioExport, CancelLeavesNoProgramOfAWrapperNorWaitsOnItsPipes) {
    // ffmpeg named through a wrapper that, at each of its runs (probe, copy, decoder, encoder),
    // leaves a program holding the run's outputs open, in the wrapper's group or in a session of
    // its own, and then runs the real ffmpeg. The export goes on past each run's end, the cancel
    // ends it, and every program left in a group has gone with its run.
    struct Case {
        const char* name;
        bool in_group;
    } cases[] = {{"programs left in the groups", true}, {"programs of other sessions", false}};
    TempDir src_dir;
    const fs::path src = make_source(src_dir.path(), 6, "160x120", 25, true, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path pids = dir.path() / "pids";
        const fs::path wrapper = dir.path() / "fake-ffmpeg";
        fftest::write_script(wrapper, fftest::pipe_holder_line(pids, c.in_group) + "exec '" +
                                          ffmpeg().string() + "' \"$@\"");
        const fs::path out = dir.path() / "clip_studio.mp4";
        ExportRequest r = request_for(src, out);
        r.ffmpeg = wrapper;
        r.frame_timeout = std::chrono::milliseconds(20000);
        const Outcome o =
            run_export(r, solid(), [](ExportJob& job, const ExportProgress&) { job.cancel(); });
        EXPECT_EQ(o.finished.error, "Export annulé.");
        EXPECT_FALSE(o.finished.output);
        auto left = names_in(dir.path());
        left.erase("fake-ffmpeg");
        left.erase("pids");
        EXPECT_EQ(left, std::set<std::string>{});
        // The probe, the copy, the decoder and the encoder at least.
        const auto programs = fftest::pids_in(pids);
        EXPECT_GE(programs.size(), 4u);
        for (pid_t pid : programs) {
            if (c.in_group) {
                EXPECT_TRUE(fftest::ends_true([&] { return fftest::process_ended(pid); }))
                    << "the wrapper's program " << pid << " is left";
            } else {
                EXPECT_FALSE(fftest::process_ended(pid));
                ::kill(pid, SIGKILL);
            }
        }
    }
}

TEST(StudioExport, GraphicsCardRowsGoThroughVaapi) {
    const fs::path out = "/v/clip_studio.mp4";
    auto files = export_files(out);
    ASSERT_TRUE(files);
    struct Case {
        Codec codec;
        std::optional<std::string> device;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {Codec::h264,
         "/dev/dri/renderD128",
         {"-vaapi_device", "/dev/dri/renderD128", "-vf", "format=nv12,hwupload", "-c:v",
          "h264_vaapi"}},
        {Codec::hevc,
         std::nullopt,
         {"-vf", "format=nv12,hwupload", "-c:v", "hevc_vaapi", "-tag:v", "hvc1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vaapi_codec_args(c.codec, c.device), c.want);
        EncoderRun run;
        run.settings.codec = c.codec;
        run.settings.encodeur = Encodeur::carte;
        run.vaapi = true;
        run.vaapi_device = c.device;
        auto args = encoder_run_args(run, *files);
        ASSERT_TRUE(args);
        EXPECT_NE(std::search(args->begin(), args->end(), c.want.begin(), c.want.end()),
                  args->end());
        // The processor rows stay as they are.
        run.settings.encodeur = Encodeur::processeur;
        args = encoder_run_args(run, *files);
        EXPECT_EQ(std::find(args->begin(), args->end(), "-vf"), args->end());
    }

    TempDir dir;
    fs::create_directories(dir.path() / "dri");
    for (const char* n : {"card0", "renderD129", "renderD128"})
        std::ofstream(dir.path() / "dri" / n);
    EXPECT_EQ(first_render_node(dir.path() / "dri"), dir.path() / "dri" / "renderD128");
    EXPECT_FALSE(first_render_node(dir.path() / "none"));

    EXPECT_EQ(vaapi_probe_args(Codec::h264, "/dev/dri/renderD128"),
              (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-nostdin",
                                        "-vaapi_device", "/dev/dri/renderD128", "-f", "lavfi", "-i",
                                        "color=c=black:s=256x144:r=30:d=0.1", "-frames:v", "1",
                                        "-vf", "format=nv12,hwupload", "-c:v", "h264_vaapi", "-f",
                                        "null", "-"}));
}

// The settings as they come ask for the graphics card: without a render node (or with one whose
// encoder does not open) the processor encodes, and the run says so once.
TEST(StudioExport, GraphicsCardWithoutADeviceEncodesOnTheProcessor) {
    TempDir src_dir;
    const fs::path src = make_source(src_dir.path(), 1, "160x120", 25, false, false);
    struct Case {
        const char* name;
        bool node;  // a render node exists, but no VAAPI encoder opens on it
    };
    for (const Case c : {Case{"no node", false}, Case{"node that refuses", true}}) {
        SCOPED_TRACE(c.name);
        for (const auto& [lang, line] :
             {std::pair{0, "Pas d'encodeur matériel disponible : encodage par le processeur."},
              std::pair{1, "No hardware encoder available: encoding on the processor."}}) {
            LANG = static_cast<std::uint8_t>(lang);
            TempDir dir;
            fs::create_directories(dir.path() / "dri");
            if (c.node) std::ofstream(dir.path() / "dri" / "renderD128");
            const fs::path target = dir.path() / "card_studio.mp4";
            ExportRequest r = request_for(src, target);
            r.settings.encodeur = Encodeur::carte;
            r.render_nodes = dir.path() / "dri";
            const Outcome o = run_export(r, solid());
            ASSERT_TRUE(o.finished.output) << o.finished.error;
            EXPECT_EQ(o.notices, std::vector<std::string>{line});
            EXPECT_EQ(probe_out(target, {"-select_streams", "v", "-show_entries",
                                         "stream=codec_name", "-of", "csv=p=0"}),
                      "h264\n");
        }
    }
    LANG = 0;
}

// A card whose encoder opens in the trial but fails on the first frame of the export: the
// processor takes over once, from the first frame, and the run says so. ffmpeg reads ahead of
// its encoder (about ten frames with more than one input) before it stops.
TEST(StudioExport, AHardwareEncoderFailingOnItsFirstFrameFallsBackOnce) {
    LANG = 1;
    TempDir src_dir;
    const fs::path src = make_source(src_dir.path(), 2, "160x120", 25, false, false);
    TempDir dir;
    fs::create_directories(dir.path() / "dri");
    std::ofstream(dir.path() / "dri" / "renderD128");
    const std::string real = ffmpeg().string();
    const fs::path fake = dir.path() / "fake-ffmpeg";
    // The trial succeeds; the VAAPI encoder reads ten frames and dies as ffmpeg does without a
    // device; every other run is the real ffmpeg.
    fftest::write_script(fake,
                         "case \" $* \" in\n"
                         "  *' -f null - '*) exit 0 ;;\n"
                         "  *' pipe:0 '*h264_vaapi*) echo x >> \"" +
                             (dir.path() / "vaapi.log").string() +
                             "\"; head -c 13824000 >/dev/null; "
                             "echo 'A hardware device reference is required' >&2; exit 1 ;;\n"
                             "  *) exec \"" +
                             real +
                             "\" \"$@\" ;;\n"
                             "esac\n");
    const fs::path target = dir.path() / "card_studio.mp4";
    ExportRequest r = request_for(src, target);
    r.ffmpeg = fake;
    r.settings.encodeur = Encodeur::carte;
    r.render_nodes = dir.path() / "dri";
    std::vector<double> prepared;
    const Outcome o = run_export(r, solid(nullptr, &prepared));
    ASSERT_TRUE(o.finished.output) << o.finished.error;
    EXPECT_EQ(o.notices, std::vector<std::string>{
                             "No hardware encoder available: encoding on the processor."});
    EXPECT_EQ(read_text(dir.path() / "vaapi.log"), "x\n");  // tried once
    EXPECT_EQ(prepared.size(), 1u);  // the renderer is kept, and readied once
    // Every frame reached the processor's encoder, the first ones included.
    EXPECT_EQ(probe_out(target, {"-count_frames", "-select_streams", "v", "-show_entries",
                                 "stream=nb_read_frames", "-of", "csv=p=0"}),
              "50\n");
    LANG = 0;
}

TEST(StudioExport, RendererFailuresAndOutcomeTexts) {
    LANG = 1;
    TempDir src_dir;
    const fs::path src = make_source(src_dir.path(), 1, "160x120", 25, false, false);
    TempDir dir;
    const fs::path out = dir.path() / "x_studio.mp4";
    Outcome o = run_export(request_for(src, out), unavailable_export_renderer());
    EXPECT_EQ(o.finished.error, "Export frame rendering unavailable.");
    o = run_export(request_for(src, out),
                   [](std::uint32_t, std::uint32_t,
                      const ExportRequest&) -> Result<std::unique_ptr<ExportFrameRenderer>> {
                       throw std::runtime_error("boom");
                   });
    EXPECT_EQ(o.finished.error, "Export failed: boom");
    EXPECT_FALSE(fs::exists(out));
    o = run_export(request_for(src, out), solid(nullptr, nullptr, "no atlas"));
    EXPECT_EQ(o.finished.error, "no atlas");
    EXPECT_TRUE(o.progress.empty());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});

    const ExportOutcome done = export_outcome({fs::path("/v/a.mp4"), ""});
    EXPECT_EQ(done.text, "Exported: /v/a.mp4");
    EXPECT_FALSE(done.error);
    const ExportOutcome failed = export_outcome({std::nullopt, "Export cancelled."});
    EXPECT_EQ(failed.text, "Export cancelled.");
    EXPECT_TRUE(failed.error);
    LANG = 0;
}

}  // namespace

namespace {

// The first time of a channel of a session, or NaN.
double first_time(const SessionData& s, std::string_view name) {
    for (const Channel& c : s.channels) {
        if (c.name == name) {
            const auto t = channel_time(s, c);
            return t.empty() ? std::nan("") : t.front();
        }
    }
    return std::nan("");
}

// The median step between a channel's samples.
double sample_period(const SessionData& s, std::string_view name) {
    for (const Channel& c : s.channels) {
        if (c.name != name) continue;
        const auto t = channel_time(s, c);
        std::vector<double> d;
        for (std::size_t i = 1; i < t.size(); ++i) d.push_back(t[i] - t[i - 1]);
        if (d.empty()) return std::nan("");
        std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
        return d[d.size() / 2];
    }
    return std::nan("");
}

// Sets the umask for the scope.
struct Umask {
    mode_t previous;
    explicit Umask(mode_t m) : previous(::umask(m)) {}
    ~Umask() { ::umask(previous); }
};

}  // namespace

// A portion of a real GoPro clip with one of its own channels added: read back by the program,
// the added channel starts with the camera stream it was made from (the session is already on
// the telemetry's clock), and the file takes the user's mode.
TEST(StudioExport, AddedChannelStaysOnThePicturesClock) {
    const fs::path clip = test_fixtures::path("gpmf/max-heromode.mp4");
    SKIP_WITHOUT_FIXTURE(clip);
    auto source = gopro_to_channels(clip);
    ASSERT_TRUE(source) << source.error();
    const SessionData& session = source->session;
    const double period = sample_period(session, "gps_speed_kmh");
    ASSERT_GT(period, 0.0);
    struct Case {
        const char* name;
        double start_s, end_s;
    };
    const Case cases[] = {{"whole clip", 0.0, std::numeric_limits<double>::max()},
                          {"2.5 to 5 s", 2.5, 5.0}};
    const Umask mask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path out = dir.path() / "hero_studio.mp4";
        ExportRequest r = request_for(clip, out);
        r.start_s = c.start_s;
        r.end_s = c.end_s;
        r.session = session;
        r.video_epoch_utc = source->video ? source->video->start_utc : std::nullopt;
        r.gpmf_channels = {"gps_speed_kmh"};
        const Outcome o = run_export(r, solid());
        ASSERT_TRUE(o.finished.output) << o.finished.error;
        EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read);
        auto back = gopro_to_channels(out);
        ASSERT_TRUE(back) << back.error();
        const double camera = first_time(back->session, "gps_speed_kmh");
        const double added = first_time(back->session, "QXR_gps_speed_kmh");
        ASSERT_FALSE(std::isnan(camera));
        ASSERT_FALSE(std::isnan(added));
        EXPECT_LE(std::abs(added - camera), period) << "camera " << camera << ", added " << added;
    }
}

// More channels than the telemetry holds: the run says which were left out.
TEST(StudioExport, ChannelsPastTheLimitAreSaid) {
    LANG = 1;
    TempDir src_dir;
    const fs::path src = make_source(src_dir.path(), 1, "160x120", 25, false, false);
    TempDir dir;
    ExportRequest r = request_for(src, dir.path() / "many_studio.mp4");
    SessionData s = speed_session();
    for (std::size_t i = 0; i <= kGpmfMaxChannels; ++i) {
        s.channels.push_back(Channel{{}, "c" + std::to_string(i), s.channels[0].values});
        r.gpmf_channels.push_back("c" + std::to_string(i));
    }
    r.session = std::move(s);
    const Outcome o = run_export(r, solid());
    ASSERT_TRUE(o.finished.output) << o.finished.error;
    EXPECT_EQ(o.notices,
              std::vector<std::string>{
                  "At most 100 channels in the telemetry: the next 1 are not exported."});
    LANG = 0;
}

// ---- The colour road ---------------------------------------------------------------------------
// The encoder takes yuv420p frames the program made (its own conversion of what it drew, or the
// decoded picture passed through), where ffmpeg itself would convert RGBA frames. Decoded by
// ffmpeg, the two must show the same colours.

namespace {

constexpr std::uint32_t kBarsW = 1280, kBarsH = 720;
constexpr int kBarsFrames = 25;

// Eight colour bars over the top half, a grey ramp below them, then a red-to-green ramp over a
// mid blue.
const std::vector<std::uint8_t>& bars_rgba() {
    static const std::vector<std::uint8_t> px = [] {
        constexpr std::uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255},
                                              {0, 255, 0},     {255, 0, 255}, {255, 0, 0},
                                              {0, 0, 255},     {0, 0, 0}};
        std::vector<std::uint8_t> out(std::size_t{kBarsW} * kBarsH * 4, 255);
        for (std::uint32_t y = 0; y < kBarsH; ++y)
            for (std::uint32_t x = 0; x < kBarsW; ++x) {
                std::uint8_t* p = out.data() + (std::size_t{y} * kBarsW + x) * 4;
                const auto ramp = static_cast<std::uint8_t>(x * 255 / (kBarsW - 1));
                if (y < kBarsH / 2) {
                    std::memcpy(p, kBars[x / (kBarsW / 8)], 3);
                } else if (y < kBarsH * 3 / 4) {
                    p[0] = p[1] = p[2] = ramp;
                } else {
                    p[0] = ramp, p[1] = static_cast<std::uint8_t>(255 - ramp), p[2] = 128;
                }
            }
        return out;
    }();
    return px;
}

// Draws the bars as the renderer's drawn road does: RGBA turned into yuv420p with the matrix of
// the picture it was given.
class BarsRenderer : public ExportFrameRenderer {
  public:
    Result<void> prepare(double) override { return ok(); }
    Result<void> render(ExportPicture& picture, double, std::vector<std::uint8_t>& yuv) override {
        const auto* planar = std::get_if<PlanarPicture>(&picture);
        if (!planar) return fail(std::string("not a planar picture"));
        rgba_to_yuv420p(bars_rgba().data(), kBarsW, kBarsH, planar->frame.matrix, yuv);
        return ok();
    }
};

// Hands the decoded picture on as it is, as the renderer does where no element covers it.
class PassRenderer : public ExportFrameRenderer {
  public:
    Result<void> prepare(double) override { return ok(); }
    Result<void> render(ExportPicture& picture, double, std::vector<std::uint8_t>& yuv) override {
        auto* planar = std::get_if<PlanarPicture>(&picture);
        if (!planar) return fail(std::string("not a planar picture"));
        yuv.swap(planar->frame.data);
        return ok();
    }
};

template <class R>
ExportRendererFactory renderer_of() {
    return [](std::uint32_t, std::uint32_t,
              const ExportRequest&) -> Result<std::unique_ptr<ExportFrameRenderer>> {
        return std::unique_ptr<ExportFrameRenderer>(std::make_unique<R>());
    };
}

// The bars as raw RGBA frames, one in the file, read kBarsFrames times by ffmpeg.
std::vector<std::string> bars_input(const fs::path& dir) {
    const fs::path raw = dir / "bars.rgba";
    const auto& px = bars_rgba();
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
    return {"-f",           "rawvideo",
            "-pix_fmt",     "rgba",
            "-s",           std::to_string(kBarsW) + "x" + std::to_string(kBarsH),
            "-r",           "25",
            "-stream_loop", std::to_string(kBarsFrames - 1),
            "-i",           raw.string()};
}

// Every frame of the video as ffmpeg decodes it to RGB.
std::vector<std::uint8_t> decoded_rgb(const fs::path& video) {
    const fs::path raw = video.string() + ".rgb";
    fftest::run_ffmpeg({"-i", video.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()});
    auto bytes = read_file(raw);
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

struct ColourDiff {
    std::array<int, 3> max{};       // over every pixel
    std::array<double, 3> mean{};   // over every pixel
    std::array<int, 3> flat_max{};  // away from the bars' and ramps' edges
};

// Per channel, over the frames both hold.
ColourDiff colour_diff(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    ColourDiff d;
    const std::size_t frame = std::size_t{kBarsW} * kBarsH * 3;
    const std::size_t frames = std::min(a.size(), b.size()) / frame;
    EXPECT_GE(frames, std::size_t{kBarsFrames} - 1);
    std::array<double, 3> sum{};
    for (std::size_t f = 0; f < frames; ++f)
        for (std::uint32_t y = 0; y < kBarsH; ++y)
            for (std::uint32_t x = 0; x < kBarsW; ++x) {
                const std::uint32_t bar = kBarsW / 8, bx = x % bar;
                const bool near_edge = (y < kBarsH / 2 && (bx < 8 || bx >= bar - 8)) ||
                                       (y + 8 > kBarsH / 2 && y < kBarsH / 2 + 8) ||
                                       (y + 8 > kBarsH * 3 / 4 && y < kBarsH * 3 / 4 + 8);
                const std::size_t i = f * frame + (std::size_t{y} * kBarsW + x) * 3;
                for (int c = 0; c < 3; ++c) {
                    const int diff = std::abs(int{a[i + c]} - int{b[i + c]});
                    d.max[c] = std::max(d.max[c], diff);
                    if (!near_edge) d.flat_max[c] = std::max(d.flat_max[c], diff);
                    sum[c] += diff;
                }
            }
    const double n = static_cast<double>(frames) * kBarsW * kBarsH;
    for (int c = 0; c < 3; ++c) d.mean[c] = frames ? sum[c] / n : 1e9;
    return d;
}

}  // namespace

TEST(StudioExport, ItsColourRoadDecodesAsFfmpegsOwn) {
    TempDir dir;
    // At a rate high enough for the encoder's loss to stay near a level on these pictures.
    constexpr std::uint64_t kMbps = 100;
    const std::vector<std::string> encoder{"-c:v",     "libx264", "-preset",  "medium",
                                           "-pix_fmt", "yuv420p", "-b:v",     "100M",
                                           "-maxrate", "150M",    "-bufsize", "200M"};

    // The frames as RGBA on the encoder's input, ffmpeg converting them.
    const fs::path by_ffmpeg = dir.path() / "by_ffmpeg.mp4";
    std::vector<std::string> a = bars_input(dir.path());
    a.insert(a.end(), {"-map", "0:v"});
    a.insert(a.end(), encoder.begin(), encoder.end());
    a.push_back(by_ffmpeg.string());
    fftest::run_ffmpeg(a);

    // A camera's clip of the bars: BT.709, limited range, said so in the stream, near lossless.
    const fs::path camera = dir.path() / "camera.mp4";
    std::vector<std::string> c = bars_input(dir.path());
    c.insert(c.end(), {"-vf", "scale=out_color_matrix=bt709:out_range=tv", "-c:v", "libx264",
                       "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", "-colorspace",
                       "bt709", "-color_range", "tv", camera.string()});
    fftest::run_ffmpeg(c);

    struct Road {
        const char* name;
        ExportRendererFactory renderer;
        fs::path reference;
    } roads[] = {
        {"drawn frames converted by the program", renderer_of<BarsRenderer>(), by_ffmpeg},
        {"the camera's picture passed through", renderer_of<PassRenderer>(), camera},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const fs::path out = dir.path() / "export.mp4";
        ExportRequest r = request_for(camera, out);
        r.settings.debit_mbps = kMbps;
        const Outcome o = run_export(r, road.renderer);
        ASSERT_TRUE(o.finished.output) << o.finished.error;
        const ColourDiff d = colour_diff(decoded_rgb(road.reference), decoded_rgb(out));
        std::printf("%s: max %d %d %d, mean %.3f %.3f %.3f, away from edges max %d %d %d\n",
                    road.name, d.max[0], d.max[1], d.max[2], d.mean[0], d.mean[1], d.mean[2],
                    d.flat_max[0], d.flat_max[1], d.flat_max[2]);
        for (int ch = 0; ch < 3; ++ch) {
            SCOPED_TRACE(ch);
            // Within a level on average. Away from the edges, where the two chroma filters
            // differ, one level of Y, U or V rounding each: a level of U is two of blue once
            // decoded, so up to five levels of one channel.
            EXPECT_LE(d.mean[ch], 1.0);
            EXPECT_LE(d.flat_max[ch], 5);
        }
        EXPECT_EQ(probe_out(out, {"-select_streams", "v", "-show_entries",
                                  "stream=color_range,color_space", "-of", "csv=p=0"}),
                  "tv,bt709\n");
        fs::remove(out);
    }
}
