// Counts the heap allocations of a benchmark program: linking alloc_count.cpp replaces the global
// operator new, so a frame's allocations are the difference of two readings.
#pragma once

#include <cstdint>

// Every operator new of the program so far (relaxed: read it on the thread that allocates).
std::uint64_t allocations_so_far();
// The calling thread's own operator new calls so far (a frame's, apart from other threads' jobs).
std::uint64_t thread_allocations_so_far();
