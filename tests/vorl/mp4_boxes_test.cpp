// MP4 structure reader: top-level scan errors, movie header, tracks, user data, texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/vorl/mp4_writer.hpp"
#include "vorl-mp4/boxes.hpp"

using namespace mp4w;

namespace {

Mp4Result<Mp4Movie> read(const Buf& b) { return mp4_read_movie(Mp4Reader::owning_bytes(b)); }

// Gives a fixed text when the read succeeds, since a result that holds a movie has no error to
// show; a case that should fail then shows up as a text mismatch.
std::string error_of(const Buf& b) {
    auto m = read(b);
    return m ? std::string("(no error)") : display_mp4_format_error(m.error());
}

Buf mvhd_box(std::uint8_t version, std::size_t payload_len) {
    Buf p;
    zeros(p, payload_len);
    if (payload_len >= 1) p[0] = version;
    return box("mvhd", p);
}

// A private temporary file, removed at the end of the test.
struct TempFile {
    std::filesystem::path path;
    explicit TempFile(const Buf& bytes) {
        // mkstemp writes the chosen name over the X characters, so the array must be writable and
        // path is taken after the call.
        char name[] = "/tmp/ostrale_mp4_XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            [[maybe_unused]] auto n = ::write(fd, bytes.data(), bytes.size());
            ::close(fd);
        }
    }
    ~TempFile() { std::filesystem::remove(path); }
};

}  // namespace

TEST(Mp4TopLevel, ErrorsOfTheScanAndTheMovieHeader) {
    Buf size_one_short;  // 12 bytes whose header needs 16
    u32(size_one_short, 1), text(size_one_short, "ftyp"), u32(size_one_short, 0);
    Buf large_size_8;
    // A size of 1 moves the real size into 64 bits after the type, which makes a 16-byte header; a
    // real size of 8 is smaller than that header.
    u32(large_size_8, 1), text(large_size_8, "free"), u64(large_size_8, 8);
    zeros(large_size_8, 8);
    Buf claims_16;
    u32(claims_16, 16), text(claims_16, "ftyp");
    Buf size_4;
    // The zeros bring the file to 16 bytes, so it is the declared size of 4, below the 8-byte
    // header, that is refused and not a short file.
    u32(size_4, 4), text(size_4, "wide");
    zeros(size_4, 8);
    Buf past_end = ftyp("mp42");
    u32(past_end, 100), text(past_end, "mdat");
    zeros(past_end, 10);
    // Seven bytes cannot hold a box header. After a whole box that ends the scan without an error
    // of its own, and what is reported is the absent moov.
    Buf tail_short = ftyp("mp42");
    zeros(tail_short, 7);

    struct Case {
        const char* name;
        Buf bytes;
        const char* text;
    } cases[] = {
        {"seven bytes", Buf(7, 0), "not an MP4/MOV file"},
        {"empty", Buf{}, "not an MP4/MOV file"},
        {"header claims more than the file", claims_16,
         "box 'ftyp' at offset 0 declares invalid size 16"},
        {"only an ftyp", ftyp("mp42"), "no 'moov' box found"},
        {"large header cut", size_one_short, "not an MP4/MOV file"},
        {"size below the header", size_4, "box 'wide' at offset 0 declares invalid size 4"},
        {"large size below its header", large_size_8,
         "box 'free' at offset 0 declares invalid size 8"},
        {"second box past the end", past_end, "box 'mdat' at offset 20 declares invalid size 100"},
        {"fewer than 8 bytes after a box", tail_short, "no 'moov' box found"},
        {"mvhd of 3 bytes", box("moov", {mvhd_box(0, 3)}), "box 'mvhd' at offset 0 is truncated"},
        {"moov without mvhd", box("moov", {box("free", Buf{})}), "no 'moov' box found"},
    };
    // A first header that cannot be read means the file is no MP4, while a readable header with an
    // impossible size names the box. The mvhd text gives offset 0 although that box begins at byte
    // 8 of the file, after the moov header.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.bytes), c.text);
    }
}

