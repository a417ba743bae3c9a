// Decoded frame record, video errors and the GoPro cubemap layout.
#include "vorl-video/lib.hpp"

#include <fmt/format.h>

// Builds the video error values, turns them into text, and derives the cubemap layout of a picture
// at full and at reduced size. Each factory sets the kind and the one payload field that belongs
// to it, and display_video_error reads that same field back. gopro_eac_layout answers an
// impossible geometry with nullopt, while scale_eac_layout reports it as an Ffmpeg error.
VideoError VideoError::ffmpeg(std::string message) {
    VideoError e;
    e.kind = Kind::Ffmpeg;
    e.message = std::move(message);
    return e;
}

VideoError VideoError::no_video_track(std::size_t track) {
    VideoError e;
    e.kind = Kind::NoVideoTrack;
    e.track = track;
    return e;
}

VideoError VideoError::mp4_error(Mp4Error m) {
    VideoError e;
    e.kind = Kind::Mp4;
    e.mp4 = std::move(m);
    return e;
}

std::string display_video_error(const VideoError& e) {
    switch (e.kind) {
        case VideoError::Kind::Ffmpeg:
            return "ffmpeg failed: " + e.message;
        case VideoError::Kind::NoVideoTrack:
            return fmt::format("no video track at index {}", e.track);
        case VideoError::Kind::Mp4:
            return display_mp4_format_error(e.mp4);
    }
    // Reached only when kind holds none of the three enumerators; the switch has no default.
    return {};
}

std::optional<EacLayout> gopro_eac_layout(std::uint32_t width, std::uint32_t height,
                                          std::uint32_t pmod0, std::uint32_t pmod1) {
    const std::uint64_t margin2 = 2 * std::uint64_t{pmod0};
    // Tested before the unsigned subtraction below, which would otherwise wrap to a huge face.
    if (std::uint64_t{pmod1} <= margin2) return std::nullopt;
    const std::uint64_t face = pmod1 - margin2;
    // Example: 4096 × 1344 with PMOD 16 and 1376 gives face 1376 − 32 = 1344 and origin (4096 −
    // 4032) ÷ 2 = 32.
    if (face > height || 3 * face > width || (width - 3 * face) % 2 != 0) return std::nullopt;
    EacLayout l;
    l.faces = gopro_eac_faces();
    l.width = width;
    l.height = height;
    l.face_size = static_cast<std::uint32_t>(face);
    l.column_pitch = l.face_size;
    l.x_origin = static_cast<std::uint32_t>((width - 3 * face) / 2);
    return l;
}

Expected<EacLayout, VideoError> scale_eac_layout(const EacLayout& l, std::uint32_t width,
                                                 std::uint32_t height) {
    if (width == l.width && height == l.height) return l;
    const auto refuse = [&] {
        return VideoError::ffmpeg(
            fmt::format("cannot scale the {}x{} projection to {}x{} without splitting a pixel",
                        l.width, l.height, width, height));
    };
    if (width == 0 || height == 0) return refuse();
    // Also refuses enlarging, since a smaller size leaves itself as the remainder.
    if (l.width % width != 0 || l.height % height != 0) return refuse();
    const std::uint32_t k = l.width / width;
    // Both sides must shrink alike: 4096 × 1344 to 2048 × 1344 has factors 2 and 1 and is refused.
    if (l.height / height != k) return refuse();
    if (l.face_size % k != 0 || l.x_origin % k != 0) return refuse();
    const std::uint32_t face = l.face_size / k, origin = l.x_origin / k;
    if (height < face ||
        std::uint64_t{width} != 3 * std::uint64_t{face} + 2 * std::uint64_t{origin})
        return refuse();
    // The copy carries the face arrangement over; only the sizes change.
    EacLayout s = l;
    s.width = width;
    s.height = height;
    s.face_size = face;
    s.column_pitch = face;
    s.x_origin = origin;
    return s;
}
