// The user's appearance choice as plain data (`Theme`, `Settings`), without the toolkit: the
// headless preferences code reads and writes it, the framework applies it (theme.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

struct Theme {
    enum Value : std::uint8_t { System, Paper, Night, Oscilloscope, Lab, Draft };
    Value value = Paper;

    constexpr Theme(Value v = Paper) : value(v) {}
    constexpr operator Value() const { return value; }

    // The six themes in index order.
    static const std::array<Theme, 6> ALL;
    // The label in the current language (defined by the framework, theme.cpp).
    std::string_view label() const;
    // The variant name, as written in files (defined by the framework, theme.cpp).
    std::string_view name() const;
    // A variant name, or one of the older names "Dark" (Night) and "Light" (Paper); none for
    // any other text (defined by the framework, theme.cpp).
    static std::optional<Theme> from_name(std::string_view name);
};
inline constexpr std::array<Theme, 6> Theme::ALL = {
    Theme::System, Theme::Paper, Theme::Night, Theme::Oscilloscope, Theme::Lab, Theme::Draft};

// The user's appearance choice, kept by the application in its preferences.
struct Settings {
    Theme theme = Theme::Paper;
    float font_size = 13.0f;  // points; applied clamped to 9..24
    bool buttons = false;     // flat buttons: no fill at rest
    float scale = 1.0f;       // interface scale; applied clamped to 0.5..2, 1 when not finite

    friend constexpr bool operator==(const Settings& a, const Settings& b) {
        return a.theme == b.theme && a.font_size == b.font_size && a.buttons == b.buttons &&
               a.scale == b.scale;
    }
};
