// Sound extraction: the ffmpeg command, the duration lines, the sample assembly and progress,
// the sample windows, and whole extractions through ffmpeg (clips made by ffmpeg, the GoPro
// fixture) and through small stand-in scripts for the failure paths.
#include "video/audio_pcm.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cmath>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "tests/support/ffmpeg_test_support.hpp"
#include "tests/support/error_texts.hpp"

namespace {

namespace fs = std::filesystem;
using fftest::TempDir;
using test_texts::expect_texts;

// Puts the program before its arguments, so that one comparison covers both, and the order of the
// options with them.
std::vector<std::string> args_of(const process::Command& c) {
    std::vector<std::string> all{c.program.string()};
    all.insert(all.end(), c.args.begin(), c.args.end());
    return all;
}

TEST(PcmCommand, Arguments) {
    const fs::path exe = "/opt/ff/ffmpeg";
    // From the start there is no -ss, and the resampling filter pins the first sample to time 0,
    // so that sample numbers can be read as times in the file. The seeking cases below have -ss
    // and no filter.
    const std::vector<std::string> from_start = {exe,
                                                 "-hide_banner",
                                                 "-nostats",
                                                 "-nostdin",
                                                 "-i",
                                                 "file:/v/a b.mp4",
                                                 "-map",
                                                 "0:a:0",
                                                 "-vn",
                                                 "-sn",
                                                 "-dn",
                                                 "-af",
                                                 "aresample=async=1:first_pts=0",
                                                 "-ac",
                                                 "1",
                                                 "-ar",
                                                 "22050",
                                                 "-f",
                                                 "s16le",
                                                 "pipe:1"};
    // A negative or NaN start must give the very command of a start at 0. A real one is written
    // with three decimals, rounded: 83.4567 becomes "83.457" and 12.5 becomes "12.500". -ss stands
    // before -i because ffmpeg applies it to the input it precedes.
    struct Case {
        const char* name;
        double start_s;
        std::vector<std::string> expected;
    } cases[] = {
        {"from the start", 0.0, from_start},
        {"negative start", -2.0, from_start},
        {"not a number", std::nan(""), from_start},
        {"seek",
         83.4567,
         {exe,     "-hide_banner", "-nostats", "-nostdin", "-ss", "83.457", "-i", "file:/v/a b.mp4",
          "-map",  "0:a:0",        "-vn",      "-sn",      "-dn", "-ac",    "1",  "-ar",
          "22050", "-f",           "s16le",    "pipe:1"}},
        {"seek 12.5",
         12.5,
         {exe,     "-hide_banner", "-nostats", "-nostdin", "-ss", "12.500", "-i", "file:/v/a b.mp4",
          "-map",  "0:a:0",        "-vn",      "-sn",      "-dn", "-ac",    "1",  "-ar",
          "22050", "-f",           "s16le",    "pipe:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cmd = pcm_detail::pcm_command(exe, "/v/a b.mp4", 1, 22050, "s16le", c.start_s);
        ASSERT_TRUE(cmd) << cmd.error();
        EXPECT_EQ(args_of(*cmd), c.expected);
        // Both outputs must be pipes: the samples come on standard output, the duration and the
        // diagnostics on standard error.
        EXPECT_EQ(cmd->out, process::Output::Pipe);
        EXPECT_EQ(cmd->err, process::Output::Pipe);
    }
    // Playback's form: its own channel count, rate and format.
    auto play = pcm_detail::pcm_command(exe, "/v/a.mp4", 2, 48000, "f32le", 1.0);
    ASSERT_TRUE(play);
    // The last seven arguments are the three option pairs and the output, the part that the
    // channel count, rate and format decide.
    const std::vector<std::string> end(play->args.end() - 7, play->args.end());
    EXPECT_EQ(end, (std::vector<std::string>{"-ac", "2", "-ar", "48000", "-f", "f32le", "pipe:1"}));
    // The public form runs the ffmpeg found for the process.
    auto found = ffmpeg_pcm_command("/v/a.mp4", 1, 22050, "s16le", 0.0);
    ASSERT_TRUE(found) << found.error();
    // Compares the program alone, since its place depends on the machine; the arguments are
    // covered above.
    EXPECT_EQ(found->program, ffmpeg_path().value());

    // Without a program the command is an error value, with a text in each language, and not an
    // exception.
    expect_texts(
        [] {
            return pcm_detail::pcm_command(std::nullopt, "/v/a.mp4", 1, 22050, "s16le", 0).error();
        },
        "ffmpeg introuvable : pas de son", "ffmpeg not found: no sound");
}

// A line counts when "Duration:" comes first after blanks, in that case, with three numbers
// between colons: 00:01:23.45 is 60 + 23.45 = 83.45 s. A Duration further along a stream's line is
// refused, so that it cannot replace the file's own. Two or four fields, an empty field, "nan" and
// 1e999, which overflows a double, are refused as well.
TEST(PcmDuration, Lines) {
    struct Case {
        const char* line;
        std::optional<double> seconds;
    } cases[] = {
        {"  Duration: 00:01:23.45, start: 0.000000, bitrate: 1536 kb/s", 83.45},
        {"  Duration: 00:00:02.00, start: 0.000000, bitrate: 90 kb/s", 2.0},
        {"Duration: 01:00:00.00", 3600.0},
        {"\tDuration:  00:00:10.52 ,start", 10.52},
        {"  Duration: N/A, bitrate: N/A", std::nullopt},
        {"  Stream #0:1: Duration: 00:00:01.00", std::nullopt},
        {"  duration: 00:00:01.00,", std::nullopt},
        {"  Duration: 00:01, start", std::nullopt},
        {"  Duration: 00:00:01:00, start", std::nullopt},
        {"  Duration: 00::01.00, start", std::nullopt},
        {"  Duration: 00:00:1e999, start", std::nullopt},
        {"  Duration: nan:00:00, start", std::nullopt},
        {"  Duration:", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto d = parse_duration_line(c.line);
        // Stops the test on a mismatch, so that the comparison below never reads an empty
        // optional.
        ASSERT_EQ(d.has_value(), c.seconds.has_value());
        if (d) {
            EXPECT_DOUBLE_EQ(*d, *c.seconds);
        }
    }
}

// Samples are little-endian 16-bit pairs, and a pipe may cut one in two. The bytes 01 80 make
// 0x8001, -32767; FF waits in carry until the next chunk brings 7F, and the two make 0x7FFF,
// 32767.
TEST(PcmAssembly, OddChunksCarryTheirLastByte) {
    std::vector<std::int16_t> samples;
    std::optional<std::uint8_t> carry;
    const std::uint8_t first[] = {0x01, 0x80, 0xFF};
    const std::uint8_t second[] = {0x7F};
    const std::uint8_t third[] = {0x00, 0x80, 0x34};
    pcm_detail::append_samples(samples, carry, first);
    EXPECT_EQ(samples, (std::vector<std::int16_t>{-32767}));
    pcm_detail::append_samples(samples, carry, second);
    EXPECT_EQ(samples, (std::vector<std::int16_t>{-32767, 32767}));
    EXPECT_FALSE(carry);
    // An empty chunk must change neither the samples nor the carry.
    pcm_detail::append_samples(samples, carry, {});
    pcm_detail::append_samples(samples, carry, third);
    EXPECT_EQ(samples, (std::vector<std::int16_t>{-32767, 32767, -32768}));
    EXPECT_EQ(carry, std::optional<std::uint8_t>(0x34));  // dropped if nothing follows
}

TEST(PcmAssembly, ProgressEveryTwoPercentNeverAboveOne) {
    // Holds the last fraction sent from one call to the next. That is why 5000 samples, 0.0227 of
    // the whole, send nothing after 0.02 has gone out.
    float last = 0.0f;
    std::vector<float> sent;
    // Chunk ends (in samples) over a 10 s duration: 220500 samples in all, then a few too many.
    for (std::size_t n :
         {1000u, 4409u, 4410u, 5000u, 8819u, 8820u, 30000u, 219000u, 221000u, 230000u, 240000u}) {
        if (auto p = pcm_detail::progress_step(n, 10.0, last)) sent.push_back(*p);
    }
    // Two percent of 220500 is 4410 samples: 4409 sends nothing and 4410 sends 0.02. Then 8819 is
    // still short of the next step, and 8820 sends 0.04. A larger jump sends its own fraction, not
    // a multiple of 0.02.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_FLOAT_EQ(sent[0], 0.02f);
    EXPECT_FLOAT_EQ(sent[1], 0.04f);
    EXPECT_NEAR(sent[2], 30000.0 / 220500, 1e-6);
    EXPECT_NEAR(sent[3], 219000.0 / 220500, 1e-6);
    EXPECT_EQ(sent[4], 1.0f);  // 1.002 sent as 1
    EXPECT_EQ(sent[5], 1.0f);  // 1.043: grew 0.041 past the unclamped 1.002
    float none = 0.0f;
    // With a zero or NaN duration there is no fraction to compute, so nothing is sent, however
    // many samples have come.
    EXPECT_FALSE(pcm_detail::progress_step(22050, 0.0, none));
    EXPECT_FALSE(pcm_detail::progress_step(22050, std::nan(""), none));
}

// The cases fit a first index of round((t - start_s) * rate) - n / 2, with the whole window inside
// the sound. For n = 4, t = 1.2 gives 2 - 2 = 0; t = 1.1 gives -1 and no window; t = 1.4 gives 2,
// and the window ends on the last of the six samples. The rounding shows at 1.25: 2.5 becomes 3,
// so the window starts at 1.
TEST(PcmWindow, Bounds) {
    AudioPcm pcm;
    pcm.samples = {-32768, 32767, 2, 3, 4, 5};
    pcm.start_s = 1.0;
    pcm.rate = 10;
    struct Case {
        const char* name;
        std::size_t n;
        double t;
        std::optional<std::size_t> first;
    } cases[] = {
        {"centred on sample 2", 4, 1.2, 0},         {"centred on sample 1", 4, 1.1, std::nullopt},
        {"half rounds away from zero", 4, 1.25, 1}, {"reaching the last sample", 4, 1.4, 2},
        {"one past it", 4, 1.5, std::nullopt},      {"odd n", 3, 1.1, 0},
        {"before the start", 1, 0.0, std::nullopt}, {"not a number", 1, std::nan(""), std::nullopt},
        {"far away", 1, 1e300, std::nullopt},       {"longer than the sound", 7, 1.3, std::nullopt},
        {"huge n", SIZE_MAX, 1.3, std::nullopt},
    };
    // The 1e300 and SIZE_MAX cases check that huge values end in "no window" instead of wrapping
    // round into an index that looks valid.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto w = pcm_window(pcm, c.n, c.t);
        ASSERT_EQ(w.has_value(), c.first.has_value());
        if (!w) continue;
        ASSERT_EQ(w->size(), c.n);
        for (std::size_t i = 0; i < c.n; ++i) {
            // Exact equality is right here: dividing a 16-bit integer by 32768, a power of two,
            // loses nothing in a double.
            EXPECT_EQ((*w)[i], pcm.samples[*c.first + i] / 32768.0);
        }
    }
    // Takes samples 0 and 1, the two extremes: -32768 becomes -1 exactly, while 32767 stays just
    // under 1.
    const auto ends = pcm_window(pcm, 2, 1.1);
    ASSERT_TRUE(ends);
    EXPECT_EQ((*ends)[0], -1.0);
    EXPECT_EQ((*ends)[1], 0.999969482421875);
}

// Every message of one extraction, up to the end of its channel.
struct Messages {
    std::vector<float> progress;
    std::optional<AudioPcm> done;
    std::optional<std::string> failed;
    // Counts Done and Failed together, so that a run ending twice, or not at all, shows as a
    // number other than 1.
    int finals = 0;
};

// Reads until the channel closes, so it returns only when the sending side has let go. On the way
// it checks what holds for any extraction: one final message, nothing after it, and progress that
// strictly rises within (0, 1].
Messages collect(Receiver<PcmMessage>& rx) {
    Messages m;
    while (auto msg = rx.recv()) {
        // Checked before this message is counted, so a second final message fails here just as a
        // late progress does.
        EXPECT_EQ(m.finals, 0) << "a message after the last one";
        if (auto* p = std::get_if<PcmMessage::Progress>(&msg->value))
            m.progress.push_back(p->fraction);
        if (auto* d = std::get_if<PcmMessage::Done>(&msg->value))
            m.done = std::move(d->pcm), ++m.finals;
        if (auto* f = std::get_if<PcmMessage::Failed>(&msg->value)) m.failed = f->text, ++m.finals;
    }
    EXPECT_EQ(m.finals, 1);
    for (std::size_t i = 0; i < m.progress.size(); ++i) {
        EXPECT_GT(m.progress[i], 0.0f);
        EXPECT_LE(m.progress[i], 1.0f);
        if (i > 0) {
            EXPECT_GT(m.progress[i], m.progress[i - 1]);
        }
    }
    return m;
}

// The clips are made once for the suite, since each costs a run of ffmpeg. The tests share them
// and must leave them as they are.
class Extraction : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        fftest::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10:duration=2", "-f",
                            "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", "mpeg4", "-c:a",
                            "aac", "-shortest", (dir_->path() / "sound.mp4").string()});
        // Has no audio stream, so that the command's "0:a:0" map matches nothing in it.
        fftest::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10:duration=1", "-c:v",
                            "mpeg4", (dir_->path() / "silent.mp4").string()});
        // A name that ffmpeg would read as its concat protocol if it were given bare.
        fs::copy_file(dir_->path() / "sound.mp4", dir_->path() / "concat:sound.mp4|x.mp4");
    }
    // The directory lives behind a static pointer so that it outlasts each test's own fixture
    // object; it goes here, after the last test.
    static void TearDownTestSuite() { delete dir_; }
    static fs::path clip(const char* name) { return dir_->path() / name; }
    static TempDir* dir_;
};
TempDir* Extraction::dir_ = nullptr;

