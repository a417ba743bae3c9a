// Fuzz target of the MP4 reader and the telemetry extraction: any bytes either give a movie or
// one error, never a crash, an out-of-bounds read or an allocation the bytes cannot justify.
#include <cstdint>

#include "vorl-gpmf/lib.hpp"
#include "vorl-mp4/boxes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    {
        Mp4Reader reader = Mp4Reader::over_bytes(bytes);
        auto head = mp4_creation_and_duration(reader);
        if (!head) (void)display_mp4_format_error(head.error());
    }
    auto movie = mp4_read_movie(Mp4Reader::over_bytes(bytes));
    if (!movie) {
        (void)display_mp4_format_error(movie.error());
        return 0;
    }
    std::uint64_t listed = 0;
    for (const Mp4Track& t : movie->tracks) {
        if (t.codec_config) (void)codec_bit_depth(t.codec, *t.codec_config);
        for (const Mp4Sample& s : t.samples) listed += s.size;
        (void)fourcc_display(t.codec);
    }
    (void)listed;
    auto x = gpmf_extract(std::move(movie).value());
    if (!x) {
        (void)display_gpmf_error(x.error());
        return 0;
    }
    for (const GpmfSeries& s : x->series) {
        if (s.values.size() != s.times.size() * s.channels) __builtin_trap();
        (void)gpmf_gps_samples(s);
    }
    return 0;
}
