// The MP4 boxes of the program's writers.
#include "formats/mp4_boxes.hpp"

#include <limits>

#include "base/bytes.hpp"

namespace mp4 {

// Builds MP4 boxes in memory, each one a byte buffer that becomes part of the payload of the box
// around it. The small writers append big-endian fields to a payload, box puts the size and type
// in front, full_box first adds the version and flags, and cat joins finished siblings. movie_box
// works from the innermost boxes outwards, because a size can be written only once the payload is
// complete. avc1_entry makes a buffer of the kind movie_box takes as its track's sample entry. No
// state is kept between calls.
void u8(Buf& b, std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v)); }
void u16(Buf& b, std::uint32_t v) { append_be<std::uint16_t>(b, static_cast<std::uint16_t>(v)); }
void u32(Buf& b, std::uint32_t v) { append_be<std::uint32_t>(b, v); }
void fourcc(Buf& b, std::string_view t) { b.insert(b.end(), t.begin(), t.end()); }
void zeros(Buf& b, std::size_t n) { b.insert(b.end(), n, 0); }

Buf box(std::string_view type, const Buf& payload) {
    Buf b;
    b.reserve(8 + payload.size());
    // The size counts its own eight header bytes: a payload of 4 bytes gives a box of size 12.
    u32(b, static_cast<std::uint32_t>(8 + payload.size()));
    fourcc(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Buf full_box(std::string_view type, std::uint32_t flags, const Buf& payload) {
    Buf p;
    u8(p, 0);
    // The 24 flag bits go out as the top byte, then the low 16 bits; each writer drops the bits
    // above its width.
    u8(p, flags >> 16), u16(p, flags);
    p.insert(p.end(), payload.begin(), payload.end());
    return box(type, p);
}

Buf cat(std::initializer_list<const Buf*> parts) {
    Buf out;
    for (const Buf* p : parts) out.insert(out.end(), p->begin(), p->end());
    return out;
}

namespace {

void matrix(Buf& b) {
    // An identity matrix. Its last column is in 2.30 fixed point and the others in 16.16, so the
    // final 1.0 is 0x40000000 and not 0x00010000.
    for (std::uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) {
        u32(b, v);
    }
}

std::uint32_t rescale(std::uint64_t d, std::uint32_t from, std::uint32_t to) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (from == 0 || from == to) return static_cast<std::uint32_t>(d > kMax ? kMax : d);
    // A 64-bit duration times a 32-bit timescale can need 96 bits, hence the wide product. The
    // division rounds down: 100 ticks at 30000 per second become 3 at 1000 per second.
    const unsigned __int128 v = static_cast<unsigned __int128>(d) * to / from;
    return static_cast<std::uint32_t>(v > kMax ? kMax : v);
}

}  // namespace

Buf movie_box(const Track& track) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t sum = 0;
    for (const std::uint32_t d : track.durations) sum += d;
    const auto duration = static_cast<std::uint32_t>(sum > kMax ? kMax : sum);
    const std::uint32_t movie_duration =
        rescale(duration, track.media_timescale, track.movie_timescale);
    const auto count = static_cast<std::uint32_t>(track.sizes.size());

    Buf mvhd_p;
    u32(mvhd_p, 0), u32(mvhd_p, 0), u32(mvhd_p, track.movie_timescale), u32(mvhd_p, movie_duration);
    u32(mvhd_p, 0x00010000), u16(mvhd_p, 0x0100), zeros(mvhd_p, 10);
    matrix(mvhd_p);
    // The next free track number is 2, since the single track takes number 1 in tkhd below.
    zeros(mvhd_p, 24), u32(mvhd_p, 2);
    const Buf mvhd = full_box("mvhd", 0, mvhd_p);

    Buf tkhd_p;
    u32(tkhd_p, 0), u32(tkhd_p, 0), u32(tkhd_p, 1), u32(tkhd_p, 0), u32(tkhd_p, movie_duration);
    zeros(tkhd_p, 16);
    matrix(tkhd_p);
    // The display size is 16.16 fixed point: 1920 is written as 0x07800000. Only the low 16 bits
    // of each size survive the shift.
    u32(tkhd_p, track.width << 16), u32(tkhd_p, track.height << 16);
    const Buf tkhd = full_box("tkhd", 3, tkhd_p);

    Buf mdhd_p;
    u32(mdhd_p, 0), u32(mdhd_p, 0), u32(mdhd_p, track.media_timescale), u32(mdhd_p, duration);
    u16(mdhd_p, 0x55C4), u16(mdhd_p, 0);  // "und"
    const Buf mdhd = full_box("mdhd", 0, mdhd_p);

    Buf hdlr_p;
    u32(hdlr_p, 0), fourcc(hdlr_p, track.handler), zeros(hdlr_p, 12);
    fourcc(hdlr_p, track.handler_name), u8(hdlr_p, 0);
    const Buf hdlr = full_box("hdlr", 0, hdlr_p);

    Buf dref_p;
    u32(dref_p, 1);
    // Flag 1 says that the samples are in this same file, so the box carries no address.
    const Buf url = full_box("url ", 1, {});
    dref_p.insert(dref_p.end(), url.begin(), url.end());
    const Buf dinf = box("dinf", full_box("dref", 0, dref_p));

    Buf stsd_p;
    u32(stsd_p, 1);
    stsd_p.insert(stsd_p.end(), track.sample_entry.begin(), track.sample_entry.end());
    const Buf stsd = full_box("stsd", 0, stsd_p);

    // stts holds runs of equal durations, in sample order: 33, 33, 34 gives (2, 33), (1, 34).
    // Equal durations that are not neighbours stay in separate runs.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (const std::uint32_t d : track.durations) {
        if (!runs.empty() && runs.back().second == d) {
            ++runs.back().first;
        } else {
            runs.emplace_back(1, d);
        }
    }
    Buf stts_p;
    u32(stts_p, static_cast<std::uint32_t>(runs.size()));
    for (const auto& [n, delta] : runs) u32(stts_p, n), u32(stts_p, delta);
    const Buf stts = full_box("stts", 0, stts_p);

    // This stays empty when every sample is sync. cat then adds nothing, and a reader takes a
    // missing stss as "all samples are sync".
    Buf stss;
    if (!track.all_sync) {
        Buf stss_p;
        u32(stss_p, static_cast<std::uint32_t>(track.sync.size()));
        for (const std::uint32_t s : track.sync) u32(stss_p, s);
        stss = full_box("stss", 0, stss_p);
    }

    Buf stsc_p;
    // One entry covers the file: from chunk 1 on, one sample per chunk, described by sample entry
    // 1. That is why `offsets` needs one value per sample, in the order of `sizes`.
    u32(stsc_p, 1), u32(stsc_p, 1), u32(stsc_p, 1), u32(stsc_p, 1);
    const Buf stsc = full_box("stsc", 0, stsc_p);

    Buf stsz_p;
    // A common size of 0 announces that a table with one size per sample follows.
    u32(stsz_p, 0), u32(stsz_p, count);
    for (const std::uint32_t s : track.sizes) u32(stsz_p, s);
    const Buf stsz = full_box("stsz", 0, stsz_p);

    Buf stco_p;
    u32(stco_p, static_cast<std::uint32_t>(track.offsets.size()));
    // Offsets count from the start of the file. Each takes 4 bytes whatever its value, so the
    // length of the movie box depends on how many there are and not on where the samples lie.
    for (const std::uint32_t o : track.offsets) u32(stco_p, o);
    const Buf stco = full_box("stco", 0, stco_p);

    const Buf stbl = box("stbl", cat({&stsd, &stts, &stss, &stsc, &stsz, &stco}));
    const Buf minf = box("minf", cat({&track.media_header, &dinf, &stbl}));
    const Buf mdia = box("mdia", cat({&mdhd, &hdlr, &minf}));
    const Buf trak = box("trak", cat({&tkhd, &mdia}));
    return box("moov", cat({&mvhd, &trak}));
}

