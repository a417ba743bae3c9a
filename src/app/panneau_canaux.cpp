// The channel list pane.
#include "app/panneau_canaux.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "app/barres.hpp"
#include "app/mod.hpp"
#include "app/panels.hpp"
#include "app/time_windows.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "icons.hpp"
#include "platform/gui/images.hpp"
#include "plots/plot_curve.hpp"
#include "windows/plot_window.hpp"
#include "plots/ui/channel_menus.hpp"
#include "session/session.hpp"
#include "theme.hpp"
#include "widgets/chip.hpp"
#include "widgets/common.hpp"
#include "widgets/input.hpp"

namespace {

// Key of the pinned group's header row. header_row and refresh_channel_list recognise the group by
// it; the text drawn is "Épinglés" / "Pinned", not the star.
constexpr const char* kPinnedKey = "\xE2\x98\x85";  // ★

ImVec4 vec(platform::Color32 c) { return platform::to_imgui_vec4(c); }

platform::Color32 halved(platform::Color32 c) {
    // Rounds up: 255 gives 128, 1 gives 1 and 0 stays 0. The sum is computed as int, so 255 + 1
    // does not wrap. Alpha is halved along with the colours.
    auto h = [](std::uint8_t v) { return static_cast<std::uint8_t>((v + 1) / 2); };
    return {h(c.r), h(c.g), h(c.b), h(c.a)};
}

std::string_view type_icon(const Channel& c) {
    // Tested first, so a channel that has a formula and is also marked computed shows the function
    // icon.
    if (c.formula) return "square-function";
    if (c.computed) return "sigma";
    return "chart-line";
}

// One header row drawn with its kept text; true when clicked.
bool header_row(const ChannelListRow& row, const std::string& text, int place, const Palette& p) {
    const bool pinned = row.key == kPinnedKey;
    const platform::Color32 colour = pinned ? p[23] : p[21];
    const std::string_view icon_name = pinned          ? "star"
                                       : row.collapsed ? "chevron-right"
                                                       : "chevron-down";
    ImGui::PushID("group");
    // Every header uses the same "##header" label, so its place in the list is what tells the
    // buttons apart.
    ImGui::PushID(place);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const char* end = text.data() + text.size();
    const ImVec2 size = ImGui::CalcTextSize(text.data(), end);
    // The button takes the whole remaining width, at least one point because ImGui refuses an
    // invisible button of zero size. The height leaves 2 points above and below the 14-point icon:
    // text 13 points high gives max(13, 14) + 4 = 18.
    const bool clicked = ImGui::InvisibleButton(
        "##header",
        {std::max(ImGui::GetContentRegionAvail().x, 1.0f), std::max(size.y, 14.0f) + 4.0f});
    // Drawn before the icon and the text, which would otherwise be covered by the hover
    // background.
    if (ImGui::IsItemHovered())
        ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                  platform::to_imgui(p[13]), 4.0f);
    paint_icon(ImGui::GetWindowDrawList(), {at.x, at.y + 2.0f}, {at.x + 14.0f, at.y + 16.0f},
               icon_name, colour);
    ImGui::GetWindowDrawList()->AddText({at.x + 18.0f, at.y + 2.0f}, platform::to_imgui(colour),
                                        text.data(), end);
    ImGui::PopID();
    ImGui::PopID();
    // A click on the pinned header is swallowed here, so that group cannot be folded.
    return clicked && !pinned;
}

