// The export plan: portion, shifted timecode and date, ffmpeg argument vectors, decoder scaling,
// telemetry channels and samples, and the temporary files an export creates and removes.
#include "studio/export_plan.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>

#include "base/i18n.hpp"
#include "tests/support/error_texts.hpp"
#include "vorl-gpmf/lib.hpp"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Switches the global language for one scope. The previous value goes into `old` before the body
// overwrites LANG, and the destructor puts it back even when a failed ASSERT leaves the test
// early. Two scopes in one block undo in reverse order, so the second restores the first one's
// language before the first restores the original.
struct LangScope {
    explicit LangScope(std::uint8_t l) : old(LANG.load()) { LANG = l; }
    ~LangScope() { LANG = old; }
    std::uint8_t old;
};

TEST(ExportPortion, Cases) {
    // Starts of the telemetry samples. With telemetry, a start moves back to the sample it falls
    // in: 2.5 becomes 2.002, so the portion lasts 10 − 2.002. The row at 2.0019995 lies half a
    // microsecond before 2.002 and still gets 2.002 rather than 1.001, which pins a small
    // tolerance in the lookup.
    const std::vector<double> stamps{0.0, 1.001, 2.002, 3.003};
    struct Case {
        double start, end, duration, fps;
        bool telemetry;
        std::optional<std::pair<double, double>> want;  // t0, dur
    };
    // An end this large stands for "to the end of the video": the portion is cut at the duration,
    // so 0 to `big` of a 10 s video gives 10 s.
    const double big = std::numeric_limits<double>::max();
    // Without stamps the start is kept as asked (2.5 to 4 gives 1.5 s), and a negative start is
    // raised to 0. A start at or past the duration, an end equal to the start and a frame rate of
    // 0 give an error instead of a portion.
    const Case cases[] = {
        {2.5, big, 10, 30, true, {{2.002, 10 - 2.002}}},
        {2.0019995, big, 10, 30, true, {{2.002, 10 - 2.002}}},
        {2.5, 4, 10, 30, false, {{2.5, 1.5}}},
        {0, big, 10, 30, false, {{0, 10}}},
        {-3, 5, 10, 30, false, {{0, 5}}},
        {12, big, 10, 30, false, {}},
        {12, big, 10, 30, true, {}},  // no telemetry sample may move a start past the end back
        {10, big, 10, 30, true, {}},
        {1, 1, 10, 30, false, {}},
        {0, big, 10, 0, false, {}},
    };
    for (const Case& c : cases) {
        auto p = export_portion(
            c.start, c.end, c.duration, c.fps,
            c.telemetry ? std::span<const double>(stamps) : std::span<const double>());
        // Both sides must agree before going on, since the success path below dereferences
        // `c.want`.
        ASSERT_EQ(p.has_value(), c.want.has_value()) << c.start;
        if (!p) {
            LangScope en(1);
            // The first call ran in whatever language was set, so its text is not compared. The
            // call is made again once English is in force, and without stamps: the refusal does
            // not depend on telemetry.
            auto again = export_portion(c.start, c.end, c.duration, c.fps, {});
            EXPECT_EQ(again.error(), "Empty range: nothing to export.");
            continue;
        }
        EXPECT_DOUBLE_EQ(p->t0, c.want->first);
        EXPECT_DOUBLE_EQ(p->dur, c.want->second);
    }
    LangScope fr(0);
    EXPECT_EQ(export_portion(5, 1, 10, 30, {}).error(), "Portion vide : rien à exporter.");
}

