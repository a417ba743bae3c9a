// The QXR metadata viewer's model: the metadata JSON of a file as stored, its indented text, the
// labels of the tree entries and the filter that narrows the tree. Pure computation over the
// ordered JSON tree (members in the order of the text, a key given twice kept twice).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"

// The ordered tree the viewer works on.
using JsonNode = json::Value;

// A successful load: the tree and its indented text.
struct QxrMetaLoaded {
    JsonNode tree;
    std::string text;
};
// A failed load: its message.
struct QxrMetaFailed {
    std::string message;
};

// The viewer's state, held for the whole run.
struct QxrMetaView {
    std::string filter;                         // kept across loads
    std::optional<std::filesystem::path> path;  // the file last loaded, also when it failed
    std::variant<std::monostate, QxrMetaLoaded, QxrMetaFailed> content;
    bool open = false;
    bool text_mode = false;  // Text view when true; the Tree view first

    const QxrMetaLoaded* loaded() const { return std::get_if<QxrMetaLoaded>(&content); }
    const QxrMetaFailed* failed() const { return std::get_if<QxrMetaFailed>(&content); }
};

// Loads the metadata of the file at `path` into the viewer and opens it. Errors become the
// content: those of read_qxr_meta, or "Méta QXR : {}" / "QXR metadata: {}" with the JSON
// reader's message. The path is recorded whatever the outcome; the filter and mode are kept.
void load_qxr_meta_text(QxrMetaView& view, const std::filesystem::path& path);
// The same over the metadata text already read (for tests and the loader).
void load_qxr_meta_from_text(QxrMetaView& view, std::string_view meta_text);

// Appends the text form of `node` (JSON, two spaces per level, no final line feed); `depth` is the
// indentation level of the node's own line.
void format_json_tree(const JsonNode& node, std::string& out, std::size_t depth);
// The one-line text: scalars as JSON, an array as "[N]", an object as "{N}".
std::string json_short_text(const JsonNode& node);

// A child entry of the tree: its label and its node.
using JsonChild = std::pair<std::string, const JsonNode*>;
// Object members labelled by key; array elements by position, with " · name" when the element
// is an object whose first "name" member is a string.
std::vector<JsonChild> json_node_children(const JsonNode& node);
// Whether the entry matches a non-empty lower-case filter: its label, any child, or (for a
// scalar) its short text, each lower-cased, contains the filter.
bool json_node_matches(const JsonNode& node, std::string_view label, std::string_view filter);
// The filter as the tree applies it: trimmed of Unicode white space and lower-cased.
std::string normalised_meta_filter(std::string_view filter);
// Whether a header at `depth` with `child_count` children starts open.
bool json_header_starts_open(std::size_t depth, std::size_t child_count);
// The UTC date shown beside a member whose label starts with "epoch" and whose value is a number:
// "%Y-%m-%d %H:%M:%S%.3f UTC" of the number × 1000 rounded to the millisecond; none otherwise or
// outside the calendar's range.
std::optional<std::string> json_epoch_date(std::string_view label, const JsonNode& node);
