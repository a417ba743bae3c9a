/*
 * Answers questions about a path's name, extension and folder by splitting it into cleaned
 * components and looking at the last one. The extension is cut from the file name, while the
 * folder is rebuilt from the components before the last. Comparison works on the lossy text
 * instead, without splitting.
 */
#include "base/paths.hpp"

#include <algorithm>
#include <vector>

#include "base/text.hpp"

namespace fs = std::filesystem;

namespace {

// The components of a path, without empty ones (trailing separators) and without "." except at
// the start.
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> out;
    for (const fs::path& part : path) {
        if (part.empty()) continue;
        if (part == "." && !out.empty()) continue;
        out.push_back(part);
    }
    return out;
}

bool is_name(const fs::path& part) {
    // A relative part has an empty root path, so the last test rejects only roots: components()
    // has already dropped empty parts.
    return part != "." && part != ".." && part != part.root_path();
}

}  // namespace

std::string path_text(const fs::path& path) {
    return from_utf8_lossy(std::string_view(path.native()));
}

std::optional<std::string> path_file_name(const fs::path& path) {
    const auto parts = components(path);
    if (parts.empty() || !is_name(parts.back())) return std::nullopt;
    return parts.back().native();
}

std::optional<std::string> path_extension(const fs::path& path) {
    const auto name = path_file_name(path);
    if (!name) return std::nullopt;
    const std::size_t dot = name->rfind('.');
    // "a.tar.gz" gives "gz"; a leading dot, as in ".qxr", starts the name, not an extension.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string_view ext = std::string_view(*name).substr(dot + 1);
    if (!is_valid_utf8(ext)) return std::nullopt;
    return ascii_lower(ext);
}

bool has_extension(const fs::path& path, std::string_view lower_ext) {
    const auto ext = path_extension(path);
    return ext && *ext == lower_ext;
}

std::optional<fs::path> path_folder(const fs::path& path) {
    const auto parts = components(path);
    if (parts.empty()) return std::nullopt;
    const fs::path& last = parts.back();
    if (last == last.root_path()) return std::nullopt;  // a root alone
    fs::path folder;
    // "a/b/" has parts "a" and "b" and gives "a"; a single part runs no step and leaves the folder
    // empty.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder /= parts[i];
    return folder;
}

bool paths_equal(const fs::path& a, const fs::path& b) {
    std::string ta = path_text(a), tb = path_text(b);
    if (ta.size() != tb.size()) return false;
    // The swap is byte for byte, so the lengths compared above still hold.
    std::replace(ta.begin(), ta.end(), '/', '\\');
    std::replace(tb.begin(), tb.end(), '/', '\\');
    return eq_ignore_ascii_case(ta, tb);
}
