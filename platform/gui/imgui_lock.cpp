/*
 * Holds the process-wide lock in a function-local static, built on first use.
 */
#include "imgui_lock.hpp"

namespace platform {

std::recursive_mutex& imgui_lock() {
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace platform
