/*
 * Parses a file's metadata JSON into an ordered tree and derives what the viewer shows from it:
 * the indented text, built once at load, and the labels, short texts, filter matches and dates,
 * computed on request from a node. Loading replaces the view's content with either the tree and
 * its text or an error message. The other functions keep no state and work on the nodes they are
 * given, so the tree must outlive any child list taken from it.
 */
#include "qxr/qxr_meta_view.hpp"

#include <cmath>
#include <cstdio>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "qxr/qxr.hpp"

namespace {

void indent(std::string& out, std::size_t depth) { out.append(2 * depth, ' '); }

bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

}  // namespace

// Leaves the path and the open flag alone; a parse failure drops the tree loaded before.
void load_qxr_meta_from_text(QxrMetaView& view, std::string_view meta_text) {
    auto tree = json::parse(meta_text);
    if (!tree) {
        view.content = QxrMetaFailed{trf("Méta QXR : {}", "QXR metadata: {}", tree.error())};
        return;
    }
    QxrMetaLoaded loaded{std::move(tree.value()), {}};
    format_json_tree(loaded.tree, loaded.text, 0);
    view.content = std::move(loaded);
}

void load_qxr_meta_text(QxrMetaView& view, const std::filesystem::path& path) {
    auto text = read_qxr_meta(path);
    if (!text)
        view.content = QxrMetaFailed{text.error()};
    else
        load_qxr_meta_from_text(view, *text);
    view.path = path;
    view.open = true;
}

std::string json_short_text(const JsonNode& node) {
    switch (node.type()) {
        case json::Type::Array:
            return "[" + std::to_string(node.as_array().size()) + "]";
        case json::Type::Object:
            return "{" + std::to_string(node.as_object().size()) + "}";
        default:
            return json::write(node);
    }
}

// The caller has already indented the node's own first line, so only children and the closing
// bracket are indented here. At depth 0, {"a":[]} gives "{", then "a": [] behind two spaces, then
// "}". Empty containers stay on one line.
void format_json_tree(const JsonNode& node, std::string& out, std::size_t depth) {
    if (node.is_array() && !node.as_array().empty()) {
        out += '[';
        bool first = true;
        for (const JsonNode& e : node.as_array()) {
            out += first ? "\n" : ",\n";
            first = false;
            indent(out, depth + 1);
            format_json_tree(e, out, depth + 1);
        }
        out += '\n';
        indent(out, depth);
        out += ']';
    } else if (node.is_object() && !node.as_object().empty()) {
        out += '{';
        bool first = true;
        for (const json::Member& m : node.as_object()) {
            out += first ? "\n" : ",\n";
            first = false;
            indent(out, depth + 1);
            json::write_string(out, m.key);
            out += ": ";
            format_json_tree(m.value, out, depth + 1);
        }
        out += '\n';
        indent(out, depth);
        out += '}';
    } else if (node.is_array()) {
        out += "[]";
    } else if (node.is_object()) {
        out += "{}";
    } else {
        out += json_short_text(node);
    }
}

// The pointers lead into `node` itself, so they dangle once the view loads other content.
std::vector<JsonChild> json_node_children(const JsonNode& node) {
    std::vector<JsonChild> out;
    if (node.is_object()) {
        out.reserve(node.as_object().size());
        for (const json::Member& m : node.as_object()) out.emplace_back(m.key, &m.value);
    } else if (node.is_array()) {
        out.reserve(node.as_array().size());
        std::size_t i = 0;
        for (const JsonNode& e : node.as_array()) {
            std::string label = std::to_string(i++);
            if (const JsonNode* name = e.find("name"); name && name->is_string())
                label += " \u00b7 " + name->as_string();
            out.emplace_back(std::move(label), &e);
        }
    }
    return out;
}

// Stops at the first match, depth first. A container's own "[N]" or "{N}" is not searched, and an
// empty filter matches everything.
bool json_node_matches(const JsonNode& node, std::string_view label, std::string_view filter) {
    if (contains(to_lower(label), filter)) return true;
    if (node.is_array() || node.is_object()) {
        for (const JsonChild& c : json_node_children(node))
            if (json_node_matches(*c.second, c.first, filter)) return true;
        return false;
    }
    return contains(to_lower(json_short_text(node)), filter);
}

std::string normalised_meta_filter(std::string_view filter) { return to_lower(trim(filter)); }

// Only the root can start open: with 12 children it does, with 13 it does not.
bool json_header_starts_open(std::size_t depth, std::size_t child_count) {
    return depth == 0 && child_count < 13;
}

std::optional<std::string> json_epoch_date(std::string_view label, const JsonNode& node) {
    if (!label.starts_with("epoch") || !node.is_number()) return std::nullopt;
    const double x = node.as_double();
    // Beyond ±1e15 s no calendar year fits; llround would overflow long before.
    if (!std::isfinite(x) || std::fabs(x) > 1e15) return std::nullopt;
    // At the 1e15 limit the product is 1e18, which still fits in a long long.
    const long long ms = std::llround(x * 1000.0);
    long long secs = ms / 1000;
    long long rem = ms % 1000;
    // Division truncates toward zero, so times before 1970 need a borrow to keep the milliseconds
    // within 0 to 999: -0.5 gives secs 0 and rem -500, which become -1 and 500, shown as
    // 23:59:59.500 on 1969-12-31.
    if (rem < 0) {
        rem += 1000;
        secs -= 1;
    }
    auto date = format_utc(static_cast<std::int64_t>(secs), "%Y-%m-%d %H:%M:%S");
    if (!date) return std::nullopt;
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03lld", rem);
    return *date + frac + " UTC";
}
