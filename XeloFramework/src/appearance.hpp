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
    // The variant name, as written in files.
    constexpr std::string_view name() const;
    // A variant name, or one of the older names "Dark" (Night) and "Light" (Paper); none for
    // any other text.
    static constexpr std::optional<Theme> from_name(std::string_view name);
};
inline constexpr std::array<Theme, 6> Theme::ALL = {
    Theme::System, Theme::Paper, Theme::Night, Theme::Oscilloscope, Theme::Lab, Theme::Draft};

// The variant names in index order, as the files write them.
inline constexpr std::array<std::string_view, 6> kThemeNames{"System",       "Paper", "Night",
                                                             "Oscilloscope", "Lab",   "Draft"};

constexpr std::string_view Theme::name() const {
    return value < kThemeNames.size() ? kThemeNames[value] : std::string_view();
}

constexpr std::optional<Theme> Theme::from_name(std::string_view name) {
    for (Theme t : ALL) {
        if (t.name() == name) return t;
    }
    if (name == "Dark") return Theme::Night;
    if (name == "Light") return Theme::Paper;
    return std::nullopt;
}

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