// One channel row with its kept rate text; records a pin toggle; the response of the name label.
platform::Response channel_row(const SessionData& session, std::size_t index,
                               const std::string& rate, bool pinned, const Palette& p,
                               ChannelListRequests& requests) {
    const Channel& c = session.channels[index];
    ImGui::PushID("channel");
    // The identity is the channel's index, not its place, so it survives sorting and searching. It
    // is unique because channel_list_rows gives a channel one row at most, either pinned or in its
    // group.
    ImGui::PushID(static_cast<int>(index));
    add_icon("star", pinned ? p[23] : halved(p[21]), 12.0f);
    // Refers to the star just drawn, so no other item may come between. The pin is recorded by
    // name: channels that share a name are pinned together.
    if (ImGui::IsItemClicked()) requests.pin_toggles.push_back(c.name);
    hover_tooltip(tr("\xC3\x89pingler / d\xC3\xA9s\xC3\xA9pingler", "Pin / unpin"));
    ImGui::SameLine();
    // Rate and unit, centred in a 64-point box.
    const ImVec2 box_at = ImGui::GetCursorScreenPos();
    const float row_h = ImGui::GetTextLineHeight();
    ImGui::Dummy({64.0f, row_h});
    const char* rate_end = rate.data() + rate.size();
    const ImVec2 rate_size = ImGui::CalcTextSize(rate.data(), rate_end);
    // A 40-point text starts (64 - 40) / 2 = 12 points into the box. One wider than 64 starts at
    // the left edge and runs past the right one.
    ImGui::GetWindowDrawList()->AddText({box_at.x + std::max(0.0f, (64.0f - rate_size.x) / 2.0f),
                                         box_at.y + (row_h - rate_size.y) / 2.0f},
                                        platform::to_imgui(p[21]), rate.data(), rate_end);
    ImGui::SameLine();
    add_icon(type_icon(c), p[21], 14.0f);
    ImGui::SameLine();
    // The name: clicks, double clicks, drags. Drawn over the item rather than as its label, so
    // that a "##" in a name shows and never reaches the item's identity.
    const char* end = c.name.data() + c.name.size();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Selectable("##name", false, ImGuiSelectableFlags_AllowDoubleClick,
                      ImGui::CalcTextSize(c.name.data(), end));
    // Read directly after the Selectable, while that is still the last item. The text below goes
    // straight to the draw list and adds no item, so the popup menu and drag source in
    // channel_panel still attach to the name.
    const platform::Response response = platform::last_item_response();
    ImGui::GetWindowDrawList()->AddText(at, platform::to_imgui(p[19]), c.name.data(), end);
    ImGui::PopID();
    ImGui::PopID();
    return response;
}

}  // namespace

std::vector<std::size_t> channel_names_sorted(std::span<const Channel> channels,
                                              std::string_view query, bool sort_az) {
    std::vector<std::size_t> out = channel_picker_matches(channels, query);
    // The picker's own order serves as the A-Z one; sorting the indices brings back the order of
    // the channels in the file.
    if (!sort_az) std::sort(out.begin(), out.end());
    return out;
}

std::string channel_group_key(std::string_view name) {
    // Without a separator, find_first_of returns npos and the min keeps the whole name. "GPS
    // Speed" gives "GPS", "RPM" gives "RPM", and a name that starts with a separator, such as
    // "_raw", gives an empty key.
    return std::string(name.substr(0, std::min(name.find_first_of(" ._"), name.size())));
}

std::vector<ChannelListRow> channel_list_rows(std::span<const Channel> channels,
                                              std::span<const std::size_t> list,
                                              const std::set<std::string>& pins,
                                              const std::set<std::string>& collapsed) {
    using K = ChannelListRow::Kind;
    // Pinned channels come first and are left out of their groups. For "GPS Speed", "RPM", "GPS
    // Lat" with RPM pinned, the rows are the pinned header (1), RPM, the GPS header (2), GPS
    // Speed, GPS Lat.
    std::vector<ChannelListRow> rows;
    std::vector<std::size_t> pinned;
    for (std::size_t i : list)
        if (i < channels.size() && pins.count(channels[i].name)) pinned.push_back(i);
    if (!pinned.empty()) {
        rows.push_back({K::Header, kPinnedKey, pinned.size(), false, 0});
        for (std::size_t i : pinned) rows.push_back({K::Channel, {}, 0, false, i});
    }
    // A vector searched in order rather than a map, so groups appear in the order in which `list`
    // first meets them and follow the chosen sorting.
    std::vector<std::pair<std::string, std::vector<std::size_t>>> groups;
    for (std::size_t i : list) {
        if (i >= channels.size() || pins.count(channels[i].name)) continue;
        std::string key = channel_group_key(channels[i].name);
        auto g = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& e) { return e.first == key; });
        if (g == groups.end()) {
            groups.emplace_back(std::move(key), std::vector<std::size_t>{});
            // Taken again because emplace_back may have moved the storage, which invalidates the
            // iterator from the search.
            g = std::prev(groups.end());
        }
        g->second.push_back(i);
    }
    for (const auto& [key, members] : groups) {
        const bool folded = collapsed.count(key) > 0;
        // Added before the fold test: a folded group keeps its header, with its full count, and so
        // can be opened again.
        rows.push_back({K::Header, key, members.size(), folded, 0});
        if (folded) continue;
        for (std::size_t i : members) rows.push_back({K::Channel, {}, 0, false, i});
    }
    return rows;
}