TEST(ExportBanner, ValuesTimecodesAndDates) {
    // Line ends are mixed on purpose: the value read must not keep the carriage return. The key
    // stands twice and the first one wins, and its value holds colons itself, so only the first
    // colon separates key from value.
    const std::string banner =
        "Input #0, mov,mp4 from 'file:/v.mp4':\r\n  Metadata:\n    creation_time   : "
        "2024-05-01T10:00:00.000000Z\n    timecode        : 00:59:59:29\r\n"
        "    timecode: other\n";
    EXPECT_EQ(ffmpeg_banner_value(banner, "timecode"), "00:59:59:29");
    EXPECT_EQ(ffmpeg_banner_value(banner, "creation_time"), "2024-05-01T10:00:00.000000Z");
    // A key with nothing after its colon gives an empty string, while an absent key gives nullopt.
    // "time" is absent although "creation_time" ends with it: the whole key has to match.
    EXPECT_EQ(ffmpeg_banner_value(banner, "Metadata"), "");
    EXPECT_EQ(ffmpeg_banner_value(banner, "time"), std::nullopt);

    struct Case {
        std::string_view in;
        double fps, t0;
        std::optional<std::string_view> out;
    };
    // Frames are counted at the rounded rate: at 29.97, one second is 30 frames, so 00:59:59:29
    // becomes 01:00:00:29. The count wraps at midnight and the separator before the frames is
    // kept. In the last row 3600.5 s at 25 is 90012.5 frames, rounded up to 90013, hence frame 13.
    // A rate of 0.2 rounds to zero and must still give a result. Too few fields, a decimal or a
    // sign are refused.
    const Case cases[] = {
        {"00:59:59:29", 29.97, 1.0, "01:00:00:29"},
        {"23:59:59;29", 29.97, 1.0, "00:00:00;29"},
        {"01: 02:03;04", 25, 0, "01:02:03;04"},
        {"01::02:03:04", 25, 0, "01:02:03:04"},
        {"01:02:03", 25, 0, {}},
        {"01:02:03:4.5", 25, 0, {}},
        {"01:02:03:-4", 25, 0, {}},
        {"00:00:00:00", 0.2, 0.0, "00:00:00:00"},
        {"10:00:00:00", 25, 3600.5, "11:00:00:13"},
    };
    for (const Case& c : cases) {
        auto got = shifted_timecode(c.in, c.fps, c.t0);
        // A mismatch here does not stop the loop, so the comparison below checks both optionals
        // again before it dereferences them.
        EXPECT_EQ(got.has_value(), c.out.has_value()) << c.in;
        if (got && c.out) {
            EXPECT_EQ(*got, *c.out) << c.in;
        }
    }
    EXPECT_EQ(shifted_creation_time("2024-05-01T10:00:00.000000Z", 12.5),
              "2024-05-01T10:00:12.500000Z");
    // The result is in UTC: 23:59:59 at +01:00 is 22:59:59, then 0.25 s is added. Spaces around
    // the date are ignored and six decimals are written even where the input had none.
    EXPECT_EQ(shifted_creation_time(" 2024-12-31T23:59:59+01:00 ", 0.25),
              "2024-12-31T22:59:59.250000Z");
    EXPECT_EQ(shifted_creation_time("yesterday", 1), std::nullopt);
}

TEST(ExportRates, FrameRateTexts) {
    // A rate close to a usual one takes its exact text, so 23.976 gives 24000/1001 and 24.01 gives
    // 24. Others are written with six decimals. Being whole is not enough for the short form: 240
    // gets it, 1000 does not.
    const std::pair<double, std::string_view> cases[] = {
        {29.97002997, "30000/1001"}, {29.5, "29.500000"},   {24.01, "24"},
        {23.976, "24000/1001"},      {59.94, "60000/1001"}, {240, "240"},
        {1000, "1000.000000"},
    };
    for (const auto& [fps, text] : cases) EXPECT_EQ(frame_rate_text(fps), text) << fps;
    EXPECT_EQ(seconds_text(12.5), "12.500000");
}

TEST(ExportFilesNames, TemporaryNamesBesideTheOutput) {
    // Only the last extension is replaced, so a.b.mp4 keeps "a.b", and a name without an extension
    // just gets the suffix. The folder stays that of the output.
    EXPECT_EQ(export_temp_path("/d/clip_studio.mp4", "donnees.tmp.mov"),
              fs::path("/d/clip_studio.donnees.tmp.mov"));
    EXPECT_EQ(export_temp_path("/d/clip", "gpmf.tmp.mp4"), fs::path("/d/clip.gpmf.tmp.mp4"));
    EXPECT_EQ(export_temp_path("/d/a.b.mp4", "gpmf.tmp.mp4"), fs::path("/d/a.b.gpmf.tmp.mp4"));
    auto files = export_files("/d/clip_studio.mp4");
    ASSERT_TRUE(files);
    EXPECT_EQ(files->encoded, fs::path("/d/clip_studio.encodage.tmp.mp4"));
}