TEST(Mp4TopLevel, ErrorTextsOfEveryKind) {
    EXPECT_EQ(display_mp4_format_error(Mp4Error::io_error("No such file or directory")),
              "I/O error: No such file or directory");
    EXPECT_EQ(display_mp4_format_error(Mp4Error::sample_table("stsz entry")),
              "inconsistent sample table: stsz entry");
    EXPECT_EQ(display_mp4_format_error(Mp4Error::truncated(FourCc(0xA9, 'x', 'y', 0x01), 7)),
              "box '\\xa9xy\\x01' at offset 7 is truncated");
    EXPECT_EQ(fourcc_display(FourCc(0xA9, 'x', 'y', 'z')), "\\xa9xyz");
    EXPECT_EQ(fourcc_display(kNoFourCc), "    ");
}

TEST(Mp4TopLevel, MovieHeaderFieldsAndDefaults) {
    // Version 0, 12 payload bytes: the timescale does not fit.
    auto short_v0 = read(box("moov", {mvhd_box(0, 12)}));
    // The timescale would take payload bytes 12 to 16, so the default of 600 is used. The creation
    // field does fit but is 0, which counts as unset rather than as a date. A movie without tracks
    // is no error.
    ASSERT_TRUE(short_v0);
    EXPECT_EQ(short_v0->timescale, 600u);
    EXPECT_EQ(short_v0->duration, 0u);
    EXPECT_FALSE(short_v0->creation);
    EXPECT_EQ(short_v0->major_brand, kNoFourCc);
    EXPECT_TRUE(short_v0->tracks.empty());

    Movie m;
    // MP4 counts seconds from 1904 and the result from 1970; 2082844800 is the distance, so
    // creation comes out as 0, a real date that must differ from unset.
    m.creation = 2082844800;
    m.timescale = 90000;
    m.duration = 450000;
    auto epoch = read(cat({ftyp("avc1"), moov(m)}));
    ASSERT_TRUE(epoch);
    EXPECT_EQ(epoch->creation, 0);
    EXPECT_EQ(epoch->timescale, 90000u);
    EXPECT_EQ(epoch->duration, 450000u);
    EXPECT_EQ(epoch->major_brand, FourCc("avc1"));

    // Version 1: 64-bit creation and duration.
    Buf v1;
    // The fields are creation, modification, timescale and duration; all but the timescale are 64
    // bits wide, which moves the timescale from payload byte 12 to 20.
    u64(v1, 2082844800ull + 1700000000ull), u64(v1, 0), u32(v1, 1000), u64(v1, 5000);
    auto big = read(box("moov", {full_box("mvhd", 1, v1)}));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->creation, 1700000000);
    EXPECT_EQ(big->timescale, 1000u);
    EXPECT_EQ(big->duration, 5000u);
}

TEST(Mp4TopLevel, SizeZeroAndLargeSizeBoxes) {
    // A large-size mdat before a moov that runs to the end of the file (size 0).
    Buf f = ftyp("mp42");
    // The 64-bit size counts the 16 header bytes as well as the 5 of data, so adding it to the
    // box's start leads straight to moov.
    u32(f, 1), text(f, "mdat"), u64(f, 16 + 5);
    zeros(f, 5);
    Movie m;
    m.timescale = 25;
    Buf mv = moov(m);
    // Clearing the four size bytes gives size 0, which runs to the end of the file, so moov has to
    // be the last box.
    mv[0] = mv[1] = mv[2] = mv[3] = 0;
    append(f, mv);
    auto movie = read(f);
    ASSERT_TRUE(movie) << display_mp4_format_error(movie.error());
    EXPECT_EQ(movie->timescale, 25u);
}

