// Allocation failures at a reader's boundary: a hostile count that asks for more memory than
// there is becomes one error text instead of ending the program.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

#include "i18n.hpp"
#include "result.hpp"

// "Mémoire insuffisante pour lire ce fichier." / "Not enough memory to read this file."
inline std::string out_of_memory_text() {
    return std::string(
        tr("Mémoire insuffisante pour lire ce fichier.", "Not enough memory to read this file."));
}

// Runs a reader returning a Result; std::bad_alloc and std::length_error become that text.
template <class F>
auto guard_allocation(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return fail(out_of_memory_text());
    } catch (const std::length_error&) {
        return fail(out_of_memory_text());
    }
}