TEST_F(Extraction, TwoSecondsOfAac) {
    auto rx = spawn_pcm_extraction(clip("sound.mp4"));
    Messages m = collect(rx);
    ASSERT_TRUE(m.done) << m.failed.value_or("");
    EXPECT_EQ(m.done->path, clip("sound.mp4"));
    EXPECT_EQ(m.done->rate, 22050u);
    EXPECT_EQ(m.done->start_s, 0.0);
    // 2 s at 22050 Hz, give or take the encoder's padding.
    EXPECT_NEAR(static_cast<double>(m.done->samples.size()), 44100.0, 1024.0);
    // A 440 Hz sine: loud, and crossing zero about 880 times a second.
    std::size_t crossings = 0;
    int peak = 0;
    const auto& s = m.done->samples;
    for (std::size_t i = 1; i < s.size(); ++i) {
        // A sine crosses zero twice a period: 2 × 440 × 2 s = 1760. A wrong rate, channel mix or
        // byte order would move this count, while the sample count alone could still pass.
        crossings += (s[i - 1] < 0) != (s[i] < 0);
        peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    }
    EXPECT_NEAR(static_cast<double>(crossings), 1760.0, 40.0);
    EXPECT_GT(peak, 1000);
}

TEST_F(Extraction, GoProFixture) {
    const fs::path mp4 = fs::path(OSTRALE_FIXTURES_DIR) / "gpmf/max-heromode.mp4";
    auto rx = spawn_pcm_extraction(mp4);
    Messages m = collect(rx);
    ASSERT_TRUE(m.done) << m.failed.value_or("");
    // 231908 samples at 22050 Hz last 10.517 s, in line with the 10.52 s that ffmpeg prints.
    EXPECT_EQ(m.done->samples.size(), 231908u);
    // "Duration: 00:00:10.52" gives the progress: up to the end of the track.
    ASSERT_FALSE(m.progress.empty());
    // Progress goes out in steps of two percent, so the last one may fall up to 0.02 short of the
    // end; 0.97 leaves room for that.
    EXPECT_GT(m.progress.back(), 0.97f);
}

