/*
 * Builds one status message out of texts that arrive separately: append_status_text holds the
 * joining rule, and join_status_texts runs a list through it with an error flag that it then
 * discards.
 */
#include "session/status.hpp"

void append_status_text(std::optional<std::string>& message, bool& is_error, std::string text,
                        bool text_is_error) {
    if (!message) {
        message = std::move(text);
        is_error = text_is_error;
        return;
    }
    message->append(kStatusJoin);
    message->append(text);
    is_error = is_error || text_is_error;
}

std::optional<std::string> join_status_texts(std::span<const std::string> texts) {
    std::optional<std::string> out;
    bool unused = false;
    for (const std::string& t : texts) append_status_text(out, unused, t, false);
    return out;
}
