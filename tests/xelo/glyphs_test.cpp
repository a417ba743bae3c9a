// Every character of the program's texts is drawn: the string literals of the program's sources
// (both languages of every tr/trf pair, the string tables, the fixed labels), read from the
// source tree, are walked character by character against the font atlas the program builds from
// its embedded faces, for every family it draws with: the complete atlas and the first blocks the
// window starts with.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "icons.hpp"
#include "platform/gui/fonts.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace {

namespace fs = std::filesystem;

// The folders of the program itself (not its tests, tools or benchmarks).
constexpr const char* kProgramFolders[] = {
    "base",      "platform",  "src",        "XeloFramework/src", "vorl-mp4",
    "vorl-gpmf", "vorl-proj", "vorl-video", "vorl-vbo"};

// Characters the toolkit's 16-bit text cannot hold, and the icon of the same meaning that the
// windows draw in their place.
const std::map<char32_t, std::string_view> kIconStandIns = {{U'\U0001F511', "key-round"}};

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

struct Literal {
    int line = 0;
    std::string bytes;  // adjacent literals joined, escapes decoded
};

// The string literals of a C++ source (comments and character literals skipped), adjacent ones
// joined as the compiler joins them, with their escapes decoded into the bytes they stand for.
std::vector<Literal> string_literals(std::string_view t) {
    std::vector<Literal> out;
    Literal lit;
    bool open = false;  // `lit` is being joined
    int line = 1;
    auto flush = [&] {
        if (open) out.push_back(std::move(lit));
        open = false;
    };
    auto word_char = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '_';
    };
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (t.substr(i, 2) == "//") {
            const std::size_t e = t.find('\n', i);
            i = e == std::string_view::npos ? t.size() : e;
            continue;
        }
        if (t.substr(i, 2) == "/*") {
            const std::size_t e = t.find("*/", i + 2);
            const std::size_t end = e == std::string_view::npos ? t.size() : e + 2;
            for (std::size_t k = i; k < end; ++k) line += t[k] == '\n';
            i = end;
            continue;
        }
        // An encoding prefix (u8, u, U, L) and the raw marker R belong to the literal.
        std::size_t q = i;
        if (!(i > 0 && word_char(t[i - 1]))) {
            if (t.substr(q, 2) == "u8")
                q += 2;
            else if (t[q] == 'u' || t[q] == 'U' || t[q] == 'L')
                ++q;
        }
        const bool raw = q < t.size() && t[q] == 'R' && !(q == i && i > 0 && word_char(t[i - 1]));
        if (raw) ++q;
        if (q < t.size() && t[q] == '"' && (q > i || !(i > 0 && word_char(t[i - 1])) || raw)) {
            if (!open) {
                lit = Literal{line, {}};
                open = true;
            }
            if (raw) {
                const std::size_t open = t.find('(', q);
                const std::string end = ")" + std::string(t.substr(q + 1, open - q - 1)) + "\"";
                const std::size_t close = t.find(end, open);
                lit.bytes += t.substr(open + 1, close - open - 1);
                for (std::size_t k = q; k < close; ++k) line += t[k] == '\n';
                i = close + end.size();
                continue;
            }
            std::size_t j = q + 1;
            while (j < t.size() && t[j] != '"') {
                if (t[j] != '\\') {
                    lit.bytes += t[j++];
                    continue;
                }
                const char e = t[j + 1];
                if (e == 'x') {
                    std::size_t k = j + 2;
                    unsigned v = 0;
                    while (k < t.size() && is_hex(t[k])) v = v * 16 + hex_value(t[k++]);
                    lit.bytes += static_cast<char>(v & 0xFF);
                    j = k;
                } else if (e >= '0' && e <= '7') {
                    std::size_t k = j + 1;
                    unsigned v = 0;
                    while (k < j + 4 && t[k] >= '0' && t[k] <= '7') v = v * 8 + (t[k++] - '0');
                    lit.bytes += static_cast<char>(v & 0xFF);
                    j = k;
                } else if (e == 'u' || e == 'U') {
                    const std::size_t n = e == 'u' ? 4 : 8;
                    char32_t v = 0;
                    for (std::size_t k = 0; k < n; ++k) v = v * 16 + hex_value(t[j + 2 + k]);
                    append_utf8(lit.bytes, v);
                    j += 2 + n;
                } else {
                    const std::string_view plain = "ntr0abfv";
                    const std::string_view mapped = "\n\t\r\0\a\b\f\v";
                    const std::size_t at = plain.find(e);
                    lit.bytes += at == std::string_view::npos ? e : mapped[at];
                    j += 2;
                }
            }
            i = j + 1;
            continue;
        }
        if (c == '\'' && !(i > 0 && is_hex(t[i - 1]))) {  // a character literal, not 1'000
            std::size_t j = i + 1;
            while (j < t.size() && t[j] != '\'') j += t[j] == '\\' ? 2 : 1;
            flush();
            i = j + 1;
            continue;
        }
        flush();
        ++i;
    }
    flush();
    return out;
}

