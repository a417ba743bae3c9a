// Decode processes: the ffmpeg command per way, the remembered ways and their order, the decode
// thread's fallback over fake ffmpeg programs, and real decodes of small clips.
#include "video/video_decode.hpp"
#include "workspace/process_settings.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <variant>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "tests/support/ffmpeg_test_support.hpp"
#include "tests/support/video_test_support.hpp"
#include "vorl-video/nv12.hpp"

namespace fs = std::filesystem;
using videotest::fake_ffmpeg;
using videotest::Lang;
using namespace std::chrono_literals;

namespace {

// A decode thread under test, stopped and joined at the end.
struct Running {
    // The sending half: tests send a DecodeCommand to seek or to change the visible tracks, and
    // finish() sends an empty DecoderMessage to ask the thread to stop.
    Sender<DecoderMessage> commands;
    BoundedReceiver<GenerationStep> steps;
    std::shared_ptr<SharedDecoderStatus> status = std::make_shared<SharedDecoderStatus>();
    std::thread thread;

    // A joinable std::thread ends the program when destroyed, so the join has to happen here even
    // when an ASSERT leaves the test early.
    ~Running() { finish(); }
    // The stop message goes out first, then the step queue is closed, and the join comes last,
    // because it returns only once the thread has left its function. May be called twice: tests
    // call it before they read a log, and the destructor calls it again.
    void finish() {
        commands.send(DecoderMessage());
        steps.close();
        // Several tests join the thread themselves to wait for its natural end, and joining a
        // second time would throw.
        if (thread.joinable()) thread.join();
    }
    // Waits (bounded) for the next step; none when the thread ended or nothing came.
    std::optional<GenerationStep> next(std::chrono::seconds limit = 20s) {
        const auto until = VideoClock::now() + limit;
        while (VideoClock::now() < until) {
            // The queue is asked before the disconnected state, so a step sent just before the
            // thread ended is still handed out instead of being lost.
            if (auto g = steps.try_recv()) return g;
            if (steps.disconnected()) return std::nullopt;
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }
    // Copies the status under its mutex, because the decode thread may be writing it at the same
    // moment. After a join the copy is the final state.
    DecoderStatus snapshot() {
        std::lock_guard lock(status->mutex);
        return status->value;
    }
};

// Starts decode_thread with one end of two channels and keeps the other ends in the returned
// object. The memory is passed by address, so it must outlive the thread: callers declare it
// before the result, which is then destroyed, and joined, first.
std::unique_ptr<Running> run(const DecodeJob& job, AccelerationMemory& memory,
                             AccelPreference preference, double start = 0.0,
                             std::chrono::milliseconds deadline = 20000ms) {
    // Held by pointer because Running declares a destructor and so gets no implicit move, and its
    // std::thread member rules out a copy.
    auto r = std::make_unique<Running>();
    auto [ctx, crx] = make_channel<DecoderMessage>();
    auto [stx, srx] = make_bounded_channel<GenerationStep>(8);
    r->commands = std::move(ctx);
    r->steps = std::move(srx);
    DecodeThreadArgs a;
    a.job = job;
    a.commands = std::move(crx);
    a.steps = std::move(stx);
    // Shared ownership: the test and the thread hold the same status object, so the test can still
    // read it after the thread has ended.
    a.status = r->status;
    a.start_time = start;
    // How long a program may stay silent before its way is given up. StartFailureAndSilentProgram
    // shortens it to 200 ms.
    a.timing.first_picture_deadline = deadline;
    a.memory = &memory;
    a.preference = preference;
    r->thread = std::thread(decode_thread, std::move(a));
    return r;
}

// One track of 64 × 32 at 10 pictures a second. The fake programs count on these numbers: an NV12
// picture takes 64 × 32 × 3 / 2 = 3072 bytes, and pictures are 0.1 s apart. The job's key in the
// acceleration file is "ffmpeg | avc1 64x32/1 8b".
DecodeJob small_job(const fs::path& ffmpeg, const fs::path& file) {
    DecodeJob j;
    j.ffmpeg = ffmpeg;
    j.file = file;
    // These are stream numbers of the file as "-map" takes them: track 0 becomes "-map 0:0".
    j.tracks = {0};
    j.track_count = 1;
    j.codec = "avc1";
    j.source_width = 64, j.source_height = 32;
    j.fps = 10;
    return j;
}

// Gives an empty string for a file that does not exist, which lets tests poll for a file still to
// be written. Binary mode keeps CR and LF as stored, since some tests compare line ends.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(VideoDecode, FilterChainsOfEveryWayDepthAndSize) {
    // Only the second variable has an initializer: src stays empty, which stands for decoding at
    // the source size.
    const std::optional<PictureSize> src, half = PictureSize{1920, 1080};
    // The table pins three rules. NVDEC and Quick Sync scale on the device, before hwdownload,
    // while Direct3D 11 and the processor scale afterwards. A hardware picture deeper than 8 bits
    // is downloaded as p010 and then brought to nv12, so 10 and 12 bits give the same chain. For
    // yuv420p output a hardware way appends one more format step, whereas the processor way goes
    // there directly.
    struct Case {
        DecodeWay way;
        std::uint8_t bits;
        std::optional<PictureSize> size;
        const char* chain;
        DecodedPixels pixels = DecodedPixels::Nv12;
    } cases[] = {
        {DecodeWay::D3d11, 8, src, "hwdownload,format=nv12"},
        {DecodeWay::D3d11, 8, half, "hwdownload,format=nv12,scale=1920:1080"},
        {DecodeWay::D3d11, 10, src, "hwdownload,format=p010,format=nv12"},
        {DecodeWay::D3d11, 10, half, "hwdownload,format=p010,scale=1920:1080,format=nv12"},
        {DecodeWay::Nvdec, 8, src, "hwdownload,format=nv12"},
        {DecodeWay::Nvdec, 8, half, "scale_cuda=1920:1080,hwdownload,format=nv12"},
        {DecodeWay::Nvdec, 10, src, "hwdownload,format=p010,format=nv12"},
        {DecodeWay::Nvdec, 10, half, "scale_cuda=1920:1080,hwdownload,format=p010,format=nv12"},
        {DecodeWay::QuickSync, 8, src, "hwdownload,format=nv12"},
        {DecodeWay::QuickSync, 8, half, "scale_qsv=1920:1080,hwdownload,format=nv12"},
        {DecodeWay::QuickSync, 12, src, "hwdownload,format=p010,format=nv12"},
        {DecodeWay::QuickSync, 10, half, "scale_qsv=1920:1080,hwdownload,format=p010,format=nv12"},
        {DecodeWay::Processor, 8, src, "format=nv12"},
        {DecodeWay::Processor, 8, half, "format=nv12,scale=1920:1080"},
        {DecodeWay::Processor, 10, src, "format=nv12"},
        {DecodeWay::Processor, 10, half, "format=nv12,scale=1920:1080"},
        {DecodeWay::Processor, 8, src, "format=yuv420p", DecodedPixels::Yuv420p},
        {DecodeWay::Processor, 10, half, "format=yuv420p,scale=1920:1080", DecodedPixels::Yuv420p},
        {DecodeWay::Nvdec, 8, half, "scale_cuda=1920:1080,hwdownload,format=nv12,format=yuv420p",
         DecodedPixels::Yuv420p},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain);
        EXPECT_EQ(decode_filter_chain(c.way, c.bits, c.size, c.pixels), c.chain);
    }
}

