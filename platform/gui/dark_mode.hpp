// The desktop's light or dark mode, as the "follow the system" appearance needs it: read from
// the desktop settings where the platform has them, behind an interface that tests replace.
#pragma once

#include <memory>
#include <optional>

namespace platform {

class SystemTheme {
  public:
    virtual ~SystemTheme() = default;
    // True for a dark desktop, false for a light one, none when the desktop does not say.
    virtual std::optional<bool> dark_mode() = 0;
};

// The desktop's setting: GTK_THEME naming a ":dark" variant, else the GNOME interface settings
// ("color-scheme" "prefer-dark" or "prefer-light", else a GTK theme whose name ends in "-dark");
// none when neither is there. Reads the settings at most once a second.
std::unique_ptr<SystemTheme> desktop_system_theme();

// The source of the current context (the desktop's until replaced; a test installs a fake).
void set_system_theme(std::shared_ptr<SystemTheme> source);
// The current context's answer.
std::optional<bool> system_dark_mode();

}  // namespace platform