std::string channel_rate_text(double rate_hz, const std::optional<std::string>& unit) {
    std::string text;
    // 0.5 gives "0.50 Hz" and 99.6 gives "100 Hz". A rate of zero, below zero or NaN passes
    // neither test and adds no text.
    if (rate_hz > 0 && rate_hz < 1)
        text = fmt::format("{:.2f} Hz", rate_hz);
    else if (rate_hz >= 1)
        text = fmt::format("{:.0f} Hz", rate_hz);
    // The two spaces are added even when there is no rate, so an unknown rate with the unit "bar"
    // gives "  bar".
    if (unit && !unit->empty()) text = fmt::format("{}  {}", text, *unit);
    return text;
}

std::string group_header_text(std::string_view key, std::uint64_t count) {
    return fmt::format("{}  ({})", key, count);
}

void apply_channel_list_requests(App& app, const ChannelListRequests& r) {
    // The virtual-channel editor is not part of this build: its request has nowhere to go.
    if (r.open) open_channel_window(app, *r.open);
    bool edited = false;
    // Edits go to the open session and, when there is one, to the session derived from it, so that
    // the two keep the same calibrations and filters.
    for (SessionData* s : {app.data.session ? &*app.data.session : nullptr,
                           app.data.cut_session ? &*app.data.cut_session : nullptr}) {
        if (!s) continue;
        // `|=` still makes the call once `edited` is true; a short-circuiting `||` would skip the
        // remaining edits and the second session after the first success.
        for (const ChannelCalEdit& e : r.calibrations) edited |= apply_channel_cal_edit(*s, e);
        for (const ChannelFilterEdit& e : r.filters) edited |= apply_channel_filter_edit(*s, e);
    }
    // Once, after the edits to both sessions, rather than after each of them.
    if (edited) app.rebind_all_curves();
    auto toggle = [](std::set<std::string>& set, const std::string& key) {
        // erase returns how many keys it removed, so a zero means the key was absent and is added.
        // The same name twice in one frame cancels out.
        if (!set.erase(key)) set.insert(key);
    };
    for (const std::string& name : r.pin_toggles) toggle(app.channel_list.pins, name);
    for (const std::string& key : r.group_toggles) toggle(app.channel_list.collapsed_groups, key);
}

bool refresh_channel_list(ChannelListKept& kept, const SessionData& session,
                          std::uint64_t session_id, std::uint64_t values_version,
                          std::string_view search, bool sort_az,
                          const std::set<std::string>& pins,
                          const std::set<std::string>& collapsed) {
    const std::uint8_t lang = LANG.load(std::memory_order_relaxed);
    // The session is recognised by its id and values version alone. A change to its channels must
    // alter one of the two, or the kept rows would go on pointing at old indices.
    const bool same_session =
        kept.valid && kept.session_id == session_id && kept.values_version == values_version;
    // The language is part of the comparison because the pinned header's text is translated and
    // kept with the rows.
    if (same_session && kept.search == search && kept.sort_az == sort_az && kept.pins == pins &&
        kept.collapsed == collapsed && kept.lang == lang)
        return false;
    if (!same_session) {
        kept.session_id = session_id;
        kept.values_version = values_version;
        // Moves only with the session or its values. A rebuild caused by the search, sorting,
        // pins, folds or language therefore asks for the rates under the same generation.
        ++kept.generation;
    }
    kept.valid = true;
    kept.search.assign(search);
    kept.sort_az = sort_az;
    if (kept.pins != pins) kept.pins = pins;
    if (kept.collapsed != collapsed) kept.collapsed = collapsed;
    kept.lang = lang;
    // The three steps depend on each other: the rows are built from the list, and texts[k] belongs
    // to rows[k], which is how channel_panel reads them.
    kept.list = channel_names_sorted(session.channels, search, sort_az);
    kept.rows = channel_list_rows(session.channels, kept.list, pins, collapsed);
    kept.texts.resize(kept.rows.size());
    for (std::size_t k = 0; k < kept.rows.size(); ++k) {
        const ChannelListRow& row = kept.rows[k];
        if (row.kind == ChannelListRow::Kind::Header) {
            kept.texts[k] = row.key == kPinnedKey
                                ? trf("\xC3\x89pingl\xC3\xA9s  ({})", "Pinned  ({})", row.count)
                                : group_header_text(row.key, row.count);
            continue;
        }
        // The index needs no test here, since channel_list_rows dropped those past the end of the
        // same channel list.
        const Channel& c = session.channels[row.channel];
        const std::optional<std::string> unit =
            c.cal && !c.cal->unit.empty() ? std::optional(c.cal->unit) : std::nullopt;
        kept.texts[k] =
            channel_rate_text(kept.rates.rate(session, row.channel, kept.generation), unit);
    }
    return true;
}

