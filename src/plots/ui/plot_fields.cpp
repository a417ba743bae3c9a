#include "plots/ui/plot_fields.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/i18n.hpp"
#include "plots/number_field.hpp"

namespace {

using TextKey = std::pair<const ImGuiContext*, ImGuiID>;
std::map<TextKey, std::string>& texts() {
    static std::map<TextKey, std::string> map;
    return map;
}

// The format text a drag field showed for its value, language, decimals and suffix, kept while the
// field is drawn so that an unchanged field formats nothing; a field not drawn for a while is
// dropped.
struct ShownDrag {
    std::uint64_t value_bits = 0;
    std::optional<bool> english;  // the decimal separator follows the language
    std::optional<int> decimals;
    std::string suffix;
    std::string format;
    int frame = 0;
};
std::map<TextKey, ShownDrag>& shown_drags() {
    static std::map<TextKey, ShownDrag> map;
    return map;
}

// ImGui's format text for a literal display: every '%' doubled.
std::string literal_format(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

int text_callback(ImGuiInputTextCallbackData* data) {
    auto* s = static_cast<std::string*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        s->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}

// The resize callback, then `always` (with `user`) for the other events.
struct TextCallbacks {
    std::string* text;
    ImGuiInputTextCallback always;
    void* user;
};
int text_callbacks(ImGuiInputTextCallbackData* data) {
    auto* c = static_cast<TextCallbacks*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        c->text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = c->text->data();
        return 0;
    }
    if (!c->always) return 0;
    data->UserData = c->user;
    const int r = c->always(data);
    data->UserData = c;
    return r;
}

// A single-line box editing `text` in place, `always` called on each of its frames when given.
bool input_text_with(const char* id, std::string& text, ImGuiInputTextFlags flags,
                     ImGuiInputTextCallback always, void* user) {
    TextCallbacks c{&text, always, user};
    const bool edited =
        ImGui::InputText(id, text.data(), text.capacity() + 1,
                         flags | ImGuiInputTextFlags_CallbackResize, text_callbacks, &c);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return edited;
}

// A single-line box editing `text` in place.
bool input_text(const char* id, std::string& text, ImGuiInputTextFlags flags = 0) {
    const bool edited =
        ImGui::InputText(id, text.data(), text.capacity() + 1,
                         flags | ImGuiInputTextFlags_CallbackResize, text_callback, &text);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return edited;
}

int caret_to_end_callback(ImGuiInputTextCallbackData* data) {
    data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
    return 0;
}

}  // namespace

bool text_box(const char* id, std::string& text, std::string_view hint, float width,
              bool caret_to_end) {
    const std::string h(hint);
    ImGui::SetNextItemWidth(width);
    TextCallbacks c{&text, caret_to_end ? caret_to_end_callback : nullptr, nullptr};
    const bool edited =
        ImGui::InputTextWithHint(id, h.c_str(), text.data(), text.capacity() + 1,
                                 ImGuiInputTextFlags_CallbackResize |
                                     (caret_to_end ? ImGuiInputTextFlags_CallbackAlways : 0),
                                 text_callbacks, &c);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return edited;
}

bool take_typed_characters(std::string& text) {
    ImGuiIO& io = ImGui::GetIO();
    bool took = false;
    for (const ImWchar c : io.InputQueueCharacters) {
        if (c < 0x20 || c == 0x7F) continue;
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, static_cast<unsigned int>(c));
        text.append(utf8);
        took = true;
    }
    io.InputQueueCharacters.resize(0);
    return took;
}

std::string* temp_text(ImGuiID id) {
    auto it = texts().find({ImGui::GetCurrentContext(), id});
    return it == texts().end() ? nullptr : &it->second;
}

std::string& temp_text_or(ImGuiID id, std::string_view initial) {
    auto [it, added] = texts().try_emplace({ImGui::GetCurrentContext(), id}, initial);
    return it->second;
}

void drop_temp_text(ImGuiID id) { texts().erase({ImGui::GetCurrentContext(), id}); }

namespace {

// The format text of drag field `id` showing `value` (the number with its decimals, French
// minus and suffix, every '%' doubled), made again only when one of them changed.
const std::string& drag_format(ImGuiID id, double value, const DragOptions& o) {
    auto& map = shown_drags();
    const int frame = ImGui::GetFrameCount();
    // Now and then, the fields no longer drawn go.
    constexpr int kForgetFrames = 600;
    if (frame % kForgetFrames == 0)
        std::erase_if(map,
                      [frame](const auto& e) { return frame - e.second.frame > kForgetFrames; });
    ShownDrag& d = map[{ImGui::GetCurrentContext(), id}];
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (d.format.empty() || d.value_bits != bits || d.english != english() ||
        d.decimals != o.decimals || d.suffix != o.suffix) {
        d.value_bits = bits;
        d.english = english();
        d.decimals = o.decimals;
        d.suffix.assign(o.suffix);
        d.format = literal_format(drag_field_text(
            o.decimals ? format_fixed(value, *o.decimals) : format_field_number(value), o.suffix));
    }
    d.frame = frame;
    return d.format;
}

}  // namespace