TEST_F(Extraction, ProtocolNamesAreFiles) {
    // Relative, as a user's file name may be: ffmpeg gets "file:" and the absolute path.
    const fs::path cwd = fs::current_path();
    // The working directory belongs to the whole process. It is put back right after the
    // extraction, before an assertion can leave the test.
    fs::current_path(dir_->path());
    auto [tx, rx] = make_channel<PcmMessage>();
    auto r = extract_pcm("concat:sound.mp4|x.mp4", tx);
    fs::current_path(cwd);
    ASSERT_TRUE(r) << r.error();
    // The result carries the name as the caller gave it, not the absolute "file:" form handed to
    // ffmpeg.
    EXPECT_EQ(r->path, "concat:sound.mp4|x.mp4");
    EXPECT_NEAR(static_cast<double>(r->samples.size()), 44100.0, 1024.0);
}

TEST_F(Extraction, VideoWithoutSound) {
    auto [tx, rx] = make_channel<PcmMessage>();
    for (std::uint8_t lang : {0, 1}) {
        // LANG picks the language of the messages, 0 for French and 1 for English. It is global,
        // so French is put back after the loop for the tests that follow.
        LANG = lang;
        auto r = extract_pcm(clip("silent.mp4"), tx);
        ASSERT_FALSE(r);
        const std::string prefix =
            lang ? "the sound does not decode: " : "le son ne se décode pas : ";
        ASSERT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
        const std::string tail = r.error().substr(prefix.size());
        // ffmpeg's last 8 lines, the reason among them.
        EXPECT_NE(tail.find("\nStream map '0:a:0' matches no streams.\n"), std::string::npos)
            << tail;
        // Eight lines are joined by seven line feeds, with none at the end.
        EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 7);
    }
    LANG = 0;
}

