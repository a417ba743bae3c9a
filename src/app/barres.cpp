// The status bar and the empty-state text.
#include "app/barres.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <tuple>
#include <utility>

#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "base/keyed_text.hpp"
#include "base/version.hpp"
#include "icons.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/images.hpp"
#include "base/paths.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"
#include "widgets/zoom.hpp"

namespace {

// Draws the status bar as a single row along the bottom of the main window, and the centred hint
// shown when there is no data. status_bar_panel opens the window and gives the row to split_state
// in split mode, otherwise to normal_state. normal_state first works out the positions of the
// right-hand part, then draws the session's texts, the warnings and the message from the left, and
// the zoom control and product last. The session's texts sit in static caches whose keys hold what
// the texts depend on, so a new input to a text must join its key.
constexpr float kSmall = 12.0f;
constexpr float kZoomBoxWidth = 92.0f;

ImVec4 vec(platform::Color32 c) { return platform::to_imgui_vec4(c); }

// The same pointer guards the push and the pop, so a missing small font falls back to the current
// one with the stack balanced. The text is drawn as is: it needs no final null, and "##" or "%" in
// it has no special meaning.
void text_in(platform::Color32 colour, std::string_view text, bool small = false) {
    ImFont* f = small ? platform::font({kSmall, platform::FontFamily::proportional()}) : nullptr;
    if (f) ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    if (f) ImGui::PopFont();
}

void icon(std::string_view name, platform::Color32 tint) {
    add_icon(name, tint, 14.0f);
}

// ImGui starts a new line after each item; this stays on the row with a gap of 4, the same gap
// that normal_state counts in its positions.
void next() { ImGui::SameLine(0.0f, 4.0f); }

void split_state(const App& app, const Palette& p) {
    icon("scissors", p[42]);
    next();
    // The literal is cut after \xA9 because a hexadecimal escape takes every hex digit that
    // follows: the "c" of "coupe" would be read as part of it. The other split literals here have
    // the same reason.
    text_in(p[42], tr("Mode d\xC3\xA9"
                      "coupe",
                      "Split mode"));
    ImGui::SameLine(0.0f, 8.0f);
    key_hint("L", tr("marquer une coupe", "mark a cut"));
    next();
    key_hint(tr("Entr\xC3\xA9"
                "e",
                "Enter"),
             tr("valider", "confirm"));
    next();
    key_hint(tr("\xC3\x89"
                "chap",
                "Esc"),
             tr("quitter", "quit"));
    if (!app.data.split_marks.empty()) {
        next();
        vertical_separator();
        next();
        text_in(p[42], trf("{} en attente", "{} pending", app.data.split_marks.size()), true);
    }
}

void normal_state(App& app, const Palette& p) {
    const bool is_english = english();
    // Where the right-hand part starts, so that a long message stops before it.
    static const std::string product = fmt::format("Ostrale \xC2\xB7 v{}", kBuildText);
    // The width is measured in the small font because the product is drawn in it at the end of the
    // row; another font would shift its right edge.
    ImFont* small = platform::font({kSmall, platform::FontFamily::proportional()});
    if (small) ImGui::PushFont(small);
    const float product_w = ImGui::CalcTextSize(product.c_str()).x;
    if (small) ImGui::PopFont();
    // Positions run leftwards from the right edge. With the edge at 1280 and a product 100 wide,
    // the product starts at 1180, the separator at 1180 - 4 - 1 = 1175 and the zoom box at 1175 -
    // 4 - 92 = 1079.
    const float x_product = ImGui::GetWindowContentRegionMax().x - product_w;
    const float x_separator = x_product - 4.0f - 1.0f;
    const float x_zoom = x_separator - 4.0f - kZoomBoxWidth;

    if (!app.data.session) {
        text_in(p[21], tr("Aucune donn\xC3\xA9"
                          "e \xE2\x80\x94 Fichier \xE2\x86\x92 Ouvrir fichier\xE2\x80\xA6",
                          "No data \xE2\x80\x94 File \xE2\x86\x92 Open file\xE2\x80\xA6"));
    } else {
        // The dot's cell is smaller than the row: centred on it, the row goes on at its height.
        const float row_y = ImGui::GetCursorPosY();
        // In a frame 20 high, the 10-pixel dot starts 5 pixels down. The row's height is put back
        // after it, or the texts would be lowered as well.
        ImGui::SetCursorPosY(row_y + std::max(0.0f, (ImGui::GetFrameHeight() - 10.0f) / 2.0f));
        status_dot(p[23]);
        next();
        ImGui::SetCursorPosY(row_y);
        // The texts are kept while what they show stays the same.
        const SessionData& session = *app.data.session;
        static KeyedText<std::string> file;
        text_in(p[20], file.get(session.source, [&] { return status_file_name(session); }));
        next();
        // The count is still worked out every frame, as part of the key; only the formatting is
        // spared. The language belongs to the key because the words change with it.
        static KeyedText<std::tuple<std::size_t, std::size_t, bool>> size;
        text_in(p[21],
                size.get({status_sample_count(session), session.channels.size(), is_english},
                         [&] { return status_size_text(session); }),
                true);
        next();
        vertical_separator();
        next();
        // The time is compared by its bits: a NaN then equals itself and keeps its text, whereas
        // as a double it would differ from itself in every frame.
        static KeyedText<std::pair<std::uint64_t, bool>> cursor;
        const double t = app.workspace.cursor_time;
        text_in(p[42],
                cursor.get({std::bit_cast<std::uint64_t>(t), is_english},
                           [&] { return status_cursor_text(t, is_english); }),
                true);
    }
    // The notice, then the last failure to open or save a file; neither is dismissed here.
    for (const auto& [text, colour] :
         {std::pair{&app.status_warning, p[29]}, std::pair{&app.file_error, p[35]}}) {
        // The pairs hold pointers to the optionals, so no text is copied: one star gives the
        // optional, two give the string.
        if (!*text) continue;
        next();
        vertical_separator();
        next();
        icon("triangle-alert", colour);
        next();
        text_in(colour, **text);
    }
    if (app.status_message) {
        next();
        vertical_separator();
        next();
        const platform::Color32 c = app.status_is_error ? p[35] : p[23];
        icon(app.status_is_error ? "triangle-alert" : "info", c);
        next();
        // A selectable, so that the keyboard can activate it as well as the pointer; the text is
        // drawn over it rather than as its label, so that a "##" in it shows.
        const std::string& text = *app.status_message;
        const char* end = text.data() + text.size();
        // The message ends 8 pixels before the zoom box but keeps at least 20 pixels to click on.
        // With the box at 1079 and the cursor at 700, room is 371, so a text 500 wide is cut at
        // 371.
        const float room = std::max(20.0f, x_zoom - 8.0f - ImGui::GetCursorPosX());
        const float width = std::min(ImGui::CalcTextSize(text.data(), end).x, room);
        // Read before the selectable, which moves the cursor on.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const bool clicked = ImGui::Selectable("##status_message", false, ImGuiSelectableFlags_None,
                                               {width, ImGui::GetTextLineHeight()});
        ImDrawList* draw = ImGui::GetWindowDrawList();
        // AddText does not stop at the item's width, so the clip does the cutting; `true` also
        // keeps it within the window's current clip.
        draw->PushClipRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true);
        draw->AddText(at, platform::to_imgui(c), text.data(), end);
        draw->PopClipRect();
        if (ImGui::IsItemHovered()) {
            const std::string_view tip = tr("Cliquer pour masquer", "Click to dismiss");
            ImGui::SetTooltip("%.*s", static_cast<int>(tip.size()), tip.data());
        }
        // Must stay last: `text` and `end` point into the string that this destroys.
        if (clicked) app.status_message.reset();
    }

    // The right-hand part, laid out from the right edge leftwards: the product, a separator,
    // the zoom control.
    ImGui::SameLine();
    const float row_y = ImGui::GetCursorPosY();
    // When the left part runs past the planned place, the box moves right instead of covering it:
    // with the cursor at 1100 and x_zoom at 1079, it starts at 1108.
    ImGui::SetCursorPosX(std::max(x_zoom, ImGui::GetCursorPosX() + 8.0f));
    ImGui::SetCursorPosY(2.0f);
    ImGui::BeginChild("##status_zoom", {kZoomBoxWidth, kStatusBarHeight - 4.0f}, false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    ImGui::SetCursorPosY(std::max(0.0f, (kStatusBarHeight - 4.0f - ImGui::GetFrameHeight()) / 2));
    if (zoom_control(app.appearance.settings)) app.save_prefs();
    ImGui::EndChild();
    ImGui::SameLine(std::max(x_separator, ImGui::GetCursorPosX()));
    // The zoom box was placed at a height of 2, so the row's own height is restored for the
    // separator and the product.
    ImGui::SetCursorPosY(row_y);
    vertical_separator();
    ImGui::SameLine(std::max(x_product, ImGui::GetCursorPosX()));
    text_in(p[21], product, true);
}

}  // namespace

