/*
 * Edits text and numbers in ImGui boxes whose half-typed text must outlive a frame. That text sits
 * in one map keyed by ImGui context and item id, and an entry exists only while an edit is under
 * way. The number fields show the entry instead of the value, parse it when the box is left, then
 * drop it, so the caller's value stays put during typing. For a drag field, the presence of the
 * entry also chooses between the drag widget and the typing box.
 */
#include "plot_window/plot_fields.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "base/i18n.hpp"
#include "number_field.hpp"

namespace {

using TextKey = std::pair<const ImGuiContext*, ImGuiID>;
// The context is part of the key because the same id can occur in two ImGui contexts. Map nodes do
// not move, so a pointer or reference to one text survives the insertion or removal of others.
std::map<TextKey, std::string>& texts() {
    static std::map<TextKey, std::string> map;
    return map;
}

// ImGui's format text for a literal display: every '%' doubled.
std::string literal_format(std::string_view text) {
    // For example "50 %" becomes "50 %%", which ImGui prints as "50 %" without looking for an
    // argument.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// ImGui calls this when the text's length changes the buffer it needs. Resizing may move the
// string's storage, so Buf has to be pointed at it again.
int text_callback(ImGuiInputTextCallbackData* data) {
    auto* s = static_cast<std::string*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        s->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}

// A single-line box editing `text` in place.
bool input_text(const char* id, std::string& text, ImGuiInputTextFlags flags = 0) {
    const bool edited =
        ImGui::InputText(id, text.data(), text.capacity() + 1,
                         flags | ImGuiInputTextFlags_CallbackResize, text_callback, &text);
    // ImGui writes into the buffer without telling the string, so size() can be stale here; the
    // length is taken again up to the terminating zero.
    text.resize(std::char_traits<char>::length(text.c_str()));
    return edited;
}

}  // namespace

// The hint is copied first because ImGui needs a zero-terminated string, which a string_view does
// not promise.
bool text_box(const char* id, std::string& text, std::string_view hint, float width) {
    const std::string h(hint);
    ImGui::SetNextItemWidth(width);
    const bool edited =
        ImGui::InputTextWithHint(id, h.c_str(), text.data(), text.capacity() + 1,
                                 ImGuiInputTextFlags_CallbackResize, text_callback, &text);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return edited;
}

// Null means that no edit is under way for this id in the current context. The pointer dies with
// drop_temp_text on the same id.
std::string* temp_text(ImGuiID id) {
    auto it = texts().find({ImGui::GetCurrentContext(), id});
    return it == texts().end() ? nullptr : &it->second;
}

// `initial` only counts when the entry is new; text already being typed is kept.
std::string& temp_text_or(ImGuiID id, std::string_view initial) {
    auto [it, added] = texts().try_emplace({ImGui::GetCurrentContext(), id}, initial);
    return it->second;
}

// Dropping an absent entry does nothing, which number_field relies on in every idle frame.
void drop_temp_text(ImGuiID id) { texts().erase({ImGui::GetCurrentContext(), id}); }

bool drag_field(const char* id, double& value, const DragOptions& o, float width) {
    ImGui::PushID(id);
    const ImGuiID edit_id = ImGui::GetID("drag_edit");
    bool changed = false;
    // The maximum is applied last, so it wins if the two limits cross.
    auto clamp = [&](double v) {
        if (o.min) v = std::max(v, *o.min);
        if (o.max) v = std::min(v, *o.max);
        return v;
    };
    ImGui::SetNextItemWidth(width);
    if (std::string* typed = temp_text(edit_id)) {
        // Typing: the box was opened by a double-click or Ctrl+click on the field. It takes the
        // keyboard once the click is over (state 1: asked, 2: held); a box that lost it without
        // a commit (its menu closed) goes back to dragging.
        int& focused = *ImGui::GetStateStorage()->GetIntRef(edit_id, 0);
        if (!focused && !ImGui::IsAnyItemActive()) {
            // The focus request goes to the next widget submitted, so it must come before
            // input_text.
            ImGui::SetKeyboardFocusHere();
            focused = 1;
        }
        std::string text = *typed;
        input_text("##drag_text", text, ImGuiInputTextFlags_AutoSelectAll);
        *typed = text;
        if (ImGui::IsItemDeactivated()) {
            // Text that does not parse leaves the value as it was.
            if (auto v = parse_field_number(text)) {
                const double c = clamp(*v);
                // The comparison uses the clamped number: with a maximum of 10 and a value of 10,
                // typing 12 reports no change.
                changed = c != value;
                value = c;
            }
            // `typed` dangles from here on.
            drop_temp_text(edit_id);
            focused = 0;
        } else if (ImGui::IsItemActive()) {
            // State 2 tells a box that has held the keyboard from one still waiting for it, which
            // must not be dropped for being inactive.
            focused = 2;
        } else if (focused == 2) {
            drop_temp_text(edit_id);
            focused = 0;
        }
    } else {
        const std::string shown = drag_field_text(
            o.decimals ? format_fixed(value, *o.decimals) : format_field_number(value), o.suffix);
        const std::string format = literal_format(shown);
        const double lo = o.min.value_or(0.0);
        const double hi = o.max.value_or(0.0);
        const bool bounded = o.min.has_value() && o.max.has_value();
        changed =
            ImGui::DragScalar("##drag", ImGuiDataType_Double, &value, o.speed,
                              bounded ? &lo : nullptr, bounded ? &hi : nullptr, format.c_str(),
                              ImGuiSliderFlags_NoInput | ImGuiSliderFlags_AlwaysClamp);
        if (changed) value = clamp(value);
        const ImGuiIO& io = ImGui::GetIO();
        // The entry made here turns the field into a typing box from the next frame. It starts
        // from the number without suffix or fixed decimals.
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
    // An idle box follows the value, while a box in use keeps showing what was typed.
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
        // temp_text_or keeps an existing entry, so the assignment is what stores this frame's
        // typing.
        temp_text_or(id, text) = text;
    } else {
        drop_temp_text(id);
    }
    ImGui::PopID();
    ImGui::PopID();
    return changed;
}
