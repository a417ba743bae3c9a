// Linked video look-up (name and time searches, confinement to the QXR file's folder), the MP4
// header read by seeking, and the channel merge.
#include "formats/linked_video.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "base/bytes.hpp"
#include "tests/support/open_test_support.hpp"

namespace fs = std::filesystem;
using opentest::TempDir;

namespace {

// Added to a Unix time to get the seconds count that an MP4 movie header stores, which starts in
// 1904. For example 1700000000 becomes 3782844800, which still fits the unsigned 32-bit field.
constexpr std::uint64_t kMp4Epoch = 2082844800;

// The size field counts its own 8-byte header as well as the payload, so the 8-byte ftyp payload
// used below gives a size of 16. `type` must point to at least four characters, because four are
// read without looking for a terminator.
void box(ByteWriter& w, const char* type, const std::vector<std::uint8_t>& payload) {
    w.u32_be(static_cast<std::uint32_t>(8 + payload.size()));
    w.text(std::string_view(type, 4));
    w.bytes(payload);
}

// Wraps a version 0 mvhd, the form with 32-bit times, in a moov. Without a creation time the field
// is written as 0. The duration counts ticks of 1/timescale second, so 6000 at a timescale of 600
// means 10 s.
std::vector<std::uint8_t> moov(std::optional<std::int64_t> creation_unix, std::uint32_t timescale,
                               std::uint32_t duration) {
    ByteWriter mvhd;
    mvhd.u32_be(0);  // version 0, flags
    mvhd.u32_be(creation_unix ? static_cast<std::uint32_t>(*creation_unix + kMp4Epoch) : 0);
    mvhd.u32_be(0);
    mvhd.u32_be(timescale);
    mvhd.u32_be(duration);
    // The remaining fields can stay zero but must be present: with the 20 bytes above they make up
    // the 100-byte payload of a version 0 header.
    for (int i = 0; i < 80; ++i) mvhd.u8(0);
    ByteWriter inner;
    box(inner, "mvhd", {mvhd.out().begin(), mvhd.out().end()});
    ByteWriter w;
    box(w, "moov", {inner.out().begin(), inner.out().end()});
    return {w.out().begin(), w.out().end()};
}

// A small MP4: ftyp, an mdat of `mdat_size` payload bytes (sparse on disk) and the moov after it.
void write_mp4(const fs::path& p, std::optional<std::int64_t> creation, double duration_s,
               std::uint64_t mdat_size = 64) {
    ByteWriter head;
    box(head, "ftyp", {'i', 's', 'o', 'm', 0, 0, 0, 0});
    // A 32-bit size of 1 says that the real size follows the type as 64 bits. The mdat header is
    // then 16 bytes long instead of 8, and a 6 GiB payload can be declared.
    head.u32_be(1);
    head.text("mdat");
    head.u64_be(16 + mdat_size);
    opentest::write_bytes(p, {head.out().begin(), head.out().end()});
    // Growing the file leaves a hole of zeros as payload. This has to come before the append
    // below, so that the moov starts exactly where the declared mdat ends.
    fs::resize_file(p, fs::file_size(p) + mdat_size);
    const auto tail = moov(creation, 1000, static_cast<std::uint32_t>(duration_s * 1000));
    std::ofstream f(p, std::ios::binary | std::ios::app);
    f.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
}

// Call this after the last write to the file, because writing sets the modification time again. A
// failed ASSERT here returns from the helper only; the calling test carries on.
void set_mtime(const fs::path& p, std::int64_t unix_seconds) {
    struct timespec ts[2] = {{unix_seconds, 0}, {unix_seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

// The default epoch is the value that the look-up reports as start_utc when the link gives no
// start of its own.
QxrContents contents_with(std::optional<VideoLien> link, std::string source = {},
                          std::optional<double> epoch = 1.7e9) {
    QxrContents c;
    c.session.epoch_utc = epoch;
    c.video = std::move(link);
    c.source = std::move(source);
    return c;
}

VideoLien link_file(std::string file) {
    VideoLien l;
    l.file = std::move(file);
    return l;
}

VideoLien link_start(double start_utc, std::string file = {}) {
    VideoLien l;
    l.file = std::move(file);
    l.start_utc = start_utc;
    return l;
}

// A result of another kind is recorded as a failure, and an empty video is returned so that the
// caller's remaining checks still run instead of dereferencing null.
TelemetryVideo found(const LinkedVideoLookup& r) {
    const auto* v = std::get_if<TelemetryVideo>(&r);
    EXPECT_NE(v, nullptr) << "expected a found video";
    return v ? *v : TelemetryVideo{};
}

std::string missing(const LinkedVideoLookup& r) {
    const auto* m = std::get_if<LinkMissing>(&r);
    EXPECT_NE(m, nullptr) << "expected a missing video";
    return m ? m->text : std::string();
}

}  // namespace

TEST(LinkedVideoByName, LastSegmentOnlyAnyCase) {
    TempDir dir;
    // The content is not an MP4, so this also shows that a match by name does not depend on a
    // readable movie header.
    opentest::write_text(dir / "gx010123.mp4", "x");
    VideoLien l = link_file("C:\\rushes\\GX010123.MP4");
    l.rec_time_s = 12.5;
    const auto r = resolve_linked_video(contents_with(l), dir / "run.qxr");
    const TelemetryVideo v = found(r);
    EXPECT_EQ(v.path, dir / "gx010123.mp4");
    // The offset is the negated rec_time_s, and the start below stays at the session epoch without
    // being shifted by those 12.5 s.
    EXPECT_EQ(v.offset_s, -12.5);
    EXPECT_FALSE(v.spherical);
    EXPECT_EQ(v.start_utc, 1.7e9);
}

TEST(LinkedVideoByName, SphericalFromLinkElseExtension) {
    TempDir dir;
    opentest::write_text(dir / "a.360", "x");
    EXPECT_TRUE(
        found(resolve_linked_video(contents_with(link_file("a.360")), dir / "r.qxr")).spherical);
    // A value in the link wins over the extension, even when it is false: the field must tell "not
    // given" from "given as false".
    VideoLien l = link_file("a.360");
    l.spherical = false;
    EXPECT_FALSE(found(resolve_linked_video(contents_with(l), dir / "r.qxr")).spherical);
}

TEST(LinkedVideoByName, NeverLeavesTheFolder) {
    TempDir root;
    fs::create_directory(root / "sessions");
    // The file does exist one level above the session, so a look-up that followed the ".." would
    // find it and fail the cases below.
    opentest::write_text(root / "secret.mp4", "x");
    const fs::path qxr = root / "sessions" / "run.qxr";
    struct Case {
        const char* file;
        const char* missing;
    };
    const Case cases[] = {
        {"../secret.mp4", "secret.mp4"},
        {"..\\secret.mp4", "secret.mp4"},
        {"/etc/../secret.mp4", "secret.mp4"},
        {"..", ".."},
        {" . ", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The text holds the trimmed last segment only, never the folders of the link. ".." and
        // "." name folders that exist, yet they are reported as missing too.
        EXPECT_EQ(missing(resolve_linked_video(contents_with(link_file(c.file)), qxr)), c.missing);
    }
    // The source text is confined the same way.
    EXPECT_EQ(missing(resolve_linked_video(contents_with(std::nullopt, "../secret.mp4"), qxr)),
              "secret.mp4");
}

TEST(LinkedVideoByName, FromSourceWithoutLink) {
    TempDir dir;
    opentest::write_text(dir / "GH010045.LRV", "x");
    // With no link, the last segment of the source serves as the name, provided that its extension
    // is one of a video. No rec_time_s is known here, hence the offset of 0.
    const auto r =
        resolve_linked_video(contents_with(std::nullopt, ".\\video\\GH010045.LRV"), dir / "r.qxr");
    const TelemetryVideo v = found(r);
    EXPECT_EQ(v.path, dir / "GH010045.LRV");
    EXPECT_EQ(v.offset_s, 0.0);
    EXPECT_FALSE(v.spherical);
    // A source that is not a video name gives no link.
    EXPECT_TRUE(std::holds_alternative<LinkNone>(
        resolve_linked_video(contents_with(std::nullopt, "logger.csv"), dir / "r.qxr")));
}

TEST(LinkedVideoByTime, NoNameAndOldOrMissingStartIsNoLink) {
    TempDir dir;
    // A start of 1500000000 is refused while 1700000000 is accepted by the tests below, so the
    // oldest usable start lies between them. The answer is "no link" rather than "missing", since
    // there is nothing to search for.
    for (std::optional<double> start : {std::optional<double>(1500000000.0),
                                        std::optional<double>(1.0), std::optional<double>()}) {
        VideoLien l;
        l.start_utc = start;
        EXPECT_TRUE(std::holds_alternative<LinkNone>(
            resolve_linked_video(contents_with(l), dir / "r.qxr")));
    }
    EXPECT_TRUE(std::holds_alternative<LinkNone>(
        resolve_linked_video(contents_with(std::nullopt), dir / "r.qxr")));
}

TEST(LinkedVideoByTime, ScoresAndTies) {
    TempDir dir;
    const std::int64_t start = 1700000000;
    // Creation 6 s off (no), modification minus duration 9 s off: score 9.
    write_mp4(dir / "a.mp4", start + 6, 60.0);
    // Modification time minus duration estimates the start of filming: start + 69 - 60 is 9 s
    // late.
    set_mtime(dir / "a.mp4", start + 60 + 9);
    // Creation 4 s off, modification 3 s off: score 3.
    write_mp4(dir / "b.MOV", start - 4, 30.0);
    // Here start + 33 - 30 is 3 s late, better than the 4 s of the creation time. The lower of the
    // two differences is the score, so 3 beats the 9 of a.mp4.
    set_mtime(dir / "b.MOV", start + 30 + 3);
    // Not a candidate extension, exact creation time.
    write_mp4(dir / "c.avi", start, 30.0);
    VideoLien l = link_start(static_cast<double>(start), "rushes/");  // trailing separator: no name
    l.rec_time_s = 2.0;
    const TelemetryVideo v = found(resolve_linked_video(contents_with(l), dir / "r.qxr"));
    EXPECT_EQ(v.path, dir / "b.MOV");
    // The offset comes from rec_time_s alone; the 3 or 4 s by which the file times differ from the
    // link are not added to it.
    EXPECT_EQ(v.offset_s, -2.0);

    // Equal scores: the smaller file name wins.
    TempDir tie;
    write_mp4(tie / "z.mp4", start + 2, 10.0);
    write_mp4(tie / "m.360", start - 2, 10.0);
    // Modification minus duration is now 1 - 10, far from the start, so both files are judged by
    // their creation times, each 2 s off.
    set_mtime(tie / "z.mp4", 1);
    set_mtime(tie / "m.360", 1);
    const TelemetryVideo w =
        found(resolve_linked_video(contents_with(link_start(start)), tie / "r.qxr"));
    EXPECT_EQ(w.path, tie / "m.360");
    EXPECT_TRUE(w.spherical);
}

TEST(LinkedVideoByTime, NothingQualifies) {
    TempDir dir;
    write_mp4(dir / "far.mp4", 1600000000, 10.0);
    // Without this the file would keep the time at which the test wrote it; an old one makes both
    // estimates miss for certain.
    set_mtime(dir / "far.mp4", 1);
    opentest::write_text(dir / "broken.mp4", "not an mp4");
    EXPECT_EQ(missing(resolve_linked_video(contents_with(link_start(1700000000.0)), dir / "r.qxr")),
              "tournée le 2023-11-14 22:13:20 UTC");
    // The fraction is dropped, not rounded: .9 still prints second 20. A folder that does not
    // exist gives a missing video with the bare date, not an error.
    EXPECT_EQ(missing(resolve_linked_video(contents_with(link_start(1700000000.9)),
                                           dir / "absent" / "r.qxr")),
              "2023-11-14 22:13:20 UTC");
}

// The header read seeks over the media data: a 6 GiB sparse file is dated at once.
TEST(VideoTimes, SeeksOverLargeMediaData) {
    TempDir dir;
    const fs::path p = dir / "big.mp4";
    write_mp4(p, 1700000000, 3600.0, std::uint64_t{6} << 30);
    const auto t0 = std::chrono::steady_clock::now();
    auto t = read_video_times(p);
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->creation, 1700000000);
    EXPECT_DOUBLE_EQ(t->duration_s, 3600.0);
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes. If the hole took real space, the test would fill the
    // disk and time something else.
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the test file should be sparse";
}

TEST(VideoTimes, BadFiles) {
    TempDir dir;
    opentest::write_text(dir / "short.mp4", "abc");
    EXPECT_FALSE(read_video_times(dir / "short.mp4"));
    EXPECT_FALSE(read_video_times(dir / "none.mp4"));
    // An mdat declaring more than the file holds.
    ByteWriter w;
    // The header announces 2147483647 bytes but the file ends after 8, so the next box would lie
    // beyond the end.
    w.u32_be(0x7fffffff);
    w.text("mdat");
    opentest::write_bytes(dir / "lying.mp4", {w.out().begin(), w.out().end()});
    EXPECT_FALSE(read_video_times(dir / "lying.mp4"));
    // Creation stored as 0 is absent.
    write_mp4(dir / "nodate.mp4", std::nullopt, 5.0);
    auto t = read_video_times(dir / "nodate.mp4");
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->creation);
}

TEST(ChannelMerge, ReplaceOrAppend) {
    auto ch = [](std::string name, double v) {
        Channel c;
        c.name = std::move(name);
        c.values = {v};
        return c;
    };
    SessionData s;
    s.channels = {ch("a", 1), ch("b", 2), ch("a", 3)};
    // Set so that the check below can tell a replaced channel from one that only had its values
    // copied over.
    s.channels[0].computed = true;
    std::vector<Channel> in = {ch("a", 10), ch("c", 20), ch("c", 30)};
    // In order: a = 10 replaces index 0, c = 20 is appended at index 3, and c = 30 replaces that
    // one. The count covers all three incoming channels although only one was added.
    EXPECT_EQ(replace_or_append_channels(s, std::move(in)), 3u);
    ASSERT_EQ(s.channels.size(), 4u);
    EXPECT_EQ(s.channels[0].values[0], 10);
    EXPECT_FALSE(s.channels[0].computed);
    EXPECT_EQ(s.channels[2].values[0], 3);  // only the first of the name is replaced
    EXPECT_EQ(s.channels[3].name, "c");
    EXPECT_EQ(s.channels[3].values[0], 30);  // a later channel of the call replaces an earlier one
}

TEST(ChannelMerge, UnitHints) {
    std::vector<Channel> cs(3);
    cs[0].name = "GoPro:accl_x";
    cs[0].cal = ChannelCal{1.0, 0.0, "m/s\xC2\xB2"};
    cs[1].name = "GoPro:none";
    cs[2].name = "GoPro:empty";
    cs[2].cal = ChannelCal{2.0, 1.0, ""};
    // A hint needs a calibration with a unit. The second channel has none, and the third is left
    // out for its empty unit although its numbers differ from 1 and 0.
    const auto hints = collect_unit_hints(cs);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0], (UnitHint{"GoPro:accl_x", "m/s\xC2\xB2", 1.0, 0.0}));
}

