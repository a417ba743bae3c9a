// ISO base media file boxes shared by the program's MP4 writers: big-endian fields, plain and
// full boxes, and the movie box of a file with one track whose samples are each a chunk of their
// own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace mp4 {

using Buf = std::vector<std::uint8_t>;

void u8(Buf& b, std::uint32_t v);
void u16(Buf& b, std::uint32_t v);
void u32(Buf& b, std::uint32_t v);
void fourcc(Buf& b, std::string_view t);
void zeros(Buf& b, std::size_t n);

// A box of `type` around `payload` (size and type, then the payload). Sizes stay below 4 GiB:
// the callers check what they put in.
Buf box(std::string_view type, const Buf& payload);
// A full box: version 0 and 24 bits of flags before the payload.
Buf full_box(std::string_view type, std::uint32_t flags, const Buf& payload);
Buf cat(std::initializer_list<const Buf*> parts);

// The one track of a file, each sample a chunk of its own at its file offset.
struct Track {
    std::uint32_t movie_timescale = 1000;
    std::uint32_t media_timescale = 1000;
    std::string_view handler;       // "vide", "meta"
    std::string_view handler_name;  // written with a closing NUL
    Buf media_header;               // vmhd or nmhd, whole
    Buf sample_entry;               // the one entry of stsd, whole
    std::uint32_t width = 0;        // display size in the track header (pixels)
    std::uint32_t height = 0;
    std::vector<std::uint32_t> sizes;      // bytes of each sample
    std::vector<std::uint32_t> offsets;    // file offset of each sample
    std::vector<std::uint32_t> durations;  // of each sample, in the media timescale
    // Sync samples, numbered from 1; written as stss only when `all_sync` is false.
    bool all_sync = true;
    std::vector<std::uint32_t> sync;
};

// The movie box: mvhd, then one trak (tkhd, mdia with mdhd, hdlr and minf with the media header,
// dinf and stbl: stsd, stts, stss when some samples are not sync, stsc, stsz, stco). The
// durations are summed into 32 bits (4294967295 when larger); the movie's and the track's
// durations are that sum in the movie timescale.
Buf movie_box(const Track& track);

// The AVC sample entry "avc1" with its "avcC" configuration record from one SPS and one PPS
// (NAL units without start codes; the SPS has at least 4 bytes).
Buf avc1_entry(std::uint16_t width, std::uint16_t height, std::span<const std::uint8_t> sps,
               std::span<const std::uint8_t> pps);

}  // namespace mp4
