// The one lock around Dear ImGui's current context: the toolkit keeps a single process-wide
// current context, so a thread that switches to a context of its own (an off-screen renderer)
// and the window's frames and input callbacks take this lock first.
#pragma once

#include <mutex>

namespace platform {

// Recursive: a callback run inside a locked frame takes it again.
std::recursive_mutex& imgui_lock();

}  // namespace platform
