/*
 * Draws one frame of a viewer for a QXR file's metadata, either as a JSON tree that a filter
 * narrows or as read-only text. The window function edits the mode, the filter and the open flag
 * in the caller's view, then shows a failure message or hands the loaded document to the view
 * function, which walks the tree recursively. No file is opened here: a click on the open button
 * is only returned, for the caller to act on once the window is closed off.
 */
#include "qxr/ui/qxr_metadata_window.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>
#include <string_view>

#include "base/i18n.hpp"
#include "base/text.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/fonts.hpp"
#include "qxr/qxr_meta_view.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"

namespace {

std::string s(std::string_view v) { return std::string(v); }

// The filter is compared with the lower-cased label, so callers pass it already normalised. `id`
// is the index among siblings.
void show_json_node(std::string_view label, const JsonNode& node, std::string_view filter,
                    ImGuiID id, std::size_t depth) {
    if (!filter.empty() && !json_node_matches(node, label, filter)) return;
    const bool container = node.is_array() || node.is_object();
    const std::vector<JsonChild> children = json_node_children(node);
    // An empty array or object is drawn as a plain line, since it has nothing to unfold.
    if (!container || children.empty()) {
        ImGui::TextUnformatted((s(label) + " :").c_str());
        ImGui::SameLine();
        ImGui::TextUnformatted(json_short_text(node).c_str());
        if (auto date = json_epoch_date(label, node)) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", date->c_str());
        }
        return;
    }
    // Every tree node below uses the same "##n" label, so this pushed index is what keeps
    // siblings' open states apart.
    ImGui::PushID(static_cast<int>(id));
    // A filter forces nodes open on each frame so that matches show; without one, the default
    // applies only until the node has a stored state.
    if (!filter.empty())
        ImGui::SetNextItemOpen(true);
    else if (json_header_starts_open(depth, children.size()))
        ImGui::SetNextItemOpen(true, ImGuiCond_FirstUseEver);
    const std::string head = s(label) + "  " + json_short_text(node);
    const bool opened = ImGui::TreeNodeEx("##n", ImGuiTreeNodeFlags_None, "%s", head.c_str());
    if (opened) {
        // A container whose own label matches shows its whole content: with the filter "info", the
        // key "infos" passes an empty filter down, while a container matched only through its
        // descendants passes "info" on.
        const std::string_view sub =
            to_lower(label).find(filter) != std::string::npos ? std::string_view() : filter;
        for (std::size_t i = 0; i < children.size(); ++i)
            show_json_node(children[i].first, *children[i].second, sub, static_cast<ImGuiID>(i),
                           depth + 1);
        ImGui::TreePop();
    }
    ImGui::PopID();
}

void qxr_meta_view(const QxrMetaView& view, const QxrMetaLoaded& loaded) {
    if (view.text_mode) {
        // The font can be null, so push and pop hang on the same test to keep the font stack
        // balanced.
        ImFont* mono = platform::font({13.0f, platform::FontFamily::monospace()});
        if (mono) ImGui::PushFont(mono);
        // Read-only: the toolkit never writes through the pointer.
        ImGui::InputTextMultiline("##meta_qxr_texte", const_cast<char*>(loaded.text.c_str()),
                                  loaded.text.size() + 1, {-FLT_MIN, -FLT_MIN},
                                  ImGuiInputTextFlags_ReadOnly);
        if (mono) ImGui::PopFont();
        return;
    }
    const std::string f = normalised_meta_filter(view.filter);
    ImGui::PushID("meta_qxr");
    const std::vector<JsonChild> children = json_node_children(loaded.tree);
    for (std::size_t i = 0; i < children.size(); ++i)
        show_json_node(children[i].first, *children[i].second, f, static_cast<ImGuiID>(i), 0);
    ImGui::PopID();
}

}  // namespace

QxrMetaRequest qxr_meta_window(QxrMetaView& view) {
    if (!view.open) return QxrMetaRequest::None;
    bool open_request = false;
    ImGui::SetNextWindowSize({560, 620}, ImGuiCond_FirstUseEver);
    // Only the part from "###" makes the window's identity, so its place and size survive a change
    // of language.
    const std::string title = s(tr("Métadonnées QXR", "QXR metadata")) + "###meta_qxr";
    if (ImGui::Begin(title.c_str(), &view.open, ImGuiWindowFlags_NoCollapse)) {
        if (icon_menu_button("folder-open", tr("Ouvrir…", "Open…")).clicked) open_request = true;
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(view.path ? view.path->string().c_str() : "");
        if (ImGui::RadioButton(s(tr("Arborescence", "Tree")).c_str(), !view.text_mode))
            view.text_mode = false;
        ImGui::SameLine();
        if (ImGui::RadioButton(s(tr("Texte", "Text")).c_str(), view.text_mode))
            view.text_mode = true;
        if (!view.text_mode) {
            ImGui::SameLine();
            ImGui::SetNextItemWidth(180);
            ImGui::InputTextWithHint("##meta_qxr_filtre", s(tr("Filtrer…", "Filter…")).c_str(),
                                     &view.filter);
        }
        if (const QxrMetaLoaded* loaded = view.loaded()) {
            ImGui::SameLine();
            // Copies the full text, even while the tree is filtered.
            if (icon_menu_button("copy", tr("Copier", "Copy")).clicked)
                ImGui::SetClipboardText(loaded->text.c_str());
        }
        ImGui::Separator();
        if (const QxrMetaFailed* failed = view.failed()) {
            ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(current_palette()[29]));
            ImGui::TextWrapped("%s", failed->message.c_str());
            ImGui::PopStyleColor();
        } else if (const QxrMetaLoaded* loaded = view.loaded()) {
            // A child region scrolls by itself, leaving the controls above in place.
            ImGui::BeginChild("meta_qxr_vue", {0, 0}, false, ImGuiWindowFlags_HorizontalScrollbar);
            qxr_meta_view(view, *loaded);
            ImGui::EndChild();
        }
    }
    // End must be called even when Begin returned false.
    ImGui::End();
    return open_request ? QxrMetaRequest::Open : QxrMetaRequest::None;
}