// Dereferences the result unchecked, so it is for folders whose output name export_files accepts.
// The argument tests use it with /v just to build paths to compare.
ExportFiles files_at(const fs::path& dir) { return *export_files(dir / "clip_studio.mp4"); }

TEST(ExportArgs, CopyRun) {
    const ExportFiles f = files_at("/v");
    struct Case {
        bool sound;
        std::optional<std::size_t> track;
        Args maps;
    };
    // Sound is mapped by type (0:a) but the telemetry track by its index in the source (0:3), so
    // no other data track comes along. With no track, sound is mapped alone.
    const Case cases[] = {
        {true, 3, {"-map", "0:a", "-map", "0:3"}},
        {false, 2, {"-map", "0:2"}},
        {true, {}, {"-map", "0:a"}},
    };
    for (const Case& c : cases) {
        auto a = copy_run_args("/v/-clip.mp4", {12.5, 3.25}, c.sound, c.track, f.data_copy);
        ASSERT_TRUE(a);
        // The order is part of what is checked, because ffmpeg applies options to the file named
        // after them: -ss and -t come after the input and so cut the output. The file: prefix
        // keeps ffmpeg from reading a colon in a path as a protocol.
        Args want{"-hide_banner",      "-loglevel", "error",     "-y", "-i",
                  "file:/v/-clip.mp4", "-ss",       "12.500000", "-t", "3.250000"};
        want.insert(want.end(), c.maps.begin(), c.maps.end());
        want.insert(want.end(), {"-c", "copy", "-copy_unknown", "-f", "mov",
                                 "file:/v/clip_studio.donnees.tmp.mov"});
        EXPECT_EQ(*a, want);
    }
    EXPECT_EQ(*probe_run_args("/v/a b.mp4"), (Args{"-hide_banner", "-i", "file:/v/a b.mp4"}));
}

