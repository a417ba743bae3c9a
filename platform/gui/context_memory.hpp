// Temporary per-context memory: values kept by id (and type) for as long as an ImGui context
// lives, never written to disk. The layers of the toolkit keep their per-context state here
// (fonts, styles, image cache) and widgets keep small records between frames.
#pragma once

#include <imgui.h>

#include <memory>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace platform {

// The id of a value: a hash of its text, as ImGui hashes the ids of its widgets.
using MemoryId = ImGuiID;
MemoryId memory_id(std::string_view text);

class ContextMemory {
  public:
    // The value of that id and type, or null.
    template <class T>
    T* get(MemoryId id) {
        const auto it = slots_.find(Key{id, typeid(T)});
        return it == slots_.end() ? nullptr : &static_cast<Slot<T>*>(it->second.get())->value;
    }
    // Stores the value under that id and type, replacing any earlier one.
    template <class T>
    T& insert(MemoryId id, T value) {
        auto& slot = slots_[Key{id, typeid(T)}];
        slot = std::make_unique<Slot<T>>(std::move(value));
        return static_cast<Slot<T>*>(slot.get())->value;
    }
    // The value of that id and type, made by `make()` when absent.
    template <class T, class Make>
    T& get_or_insert_with(MemoryId id, Make&& make) {
        if (T* v = get<T>(id)) return *v;
        return insert<T>(id, make());
    }
    template <class T>
    void remove(MemoryId id) {
        slots_.erase(Key{id, typeid(T)});
    }
    void clear() { slots_.clear(); }

  private:
    struct SlotBase {
        virtual ~SlotBase() = default;
    };
    template <class T>
    struct Slot final : SlotBase {
        explicit Slot(T v) : value(std::move(v)) {}
        T value;
    };
    struct Key {
        MemoryId id;
        std::type_index type;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::type_index>()(k.type) * 31u + k.id;
        }
    };
    std::unordered_map<Key, std::unique_ptr<SlotBase>, KeyHash> slots_;
};

// The memory of `context` (the current context when null); made on first use and destroyed with
// the context (ImGui::DestroyContext). UI thread only. Must not be called without a context.
ContextMemory& context_memory(ImGuiContext* context = nullptr);

}  // namespace platform
