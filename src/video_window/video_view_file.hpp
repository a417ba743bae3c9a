// The small JSON file kept beside a 360 video with its views and mount angle, so that the same
// video opened again from any session or workspace shows them as they were left. The file is the
// video's full file name followed by ".ostrale.json", in the video's folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

// One view's direction, degrees.
struct ViewAngles {
    float yaw = 0.0f;
    float pitch = 0.0f;
    float fov = 100.0f;

    friend bool operator==(const ViewAngles&, const ViewAngles&) = default;
};

struct ViewFileContent {
    std::vector<ViewAngles> views;
    float mount_deg = 0.0f;
};

// The file holds a few hundred bytes; a larger one is not read (counted as no file), so that
// whatever lies beside a video cannot fill the memory of the interface thread.
inline constexpr std::size_t kViewFileMaxBytes = 64 * 1024;

// The view file of a video: its file name (empty when the path has none) with ".ostrale.json"
// appended, in the same folder.
std::filesystem::path view_file_path(const std::filesystem::path& video);

// The views and mount angle read from the view file, as stored (not clamped). None when the file
// is missing, unreadable, over kViewFileMaxBytes, malformed (a view without `lacet`, `tangage` or
// `champ`, a key given twice, trailing text, wrong types) or holds no view.
// Accepted forms: {"vues": [{"lacet", "tangage", "champ"} …], "montage_deg": m} with `vues`
// and `montage_deg` optional (empty list, 0), or the same records as arrays of their values.
std::optional<ViewFileContent> load_view_sidecar(const std::filesystem::path& video);
// The same rules over the file's text.
std::optional<ViewFileContent> parse_view_file(std::string_view text);

// Writes the whole view file, pretty-printed, as one replacement: a write cut short leaves the
// former file. Error: the file system's.
Result<void> save_view_sidecar(const std::filesystem::path& video,
                               const std::vector<ViewAngles>& views, float mount_deg);

// The text save_view_sidecar writes.
std::string view_file_text(const std::vector<ViewAngles>& views, float mount_deg);