TEST(ExportArgs, EncoderRun) {
    const ExportFiles f = files_at("/v");
    // Raw frames on a pipe carry no header, so pixel format, size and rate must be given before
    // -i. The -pix_fmt here describes the input; the later one in the codec arguments chooses what
    // the encoder receives.
    const Args head{"-hide_banner", "-loglevel",  "error", "-y",    "-f",
                    "rawvideo",     "-pix_fmt",   "yuv420p", "-s",    "1920x1080",
                    "-r",           "30000/1001", "-i",    "pipe:0"};
    const Args h264{"-c:v", "h264_mf", "-hw_encoding", "1", "-pix_fmt", "nv12"};
    const Args colour{"-colorspace", "bt709", "-color_range", "tv"};
    // The peak rate is one and a half times the target and the buffer twice: 20, 30, 40. An odd
    // target is cut to whole megabits, as in the 25M run further down: 37.5 becomes 37M.
    const Args rate{"-b:v", "20M", "-maxrate", "30M", "-bufsize", "40M"};
    const Args tail{"-movflags", "+faststart", "file:/v/clip_studio.encodage.tmp.mp4"};
    const std::string data = "file:/v/clip_studio.donnees.tmp.mov";
    const std::string gpmf = "file:/v/clip_studio.gpmf.tmp.mp4";
    auto join = [](std::initializer_list<Args> parts) {
        Args out;
        for (const Args& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        bool copy, telemetry;
        Args middle;
    };
    // The pipe is input 0 and the others are numbered in the order they are added. The telemetry
    // file is therefore input 2 behind a data copy but input 1 without one, and its -map must
    // follow. The question mark in 1:a? lets the run go on when the copy has no sound.
    const Case cases[] = {
        {false, false, {"-map", "0:v"}},
        {true,
         true,
         {"-i", data, "-i", gpmf, "-map", "0:v", "-map", "1:a?", "-c:a", "copy", "-map", "2:d",
          "-c:d", "copy", "-tag:d", "gpmd", "-copy_unknown"}},
        {false,
         true,
         {"-i", gpmf, "-map", "0:v", "-map", "1:d", "-c:d", "copy", "-tag:d", "gpmd",
          "-copy_unknown"}},
        {true, false, {"-i", data, "-map", "0:v", "-map", "1:a?", "-c:a", "copy"}},
    };
    for (const Case& c : cases) {
        EncoderRun run;
        run.fps = 29.97002997;
        run.data_copy = c.copy;
        run.telemetry = c.telemetry;
        auto a = encoder_run_args(run, f);
        ASSERT_TRUE(a);
        EXPECT_EQ(*a, join({head, c.middle, h264, colour, rate, tail}));
    }

    EncoderRun run;
    run.fps = 25;
    run.settings = {Definition::quatre_k, Codec::hevc, Encodeur::processeur, Plage::film, 25};
    run.timecode = "01:00:00:29";
    run.creation_time = "2024-05-01T10:00:12.500000Z";
    // Timecode and date go after the rate options and before the output name, because they
    // describe the output. Neither `data_copy` nor `telemetry` is set in this run, so the pipe is
    // the sole input expected.
    auto a = encoder_run_args(run, f);
    ASSERT_TRUE(a);
    EXPECT_EQ(
        *a, join({{"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                   "-s", "3840x2160", "-r", "25", "-i", "pipe:0", "-map", "0:v"},
                  {"-c:v", "libx265", "-preset", "medium", "-pix_fmt", "yuv420p", "-tag:v", "hvc1"},
                  colour,
                  {"-b:v", "25M", "-maxrate", "37M", "-bufsize", "50M"},
                  {"-timecode", "01:00:00:29", "-metadata",
                   "creation_time=2024-05-01T10:00:12.500000Z"},
                  tail}));
    // The stream names the matrix its pictures are in.
    run.matrix = YuvMatrix::Bt601;
    a = encoder_run_args(run, f);
    ASSERT_TRUE(a);
    const auto at = std::find(a->begin(), a->end(), "-colorspace");
    // When the option is missing, `at` is the end and the distance is 0, so the test stops here
    // instead of reading four elements past the end.
    ASSERT_GE(std::distance(at, a->end()), 4);
    EXPECT_EQ((Args(at, at + 4)), (Args{"-colorspace", "smpte170m", "-color_range", "tv"}));
    EXPECT_EQ(encoder_codec_args(Codec::h264, Encodeur::processeur),
              (Args{"-c:v", "libx264", "-preset", "medium", "-pix_fmt", "yuv420p"}));
    EXPECT_EQ(encoder_codec_args(Codec::hevc, Encodeur::carte),
              (Args{"-c:v", "hevc_mf", "-hw_encoding", "1", "-pix_fmt", "nv12", "-tag:v", "hvc1"}));
}

TEST(ExportDecoders, Scaling) {
    struct Case {
        bool spherical;
        std::uint32_t w, h, out_w;
        DecoderSize want;
    };
    // Flat pictures are only ever reduced, and heights are rounded down to an even number: 2999 ×
    // 1280 / 4000 is 959.68 and gives 958, not 960. A spherical picture keeps its full size even
    // when the output is narrower.
    const Case cases[] = {
        {false, 3840, 1920, 1280, {true, 1280, 640}},
        {false, 1280, 720, 3840, {false, 1280, 720}},
        {true, 5760, 2880, 1920, {false, 5760, 2880}},
        {false, 1921, 1081, 1920, {true, 1920, 1080}},
        {false, 4000, 2999, 1280, {true, 1280, 958}},
    };
    for (const Case& c : cases) {
        const DecoderSize d = decoder_scaling(c.spherical, c.w, c.h, c.out_w);
        EXPECT_EQ(d.scale, c.want.scale);
        EXPECT_EQ(d.width, c.want.width);
        EXPECT_EQ(d.height, c.want.height) << c.w << "x" << c.h;
    }
}

TEST(ExportTelemetry, ChannelsOnTheExportClock) {
    SessionData s;
    s.epoch_utc = 1000.0;
    // With the shift of −2.5 s worked out below, these times become −2.5 to 2.5. Just 3 and 4 fall
    // inside the two-second portion, as 0.5 and 1.5; 5 lands at 2.5, past its end.
    s.time = TimeBase(std::vector<double>{0, 1, 2, 3, 4, 5});
    Channel speed{{}, "GoPro:speed", {10, 11, 12, 13, 14, 15}};
    speed.cal = ChannelCal{2.0, 1.0, "km/h"};
    // Three values against six session times: the samples pair with the first three times. They
    // all fall before the portion, yet the channel stays in the list with no samples.
    Channel raw{{}, "raw", {1, 2, 3}};
    s.channels = {speed, raw};
    // "speed" must find the channel named "GoPro:speed", and "missing" is skipped without a
    // warning.
    const std::vector<std::string> names{"missing", "speed", "raw"};

    // export time = session time + (1000 − 1001) + offset 0.5 − t0 2
    const auto list = collect_gpmf_channels(&s, names, 1001.0, 0.5, ExportPortion{2.0, 2.0});
    EXPECT_TRUE(list.warnings.empty());
    auto ch = list.channels;
    ASSERT_EQ(ch.size(), 2u);
    EXPECT_EQ(ch[0].name, "GoPro:speed");
    EXPECT_EQ(ch[0].unit, "km/h");
    EXPECT_EQ(ch[0].times, (std::vector<double>{0.5, 1.5}));
    // The calibration is applied as value × 2 + 1, so 13 gives 27.
    EXPECT_EQ(ch[0].values, (std::vector<float>{27, 29}));  // 13 and 14, calibrated
    EXPECT_FALSE(ch[1].unit);
    EXPECT_TRUE(ch[1].times.empty());  // its samples lie before the portion

    // Without a video epoch the epochs do not count.
    ch = collect_gpmf_channels(&s, names, std::nullopt, 0.0, ExportPortion{0.0, 2.5}).channels;
    EXPECT_EQ(ch[1].times, (std::vector<double>{0, 1, 2}));
    EXPECT_TRUE(collect_gpmf_channels(nullptr, names, {}, 0, {0, 10}).channels.empty());
}

TEST(ExportTelemetry, NeverMoreChannelsThanKeys) {
    // 101 chosen channels (and a name the session lacks, which does not count): the first 100
    // are exported, each under a key of its own, and the export says what it left out.
    SessionData s;
    s.time = TimeBase(std::vector<double>{0.5});
    std::vector<std::string> names{"missing"};
    // The bound is inclusive: 101 channels, c0 to c100, each holding its own index as its single
    // value. That value later tells which channel a decoded series came from.
    for (int i = 0; i <= 100; ++i) {
        s.channels.push_back(Channel{{}, "c" + std::to_string(i), {static_cast<double>(i)}});
        names.push_back("c" + std::to_string(i));
    }
    const struct Case {
        std::uint8_t lang;
        const char* text;
    } cases[] = {
        {0, "100 canaux au plus dans la télémétrie : les 1 suivants ne sont pas exportés."},
        {1, "At most 100 channels in the telemetry: the next 1 are not exported."},
    };
    for (const Case& c : cases) {
        // The warning text is made inside the call, so the language must be set before it.
        LangScope lang(c.lang);
        const auto list = collect_gpmf_channels(&s, names, std::nullopt, 0.0, {0.0, 1.0});
        ASSERT_EQ(list.channels.size(), kGpmfMaxChannels);
        EXPECT_EQ(list.warnings, std::vector<std::string>{c.text});
    }

    const auto list = collect_gpmf_channels(&s, names, std::nullopt, 0.0, {0.0, 1.0});
    // One counter per exported channel, in the same order, all starting at 0.
    std::vector<std::uint32_t> counters(list.channels.size(), 0);
    auto devc = gpmf_encode(list.channels, counters, 0, 0.0, 1.0);
    // The outer result says whether encoding succeeded, the inner optional whether it produced a
    // payload. Both are needed before the bytes are read.
    ASSERT_TRUE(devc && *devc);
    // Read back by the project's own reader: 100 series, 100 keys, each value its own channel's.
    std::set<std::array<std::uint8_t, 4>> keys;
    std::size_t streams = 0;
    GpmfCursor cur{Bytes((*devc)->data(), (*devc)->size()), 0};
    while (auto e = next_klv_entry(cur)) {
        auto dev = parse_klv(*e);
        ASSERT_TRUE(dev);
        for (const GpmfStream& st : dev->streams) {
            SCOPED_TRACE(st.name);
            ++streams;
            keys.insert(st.key.bytes);
            ASSERT_EQ(st.samples.size(), 1u);
            EXPECT_EQ("c" + std::to_string(static_cast<int>(st.samples[0][0])), st.name);
        }
    }
    EXPECT_EQ(streams, kGpmfMaxChannels);
    EXPECT_EQ(keys.size(), kGpmfMaxChannels);
}

// Builds a minimal source payload of exactly 32 bytes: three nested headers of 8 bytes and one
// 8-byte time stamp in microseconds. Tests below skip 32 bytes to reach what was appended, so a
// change of layout here must be carried there.
std::vector<std::uint8_t> stream_sample(std::uint64_t stmp) {
    std::vector<std::uint8_t> b;
    auto put = [&](std::string_view key, std::uint8_t type, std::uint8_t size, std::uint16_t rep) {
        b.insert(b.end(), key.begin(), key.end());
        b.push_back(type), b.push_back(size), b.push_back(rep >> 8), b.push_back(rep & 0xFF);
    };
    // Sizes count the content after the header: 4 × 6 = 24 bytes for DEVC, which is the STRM
    // header plus its 4 × 4 = 16 bytes, themselves the STMP header plus the stamp.
    put("DEVC", 0, 4, 6);
    put("STRM", 0, 4, 4);
    put("STMP", 'J', 8, 1);
    // GPMF numbers are big-endian, so the highest byte goes first.
    for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(stmp >> (8 * i)));
    return b;
}

TEST(ExportTelemetry, SourceSamplesRetimedWithAddedStreams) {
    // Source samples of one second at 3, 4 s before the cut at t0 = 3 s; their decode times in
    // the data copy start at 0.
    std::vector<SourceTelemetrySample> src{{stream_sample(3'000'000), 0, 1000},
                                           {stream_sample(4'000'000), 1000, 1000}};
    // The first second of the export takes the value at 0.5, the second takes those at 1.5 and
    // 1.7.
    std::vector<GpmfChannel> ch{{"a", std::nullopt, {0.5, 1.5, 1.7}, {1, 2, 3}}};
    std::vector<std::uint32_t> counters{0};
    // The cut is taken off the source stamps: 3,000,000 − 3 × 1,000,000 gives 0 and 4,000,000
    // gives 1,000,000.
    auto out = retimed_source_telemetry(src, 1000, 3.0, ch, counters);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 2u);
    EXPECT_EQ(gpmf_first_stmp((*out)[0].payload), 0u);
    EXPECT_EQ(gpmf_first_stmp((*out)[1].payload), 1'000'000u);
    // The counter runs on across payloads: one sample in the first, two in the second.
    EXPECT_EQ(counters[0], 3u);
    EXPECT_EQ((*out)[1].duration, 1000u);
    // The added stream of the second sample is stamped on the source's clock: 1.5 s.
    const auto& second = (*out)[1].payload;
    const std::vector<std::uint8_t> appended(second.begin() + 32, second.end());
    EXPECT_EQ(gpmf_first_stmp(appended), 1'500'000u);

    // A camera whose first stamp runs 84 ms after its sample's start: the added samples keep
    // their own times (the session already reads the camera's streams by their stamps).
    std::vector<SourceTelemetrySample> late{{stream_sample(3'084'000), 0, 1000}};
    // A new set of counters, because the earlier call has already advanced the first one to 3.
    std::vector<std::uint32_t> late_counters{0};
    auto stamped = retimed_source_telemetry(late, 1000, 3.0, ch, late_counters);
    ASSERT_TRUE(stamped);
    EXPECT_EQ(gpmf_first_stmp((*stamped)[0].payload), 84'000u);
    const auto& only = (*stamped)[0].payload;
    // The added sample stays at 0.5 s. Had it taken over the camera's 84 ms delay, it would read
    // 584,000.
    EXPECT_EQ(gpmf_first_stmp(std::vector<std::uint8_t>(only.begin() + 32, only.end())), 500'000u);

    // One payload per started second: 2.2 s needs three, although no channel value is later than
    // 1.7 s, and 0.1 s still needs one.
    auto fresh = new_telemetry(ch, counters, 2.2);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->size(), 3u);
    EXPECT_EQ(new_telemetry(ch, counters, 0.1)->size(), 1u);
}

// A scratch folder named after the process, so test programs running side by side do not share
// one. Two objects alive at once in the same process would: the second constructor empties the
// folder of the first.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("export_plan_test_" + std::to_string(::getpid()));
    TempDir() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        // The error code form is used because an exception leaving a destructor would end the
        // program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path put(const std::string& name, std::string_view text) const {
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the path is returned. An existing file of that name is overwritten.
        std::ofstream(path / name, std::ios::binary) << text;
        return path / name;
    }
};

