/*
 * Runs one frame of a searchable command list in a floating window. show_command_palette refreshes
 * the lower-cased cache, parses the query into a trigger and a text, filters the commands, applies
 * the keys to the selection and then draws. Two kinds of index are in use: state.selected is a
 * position in the filtered list, while the result is an index into the caller's commands. The
 * query is edited during drawing, after filtering, so typed text changes the rows on the next
 * frame.
 */
#include "widgets/command_palette.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "base/i18n.hpp"
#include "base/text.hpp"
#include "theme.hpp"
#include "widgets/paint.hpp"

using platform::Color32;
using platform::Rect;
using widgets::TextFont;

namespace {

constexpr float WIDTH = 560.0f;     // the content of the window
constexpr float TOP_GAP = 90.0f;    // from the top edge of the screen
constexpr float LIST_MAX = 320.0f;  // the scroll area's largest height
constexpr float SEARCH_ICON = 15.0f;
constexpr float ROW_ICON = 14.0f;
constexpr float ROW_MARGIN_X = 10.0f, ROW_MARGIN_Y = 5.0f, ROW_GAP = 9.0f;
constexpr float HEADER_SIZE = 10.5f;
constexpr float SMALL_TEXT = 11.0f;

// `section` is a view into the command's own string, so hints must not outlive the commands they
// came from.
struct TriggerHint {
    std::int32_t trigger;
    std::string_view section;
};

// One hint per distinct trigger, in the order of first appearance, with the section of the
// first command that has it.
std::vector<TriggerHint> trigger_hints(std::span<const Command> commands) {
    std::vector<TriggerHint> hints;
    for (const Command& c : commands) {
        // -1 marks a command without a trigger.
        if (c.trigger == -1) continue;
        const bool seen = std::any_of(hints.begin(), hints.end(),
                                      [&](const TriggerHint& h) { return h.trigger == c.trigger; });
        if (!seen) hints.push_back({c.trigger, c.section});
    }
    return hints;
}

// Returns indices into `commands`, in ascending order. `cache` must have been updated from the
// same commands, as entries are read by the same index, and q.text must be lower-cased already.
std::vector<std::size_t> filter_with(const PaletteQuery& q, std::span<const Command> commands,
                                     const PaletteCache& cache) {
    std::vector<std::size_t> out;
    // A trigger alone counts as typed, so it is enough to bring up search_only commands that carry
    // it.
    const bool typed = !q.text.empty() || q.trigger != -1;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Command& c = commands[i];
        if (q.trigger != -1 && c.trigger != q.trigger) continue;
        if (c.search_only && !typed) continue;
        if (!q.text.empty()) {
            const PaletteCache::Entry& e = cache.entries[i];
            // A match in either the label or the shortcut keeps the command; one running from the
            // one into the other does not count.
            if (e.label_lower.find(q.text) == std::string::npos &&
                e.shortcut_lower.find(q.text) == std::string::npos) {
                continue;
            }
        }
        out.push_back(i);
    }
    return out;
}