Buf avc1_entry(std::uint16_t width, std::uint16_t height, std::span<const std::uint8_t> sps,
               std::span<const std::uint8_t> pps) {
    Buf avcc_p;
    u8(avcc_p, 1);
    // The three bytes after the NAL header are copied: an SPS starting 67 64 00 28 gives profile
    // 100 and level 40. A shorter SPS yields zeros instead of a read past its end.
    u8(avcc_p, sps.size() > 1 ? sps[1] : 0);  // profile
    u8(avcc_p, sps.size() > 2 ? sps[2] : 0);  // compatibility
    u8(avcc_p, sps.size() > 3 ? sps[3] : 0);  // level
    u8(avcc_p, 0xFF);                         // 4-byte NAL lengths
    u8(avcc_p, 0xE1);                         // one SPS
    u16(avcc_p, static_cast<std::uint32_t>(sps.size()));
    avcc_p.insert(avcc_p.end(), sps.begin(), sps.end());
    u8(avcc_p, 1);
    u16(avcc_p, static_cast<std::uint32_t>(pps.size()));
    avcc_p.insert(avcc_p.end(), pps.begin(), pps.end());
    const Buf avcc = box("avcC", avcc_p);

    Buf p;
    zeros(p, 6), u16(p, 1);  // reserved, data reference index
    zeros(p, 16);            // pre-defined and reserved
    u16(p, width), u16(p, height);
    u32(p, 0x00480000), u32(p, 0x00480000);  // 72 dpi
    u32(p, 0), u16(p, 1);                    // reserved, one frame per sample
    zeros(p, 32);                            // no compressor name
    u16(p, 0x0018), u16(p, 0xFFFF);
    p.insert(p.end(), avcc.begin(), avcc.end());
    return box("avc1", p);
}

}  // namespace mp4
