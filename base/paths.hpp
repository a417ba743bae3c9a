// The path rules the open and save roads share: the name, the extension and the folder of a
// path, its text form, and the tolerant comparison of paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The last component of a path when it is a name (not a root, ".." or nothing); "." components
// and trailing separators are not components.
std::optional<std::string> path_file_name(const std::filesystem::path& path);

// The extension, ASCII-lower-cased: the text after the last "." of the file name when that dot
// is not the name's first character ("RUN.QXR" and "run.Qxr" give "qxr", "run." gives "");
// none for ".qxr", "run", a path without a file name, or an extension that is not UTF-8.
std::optional<std::string> path_extension(const std::filesystem::path& path);
// True when the path's extension is `lower_ext` (given in lower case).
bool has_extension(const std::filesystem::path& path, std::string_view lower_ext);

// The folder of a path: the path without its last component when that is a name, "." or ".."
// (an empty path for a bare name); none for a root or an empty path.
std::optional<std::filesystem::path> path_folder(const std::filesystem::path& path);

// The path as text, every sequence that is not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Tolerant comparison: both texts with "/" read as "\", equal in length and byte by byte after
// ASCII lower-casing (other letters must match exactly). "." and ".." components, doubled and
// trailing separators count as written.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