TEST(Mp4Movie, TracksCodecsAndUserData) {
    Track video;
    video.handler = "vide";
    // The leading 0x0b is a length of 11, which counts the two trailing spaces; they are kept in
    // the parsed name.
    video.handler_name = "\x0bGoPro AVC  ";
    video.codec = "avc1";
    video.id = 1;
    video.timescale = 30000;
    video.width = 1920, video.height = 1080;
    video.config = Buf{1, 100, 0, 40};
    video.durations = {1001, 1001};
    video.edit_media_time = 1001;
    Track meta;
    meta.id = 4;
    meta.durations = {1001};

    Movie m;
    m.tracks = {video, meta};
    m.gpmf = Buf{'D', 'E', 'V', 'C', 0, 4, 0, 0};
    Buf firm;
    text(firm, "  H19.03.01.30.00\0junk");
    Buf loc;
    // The location starts with a 16-bit text length, here 18, and a second 16-bit field; neither
    // may end up in the parsed text.
    u16(loc, 18), u16(loc, 0x15c7);
    text(loc, "+48.8566+002.3522/");
    m.more_udta = {box("FIRM", firm), box("LENS", Buf{'L', 'A', 'J', '\n'}),
                   box(std::string_view("\xa9xyz", 4), loc), box("free", Buf(3, 0)),
                   box("CAME", Buf{1, 2, 3})};
    auto movie = read(file(m, {{Buf(40, 1), Buf(30, 2)}, {Buf(20, 3)}}));
    ASSERT_TRUE(movie) << display_mp4_format_error(movie.error());
    ASSERT_EQ(movie->tracks.size(), 2u);

    const Mp4Track& v = movie->tracks[0];
    EXPECT_EQ(v.id, 1u);
    EXPECT_EQ(v.handler, HandlerKind::Video);
    EXPECT_EQ(v.handler_name, "GoPro AVC  ");
    EXPECT_EQ(v.codec, FourCc("avc1"));
    EXPECT_EQ(v.width, 1920);
    EXPECT_EQ(v.height, 1080);
    ASSERT_TRUE(v.codec_config);
    EXPECT_EQ(*v.codec_config, (std::vector<std::uint8_t>{1, 100, 0, 40}));
    EXPECT_EQ(v.timescale, 30000u);
    EXPECT_EQ(v.duration, 2002u);
    EXPECT_EQ(v.first_edit_media_time, 1001);
    ASSERT_EQ(v.samples.size(), 2u);
    // Data begins after the 20 bytes of ftyp and the 8 of the mdat header, at 28. The second
    // sample follows 40 bytes later, at 68, and the metadata sample after both, at 98.
    EXPECT_EQ(v.samples[0].offset, 20u + 8u);
    EXPECT_EQ(v.samples[1].offset, 20u + 8u + 40u);
    EXPECT_EQ(v.samples[1].decode_time, 1001u);

    const Mp4Track& g = movie->tracks[1];
    EXPECT_EQ(g.handler, HandlerKind::Metadata);
    EXPECT_EQ(g.codec, FourCc("gpmd"));
    EXPECT_EQ(g.width, 0);
    EXPECT_FALSE(g.codec_config);
    EXPECT_EQ(g.first_edit_media_time, 0);
    ASSERT_EQ(g.samples.size(), 1u);
    EXPECT_EQ(g.samples[0].offset, 20u + 8u + 70u);

    const Mp4UserData& u = movie->user_data;
    // Blanks before the firmware text and the line feed after LAJ are trimmed.
    EXPECT_EQ(u.firmware, "H19.03.01.30.00");
    EXPECT_EQ(u.lens, "LAJ");
    EXPECT_EQ(u.location, "+48.8566+002.3522/");
    ASSERT_TRUE(u.gpmf);
    EXPECT_EQ(u.gpmf->size(), 8u);
    ASSERT_EQ(u.other.size(), 1u);  // "free" is ignored
    EXPECT_EQ(u.other[0].first, FourCc("CAME"));
    EXPECT_EQ(u.other[0].second, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(Mp4Movie, SoundEntryConfigurationByVersion) {
    // mp4a entries put their children at 36 (version 0), 52 (version 1) or 72 (version 2).
    for (std::uint16_t version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        Buf e;
        // The entry body leaves out the 8-byte box header, and 10 bytes are written here, so the
        // padding below is children - 18: 18, 34 or 54 zeros. That puts esds at the offset the
        // version calls for.
        zeros(e, 6), u16(e, 1), u16(e, version);
        const std::size_t children = version == 1 ? 52 : version == 2 ? 72 : 36;
        zeros(e, children - 8 - 10);
        append(e, box("esds", Buf{9, 8, 7}));
        Buf entry;
        u32(entry, 8 + e.size()), text(entry, "mp4a"), append(entry, e);
        Buf stsd;
        u32(stsd, 0), u32(stsd, 1), append(stsd, entry);
        // The tables are empty but present, because a track that lacks a required table is dropped
        // and there would be no entry to look at.
        Buf stsz, stts, stsc, stco;
        u32(stsz, 0), u32(stsz, 0), u32(stsz, 0);
        u32(stts, 0), u32(stts, 0);
        u32(stsc, 0), u32(stsc, 0);
        u32(stco, 0), u32(stco, 0);
        Buf tkhd(20, 0), mdhd(24, 0), hdlr(24, 0);
        // The handler type sits at payload byte 8, after version, flags and one more 32-bit field.
        // The payload ends at byte 24, where the name would begin, so the name is empty.
        hdlr[8] = 's', hdlr[9] = 'o', hdlr[10] = 'u', hdlr[11] = 'n';
        Buf trak = box(
            "trak",
            {box("tkhd", tkhd),
             box("mdia",
                 {box("mdhd", mdhd), box("hdlr", hdlr),
                  box("minf", {box("stbl", {box("stsd", stsd), box("stsz", stsz), box("stts", stts),
                                            box("stsc", stsc), box("stco", stco)})})})});
        auto movie = read(box("moov", {mvhd_box(0, 100), trak}));
        ASSERT_TRUE(movie);
        ASSERT_EQ(movie->tracks.size(), 1u);
        EXPECT_EQ(movie->tracks[0].handler, HandlerKind::Audio);
        EXPECT_EQ(movie->tracks[0].handler_name, "");
        EXPECT_EQ(movie->tracks[0].codec, FourCc("mp4a"));
        ASSERT_TRUE(movie->tracks[0].codec_config);
        EXPECT_EQ(*movie->tracks[0].codec_config, (std::vector<std::uint8_t>{9, 8, 7}));
    }
}

TEST(Mp4Movie, MalformedTracksAreLeftOutAndTheRestKept) {
    Track good;
    good.durations = {10};
    Track co64 = good;
    co64.co64 = true;
    co64.id = 2;
    Movie m;
    m.tracks = {good, co64};
    Buf f = file(m, {{Buf(4, 0)}, {Buf(4, 1)}});
    auto movie = read(f);
    ASSERT_TRUE(movie);
    ASSERT_EQ(movie->tracks.size(), 2u);
    EXPECT_EQ(movie->tracks[1].id, 2u);
    // The sample of track 2 follows 28 bytes of headers and the 4 bytes of track 1, which gives
    // 32, read here from a 64-bit offset table.
    EXPECT_EQ(movie->tracks[1].samples.at(0).offset, 32u);

    // Without "stsz" the first track is left out; the second stays.
    Buf broken = f;
    // The - 1 leaves the literal's NUL out of the search. The first hit belongs to the first
    // track, as the tracks are written in order.
    auto at = std::search(broken.begin(), broken.end(), std::begin("stsz"), std::end("stsz") - 1);
    ASSERT_NE(at, broken.end());
    *at = 'x';
    movie = read(broken);
    ASSERT_TRUE(movie);
    ASSERT_EQ(movie->tracks.size(), 1u);
    EXPECT_EQ(movie->tracks[0].id, 2u);

    // A nested box whose size runs past its parent ends the walk of that parent silently.
    Buf moov_bytes = box("moov", {mvhd_box(0, 100), trak(good)});
    // The child claims 1000 bytes inside a moov that ends well before that. The next box is found
    // by adding the size, so nothing behind it can be reached: track 1 stays, the valid track 2 is
    // lost, and no error is returned.
    Buf bad_child;
    u32(bad_child, 1000), text(bad_child, "trak"), zeros(bad_child, 8);
    Buf walk = box("moov", {mvhd_box(0, 100), trak(good), bad_child, trak(co64)});
    movie = read(walk);
    ASSERT_TRUE(movie);
    ASSERT_EQ(movie->tracks.size(), 1u);
    EXPECT_EQ(movie->tracks[0].id, 1u);
}

TEST(Mp4Texts, HandlerNames) {
    struct Case {
        const char* name;
        Buf range;
        std::string expected;
    } cases[] = {
        {"counted string", {5, 'v', 'i', 'd', 'e', 'o', 0}, "video"},
        {"length byte 0", {0, 'v', 'i', 'd', 'e', 'o', 0}, ""},
        {"control character in the counted string",
         {5, 0x07, 'a', 'b', 'c', 'd', 0, 'x'},
         "\x05\x07"
         "abcd"},
        {"C string",
         {'V', 'i', 'd', 'e', 'o', 'H', 'a', 'n', 'd', 'l', 'e', 'r', 0},
         "VideoHandler"},
        {"length not below the range",
         {4, 'a', 'b', 'c'},
         "\x04"
         "abc"},
        {"invalid UTF-8 replaced",
         {'a', 0xFF, 'b', 0},
         "a\xEF\xBF\xBD"
         "b"},
        {"empty", {}, ""},
    };
    // A first byte below the length of the range is taken as a count if the text it covers has no
    // control characters. Otherwise the range is read up to the first NUL, first byte included:
    // {4, 'a', 'b', 'c'} has 4 bytes, so a count of 4 does not fit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mp4_handler_name(c.range), c.expected);
    }
}

TEST(Mp4Texts, BoxTexts) {
    // The text is cut at the NUL first and trimmed after, which removes the blank behind x.
    EXPECT_EQ(mp4_box_text(Buf{' ', 'x', ' ', 0, 'y'}), "x");
    // C2 A0 is a no-break space and is trimmed like a blank. E2 82 starts a three-byte character
    // that b interrupts; the two bytes give one replacement character.
    EXPECT_EQ(mp4_box_text(Buf{0xC2, 0xA0, 'a', 0xE2, 0x82, 'b', '\t'}),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(mp4_box_text(Buf{0, 'a'}), "");
}

TEST(Mp4Codec, BitDepth) {
    struct Case {
        const char* codec;
        Buf config;
        std::optional<std::uint8_t> depth;
    } cases[] = {
        {"avc1", {1, 100}, 8},
        {"avc1", {1, 110}, 10},
        {"avc3", {1, 244}, 10},
        {"avc1", {1}, std::nullopt},
        {"hvc1", Buf(17, 0), std::nullopt},
        {"hev1",
         [] {
             Buf b(18, 0);
             // The depth is in the low three bits of byte 17 as an offset from 8: 0xFA ends in
             // 010, so 8 + 2 = 10. The 17-byte case above stops just before that byte.
             b[17] = 0xFA;
             return b;
         }(),
         10},
        {"av01", {0x81, 0, 0x00}, 8},
        {"av01", {0x81, 0, 0x40}, 10},
        {"av01", {0x81, 0, 0x60}, 12},
        {"vp09", {1, 0, 0, 0, 0, 0, 0xA0}, 10},
        {"vp09", {1, 0, 0, 0, 0, 0, 0x40}, std::nullopt},
        {"mp4a", {1, 2, 3}, std::nullopt},
    };
    // AVC is decided by the profile in the second byte. In av01 the third byte has 0x40 for more
    // than 8 bits and 0x20 on top of it for 12. In vp09 the upper half of the seventh byte is the
    // depth itself, so 0xA0 is 10 and 0x40, a depth of 4, is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const FourCc code(static_cast<std::uint8_t>(c.codec[0]), c.codec[1], c.codec[2],
                          c.codec[3]);
        EXPECT_EQ(codec_bit_depth(code, c.config), c.depth);
    }
}

