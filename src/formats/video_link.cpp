// The session-to-video link record and its JSON form.
#include "formats/video_link.hpp"

#include <array>
#include <cmath>
#include <utility>

// A link with only `source` "ostrale" and `file` "a.mp4" gives
// {"source":"ostrale","file":"a.mp4","rec_time_s":null}. Leaving out the empty texts loses
// nothing, as a missing text reads back as empty.
json::Value video_lien_to_value(const VideoLien& v) {
    json::Value obj{json::Object{}};
    const auto text = [&](std::string_view key, const std::string& s, bool always) {
        if (always || !s.empty()) obj.set(key, json::Value(s));
    };
    text("source", v.source, true);
    text("camera", v.camera, false);
    text("folder", v.folder, false);
    text("file", v.file, true);
    // Non-finite numbers are written as null by the JSON writer, which reads back as absent.
    obj.set("rec_time_s", v.rec_time_s ? json::Value(*v.rec_time_s) : json::Value());
    if (v.start_utc) obj.set("start_utc", json::Value(*v.start_utc));
    text("model", v.model, false);
    text("firmware", v.firmware, false);
    if (v.spherical) obj.set("spherical", json::Value(*v.spherical));
    return obj;
}

void serialize_video_lien(const VideoLien& v, std::string& out, json::Style style) {
    json::write(out, video_lien_to_value(v), style);
}

// Fills a fresh link and moves it to `out` only on success. On failure `out` keeps its old
// content, and on success keys missing from the JSON get their defaults rather than values left
// over in `out`.
Result<void> read_value(const json::Value& v, VideoLien& out, const json::Reader& r) {
    // The order of this table gives the positions in the array form, so an entry moved or inserted
    // midway would change how such arrays are read.
    static const std::array<json::Field<VideoLien>, 9> fields{
        json::field("source", &VideoLien::source, true),
        json::field("camera", &VideoLien::camera, true),
        json::field("folder", &VideoLien::folder, true),
        json::field("file", &VideoLien::file, true),
        json::field("rec_time_s", &VideoLien::rec_time_s),
        json::field("start_utc", &VideoLien::start_utc),
        json::field("model", &VideoLien::model, true),
        json::field("firmware", &VideoLien::firmware, true),
        json::field("spherical", &VideoLien::spherical),
    };
    VideoLien link;
    if (auto res = json::read_record<VideoLien>(v, link, "struct VideoLien", fields, r); !res)
        return res;
    out = std::move(link);
    return ok();
}

// The error is wrapped again because the two functions return different Result types.
Result<VideoLien> deserialize_video_lien(const json::Value& v, const json::Reader& r) {
    VideoLien link;
    if (auto res = read_value(v, link, r); !res) return fail(res.error());
    return link;
}