std::string status_file_name(const SessionData& session) {
    // A source without a file name is shown whole, so the bar still names what was loaded.
    if (auto name = path_file_name(std::filesystem::path(session.source))) return *name;
    return session.source;
}

std::size_t status_sample_count(const SessionData& session) {
    // The longest channel gives the count, and the time column serves only when there are no
    // channels: channels of 100 and 250 values give 250, and no channel with 80 times gives 80.
    std::size_t samples = session.channels.empty() ? session.time.size() : 0;
    for (const Channel& c : session.channels) samples = std::max(samples, c.values.size());
    return samples;
}

std::string status_size_text(const SessionData& session) {
    const std::size_t samples = status_sample_count(session);
    return trf(
        "\xC2\xB7 {} \xC3\xA9"
        "chantillons \xC2\xB7 {} canaux",
        "\xC2\xB7 {} samples \xC2\xB7 {} channels", samples, session.channels.size());
}

// The language is a parameter so that the text matches the flag in the caller's cache key.
std::string status_cursor_text(double cursor_time, bool is_english) {
    return fmt::format("t = {} s", format_number(3, is_english, cursor_time));
}

void status_bar_panel(App& app) {
    const Palette& p = current_palette();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The work area leaves out the main menu bar. From y = 20 with a height of 700, a bar 24 high
    // starts at 696.
    ImGui::SetNextWindowPos({vp->WorkPos.x, vp->WorkPos.y + vp->WorkSize.y - kStatusBarHeight});
    ImGui::SetNextWindowSize({vp->WorkSize.x, kStatusBarHeight});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {6.0f, 2.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // ImGui's default minimum window size could otherwise make the bar taller than asked.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1.0f, 1.0f});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, vec(p[9]));
    ImGui::Begin("xelo_status_bar", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::PopStyleColor();
    // Begin has already used the four variables, so popping them here keeps the zero rounding and
    // tight padding away from tooltips and the zoom box.
    ImGui::PopStyleVar(4);
    // One row, centred in the bar's inner height.
    const float inner = kStatusBarHeight - 4.0f;
    ImGui::SetCursorPosY(2.0f + std::max(0.0f, (inner - ImGui::GetFrameHeight()) / 2.0f));
    // Lowers plain text by the frame padding, so that it lines up with framed widgets on the row.
    ImGui::AlignTextToFramePadding();

    bool waiting_reference = false;  // the plot windows' reference-time flag, when they land
    // Split mode takes the whole row: warnings, the message and the zoom control are not drawn
    // until it ends.
    if (app.data.split_mode)
        split_state(app, p);
    else if (waiting_reference) {
        icon("crosshair", p[42]);
        next();
        text_in(p[42], tr("Temps de r\xC3\xA9"
                          "f\xC3\xA9rence",
                          "Reference time"));
        ImGui::SameLine(0.0f, 8.0f);
        text_in(p[20], tr("cliquez dans le graphe pour poser la r\xC3\xA9"
                          "f\xC3\xA9rence",
                          "click in the graph to set the reference"));
        next();
        key_hint(tr("\xC3\x89"
                    "chap",
                    "Esc"),
                 tr("annuler", "cancel"));
    } else
        normal_state(app, p);
    ImGui::End();
}

void empty_state_text() {
    const std::string_view text =
        tr("Aucune donn\xC3\xA9"
           "e.  \xC2\xAB Ouvrir fichier\xE2\x80\xA6 \xC2\xBB en haut \xC3\xA0 gauche.",
           "No data.  \xE2\x80\x9COpen file\xE2\x80\xA6\xE2\x80\x9D at the top left.");
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 at = ImGui::GetCursorPos();
    // The shift is half of the space left over: an area 400 wide and a text of 160 give 120. A
    // text larger than the area starts at its corner instead of at a negative offset.
    ImGui::SetCursorPos({at.x + std::max(0.0f, (avail.x - size.x) / 2.0f),
                         at.y + std::max(0.0f, (avail.y - size.y) / 2.0f)});
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}
