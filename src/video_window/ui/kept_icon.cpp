/*
 * Draws an icon and its text in one colour, the icon coming from a source kept by name, so a
 * repeated label neither builds the source's name again nor copies it.
 */
#include "video_window/ui/kept_icon.hpp"

#include <imgui.h>

#include <functional>
#include <map>
#include <string>

#include "icons.hpp"

const platform::ImageSource& kept_icon_source(std::string_view name) {
    // Map entries stay in place as others are added, so the returned reference stays valid;
    // std::less<> finds a string_view without building a string.
    static std::map<std::string, platform::ImageSource, std::less<>> kept;
    auto it = kept.find(name);
    if (it == kept.end())
        it = kept.emplace(std::string(name), icon_image(name, {}, 14.0f).source).first;
    return it->second;
}

platform::Response kept_icon_label(std::string_view icon_name, platform::Color32 colour,
                                   std::string_view text) {
    // One image record per thread, its source and tint set for this call: shown by reference.
    thread_local platform::Image image;
    ImGui::BeginGroup();
    const platform::ImageSource& source = kept_icon_source(icon_name);
    if (image.source.uri != source.uri) image.source = source;
    image.size = {14.0f, 14.0f};
    image.tint = colour;
    platform::add_image(image);
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(colour));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::EndGroup();
    return platform::last_item_response();
}