TEST(VideoDecode, CommandArguments) {
    using V = std::vector<std::string>;
    // With a frame rate given and no label argument, the pictures are forced to a constant rate by
    // "-r", and their times can be counted from the start. "-ss" stands before "-i", which makes
    // ffmpeg seek in the input instead of decoding and discarding everything before 1.5 s. Numbers
    // are written with six decimals.
    EXPECT_EQ(
        decode_arguments("file:/v/a.mp4", 2, DecodeWay::Nvdec, PictureSize{32, 16}, 29.97, 1.5, 8),
        (V{"-nostdin",
           "-loglevel",
           "error",
           "-hwaccel",
           "cuda",
           "-hwaccel_output_format",
           "cuda",
           "-ss",
           "1.500000",
           "-i",
           "file:/v/a.mp4",
           "-map",
           "0:2",
           "-vf",
           "scale_cuda=32:16,hwdownload,format=nv12",
           "-r",
           "29.970000",
           "-f",
           "rawvideo",
           "-"}));
    // Start 0: no "-ss"; frame rate 0: no "-r"; the processor: no "-hwaccel".
    EXPECT_EQ(decode_arguments("file:/v/a.mp4", 0, DecodeWay::Processor, std::nullopt, 0, 0, 8),
              (V{"-nostdin", "-loglevel", "error", "-i", "file:/v/a.mp4", "-map", "0:0", "-vf",
                 "format=nv12", "-f", "rawvideo", "-"}));
    // By presentation time: each frame once, with its own time on the clip's axis reported.
    EXPECT_EQ(decode_arguments("file:/v/a.mp4", 1, DecodeWay::Nvdec, std::nullopt, 29.97, 2.1, 8,
                               FrameLabels::Presentation),
              (V{"-nostdin",
                 "-loglevel",
                 "level+info",
                 "-nostats",
                 "-hwaccel",
                 "cuda",
                 "-hwaccel_output_format",
                 "cuda",
                 "-copyts",
                 "-start_at_zero",
                 "-ss",
                 "2.100000",
                 "-i",
                 "file:/v/a.mp4",
                 "-map",
                 "0:1",
                 "-vf",
                 "hwdownload,format=nv12,showinfo=checksum=0",
                 "-fps_mode",
                 "passthrough",
                 "-f",
                 "rawvideo",
                 "-"}));
    // Start 0 drops "-ss" here too, but "-copyts" and "-start_at_zero" stay, since the reported
    // times must lie on the same axis whatever the start. The rate of 30 leaves no trace:
    // "passthrough" replaces "-r".
    EXPECT_EQ(decode_arguments("file:/v/a.mp4", 0, DecodeWay::Processor, std::nullopt, 30, 0, 8,
                               FrameLabels::Presentation),
              (V{"-nostdin", "-loglevel", "level+info", "-nostats", "-copyts", "-start_at_zero",
                 "-i", "file:/v/a.mp4", "-map", "0:0", "-vf", "format=nv12,showinfo=checksum=0",
                 "-fps_mode", "passthrough", "-f", "rawvideo", "-"}));
    // These labels are also what the acceleration file stores and what error messages show.
    // "processeur" is the label in either language, so a stored line keeps its meaning when the
    // language changes.
    EXPECT_EQ(decode_way_label(DecodeWay::D3d11), "Direct3D 11");
    EXPECT_EQ(decode_way_label(DecodeWay::QuickSync), "Intel Quick Sync");
    EXPECT_EQ(decode_way_label(DecodeWay::Processor), "processeur");
    EXPECT_EQ(decode_way_from_label("NVDEC"), DecodeWay::Nvdec);
    // Reading a label back is case-sensitive. A label that names no way gives none, and the order
    // of ways then stays as if nothing were remembered.
    EXPECT_EQ(decode_way_from_label("nvdec"), std::nullopt);
}