TEST(LinkSegment, Rule) {
    // Both kinds of slash separate, on any platform, and blanks around the segment are trimmed. A
    // trailing separator leaves an empty segment, which sends the look-up to the time search.
    EXPECT_EQ(link_last_segment("C:\\a\\b.mp4"), "b.mp4");
    EXPECT_EQ(link_last_segment("a/b/ c.mp4 "), "c.mp4");
    EXPECT_EQ(link_last_segment("rushes/"), "");
    EXPECT_EQ(link_last_segment("plain"), "plain");
}

TEST(VideoTimes, FromBytes) {
    ByteWriter w;
    box(w, "ftyp", {'i', 's', 'o', 'm', 0, 0, 0, 0});
    const auto m = moov(1600000000, 600, 6000);
    w.bytes(m);
    const std::vector<std::uint8_t> file(w.out().begin(), w.out().end());
    auto t = read_video_times(file);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->creation, 1600000000);
    EXPECT_DOUBLE_EQ(t->duration_s, 10.0);
    // Every truncation fails cleanly or still finds the header.
    for (std::size_t n = 0; n < file.size(); ++n)
        (void)read_video_times(std::span<const std::uint8_t>(file.data(), n));
}

// Dating a video reads box headers and the movie header only: well under 4 KiB for a 6 GiB file.
TEST(VideoTimes, ReadsAFewBytesOnly) {
    ByteWriter head;
    box(head, "ftyp", {'i', 's', 'o', 'm', 0, 0, 0, 0});
    head.u32_be(1);
    head.text("mdat");
    const std::uint64_t mdat = std::uint64_t{6} << 30;
    head.u64_be(16 + mdat);
    const std::string h = head.out();
    const auto tail = moov(1700000000, 1000, 5000);
    const std::uint64_t tail_at = h.size() + mdat;
    // Counts what is asked for, not what is returned, so a large request that runs into the end of
    // the file weighs in full.
    std::uint64_t requested = 0;
    // Stands in for the 6 GiB file without creating one: 32 header bytes, then zeros, then the
    // moov at tail_at. Past the end it stops and returns the short count, as a file read would.
    const VideoReadAt read_at = [&](std::uint64_t pos, std::span<std::uint8_t> out) {
        requested += out.size();
        std::size_t n = 0;
        for (; n < out.size(); ++n) {
            const std::uint64_t p = pos + n;
            if (p < h.size())
                out[n] = static_cast<std::uint8_t>(h[p]);
            else if (p >= tail_at && p - tail_at < tail.size())
                out[n] = tail[p - tail_at];
            else if (p >= tail_at + tail.size())
                break;
            else
                out[n] = 0;
        }
        return n;
    };
    auto t = read_video_times(tail_at + tail.size(), read_at);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->creation, 1700000000);
    EXPECT_DOUBLE_EQ(t->duration_s, 5.0);
    EXPECT_LT(requested, 4096u);
}
