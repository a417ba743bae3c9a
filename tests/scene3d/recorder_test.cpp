/*
 * Checks the recorder from its smallest parts up to finished video files: colour conversion,
 * splitting of encoded bytes, the frame queue, the result text, then whole recordings. Most
 * recording tests fill a queue with synthetic frames, close its sending side and encode on the
 * test's own thread, which makes the outcome repeatable. The last test goes through the start,
 * push and stop calls instead. Finished files are judged by running ffprobe and ffmpeg, so both
 * must be installed under /usr/bin. Expected texts depend on the global LANG, which a scope guard
 * sets and puts back.
 */
#include "scene3d/recorder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/i18n.hpp"
#include "platform/core/process.hpp"

namespace {

namespace fs = std::filesystem;

struct English {
    // Member initialisers run before the constructor body, so this reads the old language before
    // it is overwritten.
    std::uint8_t saved = LANG.load();
    English() { LANG = 1; }
    ~English() { LANG = saved; }
};

fs::path fresh_dir(const char* name) {
    // HOME must be set, since building a path from a null pointer is undefined. Whatever an
    // earlier run left under this name is deleted, which lets tests count directory entries
    // exactly.
    const fs::path dir = fs::path(std::getenv("HOME")) / "recorder" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

RecordedFrame frame(std::uint32_t w, std::uint32_t h, std::uint8_t shade) {
    RecordedFrame f;
    f.width = w;
    f.height = h;
    // Widening w first makes the whole product use std::size_t rather than 32 bits.
    f.pixels.resize(std::size_t{w} * h * 3);
    for (std::size_t i = 0; i < f.pixels.size(); ++i) {
        // Grey stripes that repeat every seven pixels: i / 3 is the pixel number, so its three
        // channels match. With shade 40, pixel 8 gives 8 % 7 = 1 and a value of 49. Sums above 255
        // wrap.
        f.pixels[i] = static_cast<std::uint8_t>(shade + (i / 3) % 7 * 9);
    }
    return f;
}

// Runs the recorder's pass over the given frames on this thread.
Result<std::uint64_t> record(const fs::path& path, std::vector<RecordedFrame> frames) {
    // Nothing pops while the frames are pushed, so the queue must hold them all. The extra slot
    // also keeps the capacity above zero for an empty list.
    RecorderQueue queue(frames.size() + 1);
    for (RecordedFrame& f : frames) EXPECT_EQ(queue.push(std::move(f)), RecorderQueue::Push::sent);
    // Must come before the recording call: that call occupies this same thread, so nobody could
    // close the sender later.
    queue.close_sender();
    return record_3d_view(path, 30, queue);
}

// ffprobe's view of the file's first video stream: "codec,width,height,duration,frames,".
std::string probe(const fs::path& path) {
    // -count_frames makes ffprobe decode the stream and count real frames instead of relying on
    // the container's header. The "file:" prefix stops a colon in the path from being read as a
    // protocol.
    auto done =
        process::run({"/usr/bin/ffprobe",
                      {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                       "stream=codec_name,width,height,duration,nb_read_frames", "-of", "csv=p=0",
                       "file:" + path.string()}});
    if (!done || done->exit_code != 0) return "ffprobe failed";
    std::string out = done->out;
    for (char& c : out) {
        // The newline ending ffprobe's output becomes the trailing comma seen in the expected
        // strings.
        if (c == '\n') c = ',';
    }
    return out;
}

// The whole file decodes without a complaint from ffmpeg.
bool decodes_cleanly(const fs::path& path) {
    auto done = process::run(
        {"/usr/bin/ffmpeg",
         {"-nostdin", "-v", "error", "-i", "file:" + path.string(), "-f", "null", "-"}});
    // Error output is checked as well as the exit code, because ffmpeg can report damaged frames
    // and still exit with 0.
    return done && done->exit_code == 0 && done->err.empty();
}

TEST(RecorderColours, StudioRangeLumaAndChroma) {
    struct Case {
        const char* name;
        std::uint8_t r, g, b;
        std::uint8_t y, u, v;
    };
    const Case cases[] = {
        {"white", 255, 255, 255, 235, 128, 128},
        {"black", 0, 0, 0, 16, 128, 128},
        {"red", 255, 0, 0, 81, 90, 239},
        {"blue", 0, 0, 255, 40, 239, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> rgb;
        for (int i = 0; i < 4; ++i) rgb.insert(rgb.end(), {c.r, c.g, c.b});
        // A 2 x 2 picture in I420 takes four luma bytes, then one U and one V shared by the block.
        std::vector<std::uint8_t> yuv(6);
        rgb_to_i420(rgb, 2, 2, yuv);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(yuv[i], c.y);
        EXPECT_EQ(yuv[4], c.u);
        EXPECT_EQ(yuv[5], c.v);
    }
}

TEST(RecorderColours, ChromaFromTheBlockAverage) {
    // Two white and two black pixels: the average is 127.5 on each channel.
    const std::vector<std::uint8_t> rgb = {255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255};
    std::vector<std::uint8_t> yuv(6);
    rgb_to_i420(rgb, 2, 2, yuv);
    EXPECT_EQ(yuv[0], 235);
    EXPECT_EQ(yuv[1], 16);
    EXPECT_EQ(yuv[4], 128);
    EXPECT_EQ(yuv[5], 128);
}

TEST(RecorderNal, StartCodesOfBothLengths) {
    // The two leading 9s precede any start code and belong to no unit. The codes are four, three
    // and four bytes long, and the extra zero of the last one must not end up in the unit before
    // it.
    const std::vector<std::uint8_t> bytes = {9, 9,    0, 0, 0, 1, 0x67, 1,    2, 0, 0,
                                             1, 0x68, 3, 0, 0, 0, 1,    0x65, 4, 5, 6};
    const auto units = annexb_nal_units(bytes);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(units[0].begin(), units[0].end()),
              (std::vector<std::uint8_t>{0x67, 1, 2}));
    EXPECT_EQ(std::vector<std::uint8_t>(units[1].begin(), units[1].end()),
              (std::vector<std::uint8_t>{0x68, 3}));
    EXPECT_EQ(std::vector<std::uint8_t>(units[2].begin(), units[2].end()),
              (std::vector<std::uint8_t>{0x65, 4, 5, 6}));
    EXPECT_TRUE(annexb_nal_units(std::vector<std::uint8_t>{1, 2, 3}).empty());
}

TEST(RecorderQueueTest, AFullQueueRefusesAndAGoneReceiverCloses) {
    RecorderQueue q(2);
    EXPECT_EQ(q.push(frame(16, 16, 0)), RecorderQueue::Push::sent);
    EXPECT_EQ(q.push(frame(16, 16, 0)), RecorderQueue::Push::sent);
    EXPECT_EQ(q.push(frame(16, 16, 0)), RecorderQueue::Push::full);
    EXPECT_TRUE(q.pop().has_value());
    EXPECT_EQ(q.push(frame(16, 16, 0)), RecorderQueue::Push::sent);
    // The queue is full again here, so the next push also shows that a closed receiver is reported
    // ahead of a full queue.
    q.close_receiver();
    EXPECT_EQ(q.push(frame(16, 16, 0)), RecorderQueue::Push::closed);
}

TEST(RecorderText, DroppedFramesOnlyWhenThereAreSome) {
    const English en;
    EXPECT_EQ(recording_result_text({90, 0}), "90 frames recorded");
    EXPECT_EQ(recording_result_text({90, 3}), "90 frames recorded · 3 frame(s) dropped");
    // Overrides the guard for the French text; its destructor still restores the language saved at
    // the start.
    LANG = 0;
    EXPECT_EQ(recording_result_text({90, 3}), "90 images enregistrées · 3 image(s) perdue(s)");
}

TEST(Recorder, NinetyFramesLastThreeSecondsAndDecode) {
    const English en;
    const fs::path path = fresh_dir("ninety") / "pelmar.mp4";
    std::vector<RecordedFrame> frames;
    // The shade rises with each frame, so successive pictures differ. At 30 frames per second, 90
    // of them last 3 seconds.
    for (int i = 0; i < 90; ++i) frames.push_back(frame(64, 48, static_cast<std::uint8_t>(i)));
    auto done = record(path, std::move(frames));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, 90u);
    EXPECT_EQ(probe(path), "h264,64,48,3.000000,90,");
    EXPECT_TRUE(decodes_cleanly(path));
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), {}), 1);
}

