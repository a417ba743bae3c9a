// The telemetry MP4 of the studio export.
#include "studio/gpmf_mp4.hpp"

#include <limits>
#include <string_view>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "formats/mp4_boxes.hpp"

using mp4::Buf;

// The size check runs first, so an oversized input fails before any payload is copied. One loop
// then lays the payloads out and records where each landed, and the moov box is made last from
// those records.
Result<std::vector<std::uint8_t>> build_gpmf_mp4(std::span<const GpmfTrackSample> samples,
                                                 std::uint32_t timescale) {
    try {
        // Everything but the payloads: ftyp and mdat headers, the fixed boxes, and 4 bytes of
        // stsz and 4 of stco per sample plus at most 8 of stts.
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
        std::uint64_t payload_bytes = 0;
        for (const GpmfTrackSample& s : samples) payload_bytes += s.payload.size();
        // An upper bound rather than the exact size: 32 bytes for ftyp and the mdat header, 1024
        // for the fixed boxes, 16 per sample. Ten samples of 500 bytes give 32 + 5000 + 1024 + 160
        // = 6216. The 32-bit casts below rely on this check.
        const std::uint64_t total = 32 + payload_bytes + 1024 + 16 * std::uint64_t{samples.size()};
        if (total > kMax) {
            return fail(trf("Télémétrie trop grande pour un fichier MP4 ({} octets).",
                            "Telemetry too large for an MP4 file ({} bytes).", total));
        }

        // Four fields of 4 bytes and an 8-byte header make ftyp 24 bytes. With mdat's own header
        // the first payload starts at byte 32, so adding a brand here means changing the 32 used
        // for the offsets.
        Buf ftyp_p;
        mp4::fourcc(ftyp_p, "mp42"), mp4::u32(ftyp_p, 0), mp4::fourcc(ftyp_p, "mp42");
        mp4::fourcc(ftyp_p, "isom");
        const Buf ftyp = mp4::box("ftyp", ftyp_p);

        mp4::Track track;
        // Both clocks share one timescale, so the sample durations count in the same unit at movie
        // and media level.
        track.movie_timescale = timescale;
        track.media_timescale = timescale;
        track.handler = "meta";
        track.handler_name = "GoPro MET";
        track.media_header = mp4::full_box("nmhd", 0, {});
        Buf gpmd_p;
        // A sample entry starts with six reserved bytes, then the 1-based index of its data
        // reference.
        mp4::zeros(gpmd_p, 6), mp4::u16(gpmd_p, 1);
        track.sample_entry = mp4::box("gpmd", gpmd_p);
        track.sizes.reserve(samples.size());
        track.offsets.reserve(samples.size());
        track.durations.reserve(samples.size());

        Buf mdat_p;
        mdat_p.reserve(static_cast<std::size_t>(payload_bytes));
        for (const GpmfTrackSample& s : samples) {
            // Taken before the payload is appended, as an absolute file position: payloads of 100
            // and 60 bytes get offsets 32 and 132.
            track.offsets.push_back(static_cast<std::uint32_t>(32 + mdat_p.size()));
            track.sizes.push_back(static_cast<std::uint32_t>(s.payload.size()));
            track.durations.push_back(s.duration);
            mdat_p.insert(mdat_p.end(), s.payload.begin(), s.payload.end());
        }
        const Buf mdat = mp4::box("mdat", mdat_p);
        // Placed after mdat, moov can grow with the sample count without moving the offsets it
        // holds.
        const Buf moov = mp4::movie_box(track);
        return mp4::cat({&ftyp, &mdat, &moov});
    } catch (const std::bad_alloc&) {
        return fail(std::string(tr("Mémoire insuffisante pour la télémétrie.",
                                   "Not enough memory for the telemetry.")));
    }
}

Result<void> write_gpmf_mp4(const std::filesystem::path& path,
                            std::span<const GpmfTrackSample> samples, std::uint32_t timescale) {
    // The whole file is built before the path is touched, so a failed build leaves an earlier file
    // there as it was.
    auto bytes = build_gpmf_mp4(samples, timescale);
    if (!bytes) return fail(bytes.error());
    return replace_file(path, std::span<const std::uint8_t>(*bytes), kPrivateFileMode);
}
