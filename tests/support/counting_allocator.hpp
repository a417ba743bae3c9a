// A counting allocator for a test program: the global operator new and delete replaced so that
// the bytes allocated, their peak while a piece of code runs, and the number of allocations can
// be read. Include this header in one source file of a test program only (it defines the
// replacements).
#pragma once

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace counting_allocator {

inline std::atomic<std::size_t> g_live{0};
inline std::atomic<std::size_t> g_peak{0};
inline std::atomic<std::uint64_t> g_allocations{0};
// The allocations made by the calling thread.
inline thread_local std::uint64_t t_allocations = 0;

inline void* counted(std::size_t n, std::size_t align) {
    void* p =
        align > alignof(std::max_align_t)
            ? std::aligned_alloc(align, (std::max<std::size_t>(n, 1) + align - 1) / align * align)
            : std::malloc(std::max<std::size_t>(n, 1));
    if (!p) throw std::bad_alloc();
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
    const std::size_t live = g_live += malloc_usable_size(p);
    for (std::size_t peak = g_peak; live > peak && !g_peak.compare_exchange_weak(peak, live);) {
    }
    return p;
}
inline void uncounted(void* p) {
    if (!p) return;
    g_live -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace counting_allocator

// The largest rise of the bytes allocated while `f` runs.
template <class F>
std::size_t peak_during(F&& f) {
    using namespace counting_allocator;
    const std::size_t start = g_live;
    g_peak = start;
    f();
    return g_peak - start;
}

// The number of allocations made while `f` runs (on any thread).
template <class F>
std::uint64_t allocations_during(F&& f) {
    const std::uint64_t start = counting_allocator::g_allocations.load();
    f();
    return counting_allocator::g_allocations.load() - start;
}

// The number of allocations made while `f` runs by threads other than the calling one.
template <class F>
std::uint64_t allocations_elsewhere_during(F&& f) {
    using namespace counting_allocator;
    const std::uint64_t all = g_allocations.load(), own = t_allocations;
    f();
    return (g_allocations.load() - all) - (t_allocations - own);
}

void* operator new(std::size_t n) { return counting_allocator::counted(n, 0); }
void* operator new[](std::size_t n) { return counting_allocator::counted(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
    return counting_allocator::counted(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return counting_allocator::counted(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counting_allocator::counted(n, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return counting_allocator::counted(n, static_cast<std::size_t>(a));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept {
    return operator new(n, a, t);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { counting_allocator::uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    counting_allocator::uncounted(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    counting_allocator::uncounted(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    counting_allocator::uncounted(p);
}
void operator delete(void* p) noexcept { counting_allocator::uncounted(p); }
void operator delete[](void* p) noexcept { counting_allocator::uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { counting_allocator::uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { counting_allocator::uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { counting_allocator::uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counting_allocator::uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    counting_allocator::uncounted(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    counting_allocator::uncounted(p);
}