TEST_F(Extraction, MissingFile) {
    auto rx = spawn_pcm_extraction(clip("none.mp4"));
    Messages m = collect(rx);
    ASSERT_TRUE(m.failed);
    // The text must end with the reason itself, which also shows that ffmpeg's final line feed was
    // removed.
    EXPECT_TRUE(m.failed->ends_with("No such file or directory")) << *m.failed;
}

// Runs an extraction through a stand-in for ffmpeg.
Result<AudioPcm> extract_with(const fs::path& script) {
    // The receiver stays alive but unread, as these tests look at the returned result alone. The
    // reader passed below is a plain read of the child's output; another test puts a failing one
    // in its place.
    auto [tx, rx] = make_channel<PcmMessage>();
    return pcm_detail::extract_pcm(
        script, "/v/clip.mp4", tx,
        [](process::Child& c, const process::Wake& w, std::span<std::uint8_t> b) {
            return c.out().read(b, w, process::OnWake::Drain);
        });
}

TEST(ExtractionOutcomes, ByExitCodeSamplesAndDiagnostics) {
    TempDir dir;
    // One whole sample makes a success, whatever the exit code. With none, the text depends on the
    // run: a failure that left diagnostics quotes them, while a failure without any, or an exit
    // code of 0, says that the video has no sound.
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::int16_t> samples;  // empty: failed with `fr` / `en`
        const char* fr;
        const char* en;
    } cases[] = {
        {"samples despite an exit code",
         "printf '\\001\\000\\377\\177'; echo oops >&2; exit 3",
         {1, 32767},
         "",
         ""},
        {"a last odd byte is dropped", "printf '\\002\\000\\005'", {2}, "", ""},
        {"failed without diagnostics",
         "exit 1",
         {},
         "pas de son dans cette vidéo",
         "no sound in this video"},
        {"no sample, success",
         "echo 'Duration: 00:00:01.00' >&2",
         {},
         "pas de son dans cette vidéo",
         "no sound in this video"},
        {"the last 8 lines, CR LF removed",
         "for i in 1 2 3 4 5 6 7 8 9 10 11 12; do printf 'line %s\\r\\n' $i >&2; done; exit 2",
         {},
         "le son ne se décode pas : line 5\nline 6\nline 7\nline 8\nline 9\nline 10\nline 11\nline "
         "12",
         "the sound does not decode: line 5\nline 6\nline 7\nline 8\nline 9\nline 10\nline "
         "11\nline 12"},
        {"a last line without line feed",
         "printf 'a\\nb' >&2; exit 1",
         {},
         "le son ne se décode pas : a\nb",
         "the sound does not decode: a\nb"},
        {"diagnostics stop at a line that is not UTF-8",
         "printf 'first\\n\\377\\nlater\\n' >&2; exit 1",
         {},
         "le son ne se décode pas : first",
         "the sound does not decode: first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own script over the last one, under the same name.
        const fs::path script = dir.path() / "ffmpeg";
        fftest::write_script(script, c.script);
        // An empty sample list marks a case that must fail. In the others the octal bytes are
        // little-endian samples: \377\177 is 0x7FFF, 32767.
        if (!c.samples.empty()) {
            auto r = extract_with(script);
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->samples, c.samples);
            EXPECT_EQ(r->path, "/v/clip.mp4");
        } else {
            expect_texts([&] { return extract_with(script).error(); }, c.fr, c.en);
        }
    }
}

