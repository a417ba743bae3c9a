// Writes the program's icon table: the SVG texts of the named Lucide icons, read from the
// lucide-static packages that scripts/setup unpacks into .assets/, with their stroke set to
// white (the icons take their colour from the tint they are drawn with).
// Usage: make_icon_table OUTPUT.cpp ASSETS_DIR
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Sorted in ascending byte order; the table is searched in this order.
const char* const NAMES[] = {
    "activity",
    "align-center",
    "align-center-horizontal",
    "align-end-horizontal",
    "align-left",
    "align-right",
    "align-start-horizontal",
    "app-window",
    "archive",
    "archive-restore",
    "arrow-down",
    "arrow-down-a-z",
    "arrow-down-to-line",
    "arrow-down-z-a",
    "arrow-left",
    "arrow-right",
    "arrow-right-left",
    "arrow-up",
    "audio-waveform",
    "axis-3d",
    "banknote",
    "baseline",
    "between-horizontal-start",
    "bold",
    "book-a",
    "book-open",
    "calculator",
    "calendar",
    "car",
    "chart-bar",
    "chart-column",
    "chart-line",
    "chart-pie",
    "chart-scatter",
    "check",
    "chevron-down",
    "chevron-left",
    "chevron-right",
    "chevron-up",
    "circle-check",
    "circle-dot",
    "circle-gauge",
    "circle-help",
    "clipboard-list",
    "clipboard-paste",
    "clock",
    "columns-3",
    "copy",
    "copy-minus",
    "corner-down-right",
    "corner-left-up",
    "crop",
    "crosshair",
    "decimals-arrow-left",
    "decimals-arrow-right",
    "download",
    "ellipsis",
    "eraser",
    "eye",
    "eye-off",
    "file",
    "file-archive",
    "file-code",
    "file-cog",
    "file-down",
    "file-lock",
    "file-pen-line",
    "file-plus",
    "file-text",
    "film",
    "filter",
    "fingerprint",
    "flag",
    "folder",
    "folder-git-2",
    "folder-open",
    "folder-plus",
    "frame",
    "gauge",
    "git-compare-arrows",
    "globe",
    "grid-2x2",
    "grid-3x3",
    "group",
    "hard-drive",
    "hash",
    "highlighter",
    "history",
    "house",
    "image",
    "indent-decrease",
    "indent-increase",
    "info",
    "italic",
    "key-round",
    "keyboard",
    "languages",
    "layout-grid",
    "layout-panel-top",
    "link",
    "list",
    "list-filter",
    "list-ordered",
    "loader-circle",
    "lock",
    "log-out",
    "map",
    "map-pin",
    "merge",
    "message-square",
    "minus",
    "moon",
    "mountain",
    "move-horizontal",
    "move-up-right",
    "music",
    "omega",
    "paint-bucket",
    "paintbrush",
    "palette",
    "panel-bottom",
    "panel-left",
    "panel-left-open",
    "panel-right",
    "panel-top",
    "pause",
    "pencil",
    "pencil-ruler",
    "percent",
    "pilcrow-left",
    "pin",
    "play",
    "plug",
    "plus",
    "printer",
    "rectangle-vertical",
    "redo-2",
    "replace",
    "rotate-3d",
    "rotate-ccw-square",
    "rotate-cw",
    "route",
    "ruler",
    "satellite-dish",
    "save",
    "scissors",
    "search",
    "separator-horizontal",
    "settings",
    "settings-2",
    "shapes",
    "share-2",
    "sheet",
    "shield-alert",
    "shield-check",
    "shield-x",
    "sigma",
    "snowflake",
    "sparkles",
    "spell-check",
    "square",
    "square-check",
    "square-dashed",
    "square-function",
    "square-minus",
    "square-sigma",
    "star",
    "sticky-note",
    "strikethrough",
    "sun",
    "sun-moon",
    "sunrise",
    "swatch-book",
    "table",
    "table-2",
    "table-cells-merge",
    "table-properties",
    "tag",
    "terminal",
    "text-cursor-input",
    "timer",
    "trash-2",
    "trending-up",
    "triangle-alert",
    "type",
    "underline",
    "undo-2",
    "ungroup",
    "unlock",
    "unplug",
    "video",
    "waves",
    "waypoints",
    "wrap-text",
    "x",
    "zoom-in",
    "zoom-out",
};

// Both constants are folder names under ASSETS_DIR and go into the path unchanged, so they must
// match the unpacked folders exactly.
constexpr std::string_view OLD = "lucide-static-0.451.0";
// 1.41.0 for the newer drawings; it also stands in for 1.56.0, which is not published and draws
// the decimals arrows the same way.
constexpr std::string_view NEW = "lucide-static-1.41.0";

// Where one table entry is read from. The views own nothing; they point at string literals, which
// live as long as the program.
struct Source {
    std::string_view package;
    std::string_view file;  // the published name, without ".svg"
    bool keep_licence_comment;
};

// Picks the package and file for a table name. Special cases come first and everything else falls
// through to the older package under its own name, so a new entry in NAMES needs a line here only
// if it differs.
Source source_of(std::string_view name) {
    for (std::string_view n :
         {"undo-2", "shield-x", "history", "decimals-arrow-left", "decimals-arrow-right"}) {
        if (name == n) return {NEW, name, true};
    }
    // The table name and the file name differ here: the entry stays "unlock" but its drawing is
    // read from lock-open.svg.
    if (name == "unlock") return {OLD, "lock-open", true};
    // For these five the leading comment is cut from the text before it enters the table.
    for (std::string_view n :
         {"circle-dot", "crosshair", "move-horizontal", "move-up-right", "ruler"}) {
        if (name == n) return {OLD, name, false};
    }
    return {OLD, name, true};
}

