#include "context_memory.hpp"

#include <imgui_internal.h>

#include <cassert>

namespace platform {

namespace {

struct Entry {
    std::unique_ptr<ContextMemory> memory;
};

// Context → its memory. Entries leave when their context shuts down.
std::unordered_map<ImGuiContext*, Entry>& memories() {
    static std::unordered_map<ImGuiContext*, Entry> map;
    return map;
}

// The last lookup, the common case of one context per thread.
ImGuiContext* last_context = nullptr;
ContextMemory* last_memory = nullptr;

void on_shutdown(ImGuiContext* ctx, ImGuiContextHook*) {
    auto& map = memories();
    const auto it = map.find(ctx);
    if (it == map.end()) return;
    // Values may still look at the context while they go (textures, the atlas), so the entry is
    // destroyed before it leaves the map.
    it->second.memory.reset();
    map.erase(it);
    if (last_context == ctx) {
        last_context = nullptr;
        last_memory = nullptr;
    }
}

}  // namespace

MemoryId memory_id(std::string_view text) { return ImHashStr(text.data(), text.size()); }

ContextMemory& context_memory(ImGuiContext* context) {
    if (context == nullptr) context = ImGui::GetCurrentContext();
    assert(context != nullptr && "context_memory needs an ImGui context");
    if (context == last_context) return *last_memory;
    auto& map = memories();
    auto it = map.find(context);
    if (it == map.end()) {
        it = map.emplace(context, Entry{std::make_unique<ContextMemory>()}).first;
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = on_shutdown;
        ImGui::AddContextHook(context, &hook);
    }
    last_context = context;
    last_memory = it->second.memory.get();
    return *last_memory;
}

}  // namespace platform