TEST(ExtractionOutcomes, DiagnosticsClosedEarlyDoNotBlockTheOutput) {
    // The stand-in ignores SIGPIPE, as ffmpeg does, and keeps writing diagnostics after the line
    // that ends their reading: far more than a pipe holds, so an unread open pipe would block it.
    TempDir dir;
    const fs::path script = dir.path() / "ffmpeg";
    // The \377 line is not UTF-8 and ends the reading of diagnostics. The 3000 lines after it make
    // 99000 bytes, more than the 64 KiB a Linux pipe holds by default. The sample is printed last,
    // so it arrives only if the script gets through them all.
    fftest::write_script(script,
                         "trap '' PIPE\nprintf '\\377\\n' >&2\n"
                         "i=0; while [ $i -lt 3000 ]; do echo 'padding line of diagnostics "
                         "text' >&2; i=$((i+1)); done 2>/dev/null\nprintf '\\007\\000'");
    auto r = extract_with(script);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->samples, std::vector<std::int16_t>{7});
}

TEST(ExtractionOutcomes, StartFailures) {
    TempDir dir;
    const fs::path plain = dir.path() / "ffmpeg";
    // Without the execute permission the program is there but cannot be started: the system's
    // EACCES text follows the usual prefix.
    fftest::write_file(plain, "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
    expect_texts([&] { return extract_with(plain).error(); },
                 "le son ne se décode pas : " + system_error_text(EACCES),
                 "the sound does not decode: " + system_error_text(EACCES));
    expect_texts(
        [&] {
            // The reader is left empty, as a missing program must be reported before any read.
            auto [tx, rx] = make_channel<PcmMessage>();
            return pcm_detail::extract_pcm(std::nullopt, "/v/a.mp4", tx, {}).error();
        },
        "ffmpeg introuvable : pas de son", "ffmpeg not found: no sound");
}

TEST(ExtractionOutcomes, AReadErrorKillsAndCollectsTheChild) {
    // An endless writer: released instead of killed, it would block on a full pipe for ever.
    TempDir dir;
    const fs::path script = dir.path() / "ffmpeg";
    // exec turns the shell into the endless writer under the same process id, so the id noted
    // below is that of the writer itself.
    fftest::write_script(script, "echo '  Duration: 00:00:01.00, start' >&2\nexec /usr/bin/yes");
    pid_t pid = -1;
    int reads = 0;
    auto [tx, rx] = make_channel<PcmMessage>();
    auto r = pcm_detail::extract_pcm(script, "/v/a.mp4", tx,
                                     [&](process::Child& c, const process::Wake& w,
                                         std::span<std::uint8_t> b) -> Result<std::size_t> {
                                         pid = c.pid();
                                         // Two reads succeed first, so the failure comes while the
                                         // child is running and writing.
                                         if (++reads == 3) return fail("Input/output error");
                                         return c.out().read(b, w, process::OnWake::Drain);
                                     });
    ASSERT_FALSE(r);
    // The reader's own error comes back as it is, without the prefix put before ffmpeg's
    // diagnostics.
    EXPECT_EQ(r.error(), "Input/output error");
    EXPECT_TRUE(fftest::process_gone(pid));
}

TEST(ExtractionOutcomes, AProgramHoldingTheWrappersPipesDoesNotHoldTheExtraction) {
    // ffmpeg named through a wrapper that leaves a program holding both outputs open, in its
    // group or in a session of its own, writes its samples and ends: the extraction ends with the
    // samples, and the program left in the group ends with the wrapper.
    struct Case {
        const char* name;
        bool in_group;
    } cases[] = {{"a program left in the group", true}, {"a program of another session", false}};
    // The two holders differ in reach: a signal to the wrapper's process group ends the first, but
    // cannot touch one that moved to another session. The extraction must finish in both cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path pids = dir.path() / "pids";
        const fs::path script = dir.path() / "ffmpeg";
        fftest::write_script(script, fftest::pipe_holder_line(pids, c.in_group) +
                                         "echo '  Duration: 00:00:01.00, start' >&2\n"
                                         "printf '\\001\\000\\377\\177'; exit 0");
        // The time limit turns a hang into a failed test. The script's path is captured by value,
        // so the call does not depend on this scope's variable.
        auto r =
            fftest::within(std::chrono::seconds(60), [script] { return extract_with(script); });
        // Two results are nested: the outer one tells whether the call came back in time, the
        // inner one whether the extraction succeeded.
        ASSERT_TRUE(r) << "the extraction waited on the pipes the program holds";
        ASSERT_TRUE(*r) << r->error();
        EXPECT_EQ((*r)->samples, (std::vector<std::int16_t>{1, 32767}));
        const auto left = fftest::pids_in(pids);
        ASSERT_EQ(left.size(), 1u);
        if (c.in_group) {
            // The end of the other process may be seen a little later than the extraction's, so
            // this waits for it instead of asking once.
            EXPECT_TRUE(fftest::ends_true([&] { return fftest::process_ended(left[0]); }));
        } else {
            // Still running, as nothing reaches into its session; the test then kills it so that
            // it does not outlive the run.
            EXPECT_FALSE(fftest::process_ended(left[0]));
            ::kill(left[0], SIGKILL);
        }
    }
}