// Returns the exit code, so main can report and leave in one statement. A wrong command line
// returns 2 instead.
int fail(const std::string& why) {
    std::fprintf(stderr, "make_icon_table: %s\n", why.c_str());
    return 1;
}

// Appends text as a C++ string literal. A newline is written as an escape, then the literal is
// closed and a new one opened on the next line; the compiler joins the neighbours again. So a,
// newline, b becomes "a\n" followed by "b", and text ending in a newline ends with an empty
// literal. Other characters pass through unescaped.
void append_literal(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n\"\n    \"";
                break;
            default:
                out += c;
        }
    }
    out += '"';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icon_table OUTPUT.cpp ASSETS_DIR\n");
        return 2;
    }
    const std::string assets = argv[2];
    const std::size_t count = std::size(NAMES);
    // The comparison is strict, so a duplicate name fails as well as a misplaced one. A prefix
    // sorts first: "archive" comes before "archive-restore". This runs before any file is read.
    for (std::size_t i = 1; i < count; ++i) {
        if (!(std::string_view(NAMES[i - 1]) < std::string_view(NAMES[i]))) {
            return fail(std::string("names out of order at ") + NAMES[i]);
        }
    }

    std::string table;
    // The first icon that cannot be read or fails a check ends the program. The output is written
    // only after this loop, so a failed run leaves an earlier table as it was.
    for (const char* name : NAMES) {
        const Source src = source_of(name);
        const std::string path =
            assets + "/" + std::string(src.package) + "/icons/" + std::string(src.file) + ".svg";
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return fail("cannot read " + path +
                        ": the icons come from the lucide-static packages that scripts/setup "
                        "unpacks into .assets/; run `bash scripts/setup` first");
        }
        std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

        if (!src.keep_licence_comment) {
            // rfind with position 0 matches only at the very start, so a comment further down does
            // not count.
            if (svg.rfind("<!--", 0) != 0) return fail(path + " has no licence comment");
            const auto end = svg.find("-->");
            // If the comment never closes, end is npos and this search also gives npos, so both
            // results can be tested together below.
            const auto line_end = svg.find('\n', end);
            if (end == std::string::npos || line_end == std::string::npos) {
                return fail(path + ": unterminated comment");
            }
            // Removes the comment together with its newline, so the text starts at the following
            // line.
            svg.erase(0, line_end + 1);
        }
        constexpr std::string_view current = "stroke=\"currentColor\"";
        const auto at = svg.find(current);
        // The second search starts one past the first match, so it finds only a further
        // occurrence. With exactly one, the single replace below is enough.
        if (at == std::string::npos || svg.find(current, at + 1) != std::string::npos) {
            return fail(path + " does not have exactly one current-colour stroke");
        }
        svg.replace(at, current.size(), "stroke=\"#FFFFFF\"");
        // A few drawings fill small dots with the current colour, which the rasteriser takes
        // as black: they are filled white like the stroke, or they would stay dark under any
        // tint.
        constexpr std::string_view current_fill = "fill=\"currentColor\"";
        // The search can resume at f because the replacement does not contain the searched text,
        // so each round leaves one match fewer and the loop ends.
        for (auto f = svg.find(current_fill); f != std::string::npos;
             f = svg.find(current_fill, f)) {
            svg.replace(f, current_fill.size(), "fill=\"#FFFFFF\"");
        }
        // Must come after both replacements: whatever is left is a use they don't cover, and it
        // would not turn white.
        if (svg.find("currentColor") != std::string::npos) {
            return fail(path + " uses the current colour in another way");
        }
        // Stops the run when a drawing departs from the shared size and line style. The text is
        // only looked for anywhere in the file, not tied to a particular element.
        for (std::string_view required :
             {"viewBox=\"0 0 24 24\"", "fill=\"none\"", "stroke-width=\"2\"",
              "stroke-linecap=\"round\"", "stroke-linejoin=\"round\""}) {
            if (svg.find(required) == std::string::npos) {
                return fail(path + " lacks " + std::string(required));
            }
        }

        table += "    {";
        append_literal(table, name);
        table += ",\n     std::string_view(";
        append_literal(table, svg);
        // The length is that of the edited text, counted before escaping. A quote written as two
        // characters in the literal still counts as one, which matches what the compiler stores.
        table += ", " + std::to_string(svg.size()) + ")},\n";
    }

    std::string out =
        "// Generated by tools/make_icon_table from the lucide-static packages (ISC licence); do "
        "not edit.\n#include \"icon_entry.hpp\"\n\n";
    // Makes the generated file fail to compile when NAMES and ICON_COUNT disagree. Without it, a
    // table with too few entries would compile, with the remaining ones left empty.
    out += "static_assert(ICON_COUNT == " + std::to_string(count) + ");\n";
    // A const at namespace scope is otherwise private to its source file; extern lets other files
    // link to the table.
    out += "extern const std::array<IconEntry, ICON_COUNT> ICON_NAMES = {{\n" + table + "}};\n";

    // The text goes to a neighbouring file first and takes the real name at the end, so the target
    // is not rewritten piece by piece.
    const std::string tmp = std::string(argv[1]) + ".tmp";
    {
        // The inner block destroys the stream, and so closes the file, before the rename.
        std::ofstream f(tmp, std::ios::binary);
        f << out;
        if (!f) return fail("cannot write " + tmp);
    }
    return std::rename(tmp.c_str(), argv[1]) == 0 ? 0
                                                  : fail(std::string("cannot write ") + argv[1]);
}