// UTF-8 continuation bytes have the form 10xxxxxx, and a cut before one would split a character.
// In "é" (C3 A9), positions 0 and 2 are boundaries and 1 is not. Positions past the end give
// false.
bool char_boundary(std::string_view s, std::size_t i) {
    return i == 0 || i == s.size() ||
           (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

// The label split around the first occurrence of `needle` (already trimmed and lower-cased) in
// its lower-cased form. The byte positions found in the lower-cased text are used on the label
// itself; when the needle is empty or absent, or a position falls outside the label or inside
// one of its characters, the whole label is the first part.
struct LabelParts {
    std::string_view before, match, after;
};

// The parts are views into `label`. "Save file" with needle "fi" is found at 5 and ends at 7,
// giving "Save ", "fi" and "le". A row listed only because its shortcut matched has no occurrence
// here and stays unhighlighted.
LabelParts highlight_parts(std::string_view label, std::string_view lower,
                           std::string_view needle) {
    if (needle.empty()) return {label, {}, {}};
    const std::size_t start = lower.find(needle);
    if (start == std::string_view::npos) return {label, {}, {}};
    const std::size_t end = start + needle.size();
    if (end > label.size() || !char_boundary(label, start) || !char_boundary(label, end)) {
        return {label, {}, {}};
    }
    return {label.substr(0, start), label.substr(start, end - start), label.substr(end)};
}

// Drawing does not move the cursor; the Dummy of the same size does, so the next piece starts
// below the line.
void rule(float width) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(pos, {pos.x + width, pos.y + 1.0f},
                                              ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy({width, 1.0f});
}

void space(float h) { ImGui::Dummy({1.0f, h}); }

// Rounded down to whole points: top 5, row height 14 and text height 11 give 6.5, so 6.
float centred(float top, float row_h, float h) { return std::floor(top + (row_h - h) * 0.5f); }

// The heights of the list's pieces for the current font.
struct ListMetrics {
    float row = 0.0f;
    float header_text = HEADER_SIZE;
};

// How high the rows and headers of `listed` stand, end to end.
float list_height(std::span<const Command> commands, std::span<const std::size_t> listed,
                  const ListMetrics& m, float empty_line) {
    // Matches the empty branch of draw_rows: a gap of 8 and one line of text.
    if (listed.empty()) return 8.0f + empty_line;
    float h = 0.0f;
    const std::string* section = nullptr;
    for (std::size_t i : listed) {
        const Command& c = commands[i];
        // The header rule must stay the same as in draw_rows, or the scroll area's height no
        // longer fits its content. The first header takes 2 + 10.5 + 2 = 14.5 points, later ones
        // 20.5. A command with an empty section adds no header and leaves the current section as
        // it was.
        if (!c.section.empty() && (section == nullptr || *section != c.section)) {
            h += (section == nullptr ? 2.0f : 8.0f) + m.header_text + 2.0f;
            section = &c.section;
        }
        h += m.row;
    }
    return h;
}

// Both pointers are borrowed for one paint_row call and must belong to the same command index,
// since the match position found in the cached text is applied to the command's label.
struct RowPaint {
    const Command* command;
    const PaletteCache::Entry* cached;
    bool selected;
};

void paint_row(ImDrawList* list, const Rect& r, const RowPaint& row, std::string_view needle,
               const TextFont& body, const TextFont& small) {
    const Palette& p = current_palette();
    if (row.selected) list->AddRectFilled(r.min, r.max, widgets::scoped(p[13]));
    const float top = r.min.y + ROW_MARGIN_Y;
    const float content_h = r.height() - 2.0f * ROW_MARGIN_Y;
    float x = r.min.x + ROW_MARGIN_X;
    widgets::paint_icon(list, {x, centred(top, content_h, ROW_ICON)}, row.command->icon,
                        row.selected ? p[23] : p[21], ROW_ICON);
    x += ROW_ICON + ROW_GAP;
    const LabelParts parts = highlight_parts(row.command->label, row.cached->label_lower, needle);
    const float label_y = centred(top, content_h, body.size);
    // paint_text returns the width it drawn, so the three parts join up as one line; an absent
    // match simply leaves the first part holding the whole label.
    x += widgets::paint_text(list, body, {x, label_y}, p[19], parts.before);
    x += widgets::paint_text(list, body, {x, label_y}, p[23], parts.match);
    widgets::paint_text(list, body, {x, label_y}, p[19], parts.after);
    if (!row.command->shortcut.empty()) {
        // Measured first, because the shortcut is aligned to the right margin.
        const float w = widgets::measure(small, row.command->shortcut).x;
        widgets::paint_text(list, small,
                            {r.max.x - ROW_MARGIN_X - w, centred(top, content_h, small.size)},
                            p[21], row.command->shortcut);
    }
    // Drawn last so that the 2-point bar lies over the row's fill.
    if (row.selected) {
        list->AddRectFilled(r.min, {r.min.x + 2.0f, r.max.y}, widgets::scoped(p[23]));
    }
}

// The rows of the scroll area; returns the index (into commands) of a clicked row.
std::optional<std::size_t> draw_rows(const CommandPalette& state, std::span<const Command> commands,
                                     std::span<const std::size_t> listed, std::string_view needle,
                                     const ListMetrics& m) {
    const Palette& p = current_palette();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* list = window->DrawList;
    const float row_w = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    if (listed.empty()) {
        space(8.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextUnformatted(tr("Aucun résultat.", "No results.").data());
        ImGui::PopStyleColor();
        return std::nullopt;
    }
    const TextFont body = TextFont::current();
    const TextFont small = TextFont::of(widgets::mono_medium(SMALL_TEXT));
    const TextFont header = TextFont::of(widgets::mono_medium(HEADER_SIZE));
    const float clip_top = window->ClipRect.Min.y, clip_bottom = window->ClipRect.Max.y;
    // Row identities are hashed from the command's id under this seed, not from the position, so a
    // row keeps its identity when filtering moves it. Commands therefore need distinct ids.
    const ImGuiID row_seed = window->GetID("xelo_palette_row");

    std::optional<std::size_t> clicked;
    // Points into `commands` and is compared by content. A header appears wherever the section
    // changes along the list, so commands of one section that are not adjacent get their header
    // again.
    const std::string* section = nullptr;
    for (std::size_t k = 0; k < listed.size(); ++k) {
        const Command& c = commands[listed[k]];
        if (!c.section.empty() && (section == nullptr || *section != c.section)) {
            space(section == nullptr ? 2.0f : 8.0f);
            section = &c.section;
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // Only the header's text is skipped out of sight; its space is claimed below in either
            // case, which keeps the scroll range constant.
            if (at.y <= clip_bottom && at.y + m.header_text >= clip_top) {
                widgets::paint_text(list, header, {at.x + 10.0f, at.y}, p[21], to_upper(c.section));
            }
            ImGui::Dummy({row_w, m.header_text});
            space(2.0f);
        }
        const bool selected = k == state.selected;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (at.y > clip_bottom || at.y + m.row < clip_top) {
            // Out of sight: only its place in the layout.
            ImGui::ItemSize({row_w, m.row});
        } else {
            const ImGuiID id = ImHashStr(c.id.data(), c.id.size(), row_seed);
            Rect r;
            bool visible = false;
            // PressedOnClick reports the press when the mouse button goes down, without waiting
            // for its release.
            const widgets::Press press =
                widgets::clickable(id, {row_w, m.row}, r, visible, ImGuiButtonFlags_PressedOnClick);
            if (visible) {
                paint_row(list, r, {&c, &state.cache.entries[listed[k]], selected}, needle, body,
                          small);
            }
            // Converts the list position into a command index, which is what the callers return.
            if (press.pressed) clicked = listed[k];
        }
        // Scrolls relative to the item just laid out, so it must follow the row. It also works for
        // a row out of sight, because ItemSize has moved the cursor past it.
        if (selected) ImGui::SetScrollHereY(0.5f);
    }
    return clicked;
}

void draw_footer(std::span<const TriggerHint> hints) {
    const Palette& p = current_palette();
    const TextFont f = TextFont::of(widgets::mono_medium(SMALL_TEXT));
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    float x = at.x;
    auto hint = [&](std::string_view key, std::string_view description) {
        // Each piece moves x by its own width plus a gap: 4 between key and description, 16 before
        // the next hint.
        x += widgets::paint_text(list, f, {x, at.y}, p[23], key) + 4.0f;
        x += widgets::paint_text(list, f, {x, at.y}, p[21], description) + 16.0f;
    };
    hint("↑↓", tr("parcourir", "browse"));
    hint(tr("Entrée", "Enter"), tr("exécuter", "run"));
    hint(tr("Échap", "Esc"), tr("fermer", "close"));
    for (const TriggerHint& h : hints) {
        std::string key;
        // The trigger is a code point and becomes UTF-8 text here; -1 cannot arrive, as
        // trigger_hints leaves it out.
        append_utf8(key, static_cast<char32_t>(h.trigger));
        hint(key, to_lower(h.section));
    }
    // The hints were painted straight into the draw list, so this one item claims the footer's
    // space.
    ImGui::Dummy({WIDTH, f.size});
}

// Lays out the whole window from heights computed beforehand and returns the command index of a
// clicked row. The state changes only through the text field: its query, and the selection when
// the query was edited.
std::optional<std::size_t> draw_palette(CommandPalette& state, std::span<const Command> commands,
                                        std::span<const std::size_t> listed, const PaletteQuery& q,
                                        std::span<const TriggerHint> hints) {
    const Palette& p = current_palette();
    const ImGuiStyle& style = ImGui::GetStyle();
    const TextFont body = TextFont::current();
    const float field_pad_y = style.FramePadding.y;
    const float field_h = body.size + 2.0f * field_pad_y;
    const float search_h = std::max({SEARCH_ICON, field_h, SMALL_TEXT});
    // The tallest of icon, body text and small text, plus both margins: with a 13-point body, 14 +
    // 10 = 24.
    const ListMetrics m{std::max(ROW_ICON, std::max(body.size, SMALL_TEXT)) + 2.0f * ROW_MARGIN_Y,
                        HEADER_SIZE};
    const float list_h = std::min(LIST_MAX, list_height(commands, listed, m, body.size));
    const float content_h = search_h + 6.0f + 1.0f + list_h + 4.0f + 1.0f + 2.0f + SMALL_TEXT;

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5 centres the window horizontally whatever its width.
    ImGui::SetNextWindowPos({vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + TOP_GAP}, ImGuiCond_Always,
                            {0.5f, 0.0f});
    ImGui::SetNextWindowSize(
        {WIDTH + 2.0f * style.WindowPadding.x, content_h + 2.0f * style.WindowPadding.y},
        ImGuiCond_Always);
    ImGui::SetNextWindowFocus();
    // Vertical spacing is zero so that ImGui adds nothing between the pieces; otherwise the
    // content would exceed content_h.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {style.ItemSpacing.x, 0.0f});
    constexpr ImGuiWindowFlags FLAGS =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    std::optional<std::size_t> clicked;
    if (ImGui::Begin("xelo_command_palette", nullptr, FLAGS)) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        // The search row.
        const ImVec2 row = ImGui::GetCursorScreenPos();
        widgets::paint_icon(list, {row.x, centred(row.y, search_h, SEARCH_ICON)}, "search", p[23],
                            SEARCH_ICON);
        const float field_x = row.x + SEARCH_ICON + 8.0f;
        ImGui::SetCursorScreenPos({field_x, centred(row.y, search_h, field_h)});
        // Leaves 90 points on the right for the result count: 560 - 23 - 90 = 447.
        ImGui::SetNextItemWidth(std::max(1.0f, WIDTH - (SEARCH_ICON + 8.0f) - 90.0f));
        // Asked for on every frame, so typing keeps going to the search field while the palette is
        // open.
        ImGui::SetKeyboardFocusHere();
        const std::string before = state.query;
        ImGui::InputTextWithHint("##xelo_palette_query",
                                 tr("Rechercher une commande…", "Search for a command…").data(),
                                 &state.query);
        // An edited query starts again at the first row. The rows drawn below still belong to the
        // query as it was before the edit.
        if (state.query != before) state.selected = 0;
        const TextFont small = TextFont::of(widgets::mono_medium(SMALL_TEXT));
        const std::string count = trf("{} résultat(s)", "{} result(s)", listed.size());
        widgets::paint_text(list, small,
                            {row.x + WIDTH - widgets::measure(small, count).x,
                             centred(row.y, search_h, SMALL_TEXT)},
                            p[21], count);
        ImGui::SetCursorScreenPos({row.x, row.y + search_h});

        space(6.0f);
        rule(WIDTH);
        const std::string needle = to_lower(trim(q.text));
        if (ImGui::BeginChild("xelo_palette_rows", {WIDTH, list_h}, false)) {
            clicked = draw_rows(state, commands, listed, needle, m);
        }
        // EndChild, like End below, is called whatever its begin call returned, as ImGui requires.
        ImGui::EndChild();
        space(4.0f);
        rule(WIDTH);
        space(2.0f);
        draw_footer(hints);
    }
    ImGui::End();
    ImGui::PopStyleVar();
    return clicked;
}

}  // namespace

// Entries are matched by index and compared with the source strings, so lower-casing is repeated
// only where a text changed. Reordered commands are handled too: the entries that now differ are
// computed again.
void PaletteCache::update(std::span<const Command> commands) {
    entries.resize(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        Entry& e = entries[i];
        const Command& c = commands[i];
        if (e.label != c.label) {
            e.label = c.label;
            e.label_lower = to_lower(c.label);
        }
        if (e.shortcut != c.shortcut) {
            e.shortcut = c.shortcut;
            e.shortcut_lower = to_lower(c.shortcut);
        }
    }
}

// The first character counts as a trigger only if some command has it. With such a command for
// '>', "> Save" gives trigger 62 and text "save"; without one it gives -1 and "> save". An empty
// or blank query gives the default PaletteQuery.
PaletteQuery parse_palette_query(std::string_view query, std::span<const Command> commands) {
    const std::string_view text = trim(query);
    if (text.empty()) return {};
    std::size_t pos = 0;
    const char32_t first = decode_utf8(text, pos);
    const auto trigger = static_cast<std::int32_t>(first);
    const bool is_trigger = std::any_of(commands.begin(), commands.end(),
                                        [&](const Command& c) { return c.trigger == trigger; });
    if (is_trigger) return {trigger, to_lower(trim(text.substr(pos)))};
    return {-1, to_lower(text)};
}

// Expects `text` in lower case: "Save" would match nothing, as label and shortcut are lowered
// first. It looks at neither trigger nor search_only, and lowers both strings on each call instead
// of using the cache.
bool command_matches(std::string_view text, const Command& command) {
    if (text.empty()) return true;
    return to_lower(command.label).find(text) != std::string::npos ||
           to_lower(command.shortcut).find(text) != std::string::npos;
}

std::vector<std::size_t> filter_commands(const CommandPalette& state,
                                         std::span<const Command> commands) {
    // The cache changes although `state` is const; filter_with needs it to be current.
    state.cache.update(commands);
    return filter_with(parse_palette_query(state.query, commands), commands, state.cache);
}

// All four keys are taken from the queue on each call, whichever were pressed. A count above one
// still gives a single step.
PaletteKeys palette_keys(platform::KeyQueue& keys) {
    using platform::Key;
    PaletteKeys k;
    k.down = keys.consume(Key::Down, platform::MOD_NONE) > 0;
    k.up = keys.consume(Key::Up, platform::MOD_NONE) > 0;
    k.enter = keys.consume(Key::Enter, platform::MOD_NONE) > 0;
    k.escape = keys.consume(Key::Escape, platform::MOD_NONE) > 0;
    return k;
}

// Only reports the shortcut; opening or closing is left to the caller.
bool palette_toggle_key(platform::KeyQueue& keys) {
    return keys.consume(platform::Key::K, platform::MOD_CTRL) > 0;
}

// Returns an index into `commands` on the frame a command is chosen, else nothing; running it is
// up to the caller. Closing clears neither the query nor the selection.
std::optional<std::size_t> show_command_palette(CommandPalette& state,
                                                std::span<const Command> commands) {
    if (!state.open) return std::nullopt;
    state.cache.update(commands);
    const PaletteQuery q = parse_palette_query(state.query, commands);
    const std::vector<std::size_t> listed = filter_with(q, commands, state.cache);
    const std::vector<TriggerHint> hints = trigger_hints(commands);

    const PaletteKeys keys = palette_keys();
    // Escape wins over the other keys, and the window is not drawn on that frame.
    if (keys.escape) {
        state.open = false;
        return std::nullopt;
    }
    // The check for an empty list comes first because size() - 1 would wrap around. Down stops at
    // the last row and Up at the first: with 3 rows, 2 stays 2.
    if (keys.down && !listed.empty()) {
        state.selected =
            state.selected >= listed.size() - 1 ? listed.size() - 1 : state.selected + 1;
    }
    if (keys.up && state.selected > 0) --state.selected;
    // The list may have shrunk since the last frame: selection 5 with 3 rows becomes 2.
    state.selected = listed.empty() ? 0 : std::min(state.selected, listed.size() - 1);

    std::optional<std::size_t> chosen;
    if (keys.enter && state.selected < listed.size()) chosen = listed[state.selected];
    // Drawn even when Enter has already chosen, so the window shows for this last frame. A click
    // on the same frame replaces Enter's choice.
    if (const auto clicked = draw_palette(state, commands, listed, q, hints)) chosen = clicked;
    if (chosen) state.open = false;
    return chosen;
}
