// Video and sound records: writers and readers.
#include "video/video_records.hpp"

#include <array>

namespace {

// Turns the video window and engine-speed estimator settings into JSON and back. The writers emit
// enumerations through three name tables and the readers match texts against the same tables, so a
// name written here is one the reader knows. Plain floating-point numbers pass a finite check on
// the way out, because JSON has no form for NaN or infinity. On the way in, a record is filled in
// a local copy and handed over once the whole of it has been read. Each table follows the order of
// its enumeration, as the enumerator's value is the index.
constexpr std::array<std::string_view, 4> kQualityNames{"Auto", "Max", "Balanced", "Smooth"};
constexpr std::array<std::string_view, 3> kLaneDetailNames{"Auto", "Full", "Light"};
constexpr std::array<std::string_view, 2> kAnalyseurModeNames{"Instantane", "Rainfall"};

}  // namespace

// The value indexes the table unchecked, so it must be a declared enumerator: Balanced is 2 and
// gives "Balanced". A new enumerator needs its name at the same place in the table.
std::string_view video_quality_name(VideoQuality q) {
    return kQualityNames[static_cast<std::size_t>(q)];
}
std::string_view lane_detail_name(LaneDetail d) {
    return kLaneDetailNames[static_cast<std::size_t>(d)];
}
std::string_view analyseur_mode_name(AnalyseurMode m) {
    return kAnalyseurModeNames[static_cast<std::size_t>(m)];
}

void write_video_view_config(RecordWriter& w, const VideoViewConfig& v) {
    // A fresh record supplies the fallbacks, so they follow the initial values in the struct: a
    // NaN `fov` is written as 100.
    const VideoViewConfig d;
    w.begin_object();
    w.key("yaw").f32(finite_or(v.yaw, d.yaw));
    w.key("pitch").f32(finite_or(v.pitch, d.pitch));
    w.key("fov").f32(finite_or(v.fov, d.fov));
    w.end_object();
}

void write_video_config(RecordWriter& w, const VideoConfig& v) {
    w.begin_object();
    w.key("path").string(v.path);
    w.key("spherical").boolean(v.spherical);
    w.key("offset_s").f64(finite_or(v.offset_s, 0.0));
    w.key("epoch_utc");
    write_optional(w, v.epoch_utc);
    w.key("open").boolean(v.open);
    w.key("views").begin_array();
    for (const VideoViewConfig& view : v.views) write_video_view_config(w, view);
    w.end_array();
    w.key("duration_s");
    write_optional(w, v.duration_s);
    w.key("linked").boolean(v.linked);
    w.key("quality");
    // Written as a name, so the saved file does not depend on the numeric values of the
    // enumeration.
    if (v.quality) {
        w.string(video_quality_name(*v.quality));
    } else {
        w.null();
    }
    w.key("level");
    write_optional(w, v.level);
    w.key("mount_deg");
    write_optional(w, v.mount_deg);
    w.key("lane_detail");
    if (v.lane_detail) {
        w.string(lane_detail_name(*v.lane_detail));
    } else {
        w.null();
    }
    w.key("angle_locked").boolean(v.angle_locked);
    w.end_object();
}

void write_analyseur_config(RecordWriter& w, const AnalyseurConfig& a) {
    const AnalyseurConfig d;
    w.begin_object();
    w.key("open").boolean(a.open);
    w.key("mode").string(analyseur_mode_name(a.mode));
    w.key("nfft").u64(a.nfft);
    w.key("duree_s").f64(finite_or(a.duree_s, d.duree_s));
    w.key("plage_db").f32(finite_or(a.plage_db, d.plage_db));
    w.key("pics_min").f64(finite_or(a.pics_min, d.pics_min));
    w.key("pics_max").f64(finite_or(a.pics_max, d.pics_max));
    w.key("saut_max_pct").f64(finite_or(a.saut_max_pct, d.saut_max_pct));
    w.key("estimer_regime").boolean(a.estimer_regime);
    w.key("cylindres").u64(a.cylindres);
    w.end_object();
}

Result<void> read_value(const json::Value& v, VideoQuality& out, const json::Reader& r) {
    return read_unit_enum(v, out, "VideoQuality", kQualityNames, r);
}
Result<void> read_value(const json::Value& v, LaneDetail& out, const json::Reader& r) {
    return read_unit_enum(v, out, "LaneDetail", kLaneDetailNames, r);
}
Result<void> read_value(const json::Value& v, AnalyseurMode& out, const json::Reader& r) {
    return read_unit_enum(v, out, "AnalyseurMode", kAnalyseurModeNames, r);
}

Result<void> read_value(const json::Value& v, VideoViewConfig& out, const json::Reader& r) {
    using V = VideoViewConfig;
    static const std::array<json::Field<V>, 3> fields{
        json::field("yaw", &V::yaw, true),
        json::field("pitch", &V::pitch, true),
        json::field("fov", &V::fov, true),
    };
    V view;
    if (auto res = json::read_record<V>(v, view, "struct VideoViewConfig", fields, r); !res) {
        return res;
    }
    // Assigned after the error return, so a failed read leaves `out` as it was.
    out = view;
    return ok();
}

Result<void> read_value(const json::Value& v, VideoConfig& out, const json::Reader& r) {
    using V = VideoConfig;
    // Of the plain members, `path` alone goes without the `true` flag, in keeping with its being
    // the one required key; the optional members go without it too, as a missing key leaves them
    // unset. A member added to the struct needs an entry here and a line in the writer, or its
    // value is lost when the settings are saved and read again.
    static const std::array<json::Field<V>, 13> fields{
        json::field("path", &V::path),
        json::field("spherical", &V::spherical, true),
        json::field("offset_s", &V::offset_s, true),
        json::field("epoch_utc", &V::epoch_utc),
        json::field("open", &V::open, true),
        json::field("views", &V::views, true),
        json::field("duration_s", &V::duration_s),
        json::field("linked", &V::linked, true),
        json::field("quality", &V::quality),
        json::field("level", &V::level),
        json::field("mount_deg", &V::mount_deg),
        json::field("lane_detail", &V::lane_detail),
        json::field("angle_locked", &V::angle_locked, true),
    };
    V video;
    if (auto res = json::read_record<V>(v, video, "struct VideoConfig", fields, r); !res) {
        return res;
    }
    // Moved, since the path and the views own memory and `video` is not used again.
    out = std::move(video);
    return ok();
}

Result<void> read_value(const json::Value& v, AnalyseurConfig& out, const json::Reader& r) {
    using A = AnalyseurConfig;
    // More entries than the stated 10 do not compile, so the count changes along with the list.
    static const std::array<json::Field<A>, 10> fields{
        json::field("open", &A::open, true),
        json::field("mode", &A::mode, true),
        json::field("nfft", &A::nfft, true),
        json::field("duree_s", &A::duree_s, true),
        json::field("plage_db", &A::plage_db, true),
        json::field("pics_min", &A::pics_min, true),
        json::field("pics_max", &A::pics_max, true),
        json::field("saut_max_pct", &A::saut_max_pct, true),
        json::field("estimer_regime", &A::estimer_regime, true),
        json::field("cylindres", &A::cylindres, true),
    };
    A a;
    if (auto res = json::read_record<A>(v, a, "struct AnalyseurConfig", fields, r); !res) {
        return res;
    }
    out = a;
    return ok();
}
