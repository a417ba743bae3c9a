// The decoded NV12 picture record, the video library's error, and the cubemap layout of a GoPro
// 360-degree file stored as two video tracks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorl-mp4/boxes.hpp"
#include "vorl-proj/eac.hpp"

// The colour matrix a stream declares for its YUV samples; BT.709 when it declares none.
enum class YuvMatrix : std::uint8_t { Bt709, Bt601, Bt2020 };

// One decoded NV12 picture: the Y plane (width × height bytes, row after row), then the
// interleaved chroma plane ((width ÷ 2) × (height ÷ 2) pairs of U then V). An empty placeholder
// (no bytes, width and height 0) stands for a track that is not decoded.
struct DecodedFrame {
    std::vector<std::uint8_t> data;       // width × height × 3 ÷ 2 bytes
    double time = 0.0;                    // seconds
    std::uint64_t number = 0;             // position in its decoder's output, from 0
    std::uint32_t width = 0, height = 0;  // even
    // Limited range (luma 16–235, chroma 16–240), as ffmpeg's "format=nv12" delivers it.
    YuvMatrix matrix = YuvMatrix::Bt709;
};

struct VideoError {
    enum class Kind : std::uint8_t { Ffmpeg, NoVideoTrack, Mp4 };
    Kind kind = Kind::Ffmpeg;
    std::string message;    // Ffmpeg
    std::size_t track = 0;  // NoVideoTrack
    Mp4Error mp4;           // Mp4

    static VideoError ffmpeg(std::string message);
    static VideoError no_video_track(std::size_t track);
    static VideoError mp4_error(Mp4Error e);
};

// "ffmpeg failed: {}", "no video track at index {}", or the MP4 error's own text.
std::string display_video_error(const VideoError& e);

// The layout of two video tracks of `width` × `height` whose camera metadata gives PMOD[0] and
// PMOD[1]: faces of PMOD[1] − 2 × PMOD[0] pixels, centred horizontally. Nothing unless PMOD[1] >
// 2 × PMOD[0], the face fits the height, three faces fit the width and the width left is even.
std::optional<EacLayout> gopro_eac_layout(std::uint32_t width, std::uint32_t height,
                                          std::uint32_t pmod0, std::uint32_t pmod1);

// The layout for pictures decoded at `width` × `height` instead of the layout's own size: the
// sizes divided by one whole factor that divides the face and the margin, the reduced height
// holding a face and the reduced width equal to 3 faces and 2 margins. Otherwise Ffmpeg with
// "cannot scale the {}x{} projection to {}x{} without splitting a pixel".
Expected<EacLayout, VideoError> scale_eac_layout(const EacLayout& layout, std::uint32_t width,
                                                 std::uint32_t height);