TEST(Mp4Files, OpenCreationDurationAndBufferedReads) {
    // Finding the prefix at position 0 tests the start alone, as the system's own message after it
    // can vary.
    EXPECT_EQ(display_mp4_format_error(mp4_open_path("/nonexistent/ostrale.mp4").error())
                  .rfind("I/O error: ", 0),
              0u);

    Movie m;
    m.creation = 2082844800 + 86400;
    m.timescale = 1000;
    m.duration = 12500;
    // A large mdat that the scan must seek over.
    Buf f = ftyp("mp42");
    Buf data(500000);
    // Neighbouring bytes differ by 7 modulo 256, so a read that lands one byte off does not match.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    append(f, box("mdat", data));
    append(f, moov(m));
    TempFile tmp(f);

    auto cd = mp4_creation_and_duration(tmp.path);
    ASSERT_TRUE(cd);
    EXPECT_EQ(cd->creation, 86400);
    EXPECT_DOUBLE_EQ(cd->duration_s, 12.5);

    auto reader = Mp4Reader::open(tmp.path);
    ASSERT_TRUE(reader);
    // Reads across the buffer's edges and after seeks give the file's bytes.
    for (std::uint64_t at : {28ull, 8000ull, 8190ull, 20000ull, 8ull}) {
        // Five bytes from 8190 cross the 8192 mark, 9000 is more than 8192 in one request, and the
        // last position goes back in the file.
        for (std::size_t n : {1ul, 5ul, 8192ul, 9000ul}) {
            reader->seek(at);
            Buf got(n);
            ASSERT_FALSE(reader->read_exact(got));
            EXPECT_TRUE(std::equal(got.begin(), got.end(), f.begin() + static_cast<long>(at)))
                << at << " " << n;
        }
    }
    // Two bytes are left and four are asked for: a short read is an error, not a partial result.
    reader->seek(f.size() - 2);
    Buf tail(4);
    auto e = reader->read_exact(tail);
    ASSERT_TRUE(e);
    EXPECT_EQ(display_mp4_format_error(*e), "I/O error: unexpected end of file");

    auto movie = mp4_open_path(tmp.path);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->timescale, 1000u);
    // The scan seeks over the media data instead of reading it.
    EXPECT_LT(movie->file.bytes_fetched(), 4u * Mp4Reader::kBufferSize);
}

