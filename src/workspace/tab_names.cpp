/*
 * Builds tab names and tab strip labels and picks the live tab after a close; tab_label() wraps
 * append_tab_label(), so both give the same text.
 */
#include "workspace/tab_names.hpp"

#include <algorithm>

#include "base/i18n.hpp"

std::string default_tab_name(std::size_t number) {
    return std::string(tr("Panneau", "Panel")) + " " + std::to_string(number);
}

std::string tab_label(std::size_t index, const std::string& name) {
    std::string out;
    append_tab_label(out, index, name);
    return out;
}

void append_tab_label(std::string& out, std::size_t index, std::string_view name) {
    if (index < 9) {
        // A single digit is enough: index 8 gives '9', the last one numbered.
        out += static_cast<char>('1' + index);
        out += "\u00b7";
    }
    out += name;
}

std::size_t live_tab_after_close(std::size_t count, std::size_t active, std::size_t closed) {
    if (closed < active) return active - 1;
    // Closing live tab 2 of 3 gives min(2, 1) = 1.
    if (closed == active) return std::min(closed, count - 2);
    return active;
}
