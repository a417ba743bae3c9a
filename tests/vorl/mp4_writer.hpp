// Writes small MP4 files and GPMF payloads for the media tests and the telemetry benchmark:
// boxes, a movie of tracks with one sample per chunk, and GPMF entries with GoPro-like streams.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mp4w {

using Buf = std::vector<std::uint8_t>;

// Keeps the low 8 bits of v and drops the rest without complaint. The wider writers build on it,
// high half first, so numbers come out big-endian: u32(b, 0x00010203) appends 00 01 02 03.
inline void u8(Buf& b, std::uint64_t v) { b.push_back(static_cast<std::uint8_t>(v)); }
inline void u16(Buf& b, std::uint64_t v) { u8(b, v >> 8), u8(b, v); }
inline void u32(Buf& b, std::uint64_t v) { u16(b, v >> 16), u16(b, v); }
inline void u64(Buf& b, std::uint64_t v) { u32(b, v >> 32), u32(b, v); }
inline void text(Buf& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
// `more` must be a different buffer from b: inserting a vector's own range into itself is
// undefined.
inline void append(Buf& b, const Buf& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void zeros(Buf& b, std::size_t n) { b.insert(b.end(), n, 0); }

inline Buf cat(std::initializer_list<Buf> parts) {
    Buf out;
    for (const Buf& p : parts) append(out, p);
    return out;
}

// A box with a 32-bit size.
inline Buf box(std::string_view type, const Buf& payload) {
    Buf b;
    // The size counts the 8 header bytes, so a 4-byte payload gives 12. The type is written as it
    // comes, so it must have exactly four characters or the size no longer matches.
    u32(b, 8 + payload.size());
    text(b, type);
    append(b, payload);
    return b;
}
inline Buf box(std::string_view type, std::initializer_list<Buf> children) {
    return box(type, cat(children));
}
// A box with a version byte and 24 flag bits before its payload.
inline Buf full_box(std::string_view type, std::uint8_t version, const Buf& payload) {
    Buf p;
    u8(p, version);
    // Three zero flag bytes. With the version they make 4 bytes that count as payload in box(), so
    // a full box has 12 bytes before its own fields.
    u8(p, 0), u16(p, 0);
    append(p, payload);
    return box(type, p);
}

// The defaults describe a GoPro telemetry track. trak() reads the three per-sample lists as they
// stand and does not compare their lengths; file() replaces sizes and offsets and tops up
// durations.
struct Track {
    std::string handler = "meta";  // handler type
    // The leading byte is a count: 0x0b is 11, the length of the text after it with its two
    // trailing spaces. Changing the name means changing the count.
    std::string handler_name = "\x0bGoPro MET  ";
    std::string codec = "gpmd";
    std::uint32_t id = 1;
    std::uint32_t timescale = 1000;
    std::uint16_t width = 0, height = 0;
    // Ignored by sample_entry() unless the handler is "vide".
    std::optional<Buf> config;             // avcC payload of a video entry
    std::vector<std::uint32_t> sizes;      // one sample per chunk
    std::vector<std::uint64_t> offsets;    // absolute, one per sample
    std::vector<std::uint32_t> durations;  // one per sample
    // Selects 64-bit chunk offsets. Without it trak() writes the low 32 bits of each offset.
    bool co64 = false;
    std::optional<std::int64_t> edit_media_time;
};

// Sums in 64 bits and in the track's timescale units: three samples of 1000 give 3000. trak()
// stores the result in 32-bit fields, so a larger total loses its high bits there.
inline std::uint64_t track_duration(const Track& t) {
    std::uint64_t d = 0;
    for (std::uint32_t x : t.durations) d += x;
    return d;
}

inline Buf sample_entry(const Track& t) {
    Buf e;
    zeros(e, 6), u16(e, 1);  // reserved, data reference index
    if (t.handler == "vide") {
        // Skips the fields before the picture size, which a video entry keeps 24 bytes into its
        // payload (8 + 16).
        zeros(e, 16);
        u16(e, t.width), u16(e, t.height);
        // A video entry's fixed part is 86 bytes with its box header. Taking off the header (8),
        // the common fields (8), the skipped fields (16) and the size (4) leaves 50 zeros, so avcC
        // starts where readers look for child boxes.
        zeros(e, 86 - 8 - 8 - 16 - 4);
        if (t.config) append(e, box("avcC", *t.config));
    } else {
        zeros(e, 4);  // up to entry offset 16: version 0 when read as a sound entry
    }
    Buf b;
    u32(b, 8 + e.size());
    text(b, t.codec);
    append(b, e);
    return b;
}

// Builds the payload of each leaf box first, then wraps them from the inside out. The sample
// tables describe the same samples by position, so entry i of sizes, offsets and durations must
// belong together.
inline Buf trak(const Track& t) {
    Buf tkhd;
    zeros(tkhd, 8);  // creation, modification
    u32(tkhd, t.id);
    // A version 0 tkhd has 80 bytes after its version and flags, and 12 are written by now. The 68
    // zeros leave duration, matrix and picture size unset; the width and height are found in the
    // sample entry alone.
    zeros(tkhd, 80 - 12);
    Buf mdhd;
    zeros(mdhd, 8);
    u32(mdhd, t.timescale);
    u32(mdhd, track_duration(t));
    u32(mdhd, 0);
    Buf hdlr;
    zeros(hdlr, 4);
    text(hdlr, t.handler);
    zeros(hdlr, 12);
    text(hdlr, t.handler_name);

    Buf stsd;
    u32(stsd, 1);
    append(stsd, sample_entry(t));
    Buf stts;
    u32(stts, t.durations.size());
    // One run per sample, even for equal neighbours: durations {1000, 1000} give two entries (1,
    // 1000), not one (2, 1000). The entry count above is therefore the number of durations.
    for (std::uint32_t d : t.durations) u32(stts, 1), u32(stts, d);
    Buf stsc;
    u32(stsc, 1);
    // First chunk 1, one sample per chunk, sample description 1. The last stsc entry holds for the
    // chunks after it, so this one covers the whole track and makes chunk offset i the offset of
    // sample i.
    u32(stsc, 1), u32(stsc, 1), u32(stsc, 1);
    Buf stsz;
    // A zero common size tells readers that a table of single sizes follows.
    u32(stsz, 0);
    u32(stsz, t.sizes.size());
    for (std::uint32_t s : t.sizes) u32(stsz, s);
    Buf stco;
    u32(stco, t.offsets.size());
    // The width chosen here must agree with the box type chosen for stco below, or readers would
    // step through the table wrongly.
    for (std::uint64_t o : t.offsets) t.co64 ? u64(stco, o) : u32(stco, o);

    Buf stbl = cat({full_box("stsd", 0, stsd), full_box("stts", 0, stts), full_box("stsc", 0, stsc),
                    full_box("stsz", 0, stsz), full_box(t.co64 ? "co64" : "stco", 0, stco)});
    Buf parts = full_box("tkhd", 0, tkhd);
    if (t.edit_media_time) {
        Buf elst;
        u32(elst, 1);
        u32(elst, track_duration(t));
        // A version 0 edit list holds 32-bit times, so a negative value is stored as two's
        // complement: -1 becomes FF FF FF FF, which marks an empty edit.
        u32(elst, static_cast<std::uint32_t>(*t.edit_media_time));
        // Playback rate 1.0 as 16.16 fixed point.
        u32(elst, 0x00010000);
        append(parts, box("edts", {full_box("elst", 0, elst)}));
    }
    append(parts, box("mdia", {full_box("mdhd", 0, mdhd), full_box("hdlr", 0, hdlr),
                               box("minf", {box("stbl", stbl)})}));
    return box("trak", parts);
}

// The duration is written as given, in the movie's timescale; nothing derives it from the tracks.
struct Movie {
    std::string brand = "mp42";
    std::uint32_t timescale = 1000;
    std::uint64_t duration = 0;
    std::uint32_t creation = 0;  // seconds since 1904
    std::vector<Track> tracks;
    std::optional<Buf> gpmf;     // user-data "GPMF" payload
    std::vector<Buf> more_udta;  // other user-data boxes, whole
};

inline Buf moov(const Movie& m) {
    Buf mvhd;
    u32(mvhd, m.creation), u32(mvhd, 0);
    u32(mvhd, m.timescale);
    u32(mvhd, m.duration);
    // The 100 counts the version and flags, unlike the 80 used for tkhd: 4 for those plus 16 for
    // the fields above make 20. The 80 zeros cover rate, volume, matrix and next track id.
    zeros(mvhd, 100 - 20);
    Buf body = full_box("mvhd", 0, mvhd);
    for (const Track& t : m.tracks) append(body, trak(t));
    // A present but empty gpmf still gives a udta with an 8-byte GPMF box, which is a different
    // case from no udta at all.
    if (m.gpmf || !m.more_udta.empty()) {
        Buf udta;
        for (const Buf& b : m.more_udta) append(udta, b);
        if (m.gpmf) append(udta, box("GPMF", *m.gpmf));
        append(body, box("udta", udta));
    }
    return box("moov", body);
}

// With a four-character brand the box takes 20 bytes: header, brand, minor version 0 and one
// compatible brand.
inline Buf ftyp(std::string_view brand) {
    Buf p;
    text(p, brand);
    u32(p, 0);
    text(p, "isom");
    return box("ftyp", p);
}

// A whole file: ftyp, one mdat holding every track's samples (track after track), then moov.
// Fills each track's sizes and offsets from `samples` (one list per track).
inline Buf file(Movie m, const std::vector<std::vector<Buf>>& samples) {
    Buf out = ftyp(m.brand);
    Buf mdat;
    // Where the first sample lands: past ftyp and the 8-byte mdat header, 28 for a four-character
    // brand. Because moov comes after mdat, its size cannot shift the offsets.
    const std::uint64_t data_start = out.size() + 8;
    // A track without a sample list keeps the sizes and offsets it came with, and surplus lists
    // are ignored.
    for (std::size_t i = 0; i < m.tracks.size() && i < samples.size(); ++i) {
        Track& t = m.tracks[i];
        t.sizes.clear(), t.offsets.clear();
        for (const Buf& s : samples[i]) {
            // Must run before the append, while mdat ends where this sample starts. Samples of 10
            // and 6 bytes get offsets 28 and 38.
            t.offsets.push_back(data_start + mdat.size());
            t.sizes.push_back(static_cast<std::uint32_t>(s.size()));
            append(mdat, s);
        }
        // Adds 1000 ticks for each sample without a duration, one second at the default timescale.
        // Given durations stay, and a list that is too long is not cut.
        if (t.durations.size() < t.sizes.size()) t.durations.resize(t.sizes.size(), 1000);
    }
    append(out, box("mdat", mdat));
    // Must follow the loop, since trak() reads the sizes and offsets filled there.
    append(out, moov(m));
    return out;
}

// ---- GPMF

// One entry; the payload is padded to a multiple of 4.
inline Buf klv(std::string_view key, char type, std::uint8_t size, std::uint16_t repeat,
               const Buf& payload) {
    // The 8-byte header is itself a multiple of 4, so padding the whole entry pads the payload.
    // Size times repeat should equal the unpadded payload length; the padding is not counted.
    // "Camera" with size 1 and repeat 6 gets 2 zeros, 16 bytes in total.
    Buf b;
    text(b, key);
    u8(b, static_cast<std::uint8_t>(type));
    u8(b, size);
    u16(b, repeat);
    append(b, payload);
    while (b.size() % 4) b.push_back(0);
    return b;
}
inline Buf nest(std::string_view key, const Buf& children) {
    Buf b;
    text(b, key);
    u8(b, 0);
    // Nested payloads are written as 4-byte structures.
    u8(b, 4);
    // Exact because klv() and nest() return multiples of 4. The 16-bit count limits the children
    // to 65535 × 4 = 262140 bytes.
    u16(b, static_cast<std::uint16_t>(children.size() / 4));
    append(b, children);
    return b;
}
inline Buf nest(std::string_view key, std::initializer_list<Buf> children) {
    return nest(key, cat(children));
}
// Stores the text as one-byte structures, with its length in the repeat field; unit() puts the
// length in the size field, which holds 255 at most.
inline Buf str(std::string_view key, std::string_view s) {
    Buf p;
    text(p, s);
    return klv(key, 'c', 1, static_cast<std::uint16_t>(s.size()), p);
}
// A text stored as one structure, as cameras write a single unit.
inline Buf unit(std::string_view key, std::string_view s) {
    Buf p;
    text(p, s);
    return klv(key, 'c', static_cast<std::uint8_t>(s.size()), 1, p);
}
// The type letter decides the stored width, not T. It must be one of the letters in the switch,
// since others add no bytes to the payload.
template <class T>
Buf numbers(std::string_view key, char type, std::initializer_list<T> values) {
    Buf p;
    std::size_t w = 4;
    for (T v : values) {
        switch (type) {
            case 's':
            case 'S':
                // Going through int64 sign-extends a negative value, so its low bytes are the
                // two's complement form: -2 is stored as FF FE.
                u16(p, static_cast<std::uint64_t>(static_cast<std::int64_t>(v))), w = 2;
                break;
            case 'l':
            case 'L':
                u32(p, static_cast<std::uint64_t>(static_cast<std::int64_t>(v))), w = 4;
                break;
            case 'J':
                u64(p, static_cast<std::uint64_t>(v)), w = 8;
                break;
            case 'B':
                u8(p, static_cast<std::uint64_t>(v)), w = 1;
                break;
            default:
                break;
        }
    }
    return klv(key, type, static_cast<std::uint8_t>(w), static_cast<std::uint16_t>(values.size()),
               p);
}

// Raw GoPro-like samples (already in stored units) for one telemetry second.
struct TelemetrySecond {
    std::optional<std::uint64_t> stmp;              // microseconds
    // Readers divide a raw value by SCAL: 4180 / 418 gives 10 m/s².
    std::vector<std::array<std::int16_t, 3>> accl;  // raw, SCAL 418
    std::vector<std::array<std::int16_t, 3>> gyro;  // raw, SCAL 3755
    std::vector<std::array<std::int32_t, 5>> gps5;  // raw, SCAL 1e7 1e7 1000 1000 100
    // raw lat, lon, alt, s2d, s3d, days, secs (×1000), dop (×100), fix; SCAL below
    std::vector<std::array<std::int32_t, 9>> gps9;
};

inline Buf strm_with(std::string_view key, char type, std::uint8_t size, std::uint16_t repeat,
                     const Buf& data, std::initializer_list<Buf> description,
                     std::optional<std::uint64_t> stmp) {
    // The data entry goes last because GPMF descriptions such as SCAL and UNIT apply to the data
    // that follows them in the same stream.
    Buf c;
    if (stmp) append(c, numbers<std::uint64_t>("STMP", 'J', {*stmp}));
    for (const Buf& d : description) append(c, d);
    append(c, klv(key, type, size, repeat, data));
    return nest("STRM", c);
}

// One "DEVC" holding the streams of one second that have samples.
inline Buf devc(const TelemetrySecond& s, std::string_view name = "Camera") {
    // Written even when the second has no samples, so the result is then a DEVC with just an id
    // and a name.
    Buf c = cat({numbers<std::uint32_t>("DVID", 'L', {1}), str("DVNM", name)});
    if (!s.accl.empty()) {
        Buf d;
        // The mask keeps the 16 stored bits of the promoted value: -1 becomes FF FF. Three axes of
        // 2 bytes make the structure size 6 below, and the single SCAL value serves all three.
        for (auto& v : s.accl) u16(d, v[0] & 0xFFFF), u16(d, v[1] & 0xFFFF), u16(d, v[2] & 0xFFFF);
        append(c, strm_with("ACCL", 's', 6, static_cast<std::uint16_t>(s.accl.size()), d,
                            {str("STNM", "Accelerometer"), unit("SIUN", "m/s\xb2"),
                             numbers<int>("SCAL", 's', {418})},
                            s.stmp));
    }
    if (!s.gyro.empty()) {
        Buf d;
        for (auto& v : s.gyro) u16(d, v[0] & 0xFFFF), u16(d, v[1] & 0xFFFF), u16(d, v[2] & 0xFFFF);
        append(c, strm_with("GYRO", 's', 6, static_cast<std::uint16_t>(s.gyro.size()), d,
                            {str("STNM", "Gyroscope"), unit("SIUN", "rad/s"),
                             numbers<int>("SCAL", 's', {3755})},
                            s.stmp));
    }
    if (!s.gps5.empty()) {
        Buf d;
        for (auto& v : s.gps5)
            for (std::int32_t x : v) u32(d, static_cast<std::uint32_t>(x));
        Buf units;
        // Five units of three characters, "m" filled up with two zeros. The explicit length 15 is
        // needed: without it the view would end at the first zero, after 7 characters.
        text(units, std::string_view("degdegm\0\0m/sm/s", 15));
        append(c, strm_with(
                      "GPS5", 'l', 20, static_cast<std::uint16_t>(s.gps5.size()), d,
                      {str("STNM", "GPS (Lat., Long., Alt., 2D, 3D speed)"),
                       klv("UNIT", 'c', 3, 5, units),
                       numbers<std::int64_t>("SCAL", 'l', {10000000, 10000000, 1000, 1000, 100})},
                      s.stmp));
    }
    if (!s.gps9.empty()) {
        Buf d;
        for (auto& v : s.gps9) {
            // Seven 32-bit fields and two 16-bit ones make the structure size 28 + 4 = 32. This
            // layout, the TYPE string and the nine SCAL values must change together.
            for (int i = 0; i < 7; ++i) u32(d, static_cast<std::uint32_t>(v[i]));
            u16(d, v[7] & 0xFFFF), u16(d, v[8] & 0xFFFF);
        }
        // The type '?' marks a mixed structure, which readers can only split with the TYPE entry
        // that precedes the data.
        append(c,
               strm_with("GPS9", '?', 32, static_cast<std::uint16_t>(s.gps9.size()), d,
                         {str("STNM", "GPS (Lat., Long., Alt., 2D, 3D, days, secs, DOP, fix)"),
                          str("TYPE", "lllllllSS"),
                          numbers<std::int64_t>(
                              "SCAL", 'l', {10000000, 10000000, 1000, 1000, 100, 1, 1000, 100, 1})},
                         s.stmp));
    }
    return nest("DEVC", c);
}

}  // namespace mp4w
