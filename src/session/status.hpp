// The status message and its joining rule. No drawing here: the status bar shows what these
// functions leave in the application.
#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What joins two status texts: a space, U+00B7 MIDDLE DOT, a space.
inline constexpr std::string_view kStatusJoin = " \xC2\xB7 ";

// Joins a text to the pending status message: with none pending, the text becomes the message
// and `is_error` takes `text_is_error` (an earlier, dismissed error does not count); otherwise
// the message becomes "{pending} · {text}" and `is_error` the OR of both flags.
void append_status_text(std::optional<std::string>& message, bool& is_error, std::string text,
                        bool text_is_error);

// The same on an application object holding `status_message` and `status_is_error`.
template <class App>
requires requires(App& app) {
    { app.status_message } -> std::same_as<std::optional<std::string>&>;
    { app.status_is_error } -> std::same_as<bool&>;
}
void append_status_message(App& app, std::string text, bool is_error) {
    append_status_text(app.status_message, app.status_is_error, std::move(text), is_error);
}

// Texts joined with " · " (the import warnings as the post-load set-up shows them); none for
// an empty list.
std::optional<std::string> join_status_texts(std::span<const std::string> texts);