TEST(VideoDecode, LogLinesOfAPresentationDecode) {
    using K = DecodeLogLine::Kind;
    // The expected reading of one stderr line. A showinfo frame without a timestamp is still a
    // Frame, with pts and pts_time empty, so that pictures and lines can be paired one to one. For
    // errors the level tag is cut out and the component in front of it is kept: "[h264 @ 0x5563]
    // [error] Invalid…" becomes "[h264 @ 0x5563] Invalid…". Warnings and info lines are Other.
    struct Case {
        const char* line;
        K kind;
        std::int64_t num = 0, den = 0;
        std::optional<std::int64_t> pts;
        std::optional<double> pts_time;
        std::string text;
    } cases[] = {
        {"[Parsed_showinfo_1 @ 0x55] [info] config in time_base: 1/90000, frame_rate: 30000/1001",
         K::TimeBase, 1, 90000},
        {"[Parsed_showinfo_1 @ 0x55] [info] n:   0 pts: 195195 pts_time:2.16883  pos:   770895 "
         "fmt:nv12 sar:1/1 s:848x480 i:P iskey:0 type:P checksum:B8B2E8F3",
         K::Frame, 0, 0, 195195, 2.16883},
        {"[Parsed_showinfo_1 @ 0x55] [info] n:  12 pts:NOPTS pts_time:NOPTS pos: 1 fmt:nv12",
         K::Frame},
        {"[Parsed_showinfo_1 @ 0x55] [info] color_range:tv color_space:bt709", K::Other},
        {"[Parsed_showinfo_1 @ 0x55] [info] config out time_base: 0/0, frame_rate: 0/0", K::Other},
        {"[info] Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:/v/a.mp4':", K::Other},
        {"[info]   Stream #0:0[0x1](eng): Video: h264 (Main)", K::Other},
        {"[swscaler @ 0x1] [swscaler @ 0x2] [warning] deprecated pixel format used", K::Other},
        {"[h264 @ 0x5563] [error] Invalid NAL unit size (1 > 0).",
         K::Error,
         0,
         0,
         {},
         {},
         "[h264 @ 0x5563] Invalid NAL unit size (1 > 0)."},
        {"[fatal] file:/v/a.mp4: No such file or directory",
         K::Error,
         0,
         0,
         {},
         {},
         "file:/v/a.mp4: No such file or directory"},
        {"Unknown decoder", K::Error, 0, 0, {}, {}, "Unknown decoder"},  // no level: an error
        {"", K::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const DecodeLogLine l = read_decode_log_line(c.line);
        EXPECT_EQ(l.kind, c.kind);
        // The fraction is compared for time base lines alone; the other fields are checked for
        // every kind, so a line of one kind must not leave values in the fields of another.
        if (c.kind == K::TimeBase) {
            EXPECT_EQ(l.num, c.num);
            EXPECT_EQ(l.den, c.den);
        }
        EXPECT_EQ(l.pts, c.pts);
        EXPECT_EQ(l.pts_time, c.pts_time);
        EXPECT_EQ(l.text, c.text);
    }
}

TEST(VideoDecode, DecodeStartsBeforeTheTargetAndGoesBackWhenNothingCame) {
    // Two frames of margin: at 30000/1001 a frame lasts about 0.0334 s, so the start for 2.15 s is
    // about 2.0833 s.
    EXPECT_DOUBLE_EQ(decode_start_for(2.15, 30000.0 / 1001), 2.15 - 2 * 1001.0 / 30000);
    EXPECT_DOUBLE_EQ(decode_start_for(5.0, 0), 5.0 - 2.0 / 30);  // no rate: 30 a second
    // 0.05 − 2/30 is below zero and is held at 0, which later leaves "-ss" out of the command.
    EXPECT_EQ(decode_start_for(0.05, 30), 0.0);                  // the clip's start: no seek
    // 10.0 → 9.8 → 9.0 → 6.0 → 0: four times further back each time, at least 1 s.
    EXPECT_DOUBLE_EQ(earlier_decode_start(9.8, 10.0), 9.0);
    // The first argument is the start that gave nothing, the second the target. From 9.8 the
    // distance 0.2 becomes 0.8 and is raised to 1; from 9.0 the distance 1 becomes 4; from 6.0 it
    // becomes 16, beyond the clip's start, so the result is 0. Reaching 0 ends the search, as
    // nothing lies earlier.
    EXPECT_DOUBLE_EQ(earlier_decode_start(9.0, 10.0), 6.0);
    EXPECT_EQ(earlier_decode_start(6.0, 10.0), 0.0);
}

TEST(VideoDecode, AccelerationFileLines) {
    using E = std::vector<std::pair<std::string, std::string>>;
    // Entries come back in file order with the "ffmpeg | " prefix still part of the key. Blanks
    // around key and value are trimmed, and so is the CR of a CRLF line.
    struct Case {
        const char* name;
        std::string_view text;
        E entries;
    } cases[] = {
        {"one line", "ffmpeg | hvc1 4096x1344/2 8b=NVDEC\n",
         E{{"ffmpeg | hvc1 4096x1344/2 8b", "NVDEC"}}},
        {"CRLF, spaces, no final line feed", "  ffmpeg | a 1x1/1 8b = processeur \r\nx | y=Z",
         E{{"ffmpeg | a 1x1/1 8b", "processeur"}, {"x | y", "Z"}}},
        {"split at the first =", "k | v=a=b\n", E{{"k | v", "a=b"}}},
        {"lines without = or without \" | \" are skipped",
         "no equals sign\nffmpeg|tight=NVDEC\n\nk | v=D\n", E{{"k | v", "D"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_acceleration_text(c.text), c.entries);
    }
    // The key is made of codec, source size, number of tracks and bit depth. Tracks {1, 2} give
    // "/2": it is their count that matters, not their stream numbers. The "8b" comes from the
    // job's default depth.
    DecodeJob j;
    j.codec = "hvc1", j.source_width = 4096, j.source_height = 1344, j.tracks = {1, 2};
    EXPECT_EQ(acceleration_key(decode_format_text(j)), "ffmpeg | hvc1 4096x1344/2 8b");
}

TEST(VideoDecode, OrderOfWays) {
    fftest::TempDir dir;
    using D = DecodeWay;
    using O = std::vector<DecodeWay>;
    // Two rules meet here. At the source size the base order begins with Direct3D 11; at a reduced
    // size the two ways that scale on the device come first. A remembered way moves to the front
    // and the others keep their order behind it, so it can still fail without ending the attempt.
    struct Case {
        const char* name;
        std::string_view file;
        AccelPreference pref;
        bool reduced;
        O order;
    } cases[] = {
        {"base, source size", "", AccelPreference::Automatic, false,
         O{D::D3d11, D::Nvdec, D::QuickSync, D::Processor}},
        {"base, reduced size", "", AccelPreference::Automatic, true,
         O{D::Nvdec, D::QuickSync, D::D3d11, D::Processor}},
        {"NVDEC remembered, source size", "ffmpeg | avc1 64x32/1 8b=NVDEC\n",
         AccelPreference::Automatic, false, O{D::Nvdec, D::D3d11, D::QuickSync, D::Processor}},
        {"NVDEC remembered, reduced", "ffmpeg | avc1 64x32/1 8b=NVDEC\n",
         AccelPreference::Automatic, true, O{D::Nvdec, D::QuickSync, D::D3d11, D::Processor}},
        {"graphics card, source size", "ffmpeg | avc1 64x32/1 8b=NVDEC\n",
         AccelPreference::GraphicsCard, false, O{D::D3d11, D::Nvdec, D::QuickSync, D::Processor}},
        {"graphics card, reduced", "ffmpeg | avc1 64x32/1 8b=NVDEC\n",
         AccelPreference::GraphicsCard, true, O{D::D3d11, D::Nvdec, D::QuickSync, D::Processor}},
        {"processor whatever is remembered", "ffmpeg | avc1 64x32/1 8b=NVDEC\n",
         AccelPreference::Processor, false, O{D::Processor}},
        {"a label naming no way", "ffmpeg | avc1 64x32/1 8b=Vulkan\n", AccelPreference::Automatic,
         false, O{D::D3d11, D::Nvdec, D::QuickSync, D::Processor}},
        {"another format's line", "ffmpeg | avc1 64x32/2 8b=processeur\n",
         AccelPreference::Automatic, false, O{D::D3d11, D::Nvdec, D::QuickSync, D::Processor}},
        {"the first line of a key wins",
         "ffmpeg | avc1 64x32/1 8b=processeur\nffmpeg | avc1 64x32/1 8b=NVDEC\n",
         AccelPreference::Automatic, false, O{D::Processor, D::D3d11, D::Nvdec, D::QuickSync}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name per case, so that no case reads the lines of an earlier one.
        const fs::path file = dir.path() / ("acceleration" + std::to_string(n++) + ".txt");
        // An empty text writes no file at all, so the two base cases also cover a memory whose
        // file does not exist.
        if (!c.file.empty()) fftest::write_file(file, std::string(c.file), fs::perms::owner_all);
        AccelerationMemory memory(file);
        // Neither path has to exist: the order is worked out from the job's format and the memory,
        // and no program is started.
        DecodeJob j = small_job("ffmpeg", "v.mp4");
        if (c.reduced) j.decode_size = PictureSize{32, 16};
        EXPECT_EQ(acceleration_order(j, memory, c.pref), c.order);
    }
    // A stored preference outside the three counts as automatic.
    video_accel_mode = 7;
    // Mode 7 is read through the global, as the program does it, and not through a parameter.
    EXPECT_EQ(accel_preference(), AccelPreference::Automatic);
    // The mode is a global shared by every test in the process, so it is put back to automatic.
    video_accel_mode = 0;
}

TEST(VideoDecode, AccelChoiceAdjustsTheOrder) {
    using D = DecodeWay;
    using O = std::vector<DecodeWay>;
    // The choice byte is 0 for automatic, 1 for the graphics card and 2 for the processor; any
    // other value leaves the order as it is.
    struct Case {
        const char* name;
        std::uint8_t choice;
        O order;
        O expected;
    };
    const Case cases[] = {
        {"automatic keeps the order", 0, O{D::Nvdec, D::QuickSync, D::D3d11, D::Processor},
         O{D::Nvdec, D::QuickSync, D::D3d11, D::Processor}},
        {"an unknown choice is automatic", 9, O{D::QuickSync, D::Processor},
         O{D::QuickSync, D::Processor}},
        {"graphics card: Direct3D 11 first, the rest behind", 1,
         O{D::Nvdec, D::QuickSync, D::D3d11, D::Processor},
         O{D::D3d11, D::Nvdec, D::QuickSync, D::Processor}},
        {"graphics card: every Direct3D 11 entry goes", 1, O{D::D3d11, D::Processor, D::D3d11},
         O{D::D3d11, D::Processor}},
        {"graphics card adds Direct3D 11 when it is missing", 1, O{D::Processor},
         O{D::D3d11, D::Processor}},
        {"processor alone", 2, O{D::Nvdec, D::QuickSync, D::D3d11, D::Processor},
         O{D::Processor}},
        {"processor alone from an empty order", 2, O{}, O{D::Processor}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For choice 1 the existing Direct3D 11 entries are taken out before one is put in front:
        // {D3d11, Processor, D3d11} becomes {D3d11, Processor}, so no way is tried twice. Choice 2
        // ignores the order it is given, which is why an empty one still yields the processor.
        EXPECT_EQ(apply_accel_choice(c.choice, c.order), c.expected);
    }
}

TEST(VideoDecode, TheMenuByteSteersTheNextOrder) {
    // The Display menu writes video_accel_mode; the order of the next opening reads it.
    fftest::TempDir dir;
    // The file is never written, so the memory has nothing to say and the mode alone decides the
    // order.
    AccelerationMemory memory(dir.path() / "acceleration.txt");
    const DecodeJob j = small_job("ffmpeg", "v.mp4");
    video_accel_mode = 2;
    EXPECT_EQ(acceleration_order(j, memory, accel_preference()), std::vector{DecodeWay::Processor});
    video_accel_mode = 1;
    EXPECT_EQ(acceleration_order(j, memory, accel_preference()).front(), DecodeWay::D3d11);
    // Checks the automatic value and at the same time restores the global for the tests that
    // follow.
    video_accel_mode = 0;
    EXPECT_EQ(accel_preference(), AccelPreference::Automatic);
}

TEST(VideoDecode, RememberingRewritesOnlyForAnotherWay) {
    fftest::TempDir dir;
    const fs::path file = dir.path() / "Ostrale" / "acceleration.txt";
    // The two lines end differently on purpose. A rewrite ends lines with LF alone, so a CRLF that
    // survives shows that the file was left untouched.
    fftest::write_file(file,
                       "ffmpeg | hvc1 4096x1344/2 8b=Direct3D 11\r\n"
                       "ffmpeg | avc1 64x32/1 8b=NVDEC\n",
                       fs::perms::owner_read | fs::perms::owner_write);
    AccelerationMemory memory(file);
    // False means that nothing was written: the stored way is already this one, and the bytes are
    // compared to confirm it.
    EXPECT_FALSE(memory.remember("hvc1 4096x1344/2 8b", "Direct3D 11"));
    EXPECT_EQ(slurp(file),
              "ffmpeg | hvc1 4096x1344/2 8b=Direct3D 11\r\nffmpeg | avc1 64x32/1 8b=NVDEC\n");
    // For another way the old line of the key is removed and the new one is appended, so the
    // changed key moves behind the avc1 line. Lines of other keys are kept.
    EXPECT_TRUE(memory.remember("hvc1 4096x1344/2 8b", "NVDEC"));
    EXPECT_EQ(slurp(file), "ffmpeg | avc1 64x32/1 8b=NVDEC\nffmpeg | hvc1 4096x1344/2 8b=NVDEC\n");
    // The same object answers with the new way after the write, without being built again.
    EXPECT_EQ(memory.label_for("hvc1 4096x1344/2 8b"), "NVDEC");

    // A missing folder is created; a file that cannot be read is no memory.
    const fs::path fresh = dir.path() / "new" / "acceleration.txt";
    AccelerationMemory empty(fresh);
    EXPECT_EQ(empty.label_for("x 1x1/1 8b"), std::nullopt);
    EXPECT_TRUE(empty.remember("x 1x1/1 8b", "processeur"));
    EXPECT_EQ(slurp(fresh), "ffmpeg | x 1x1/1 8b=processeur\n");
}

// A detached decode thread may ask the process-wide memory for its way while the program exits:
// the memory outlives the destructors of statics. The check runs in a fresh process, so that its
// exit handler is registered before the memory exists and runs after what exit destroys.
TEST(VideoDecode, TheProcessWideMemoryOutlivesTheProgramsExit) {
    // In this style the child runs the test program afresh up to the death test instead of
    // continuing from a fork, so the process-wide memory cannot already exist there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fftest::TempDir dir;
    // The exit code tells what happened: 0 when the handler still found the label, 3 when it found
    // another or none. The 2 given to std::exit is never the final code if the handler runs,
    // because the handler leaves through _Exit. The folder variable is set before the first use of
    // the memory, which keeps the child's file inside the temporary folder.
    EXPECT_EXIT(
        {
            ::setenv("LOCALAPPDATA", dir.path().c_str(), 1);
            std::atexit([] {
                // Exit handlers and destructors of statics run in reverse order of registration.
                // This handler was registered before the memory was first used, so a memory with a
                // registered destructor would already be destroyed at this point.
                const auto label = acceleration_memory().label_for("avc1 64x32/1 8b");
                std::_Exit(label == std::optional<std::string>("NVDEC") ? 0 : 3);
            });
            acceleration_memory().remember("avc1 64x32/1 8b", "NVDEC");
            std::exit(2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(VideoDecode, AccelerationFileLivesInTheLocalFolder) {
    fftest::TempDir dir;
    const char* old = std::getenv("LOCALAPPDATA");
    // Copied at once, because setenv may invalidate the text that getenv returned. Afterwards the
    // old pointer serves only to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    ::setenv("LOCALAPPDATA", dir.path().c_str(), 1);
    const auto path = acceleration_file_path();
    // Restored before the assertions, so that a failing one cannot leave the changed folder to
    // later tests.
    old ? ::setenv("LOCALAPPDATA", saved.c_str(), 1) : ::unsetenv("LOCALAPPDATA");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir.path() / "Ostrale" / "acceleration.txt");
}

// Every way fails the same way with a fake ffmpeg; the status tells the last one.
TEST(VideoDecode, FallbackOverFailingPrograms) {
    fftest::TempDir dir;
    const fs::path video = dir.path() / "clip.mp4";
    fftest::write_file(video, "not read by the fake", fs::perms::owner_all);
    // starts_per_way follows from the start time. For 1.5 s the tries begin at 1.3, 0.5 and 0,
    // which makes three; for a target of 0 there is nowhere earlier to go, which makes one. An
    // error text ends the way at its first start.
    struct Case {
        const char* name;
        std::string body;
        std::uint8_t lang;
        double start;
        std::string error;
        int starts_per_way = 1;
    } cases[] = {
        {"error text", "echo 'Unknown decoder' >&2; exit 1", 1, 0.0,
         "Cannot decode. Last attempt — processeur : Unknown decoder"},
        {"error text, French", "echo 'Décodeur inconnu' >&2; exit 1", 0, 0.0,
         "Décodage impossible. Dernier essai — processeur : Décodeur inconnu"},
        // Nothing from 1.1, 0.3, then the clip's start: the file has no frame at all.
        {"no picture, no text", "exit 0", 1, 1.3,
         "Cannot decode. Last attempt — processeur : No frame at 1.3 s.", 3},
        {"no picture, no text, French", "exit 0", 0, 1.5,
         "Décodage impossible. Dernier essai — processeur : Aucune image à 1,5 s.", 3},
        {"a partial picture only", "head -c 100 /dev/zero", 1, 0.0,
         "Cannot decode. Last attempt — processeur : No frame at 0.0 s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value picks the language of the message, 1 for English and 0 for French. French also
        // writes the time with a decimal comma, "1,5 s".
        Lang lang(c.lang);
        const fs::path log = dir.path() / "calls.log";
        // The fake appends to the log, so the lines of the previous case would be counted again.
        fs::remove(log);
        // Arguments 3 and 6 of a command by presentation time: "-nostdin -loglevel level+info
        // -nostats -hwaccel d3d11va" puts the log level third and the hardware name sixth. The
        // processor's command has "-start_at_zero" in sixth place instead.
        const fs::path exe =
            fake_ffmpeg(dir.path(), "echo \"$3 $6\" >> '" + log.string() + "'\n" + c.body);
        // Without a path there is no file behind the memory, so each case begins with the base
        // order.
        AccelerationMemory memory(std::nullopt);
        auto r = run(small_job(exe, video), memory, AccelPreference::Automatic, c.start);
        // The thread ends by itself once the last way has failed, so no stop message is needed,
        // and the status read next is final.
        r->thread.join();
        const DecoderStatus s = r->snapshot();
        EXPECT_EQ(s.error, c.error);
        // A label would mean that some way had delivered a picture.
        EXPECT_EQ(s.label, std::nullopt);
        EXPECT_FALSE(s.decoding);
        // Four ways in the base order, each started once at each start tried.
        const std::string calls = slurp(log);
        // 19 is the length of the expected first line with its line feed, and that line shows that
        // Direct3D 11 was tried first.
        EXPECT_EQ(calls.substr(0, 19), "level+info d3d11va\n");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 4 * c.starts_per_way);
    }
}

TEST(VideoDecode, StartFailureAndSilentProgram) {
    fftest::TempDir dir;
    Lang lang(1);
    const fs::path video = dir.path() / "clip.mp4";
    AccelerationMemory memory(std::nullopt);
    {
        // With the processor as the sole way, the first failure is also the last, and its reason
        // ends up in the status.
        auto r = run(small_job(dir.path() / "missing-ffmpeg", video), memory,
                     AccelPreference::Processor);
        r->thread.join();
        const auto error = r->snapshot().error.value_or("");
        // Only the beginning is compared, because the system's own reason follows it. rfind with
        // position 0 matches at the start or not at all.
        EXPECT_EQ(
            error.rfind("Cannot decode. Last attempt — processeur : ffmpeg could not start: ", 0),
            0u)
            << error;
    }
    {
        // A program that never writes: abandoned at the deadline (20 s in use, short here), then
        // killed and collected.
        const fs::path pid = dir.path() / "pid";
        // exec replaces the shell by sleep under the same process number, so the number in the
        // file is that of the process to be killed.
        const fs::path exe =
            fake_ffmpeg(dir.path(), "echo $$ > '" + pid.string() + "'\nexec sleep 60");
        auto r = run(small_job(exe, video), memory, AccelPreference::Processor, 0.0, 200ms);
        r->thread.join();
        EXPECT_EQ(r->snapshot().error,
                  "Cannot decode. Last attempt — processeur : no frame within 20 s");
        // On a busy machine the deadline can pass before the program has written its number.
        const std::string written = slurp(pid);
        if (!written.empty()) EXPECT_TRUE(fftest::process_gone(std::stoi(written)));
    }
}

TEST(VideoDecode, PicturesBecomeStepsAndTheWayIsRemembered) {
    fftest::TempDir dir;
    const fs::path video = dir.path() / "clip.mp4";
    fftest::write_file(video, "x", fs::perms::owner_all);
    // Hardware ways fail; the processor writes three 64 × 32 pictures and stays open.
    const fs::path log = dir.path() / "args.log";
    // Any argument containing "hwaccel" makes the fake fail, so three ways fall through before the
    // processor. 15360 bytes are five pictures of 3072: two are dropped and three are sent. The
    // final sleep keeps the output open, so the clip does not end while the status is being
    // checked.
    const fs::path exe = fake_ffmpeg(
        dir.path(), "printf '%s\\n' \"$@\" >> '" + log.string() +
                        "'\ncase \"$*\" in *hwaccel*) echo 'no device' >&2; exit 1;; esac\n"
                        "head -c 15360 /dev/zero\nexec sleep 60");
    const fs::path memfile = dir.path() / "acceleration.txt";
    AccelerationMemory memory(memfile);
    // Decoding starts two frames before 2.0 s; a program that gives no times has its pictures
    // labelled from there at the frame rate: 1.8 and 1.9 are dropped, 2.0 goes first.
    auto r = run(small_job(exe, video), memory, AccelPreference::Automatic, 2.0);
    // Numbers count from the start of the process, dropped pictures included: 0 and 1 were those
    // at 1.8 and 1.9 s, so the first one sent has number 2 and time 1.8 + 2 / 10 = 2.0.
    for (std::uint64_t n = 2; n < 5; ++n) {
        auto g = r->next();
        ASSERT_TRUE(g) << n;
        // Generation 0 is what the thread uses until a command brings another number; it lets a
        // receiver tell steps from before a seek from those after it.
        EXPECT_EQ(g->generation, 0u);
        ASSERT_EQ(g->step.frames.size(), 1u);
        const DecodedFrame& f = g->step.frames[0];
        EXPECT_EQ(f.number, n);
        EXPECT_NEAR(f.time, 1.8 + static_cast<double>(n) / 10, 1e-9);
        EXPECT_DOUBLE_EQ(g->step.time, f.time);
        EXPECT_EQ(f.width, 64u);
        EXPECT_EQ(f.data.size(), 3072u);
    }
    // Read while the fake is still asleep, since stopping first could change the decoding flag.
    const DecoderStatus s = r->snapshot();
    EXPECT_EQ(s.label, "processeur");
    EXPECT_TRUE(s.decoding);
    EXPECT_EQ(s.error, std::nullopt);
    // Written once a way has delivered, without waiting for the clip to end, so the next opening
    // of this format starts with the processor.
    EXPECT_EQ(slurp(memfile), "ffmpeg | avc1 64x32/1 8b=processeur\n");
    r->finish();
    // The input is named with "file:" and its absolute path.
    EXPECT_NE(slurp(log).find("-i\nfile:" + video.string() + "\n"), std::string::npos);
    // 2.0 s minus two frames of 0.1 s is 1.8 s. The fake logs one argument per line, so the line
    // feeds in the searched text make sure that whole arguments match.
    EXPECT_NE(slurp(log).find("-ss\n1.800000\n"), std::string::npos);
}

TEST(VideoDecode, ACommandDuringTheFirstWaitRestartsThere) {
    fftest::TempDir dir;
    const fs::path video = dir.path() / "clip.mp4";
    const fs::path log = dir.path() / "args.log", go = dir.path() / "go";
    // The first run waits for "go"; every run then writes four pictures.
    const fs::path exe = fake_ffmpeg(
        dir.path(), "echo \"$* \" >> '" + log.string() + "'\nwhile [ ! -e '" + go.string() +
                        "' ]; do sleep 0.01; done\nhead -c 12288 /dev/zero\nexec sleep 60");
    DecodeJob job = small_job(exe, video);
    // Two streams give two processes, one per track. The numbers 1 and 3 differ from the positions
    // 0 and 1, which shows that "-map" gets the stream number and not the position.
    job.tracks = {1, 3};
    job.track_count = 2;
    AccelerationMemory memory(std::nullopt);
    auto r = run(job, memory, AccelPreference::Processor);
    // Two lines mean that both processes of the first attempt are running. Sending the command
    // earlier could change how many processes are started, and the log is counted below.
    const auto started = [&] {
        const std::string text = slurp(log);
        return std::count(text.begin(), text.end(), '\n') >= 2;
    };
    for (int i = 0; i < 2000 && !started(); ++i) std::this_thread::sleep_for(5ms);
    // Hides the first track, goes to 4.5 s and begins generation 1. It is sent before "go" exists,
    // so no picture can have arrived yet and the command is waiting when the first one does.
    r->commands.send(DecodeCommand{{false, true}, 4.5, 1});
    fftest::write_file(go, "", fs::perms::owner_all);

    auto g = r->next();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->generation, 1u);  // the step that proved the way was never sent
    // A hidden track keeps its place, so a position in frames means the same track whatever is
    // visible.
    ASSERT_EQ(g->step.frames.size(), 2u);
    EXPECT_TRUE(g->step.frames[0].data.empty());  // placeholder of the first track
    EXPECT_EQ(g->step.frames[0].width, 0u);
    // Started at 4.3 s, the pictures at 4.3 and 4.4 are dropped: 4.5 goes first.
    EXPECT_NEAR(g->step.frames[0].time, 4.5, 1e-9);
    EXPECT_EQ(g->step.frames[1].data.size(), 3072u);
    // The restart begins at 4.5 − 0.2 = 4.3 s, so numbers 0 and 1 are the pictures at 4.3 and 4.4
    // s and number 2 is the one at 4.5 s.
    EXPECT_EQ(g->step.frames[1].number, 2u);
    EXPECT_NEAR(g->step.time, 4.5, 1e-9);
    r->finish();
    // Two processes for the first attempt, one of the second track for the restart.
    std::istringstream lines(slurp(log));
    std::vector<std::string> calls;
    for (std::string l; std::getline(lines, l);) calls.push_back(l);
    // Fatal, because the lines below index three entries.
    ASSERT_EQ(calls.size(), 3u) << slurp(log);
    // The first attempt's two processes start side by side: either may log first.
    if (calls[0].find("-map 0:3 ") != std::string::npos) std::swap(calls[0], calls[1]);
    EXPECT_NE(calls[0].find("-map 0:1 "), std::string::npos);
    EXPECT_NE(calls[1].find("-map 0:3 "), std::string::npos);
    // The restart runs a process for the visible track alone; the hidden one costs no decoding.
    EXPECT_NE(calls[2].find("-ss 4.300000 "), std::string::npos);
    EXPECT_NE(calls[2].find("-map 0:3 "), std::string::npos);
}

TEST(VideoDecode, ATimePastTheLastFrameShowsTheLastFrame) {
    fftest::TempDir dir;
    Lang lang(1);
    const fs::path log = dir.path() / "starts.log";
    // A clip of three frames: from any start past them nothing comes (and the program ends
    // cleanly); from the start it writes its three pictures and ends.
    const fs::path exe = fake_ffmpeg(
        dir.path(), "echo \"$*\" >> '" + log.string() +
                        "'\ncase \" $* \" in *\" -ss \"*) exit 0;; esac\nhead -c 9216 /dev/zero");
    AccelerationMemory memory(std::nullopt);
    // The target of 5 s lies far beyond the clip, so every start that passes "-ss" comes back
    // empty without an error text.
    auto r = run(small_job(exe, dir.path() / "v.mp4"), memory, AccelPreference::Processor, 5.0);
    // Tried from 4.8, 4.0 and 1.0 s, then from the start: the last frame (0.2 s) is the one on
    // screen at 5 s.
    auto g = r->next();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->generation, 0u);
    EXPECT_NEAR(g->step.time, 0.2, 1e-9);
    // All three pictures lie before the target, where they would normally be dropped; the last of
    // them is kept and sent when the program ends.
    EXPECT_EQ(g->step.frames.front().number, 2u);
    // The same after a seek, once decoding runs.
    r->commands.send(DecodeCommand{{true}, 7.0, 1});
    g = r->next();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->generation, 1u);
    EXPECT_NEAR(g->step.time, 0.2, 1e-9);
    // Although the fake has exited, this is no failure: the end of the clip leaves the error empty
    // and the decoding flag set.
    const DecoderStatus s = r->snapshot();
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_TRUE(s.decoding);
    r->finish();
    std::istringstream lines(slurp(log));
    std::vector<std::string> starts;
    // Takes the word behind "-ss ", four characters on and up to the next blank. A command without
    // "-ss" began at the clip's start and is noted as "0".
    for (std::string l; std::getline(lines, l);) {
        const std::size_t at = l.find("-ss ");
        starts.push_back(at == std::string::npos ? "0"
                                                 : l.substr(at + 4, l.find(' ', at + 4) - at - 4));
    }
    // Both halves follow the same widening. For 7.0 s the distance is 0.2, then 1, 4 and 16, which
    // gives 6.8, 6.0, 3.0 and the start. The seek searches anew and does not reuse what the first
    // search found.
    EXPECT_EQ(starts, (std::vector<std::string>{"4.800000", "4.000000", "1.000000", "0", "6.800000",
                                                "6.000000", "3.000000", "0"}));
}

TEST(VideoDecode, ErrorAfterSuccessEndsTheThread) {
    fftest::TempDir dir;
    Lang lang(1);
    // Two pictures come first and the error text 0.2 s later, so the way has already proved itself
    // when it fails.
    const fs::path exe =
        fake_ffmpeg(dir.path(), "head -c 6144 /dev/zero; sleep 0.2; echo 'corrupt data' >&2");
    AccelerationMemory memory(std::nullopt);
    auto r = run(small_job(exe, dir.path() / "v.mp4"), memory, AccelPreference::Processor);
    ASSERT_TRUE(r->next());
    // Returns without a stop message: after a success an error ends the thread instead of moving
    // on to another way.
    r->thread.join();
    const DecoderStatus s = r->snapshot();
    // The bare text of the program, without "Cannot decode. Last attempt", which is kept for the
    // case where no way delivered anything.
    EXPECT_EQ(s.error, "corrupt data");
    EXPECT_EQ(s.label, "processeur");  // kept after the failure
}

namespace {

// True once the process has ended: gone, or a zombie its new parent has not collected yet.
bool process_ended(pid_t pid) {
    // Linux describes a process in /proc under its number. If the file cannot be read, the process
    // has been collected and its entry is gone.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    // The program's name stands in parentheses and may itself contain blanks or a closing one, so
    // the last one is searched. In "123 (head) Z 1" the state letter is two characters behind it.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Asks `done` until it says true (at most 4000 times, 5 ms apart); its last answer.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 4000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

}  // namespace

TEST(VideoDecode, StoppingKillsTheChildsProgramsAndNeverWaitsOnAPipe) {
    // ffmpeg named through a wrapper that runs the decoding program as a child of its own, and a
    // program that left the wrapper's group with the outputs still open. Stopping once a picture
    // has come kills the wrapper's group and leaves the pipes without waiting for their end.
    fftest::TempDir dir;
    const fs::path pid_file = dir.path() / "program.pid";
    const std::string pid = "'" + pid_file.string() + "'";
    // The word after an "sh -c" script becomes its $0, which passes the path in without nesting
    // quotes. exec gives the written number to head, and 100000000 bytes are far more than a pipe
    // holds, so head is still writing when the stop comes. The "exit 0" leaves the wrapper
    // something to do, so it remains the parent instead of turning into the inner shell.
    const std::string writing =
        "sh -c 'echo $$ > \"$0\"; exec head -c 100000000 /dev/zero' " + pid + "\nexit 0";
    // Its first picture once the other program has left the group.
    const std::string other_session =
        "setsid sh -c 'echo $$ > \"$0\"; exec sleep 600' " + pid + " &\nwhile [ ! -s " + pid +
        " ]; do sleep 0.01; done\nhead -c 3072 /dev/zero\nexec sleep 60";
    // body refers to the two strings above, which live until the end of the test. Each program is
    // run with both kinds of labels, since decoding by presentation time also depends on what
    // arrives on the error output.
    struct Case {
        const char* name;
        const std::string& body;
        FrameLabels labels;
        bool killed;  // the program is in the wrapper's group
    } cases[] = {
        {"a program writing on, by presentation time", writing, FrameLabels::Presentation, true},
        {"a program writing on, by rate", writing, FrameLabels::Rate, true},
        {"a program of another session, by presentation time", other_session,
         FrameLabels::Presentation, false},
        {"a program of another session, by rate", other_session, FrameLabels::Rate, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A number left from the previous case would end the second program's wait at once, and
        // the checks below would look at the wrong process.
        fs::remove(pid_file);
        DecodeJob job = small_job(fake_ffmpeg(dir.path(), c.body), dir.path() / "v.mp4");
        job.labels = c.labels;
        // Drives one attempt directly, without the decode thread, so that stop() can be called at
        // a known moment.
        auto attempt = start_decode_process(job, DecodeWay::Processor, {}, 0.0);
        ASSERT_TRUE(attempt) << attempt.error();
        // A poll does not wait: it may have nothing yet, so it is repeated until a whole step is
        // there. By then the program has written its number and is running.
        const bool stepped = eventually([&] {
            PollResult r = poll_time_step(*attempt);
            return std::holds_alternative<TimeStep>(r);
        });
        EXPECT_TRUE(stepped);
        attempt->stop();  // returns: nothing waits on the pipes the program holds
        // std::stoi throws on an empty text, so the number must be there before it is read.
        ASSERT_TRUE(eventually([&] { return !slurp(pid_file).empty(); }));
        const pid_t program = std::stoi(slurp(pid_file));
        if (c.killed) {
            // A killed process does not vanish at once, and this one is a grandchild that the test
            // cannot collect itself, hence the polling and the acceptance of a zombie.
            EXPECT_TRUE(eventually([&] { return process_ended(program); }));
        } else {
            EXPECT_FALSE(process_ended(program));  // still there, holding the pipes
            ::kill(program, SIGKILL);
        }
    }
}

// ---- real ffmpeg -------------------------------------------------------------------------------

namespace {

// Every picture of the processor way, polled until its process has ended.
std::vector<DecodedFrame> decode_all(const fs::path& file, DecodeJob job, double start = 0) {
    // The job is a copy, so the program and file set here replace the placeholders that callers
    // give to small_job.
    job.ffmpeg = *ffmpeg_path();
    job.file = file;
    auto attempt = start_decode_process(job, DecodeWay::Processor, {}, start);
    EXPECT_TRUE(attempt) << attempt.error();
    std::vector<DecodedFrame> out;
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded above and an empty list is returned.
    if (!attempt) return out;
    // A poll that finds nothing sleeps 2 ms, so the limit allows about 20 s of waiting before the
    // loop gives up with what it has.
    for (int i = 0; i < 10000; ++i) {
        PollResult r = poll_time_step(*attempt);
        // A step is looked for first and the end of the processes last, so pictures still buffered
        // when ffmpeg exits are collected before the loop stops. Only the first track's picture is
        // kept, so jobs passed here should have one track.
        if (auto* step = std::get_if<TimeStep>(&r)) {
            out.push_back(std::move(step->frames.front()));
        } else if (auto* text = std::get_if<std::string>(&r)) {
            // Records the failure without leaving the function; the caller gets the pictures
            // decoded so far.
            ADD_FAILURE() << *text;
            break;
        } else if (attempt->all_ended()) {
            break;
        } else {
            std::this_thread::sleep_for(2ms);
        }
    }
    return out;
}

}  // namespace

TEST(VideoDecodeFfmpeg, ProcessorDecodesSizesStartsAndDepths) {
    // Skipped, not failed, on a machine without ffmpeg; the same holds for the other tests of this
    // group.
    if (!ffmpeg_path()) GTEST_SKIP() << "no ffmpeg";
    fftest::TempDir dir;
    const fs::path h264 = dir.path() / "clip.mp4", h265 = dir.path() / "deep.mp4";
    fftest::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x32:rate=10:duration=2", "-c:v",
                        "libx264", "-pix_fmt", "yuv420p", h264.string()});
    fftest::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x32:rate=10:duration=1", "-c:v",
                        "libx265", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p10le",
                        h265.string()});
    // The counts follow from rate and length: 2 s at 10 a second are 20 pictures, and from 1 s on
    // 10 remain. The bytes are width × height × 3 / 2, so 32 × 16 gives 768. The 10-bit clip also
    // gives 3072, because its pictures are brought down to 8-bit NV12.
    struct Case {
        const char* name;
        fs::path file;
        std::uint8_t bits;
        std::optional<PictureSize> size;
        double start;
        std::size_t pictures, bytes;
    } cases[] = {
        {"source size", h264, 8, std::nullopt, 0, 20, 3072},
        {"reduced size", h264, 8, PictureSize{32, 16}, 0, 20, 768},
        {"from 1 s", h264, 8, std::nullopt, 1.0, 10, 3072},
        {"10 bits", h265, 10, std::nullopt, 0, 10, 3072},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeJob j = small_job("", c.file);
        j.bit_depth = c.bits;
        j.decode_size = c.size;
        const auto frames = decode_all(c.file, j, c.start);
        ASSERT_EQ(frames.size(), c.pictures);
        EXPECT_EQ(frames.back().data.size(), c.bytes);
        // The first picture has the start time, so the last lies one interval less than the count
        // behind it: from 1 s, ten pictures end at 1.0 + 9 / 10 = 1.9 s.
        EXPECT_DOUBLE_EQ(frames.back().time, c.start + static_cast<double>(c.pictures - 1) / 10);
    }
}

TEST(VideoDecodeFfmpeg, BlackAndWhiteComeBackAsZeroAndFull) {
    if (!ffmpeg_path()) GTEST_SKIP() << "no ffmpeg";
    fftest::TempDir dir;
    // Full range as the cameras record, and limited range: the decoder's NV12 is limited either
    // way and the conversion expands it.
    for (const char* pix : {"yuvj420p", "yuv420p"}) {
        for (const auto& [colour, want] : {std::pair{"black", 0}, std::pair{"white", 255}}) {
            SCOPED_TRACE(std::string(pix) + " " + colour);
            const fs::path file = dir.path() / (std::string(colour) + pix + ".mp4");
            fftest::run_ffmpeg(
                {"-f", "lavfi", "-i",
                 std::string("color=c=") + colour + ":size=64x32:rate=10:duration=0.3", "-c:v",
                 "libx264", "-pix_fmt", pix, file.string()});
            const auto frames = decode_all(file, small_job("", file));
            ASSERT_FALSE(frames.empty());
            const auto rgba = nv12_to_rgba(frames.front());
            // Samples every 97th pixel, 22 of the 2048. As 97 is no multiple of the width 64, the
            // samples spread over different columns. The alpha byte is left out, and one step of
            // rounding is allowed.
            for (std::size_t i = 0; i < rgba.size(); i += 4 * 97)
                for (int k = 0; k < 3; ++k) ASSERT_NEAR(rgba[i + k], want, 1) << i;
        }
    }
}

TEST(VideoDecodeFfmpeg, MapPicksTheSecondVideoStream) {
    if (!ffmpeg_path()) GTEST_SKIP() << "no ffmpeg";
    fftest::TempDir dir;
    const fs::path file = dir.path() / "three.mp4";
    // Streams: 0 video black, 1 sound, 2 video white.
    fftest::run_ffmpeg(
        {"-f",      "lavfi", "-i",        "color=c=black:size=64x32:rate=10:duration=0.3",
         "-f",      "lavfi", "-i",        "anullsrc=r=8000:cl=mono",
         "-f",      "lavfi", "-i",        "color=c=white:size=64x32:rate=10:duration=0.3",
         "-map",    "0:v",   "-map",      "1:a",
         "-map",    "2:v",   "-shortest", "-c:v",
         "libx264", "-c:a",  "aac",       file.string()});
    DecodeJob j = small_job("", file);
    // The number counts all streams of the file, sound included: the white picture is stream 2
    // although it is the second video stream.
    j.tracks = {2};
    const auto frames = decode_all(file, j);
    ASSERT_FALSE(frames.empty());
    // The first byte is red of the first pixel: 255 for the white stream, where the black one
    // would give about 0.
    EXPECT_NEAR(nv12_to_rgba(frames.front())[0], 255, 1);
}

TEST(VideoDecodeFfmpeg, HardwareWaysFallBackToTheProcessor) {
    if (!ffmpeg_path()) GTEST_SKIP() << "no ffmpeg";
    fftest::TempDir dir;
    const fs::path file = dir.path() / "clip.mp4";
    fftest::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x32:rate=10:duration=0.5", "-c:v",
                        "libx264", "-pix_fmt", "yuv420p", file.string()});
    DecodeJob j = small_job(*ffmpeg_path(), file);
    AccelerationMemory memory(std::nullopt);
    // Runs the full order with a real ffmpeg: each hardware way has to fail by itself before the
    // processor is tried, within the time that next() waits.
    auto r = run(j, memory, AccelPreference::Automatic);
    auto g = r->next();
    ASSERT_TRUE(g);
    EXPECT_EQ(g->step.frames.front().data.size(), 3072u);
    // This machine has no Direct3D, NVDEC or Quick Sync device.
    EXPECT_EQ(r->snapshot().label, "processeur");
}
