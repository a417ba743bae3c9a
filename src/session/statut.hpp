// The status message and its joining rule, and the path rules the open and save roads share:
// the extension and the folder of a path, its text form, and the tolerant comparison of paths.
// No drawing here: the status bar shows what these functions leave in the application.
#pragma once

#include <concepts>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What joins two status texts: a space, U+00B7 MIDDLE DOT, a space.
inline constexpr std::string_view kStatusJoin = " \xC2\xB7 ";

// Joins a text to the pending status message: with none pending, the text becomes the message
// and `is_error` takes `text_is_error` (an earlier, dismissed error does not count); otherwise
// the message becomes "{pending} · {text}" and `is_error` the OR of both flags.
void append_status_text(std::optional<std::string>& message, bool& is_error, std::string text,
                        bool text_is_error);

// The same on an application object holding `status_message` and `status_is_error`.
template <class App>
requires requires(App& app) {
    { app.status_message } -> std::same_as<std::optional<std::string>&>;
    { app.status_is_error } -> std::same_as<bool&>;
}
void append_status_message(App& app, std::string text, bool is_error) {
    append_status_text(app.status_message, app.status_is_error, std::move(text), is_error);
}

// Texts joined with " · " (the import warnings as the post-load set-up shows them); none for
// an empty list.
std::optional<std::string> join_status_texts(std::span<const std::string> texts);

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
