// Reading and writing the view file of a 360 video.
#include "video_window/video_view_file.hpp"

#include <array>

#include "base/files.hpp"
#include "base/json.hpp"
#include "session/record_json.hpp"

namespace {

// The file's own records, with the French keys it is written with.
struct Regard {
    // The members carry the key names; parse_view_file and view_file_text map them to yaw, pitch
    // and fov, the names used elsewhere.
    float lacet = 0.0f;
    float tangage = 0.0f;
    float champ = 0.0f;
};

struct Angles {
    std::vector<Regard> vues;
    float montage_deg = 0.0f;
};

Result<void> read_value(const json::Value& v, Regard& out, const json::Reader& r) {
    static const std::array<json::Field<Regard>, 3> fields{
        json::field("lacet", &Regard::lacet),
        json::field("tangage", &Regard::tangage),
        json::field("champ", &Regard::champ),
    };
    return json::read_record<Regard>(v, out, "struct Regard", fields, r);
}

Result<void> read_value(const json::Value& v, Angles& out, const json::Reader& r) {
    // The flag `true` lets a key be left out; its member then keeps the default, an empty list or
    // 0. The three keys of a Regard carry no such flag, so a view missing one makes the whole file
    // invalid.
    static const std::array<json::Field<Angles>, 2> fields{
        json::field("vues", &Angles::vues, true),
        json::field("montage_deg", &Angles::montage_deg, true),
    };
    return json::read_record<Angles>(v, out, "struct Angles", fields, r);
}

}  // namespace

std::filesystem::path view_file_path(const std::filesystem::path& video) {
    std::filesystem::path name = video.filename();
    // Appended to the full name, extension included: lap.mp4 gives lap.mp4.ostrale.json, so
    // lap.mov in the same folder has a file of its own.
    name += ".ostrale.json";
    std::filesystem::path out = video;
    out.replace_filename(name);
    return out;
}

std::optional<ViewFileContent> load_view_sidecar(const std::filesystem::path& video) {
    remove_stale_temps(view_file_path(video));
    // Asks for one byte past the limit so that an oversized file can be told from a full one:
    // 65536 bytes are accepted, 65537 are refused without reading the rest.
    auto bytes = read_file_prefix(view_file_path(video), kViewFileMaxBytes + 1);
    if (!bytes || bytes->size() > kViewFileMaxBytes) return std::nullopt;
    return parse_view_file(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::optional<ViewFileContent> parse_view_file(std::string_view text) {
    auto angles = json::from_text<Angles>(text);
    // A file with a mount angle but no view counts as no file, so load_window_views then leaves
    // the window's views and mount angle as they are.
    if (!angles || angles->vues.empty()) return std::nullopt;
    ViewFileContent out;
    out.mount_deg = angles->montage_deg;
    out.views.reserve(angles->vues.size());
    for (const Regard& g : angles->vues) out.views.push_back({g.lacet, g.tangage, g.champ});
    return out;
}

std::string view_file_text(const std::vector<ViewAngles>& views, float mount_deg) {
    std::string out;
    RecordWriter w(out, json::Style::Pretty);
    w.begin_object();
    w.key("vues").begin_array();
    for (const ViewAngles& v : views) {
        w.begin_object();
        // JSON has no number for NaN or infinity, so a non-finite angle is written as its default;
        // otherwise one bad value would make the file unreadable later.
        w.key("lacet").f32(finite_or(v.yaw, 0.0f));
        w.key("tangage").f32(finite_or(v.pitch, 0.0f));
        w.key("champ").f32(finite_or(v.fov, 100.0f));
        w.end_object();
    }
    w.end_array();
    w.key("montage_deg").f32(finite_or(mount_deg, 0.0f));
    w.end_object();
    return out;
}

Result<void> save_view_sidecar(const std::filesystem::path& video,
                               const std::vector<ViewAngles>& views, float mount_deg) {
    return replace_file(view_file_path(video), view_file_text(views, mount_deg));
}