TEST(Recorder, FramesThatDoNotFitAreDropped) {
    const English en;
    struct Case {
        const char* name;
        std::vector<std::array<std::uint32_t, 2>> sizes;
        std::string want;  // error text, or the probe line
    };
    // The first usable frame fixes the video size and frames of another size are left out. In the
    // last case three of five frames are 64 x 48, hence 3 / 30 = 0.1 s.
    const Case cases[] = {
        {"only 8 x 8", {{8, 8}, {8, 8}}, "No frame recorded."},
        {"nothing at all", {}, "No frame recorded."},
        {"odd width", {{33, 16}, {33, 16}}, "No frame recorded."},
        {"8 x 8 before the first kept frame",
         {{8, 8}, {32, 16}, {32, 16}},
         "h264,32,16,0.066667,2,"},
        {"a resized view keeps the first size",
         {{64, 48}, {64, 48}, {80, 48}, {80, 48}, {64, 48}},
         "h264,64,48,0.100000,3,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied again for each case, so a file from the previous one cannot affect the checks
        // below.
        const fs::path path = fresh_dir("sizes") / "out.mp4";
        std::vector<RecordedFrame> frames;
        for (const auto& s : c.sizes) frames.push_back(frame(s[0], s[1], 40));
        auto done = record(path, std::move(frames));
        if (c.want.starts_with("h264")) {
            ASSERT_TRUE(done) << done.error();
            EXPECT_EQ(probe(path), c.want);
        } else {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error(), c.want);
            EXPECT_FALSE(fs::exists(path));
            // Beyond the missing output, no temporary file may remain either.
            EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), {}), 0);
        }
    }
}