// The code points of UTF-8 text; none when it is not UTF-8.
std::optional<std::vector<char32_t>> code_points(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int n = b < 0x80         ? 1
                      : (b >> 5) == 6  ? 2
                      : (b >> 4) == 14 ? 3
                      : (b >> 3) == 30 ? 4
                                       : 0;
        if (n == 0 || i + n > s.size()) return std::nullopt;
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k) {
            const auto cont = static_cast<unsigned char>(s[i + k]);
            if ((cont >> 6) != 2) return std::nullopt;
            c = (c << 6) | (cont & 0x3F);
        }
        out.push_back(c);
        i += n;
    }
    return out;
}

struct Use {
    std::string where;  // file:line of its first use
    std::size_t count = 0;
};

// Every character of every string literal of the program, with where it is first used.
std::map<char32_t, Use> program_characters(std::vector<std::string>& not_utf8) {
    std::map<char32_t, Use> out;
    const fs::path root = OSTRALE_SOURCE_DIR;
    for (const char* folder : kProgramFolders) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h"))
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text(std::istreambuf_iterator<char>(in), {});
            const std::string name = fs::relative(entry.path(), root).string();
            for (const Literal& lit : string_literals(text)) {
                const std::string where = name + ":" + std::to_string(lit.line);
                const auto cps = code_points(lit.bytes);
                if (!cps) {
                    not_utf8.push_back(where);
                    continue;
                }
                for (char32_t c : *cps) {
                    Use& u = out[c];
                    if (u.count++ == 0) u.where = where;
                }
            }
        }
    }
    return out;
}

TEST(Glyphs, TheLiteralScannerJoinsDecodesAndSkipsComments) {
    const std::string_view source =
        "// \"not a text é\"\n"
        "auto a = tr(\"Temps de r\\xC3\\xA9\"\n"
        "            \"f\\xC3\\xA9rence\", \"Reference \\u2212 time\");\n"
        "/* \"nor this ⚙\" */ char q = '\"'; int n = 1'000;\n"
        "auto b = R\"PY(raw \"é\")PY\" u8\"·\";\n";
    const std::vector<Literal> lits = string_literals(source);
    ASSERT_EQ(lits.size(), 3u);
    EXPECT_EQ(lits[0].bytes,
              "Temps de r\xC3\xA9"
              "f\xC3\xA9rence");
    EXPECT_EQ(lits[0].line, 2);
    EXPECT_EQ(lits[1].bytes, "Reference \xE2\x88\x92 time");
    EXPECT_EQ(lits[2].bytes, "raw \"\xC3\xA9\"\xC2\xB7");
    EXPECT_EQ(lits[2].line, 5);
}

TEST(Glyphs, EveryCharacterOfTheProgramsTextsIsInTheAtlas) {
    std::vector<std::string> not_utf8;
    const std::map<char32_t, Use> used = program_characters(not_utf8);
    EXPECT_TRUE(not_utf8.empty()) << "not UTF-8: " << ::testing::PrintToString(not_utf8);
    // The walk found the texts: French letters, the minus sign, the map's gear.
    for (char32_t c : {U'é', U'\u2212', U'\u2699', U'…'}) EXPECT_TRUE(used.count(c)) << int(c);

    // Every block, and the first blocks that the window starts with when glyphs come on demand:
    // the program's own texts never wait for the rest.
    for (const bool on_demand : {false, true}) {
        SCOPED_TRACE(on_demand ? "first blocks of glyphs on demand" : "every block");
        test_ui::HeadlessUi ui;
        platform::set_glyphs_on_demand(on_demand);
        const platform::FontDefinitions defs = theme::fonts();
        ui.load_fonts(defs);
        std::vector<platform::FontId> ids;
        for (const auto& [family, faces] : defs.families) ids.push_back({13.0f, family});
        ui.frame([&] { platform::want_fonts(ids); });
        ui.frame([] {});
        EXPECT_EQ(platform::all_glyphs_built(), !on_demand);

        for (const platform::FontId& id : ids) {
            ImFont* font = platform::font(id);
            ASSERT_NE(font, nullptr);
            ASSERT_EQ(font->FontSize, 13.0f) << "the size itself is built";
            const std::vector<std::string>& faces = defs.families.at(id.family);
            SCOPED_TRACE(faces.front());
            std::string missing;
            for (const auto& [c, use] : used) {
                if (c < 0x20 || c == platform::ICON_SLOT) continue;  // control bytes, the icon slot
                if (c > 0xFFFF) {
                    // Beyond the toolkit's 16-bit text: an icon stands in where it is drawn.
                    const auto it = kIconStandIns.find(c);
                    if (it == kIconStandIns.end() || !icon_svg(it->second))
                        missing +=
                            "\n  U+" + std::to_string(c) + " (no icon stands in) " + use.where;
                    continue;
                }
                if (font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
                    std::string text;
                    append_utf8(text, c);
                    missing += "\n  " + std::string(hex) + " " + text + " (" +
                               std::to_string(use.count) + "×) first in " + use.where;
                }
            }
            EXPECT_TRUE(missing.empty()) << "characters the atlas does not hold:" << missing;
        }
    }
}

}  // namespace