using test_texts::expect_texts;

std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// A file that cannot be opened also reads as an empty string, so an empty result alone does not
// prove the file exists.
std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The blocks share one folder and one source and run in order. Those that plant a link or a folder
// under a temporary name take it away again, both for the next block and for the entry counts at
// the end.
TEST(ExportTemps, NeverTouchesFilesItDidNotCreate) {
    TempDir dir;
    const fs::path source = dir.put("clip.mp4", "source");
    {  // the output, directly or through a link, is the source
        LangScope en(1);
        fs::create_symlink(source, dir.path / "link.mp4");
        // The source must be recognised as a file, not by the spelling of its path: directly,
        // through a symbolic link, and with a "./" in the way.
        for (const char* name : {"clip.mp4", "link.mp4", "./clip.mp4"}) {
            auto t = ExportTemps::create(source, *export_files(dir.path / name));
            ASSERT_FALSE(t) << name;
            EXPECT_EQ(t.error(), "The export cannot replace the original video.");
        }
        // a temporary name that is the source: clip.donnees.tmp.mov of output clip.x
        const fs::path src2 = dir.put("v.donnees.tmp.mov", "other source");
        // The output v.mp4 is not the source, but its data copy would be. The unchanged text shows
        // that the refusal comes before anything is opened for writing.
        EXPECT_FALSE(ExportTemps::create(src2, *export_files(dir.path / "v.mp4")));
        EXPECT_EQ(contents(src2), "other source");
    }
    {  // a link under a temporary name: refused, neither followed nor removed
        const fs::path mine = dir.put("mine.txt", "mine");
        fs::create_symlink(mine, dir.path / "out.gpmf.tmp.mp4");
        auto t = ExportTemps::create(source, *export_files(dir.path / "out.mp4"));
        ASSERT_FALSE(t);
        EXPECT_NE(t.error().find("out.gpmf.tmp.mp4"), std::string::npos);
        EXPECT_EQ(contents(mine), "mine");
        EXPECT_TRUE(fs::is_symlink(dir.path / "out.gpmf.tmp.mp4"));
        EXPECT_FALSE(fs::exists(dir.path / "out.donnees.tmp.mov"));  // removed again
        // Removes the link itself, not its target; the same output name is used again below and
        // would otherwise still be refused.
        fs::remove(dir.path / "out.gpmf.tmp.mp4");
        fs::remove(mine);
    }
    {  // a folder under a temporary name: refused and left
        fs::create_directory(dir.path / "out.encodage.tmp.mp4");
        EXPECT_FALSE(ExportTemps::create(source, *export_files(dir.path / "out.mp4")));
        EXPECT_TRUE(fs::is_directory(dir.path / "out.encodage.tmp.mp4"));
        fs::remove(dir.path / "out.encodage.tmp.mp4");
    }
    {  // a running export's files: refused with their name, left as they are
        // `running` stays alive through this block. That is what separates it from the next one,
        // where the same three names exist with no export holding them and are replaced instead of
        // refused.
        auto running = ExportTemps::create(source, *export_files(dir.path / "out.mp4"));
        ASSERT_TRUE(running) << running.error();
        // Gives the file a known text, so a second export that emptied or recreated it would be
        // noticed.
        std::ofstream(running->files().data_copy, std::ios::binary) << "copying";
        const fs::path shown = running->files().data_copy;
        expect_texts(
            [&] {
                auto t = ExportTemps::create(source, *export_files(dir.path / "out.mp4"));
                return t ? std::string("(made)") : t.error();
            },
            "Le fichier temporaire " + shown.string() + " existe déjà.",
            "The temporary file " + shown.string() + " already exists.");
        EXPECT_EQ(contents(shown), "copying");
        EXPECT_TRUE(fs::exists(running->files().telemetry));
        EXPECT_TRUE(fs::exists(running->files().encoded));
    }
    {  // what a dead export left: removed, and the export starts
        for (const char* name : {"out.donnees.tmp.mov", "out.gpmf.tmp.mp4", "out.encodage.tmp.mp4"})
            dir.put(name, "left by a dead export");
        auto t = ExportTemps::create(source, *export_files(dir.path / "out.mp4"));
        ASSERT_TRUE(t) << t.error();
        for (const fs::path* p :
             {&t->files().data_copy, &t->files().telemetry, &t->files().encoded}) {
            EXPECT_EQ(contents(*p), "");
        }
        // Read back while `t` is alive, since the temporary files go with it: after the block,
        // without a commit, the telemetry file no longer exists.
        ASSERT_TRUE(t->write_telemetry(bytes_of("track")));
        EXPECT_EQ(contents(t->files().telemetry), "track");
    }
    EXPECT_FALSE(fs::exists(dir.path / "out.gpmf.tmp.mp4"));
    const fs::path chosen = dir.put("out.mp4", "older export");
    {  // a failed export: temporary files gone, the chosen file untouched
        auto t = ExportTemps::create(source, *export_files(chosen));
        ASSERT_TRUE(t) << t.error();
        EXPECT_TRUE(fs::exists(t->files().encoded));
        // Temporary files are readable and writable by their owner alone while the export runs.
        EXPECT_EQ(fs::status(t->files().telemetry).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(contents(chosen), "older export");
    // The four entries are clip.mp4, link.mp4, v.donnees.tmp.mov and out.mp4; a fifth would be a
    // forgotten temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 4);
    {  // a finished one: the encoder's output replaces the chosen file
        auto t = ExportTemps::create(source, *export_files(chosen));
        ASSERT_TRUE(t);
        std::ofstream(t->files().encoded, std::ios::binary) << "new export";
        // Until this call the chosen file still holds the older export. Afterwards it has the
        // encoder's output, and the count of four below shows that the other temporary files went
        // too.
        ASSERT_TRUE(t->commit());
    }
    EXPECT_EQ(contents(chosen), "new export");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 4);
}

TEST(ExportTexts, BothLanguages) {
    struct Case {
        // A function rather than a text, so that the text is made after the loop has set the
        // language.
        std::string (*make)();
        std::string_view fr, en;
    };
    const Case cases[] = {
        {export_cancelled_text, "Export annulé.", "Export cancelled."},
        {export_decoding_stalled_text, "Le décodage ne rend plus d'image.",
         "Decoding stopped delivering frames."},
    };
    for (const Case& c : cases) {
        LangScope fr(0);
        EXPECT_EQ(c.make(), c.fr);
        LangScope en(1);
        EXPECT_EQ(c.make(), c.en);
    }
    LangScope fr(0);
    // The detail is trimmed of spaces and line ends before it is added, as program output often
    // ends with a newline.
    EXPECT_EQ(export_copy_failed_text(" boom\n"),
              "Copie du son et de la télémétrie impossible : boom");
    EXPECT_EQ(export_encoding_failed_text("x"), "L'encodage a échoué : x");
    EXPECT_EQ(export_start_failed_text("No such file"),
              "Lancement de ffmpeg impossible : No such file");
    EXPECT_EQ(export_done_text("/v/a.mp4"), "Exporté : /v/a.mp4");
    LangScope en(1);
    EXPECT_EQ(export_copy_failed_text("boom"), "Cannot copy sound and telemetry: boom");
    EXPECT_EQ(export_encoding_failed_text("x"), "Encoding failed: x");
    EXPECT_EQ(export_start_failed_text("e"), "Cannot start ffmpeg: e");
    EXPECT_EQ(export_done_text("/v/a.mp4"), "Exported: /v/a.mp4");
}

}  // namespace
