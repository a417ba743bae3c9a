// Counts the heap allocations of a benchmark program: linking alloc_count.cpp replaces malloc,
// calloc, realloc and the aligned allocations of the C library (which operator new, the toolkit's
// buffers and the C library's own users all go through) and the global operator new, so a frame's
// allocations are the difference of two readings.
#pragma once

#include <cstdint>

// Every allocation of the program so far (relaxed: read it on the thread that allocates).
std::uint64_t allocations_so_far();
// The calling thread's own allocations so far (a frame's, apart from other threads' jobs).
std::uint64_t thread_allocations_so_far();