TEST(ExtractionOutcomes, TheThreadAlwaysEndsWithOneLastMessage) {
    struct Case {
        const char* name;
        // Stands in for the extraction's body, so that each way out of the thread can be tried
        // without ffmpeg: a value, an error and two kinds of exception. An exception that left the
        // thread uncaught would end the whole process, so each must become a Failed message.
        pcm_detail::PcmRun run;
        const char* fr;  // the Failed text; empty for Done
        const char* en;
    } cases[] = {
        {"done after progress",
         [](const Sender<PcmMessage>& tx) -> Result<AudioPcm> {
             // Linux thread names take at most 15 characters and a terminating zero. The name is
             // read inside the run because that is where the new thread is the current one.
             char name[16] = {};
             pthread_getname_np(pthread_self(), name, sizeof name);
             EXPECT_STREQ(name, "audio-pcm");
             tx.send(PcmMessage{PcmMessage::Progress{0.5f}});
             return AudioPcm{"/v/a.mp4", {1, 2}, 0.0, 22050};
         },
         "", ""},
        {"failed", [](const Sender<PcmMessage>&) -> Result<AudioPcm> { return fail("no"); }, "no",
         "no"},
        {"out of memory",
         [](const Sender<PcmMessage>&) -> Result<AudioPcm> { throw std::bad_alloc(); },
         "Mémoire insuffisante pour lire ce fichier.", "Not enough memory to read this file."},
        {"any other exception",
         [](const Sender<PcmMessage>&) -> Result<AudioPcm> { throw std::runtime_error("bug"); },
         "Erreur interne : bug", "Internal error: bug"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_texts(
            [&] {
                auto rx = pcm_detail::spawn_extraction(c.run);
                Messages m = collect(rx);
                // The thread must let go of its sender after the last message, or a reader waiting
                // for the end of the channel would never return.
                EXPECT_TRUE(rx.disconnected());
                if (m.done) {
                    EXPECT_EQ(m.done->samples, (std::vector<std::int16_t>{1, 2}));
                }
                // A Done run gives an empty string, which matches the empty texts of its case.
                return m.failed.value_or("");
            },
            c.fr, c.en);
    }
    // A missing file through the public entry.
    TempDir dir;
    auto rx = spawn_pcm_extraction(dir.path() / "missing.mp4");
    // collect also checks here that the real entry point ends with exactly one final message.
    EXPECT_TRUE(collect(rx).failed);
}

}  // namespace