TEST(Mp4Files, RealGoProMaxRecording) {
    const std::filesystem::path path = OSTRALE_FIXTURES_DIR "/gpmf/max-heromode.mp4";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture missing: " << path;
    auto movie = mp4_open_path(path);
    ASSERT_TRUE(movie) << display_mp4_format_error(movie.error());
    ASSERT_EQ(movie->tracks.size(), 5u);
    const char* codecs[] = {"avc1", "mp4a", "tmcd", "gpmd", "fdsc"};
    const HandlerKind kinds[] = {HandlerKind::Video, HandlerKind::Audio, HandlerKind::Timecode,
                                 HandlerKind::Metadata, HandlerKind::Metadata};
    const char* names[] = {"GoPro AVC  ", "GoPro AAC  ", "GoPro TCD  ", "GoPro MET  ",
                           "GoPro SOS  "};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Mp4Track& t = movie->tracks[i];
        EXPECT_EQ(fourcc_display(t.codec), codecs[i]);
        EXPECT_EQ(t.handler, kinds[i]);
        EXPECT_EQ(t.handler_name, names[i]);
        EXPECT_FALSE(t.samples.empty());
        for (const Mp4Sample& s : t.samples) EXPECT_LE(s.offset + s.size, 3680760u);
    }
    const Mp4Track& v = movie->tracks[0];
    EXPECT_GT(v.width, 0);
    EXPECT_GT(v.height, 0);
    ASSERT_TRUE(v.codec_config);
    EXPECT_EQ(codec_bit_depth(v.codec, *v.codec_config), 8);
    // A track without a sync table has all samples marked sync, so one unmarked sample shows that
    // the table was read.
    EXPECT_TRUE(std::any_of(v.samples.begin(), v.samples.end(),
                            [](const Mp4Sample& s) { return !s.sync; }));
    EXPECT_TRUE(v.samples[0].sync);
    EXPECT_EQ(movie->major_brand, FourCc("mp41"));
    ASSERT_TRUE(movie->user_data.firmware);
    EXPECT_EQ(movie->user_data.firmware->rfind("H19", 0), 0u);
    ASSERT_TRUE(movie->user_data.gpmf);
    // The stored bytes are the box without its 8-byte header.
    EXPECT_EQ(movie->user_data.gpmf->size(), 25608u - 8u);
}