bool drag_field(const char* id, double& value, const DragOptions& o, float width) {
    ImGui::PushID(id);
    const ImGuiID edit_id = ImGui::GetID("drag_edit");
    bool changed = false;
    auto clamp = [&](double v) {
        if (o.min) v = std::max(v, *o.min);
        if (o.max) v = std::min(v, *o.max);
        return v;
    };
    ImGui::SetNextItemWidth(width);
    if (std::string* typed = temp_text(edit_id)) {
        // Typing: the box was opened by a double-click or Ctrl+click on the field. It asks for the
        // keyboard at once (state 1: asked, 2: held); the keys typed before it holds it (a frame
        // is drawn only when an event comes, so they can come in the frame right after the click)
        // are taken here: the first replaces the shown number, the others follow it, and Enter
        // commits. A box that lost the keyboard without a commit (its menu closed) goes back to
        // dragging.
        // Both states live in the window's storage, read here and written back at the end (a
        // reference into the storage does not outlive the insertion of another key).
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID early_id = ImGui::GetID("drag_early");
        int focused = storage->GetInt(edit_id, 0);
        int early = storage->GetInt(early_id, 0);
        struct Store {
            ImGuiStorage* storage;
            ImGuiID focused_id, early_id;
            const int &focused, &early;
            ~Store() {
                storage->SetInt(focused_id, focused);
                storage->SetInt(early_id, early);
            }
        } store{storage, edit_id, early_id, focused, early};
        const ImGuiID box_id = ImGui::GetID("##drag_text");
        ImGuiContext& g = *ImGui::GetCurrentContext();
        bool commit = false;
        if (focused != 2 && g.ActiveId != box_id) {
            if (!focused) {
                if (ImGui::IsAnyItemActive()) ImGui::ClearActiveID();
                focused = 1;
            }
            ImGui::SetKeyboardFocusHere();
            std::string keys;
            if (take_typed_characters(keys)) {
                if (!early) typed->clear();
                early = 1;
                typed->append(keys);
            }
            commit = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter));
        }
        std::string text = *typed;
        // Text typed before the box held the keyboard is kept, the caret after it (the focus
        // would otherwise select it all, and the next key replace it).
        auto keep_early = [](ImGuiInputTextCallbackData* data) {
            int& flag = *static_cast<int*>(data->UserData);
            if (flag == 1) {
                data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
                flag = 2;
            }
            return 0;
        };
        // Ends the typing: the number taken when `take` (and it parses), the box closed.
        auto finish = [&](bool take) {
            if (take) {
                if (auto v = parse_field_number(text)) {
                    const double c = clamp(*v);
                    changed = c != value;
                    value = c;
                }
            }
            drop_temp_text(edit_id);
            focused = 0;
            early = 0;
        };
        if (commit) {
            finish(true);
        } else {
            input_text_with(
                "##drag_text", text,
                early ? ImGuiInputTextFlags_CallbackAlways : ImGuiInputTextFlags_AutoSelectAll,
                early ? +keep_early : nullptr, &early);
            *typed = text;
            if (ImGui::IsItemDeactivated()) {
                finish(true);
            } else if (ImGui::IsItemActive()) {
                focused = 2;
            } else if (focused == 2) {
                finish(false);
            }
        }
    } else {
        const std::string& format = drag_format(edit_id, value, o);
        const double lo = o.min.value_or(0.0);
        const double hi = o.max.value_or(0.0);
        const bool bounded = o.min.has_value() && o.max.has_value();
        changed =
            ImGui::DragScalar("##drag", ImGuiDataType_Double, &value, o.speed,
                              bounded ? &lo : nullptr, bounded ? &hi : nullptr, format.c_str(),
                              ImGuiSliderFlags_NoInput | ImGuiSliderFlags_AlwaysClamp);
        if (changed) value = clamp(value);
        const ImGuiIO& io = ImGui::GetIO();
        if (ImGui::IsItemHovered() &&
            (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) ||
             (io.KeyCtrl && ImGui::IsMouseClicked(ImGuiMouseButton_Left))))
            temp_text_or(edit_id, format_field_number(value));
    }
    ImGui::PopID();
    return changed;
}

bool number_field(std::string_view key, std::string_view label, double& value) {
    const std::string k(key);
    ImGui::PushID("num_input");
    ImGui::PushID(k.c_str());
    const ImGuiID id = ImGui::GetID("box");
    const std::string l(label);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(l.c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(76.0f);
    std::string text = temp_text(id) ? *temp_text(id) : format_field_number(value);
    input_text("##box", text);
    bool changed = false;
    if (ImGui::IsItemDeactivated()) {
        if (auto v = commit_field_text(text, value)) {
            value = *v;
            changed = true;
        }
        drop_temp_text(id);
    } else if (ImGui::IsItemActive()) {
        temp_text_or(id, text) = text;
    } else {
        drop_temp_text(id);
    }
    ImGui::PopID();
    ImGui::PopID();
    return changed;
}
