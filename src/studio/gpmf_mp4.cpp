// The telemetry MP4 of the studio export.
#include "studio/gpmf_mp4.hpp"

#include <limits>
#include <string_view>

#include "base/files.hpp"
#include "base/i18n.hpp"

namespace {

using Buf = std::vector<std::uint8_t>;

void u8(Buf& b, std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v)); }
void u16(Buf& b, std::uint32_t v) { u8(b, v >> 8), u8(b, v); }
void u32(Buf& b, std::uint32_t v) { u16(b, v >> 16), u16(b, v); }
void fourcc(Buf& b, std::string_view t) { b.insert(b.end(), t.begin(), t.end()); }
void zeros(Buf& b, std::size_t n) { b.insert(b.end(), n, 0); }

// Box sizes here stay far below 4 GiB: only mdat is checked, before anything is built.
Buf box(std::string_view type, const Buf& payload) {
    Buf b;
    b.reserve(8 + payload.size());
    u32(b, static_cast<std::uint32_t>(8 + payload.size()));
    fourcc(b, type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
Buf full_box(std::string_view type, std::uint32_t flags, const Buf& payload) {
    Buf p;
    u8(p, 0);
    u8(p, flags >> 16), u16(p, flags);
    p.insert(p.end(), payload.begin(), payload.end());
    return box(type, p);
}
Buf cat(std::initializer_list<const Buf*> parts) {
    Buf out;
    for (const Buf* p : parts) out.insert(out.end(), p->begin(), p->end());
    return out;
}
void matrix(Buf& b) {
    for (std::uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) {
        u32(b, v);
    }
}

}  // namespace

Result<std::vector<std::uint8_t>> build_gpmf_mp4(std::span<const GpmfTrackSample> samples,
                                                 std::uint32_t timescale) {
    try {
        // Everything but the payloads: ftyp and mdat headers, the fixed boxes, and 4 bytes of
        // stsz and 4 of stco per sample plus at most 8 of stts.
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
        std::uint64_t payload_bytes = 0;
        for (const GpmfTrackSample& s : samples) payload_bytes += s.payload.size();
        const std::uint64_t total = 32 + payload_bytes + 1024 + 16 * std::uint64_t{samples.size()};
        if (total > kMax) {
            return fail(trf("Télémétrie trop grande pour un fichier MP4 ({} octets).",
                            "Telemetry too large for an MP4 file ({} bytes).", total));
        }

        std::uint64_t sum = 0;
        for (const GpmfTrackSample& s : samples) sum += s.duration;
        const auto duration = static_cast<std::uint32_t>(sum > kMax ? kMax : sum);
        const auto count = static_cast<std::uint32_t>(samples.size());

        Buf ftyp_p;
        fourcc(ftyp_p, "mp42"), u32(ftyp_p, 0), fourcc(ftyp_p, "mp42"), fourcc(ftyp_p, "isom");
        const Buf ftyp = box("ftyp", ftyp_p);

        Buf mdat_p;
        mdat_p.reserve(static_cast<std::size_t>(payload_bytes));
        std::vector<std::uint32_t> offsets;
        offsets.reserve(samples.size());
        for (const GpmfTrackSample& s : samples) {
            offsets.push_back(static_cast<std::uint32_t>(32 + mdat_p.size()));
            mdat_p.insert(mdat_p.end(), s.payload.begin(), s.payload.end());
        }
        const Buf mdat = box("mdat", mdat_p);

        Buf mvhd_p;
        u32(mvhd_p, 0), u32(mvhd_p, 0), u32(mvhd_p, timescale), u32(mvhd_p, duration);
        u32(mvhd_p, 0x00010000), u16(mvhd_p, 0x0100), zeros(mvhd_p, 10);
        matrix(mvhd_p);
        zeros(mvhd_p, 24), u32(mvhd_p, 2);
        const Buf mvhd = full_box("mvhd", 0, mvhd_p);

        Buf tkhd_p;
        u32(tkhd_p, 0), u32(tkhd_p, 0), u32(tkhd_p, 1), u32(tkhd_p, 0), u32(tkhd_p, duration);
        zeros(tkhd_p, 16);
        matrix(tkhd_p);
        u32(tkhd_p, 0), u32(tkhd_p, 0);
        const Buf tkhd = full_box("tkhd", 3, tkhd_p);

        Buf mdhd_p;
        u32(mdhd_p, 0), u32(mdhd_p, 0), u32(mdhd_p, timescale), u32(mdhd_p, duration);
        u16(mdhd_p, 0x55C4), u16(mdhd_p, 0);
        const Buf mdhd = full_box("mdhd", 0, mdhd_p);

        Buf hdlr_p;
        u32(hdlr_p, 0), fourcc(hdlr_p, "meta"), zeros(hdlr_p, 12);
        fourcc(hdlr_p, "GoPro MET"), u8(hdlr_p, 0);
        const Buf hdlr = full_box("hdlr", 0, hdlr_p);

        const Buf nmhd = full_box("nmhd", 0, {});
        Buf dref_p;
        u32(dref_p, 1);
        const Buf url = full_box("url ", 1, {});
        dref_p.insert(dref_p.end(), url.begin(), url.end());
        const Buf dinf = box("dinf", full_box("dref", 0, dref_p));

        Buf gpmd_p;
        zeros(gpmd_p, 6), u16(gpmd_p, 1);
        Buf stsd_p;
        u32(stsd_p, 1);
        const Buf gpmd = box("gpmd", gpmd_p);
        stsd_p.insert(stsd_p.end(), gpmd.begin(), gpmd.end());
        const Buf stsd = full_box("stsd", 0, stsd_p);

        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
        for (const GpmfTrackSample& s : samples) {
            if (!runs.empty() && runs.back().second == s.duration) {
                ++runs.back().first;
            } else {
                runs.emplace_back(1, s.duration);
            }
        }
        Buf stts_p;
        u32(stts_p, static_cast<std::uint32_t>(runs.size()));
        for (const auto& [n, delta] : runs) u32(stts_p, n), u32(stts_p, delta);
        const Buf stts = full_box("stts", 0, stts_p);

        Buf stsc_p;
        u32(stsc_p, 1), u32(stsc_p, 1), u32(stsc_p, 1), u32(stsc_p, 1);
        const Buf stsc = full_box("stsc", 0, stsc_p);

        Buf stsz_p;
        u32(stsz_p, 0), u32(stsz_p, count);
        for (const GpmfTrackSample& s : samples) {
            u32(stsz_p, static_cast<std::uint32_t>(s.payload.size()));
        }
        const Buf stsz = full_box("stsz", 0, stsz_p);

        Buf stco_p;
        u32(stco_p, count);
        for (const std::uint32_t o : offsets) u32(stco_p, o);
        const Buf stco = full_box("stco", 0, stco_p);

        const Buf stbl = box("stbl", cat({&stsd, &stts, &stsc, &stsz, &stco}));
        const Buf minf = box("minf", cat({&nmhd, &dinf, &stbl}));
        const Buf mdia = box("mdia", cat({&mdhd, &hdlr, &minf}));
        const Buf trak = box("trak", cat({&tkhd, &mdia}));
        const Buf moov = box("moov", cat({&mvhd, &trak}));
        return cat({&ftyp, &mdat, &moov});
    } catch (const std::bad_alloc&) {
        return fail(std::string(tr("Mémoire insuffisante pour la télémétrie.",
                                   "Not enough memory for the telemetry.")));
    }
}

Result<void> write_gpmf_mp4(const std::filesystem::path& path,
                            std::span<const GpmfTrackSample> samples, std::uint32_t timescale) {
    auto bytes = build_gpmf_mp4(samples, timescale);
    if (!bytes) return fail(bytes.error());
    return replace_file(path, std::span<const std::uint8_t>(*bytes), kPrivateFileMode);
}