TEST(Recorder, LargestPicturesAndAFailedRecordingKeepsTheEarlierFile) {
    const English en;
    const fs::path dir = fresh_dir("limits");
    const fs::path path = dir / "out.mp4";
    {
        // The inner scope closes the stream, so the text is on disk before recording starts.
        std::ofstream earlier(path);
        earlier << "earlier";
    }
    // 4000 x 2000 is too wide. 3000 x 2500 has fewer pixels than the limit but fits neither
    // orientation: 2500 exceeds 2160 in height, and 3000 exceeds 2160 in width.
    for (const auto& size : {std::array<std::uint32_t, 2>{4000, 2000}, {3000, 2500}}) {
        SCOPED_TRACE(size[0]);
        auto done = record(path, {frame(size[0], size[1], 0)});
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(),
                  "encodage : Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical");
        std::ifstream in(path);
        std::string text;
        in >> text;
        EXPECT_EQ(text, "earlier");
    }
    // Exactly the vertical limit is accepted, and success replaces the earlier file: one frame
    // lasts 1 / 30 s.
    auto done = record(path, {frame(2160, 3840, 0)});
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, 1u);
    EXPECT_EQ(probe(path), "h264,2160,3840,0.033333,1,");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
}

TEST(Recorder, StartPushStop) {
    const English en;
    const fs::path path = fresh_dir("thread") / "run.mp4";
    {
        Recorder r = start_3d_recording(path, 30);
        auto first = stop_3d_recording(r);
        ASSERT_FALSE(first);
        EXPECT_EQ(first.error(), "No frame recorded.");
        EXPECT_FALSE(fs::exists(path));
        // A second stop returns its own error instead of repeating the first result, and later
        // pushes are refused.
        auto second = stop_3d_recording(r);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "already stopped");
        EXPECT_FALSE(push_recorder_frame(r, frame(64, 48, 0)));
    }
    Recorder r = start_3d_recording(path, 30);
    std::uint64_t queued = 0;
    // How many frames get in depends on how fast the queue is drained, so the checks compare
    // counters rather than expect 30.
    for (int i = 0; i < 30; ++i) queued += push_recorder_frame(r, frame(64, 48, 0)) ? 1 : 0;
    EXPECT_EQ(r.frames_sent, queued);
    EXPECT_EQ(r.frames_sent + r.frames_dropped, 30u);
    EXPECT_TRUE(r.last_frame.has_value());
    auto done = stop_3d_recording(r);
    ASSERT_TRUE(done) << done.error();
    // Every frame accepted before the stop must be in the result, so stopping may not discard what
    // is still queued.
    EXPECT_EQ(done->frames, queued);
    EXPECT_EQ(done->dropped, r.frames_dropped);
    EXPECT_TRUE(decodes_cleanly(path));
}

}  // namespace