void channel_panel(App& app) {
    const Palette& p = current_palette();
    ChannelListState& state = app.channel_list;
    section_heading(tr("Canaux", "Channels"));
    ImGui::PushStyleColor(ImGuiCol_Text, vec(p[21]));
    const std::string_view help = tr("Double-clic : ouvrir \xC2\xB7 Glisser sur une "
                                     "fen\xC3\xAAtre : ajouter",
                                     "Double-click: open \xC2\xB7 Drag onto a window: add");
    // Both texts are literals, nul-terminated.
    ImGui::TextWrapped("%s", help.data());
    ImGui::PopStyleColor();
    ImGui::Dummy({0.0f, 4.0f});
    const SessionData* session = app.data.session ? &*app.data.session : nullptr;
    if (session) {
        toggle_chip(state.sort_az, "A\xE2\x86\x92Z");
        hover_tooltip(tr("Trier par nom (A\xE2\x86\x92Z) / ordre du fichier",
                   "Sort by name (A\xE2\x86\x92Z) / file order"));
        ImGui::SameLine();
        text_field(state.search, tr("Rechercher\xE2\x80\xA6", "Search\xE2\x80\xA6"));
    }
    horizontal_separator();
    if (!session) {
        section_title(
            tr("Ouvrez un fichier pour lister les canaux.", "Open a file to list the channels."));
        return;
    }
    ChannelListKept& kept = state.kept;
    // Runs before any row is drawn, so a search typed or a sort switched just above takes effect
    // in this frame.
    refresh_channel_list(kept, *session, app.data.session_id, app.data.values_version,
                         state.search, state.sort_az, state.pins, state.collapsed_groups);
    // Rows only record what was asked. The pins, folds and sessions they read stay unchanged until
    // the loop is over, when the requests are applied together.
    ChannelListRequests requests;
    ImGui::BeginChild("##channel_rows", {0.0f, 0.0f}, false);
    if (kept.list.empty()) {
        ImGui::Dummy({0.0f, 4.0f});
        section_title(tr("Aucun canal ne correspond.", "No channel matches."));
    }
    for (std::size_t place = 0; place < kept.rows.size(); ++place) {
        const ChannelListRow& row = kept.rows[place];
        if (row.kind == ChannelListRow::Kind::Header) {
            if (header_row(row, kept.texts[place], static_cast<int>(place), p))
                requests.group_toggles.push_back(row.key);
            continue;
        }
        const std::size_t i = row.channel;
        const Channel& c = session->channels[i];
        const platform::Response name = channel_row(*session, i, kept.texts[place],
                                                    state.pins.count(c.name) > 0, p, requests);
        // The popup below has the same name on every row; the channel index in the id stack gives
        // each channel a menu of its own.
        ImGui::PushID(static_cast<int>(i));
        if (name.hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            // An entry made only of blanks counts as none, so no empty tooltip appears.
            if (auto g = state.glossary.find(c.name);
                g != state.glossary.end() && !trim(g->second).empty())
                ImGui::SetTooltip("%s", g->second.c_str());
        }
        if (name.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) requests.open = i;
        if (ImGui::BeginPopupContextItem("channel_menu")) {
            if (auto e = linearization_menu(*session, i)) requests.calibrations.push_back(*e);
            if (auto e = channel_filter_menu(*session, i)) requests.filters.push_back(*e);
            ImGui::EndPopup();
        }
        // ImGui's own preview is switched off because the ghost window below takes its place.
        if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
            // Sent as a fixed 64-bit integer, whose size channel_drop_target checks. ImGui copies
            // the bytes, so a local variable is enough.
            const std::uint64_t payload = i;
            ImGui::SetDragDropPayload(kChannelPayload, &payload, sizeof payload);
            ImGui::EndDragDropSource();
            // The ghost beside the pointer.
            const ImVec2 m = ImGui::GetMousePos();
            // ImGui reports an invalid position when there is no mouse, and the ghost is then not
            // drawn.
            if (ImGui::IsMousePosValid(&m)) {
                ImGui::SetNextWindowPos({m.x + 12.0f, m.y + 4.0f});
                ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {6.0f, 4.0f});
                const std::string id = fmt::format("##drag_ghost_{}", i);
                // NoInputs lets the pointer pass through the ghost, so it does not block hovering
                // over the window beneath it.
                ImGui::Begin(id.c_str(), nullptr,
                             ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoDecoration |
                                 ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing);
                add_icon("chart-line", p[20]);
                ImGui::SameLine();
                ImGui::TextUnformatted(c.name.c_str());
                ImGui::End();
                ImGui::PopStyleVar();
            }
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    apply_channel_list_requests(app, requests);
}

void list_pane_panel(App& app, float width) {
    const Palette& p = current_palette();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    Workspace& ws = app.workspace;
    const float top = vp->WorkPos.y;
    // Uses the lap strip's height from the workspace, so lap_strip_step has to run earlier in the
    // frame for the pane to end where the strip begins.
    const float bottom = vp->WorkPos.y + vp->WorkSize.y - kStatusBarHeight - ws.pane_bottom;
    const float height = std::max(1.0f, bottom - top);
    // The width the user dragged the pane to, kept for the run.
    float stored = ws.pane_left > 0.0f ? ws.pane_left : width;
    // The pane can be narrowed to 96 points, or to the default width when that is smaller: 250
    // gives 96, 80 gives 80.
    const float min_w = std::min(width, 96.0f);
    // Equal minimum and maximum heights leave only the width to drag. The result is stored because
    // central_area_rect starts the central area after it.
    ws.pane_left =
        begin_frame_panel("xelo_list_pane", {vp->WorkPos.x, top}, {std::max(stored, min_w), height},
                          {min_w, height}, {FLT_MAX, height}, {12.0f, 10.0f}, p[8])
            .x;
    channel_panel(app);
    ImGui::End();
}

bool channel_drop_target(PlotWindow& window, const SessionData& session, ImVec2 min, ImVec2 max) {
    if (!ImGui::GetDragDropPayload()) return false;
    // The window's id makes the target distinct, so several plot windows can offer one in the same
    // frame.
    ImGui::PushID(static_cast<int>(window.id));
    const ImGuiID id = ImGui::GetID("channel_drop");
    ImGui::PopID();
    if (!ImGui::BeginDragDropTargetCustom(ImRect(min, max), id)) return false;
    bool added = false;
    // By default ImGui hands over the payload only in the frame the button is released, so
    // hovering adds nothing and a drop is handled once.
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kChannelPayload)) {
        std::uint64_t channel = 0;
        if (payload->DataSize == sizeof channel) {
            // Copied rather than read through a cast pointer, since the payload is a plain byte
            // buffer with no promised alignment for a 64-bit integer.
            std::memcpy(&channel, payload->Data, sizeof channel);
            // The index was taken when the drag began, so it is checked against the session given
            // now before it is used.
            if (channel < session.channels.size()) {
                added = drop_channel(window, session, static_cast<std::size_t>(channel),
                                     series_colours());
            }
        }
    }
    // Needed whether or not something was dropped, but only after the Begin call returned true;
    // the early returns above must not reach it.
    ImGui::EndDragDropTarget();
    return added;
}
