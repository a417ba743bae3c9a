/*
 * Tells whether the desktop prefers a dark look: true, false, or none when nothing decides it.
 * system_dark_mode asks the source kept in the current ImGui context's memory, creating a
 * DesktopTheme if none is set. DesktopTheme consults GTK_THEME, then the color-scheme setting,
 * then the gtk-theme name, and keeps its answer for REREAD_S seconds.
 */
#include "dark_mode.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "context_memory.hpp"
#include "repaint.hpp"

namespace platform {

namespace {

constexpr double REREAD_S = 1.0;

// Case is folded for ASCII letters only, whatever the locale: Adwaita-Dark matches, while plain
// dark is shorter than the suffix and does not.
bool ends_with_dark(std::string_view name) {
    constexpr std::string_view suffix = "-dark";
    if (name.size() < suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// The GNOME interface settings, when their schema is installed (GSettings aborts the process
// on a schema it does not know, so it is looked up first).
class DesktopTheme final : public SystemTheme {
  public:
    // An early return leaves settings_ null, and read then has only GTK_THEME to go by.
    DesktopTheme() {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (source == nullptr) return;
        GSettingsSchema* schema =
            g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
        if (schema == nullptr) return;
        // GSettings also aborts on a key its schema lacks, so read asks only for keys found here.
        has_color_scheme_ = g_settings_schema_has_key(schema, "color-scheme");
        has_gtk_theme_ = g_settings_schema_has_key(schema, "gtk-theme");
        settings_ = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_schema_unref(schema);
    }
    ~DesktopTheme() override {
        if (settings_ != nullptr) g_object_unref(settings_);
    }

    std::optional<bool> dark_mode() override {
        const double now = clock_s();
        // read_ is needed because an empty cached_ is a valid answer too, kept as long as the
        // others.
        if (read_ && now - read_at_ < REREAD_S) return cached_;
        read_ = true;
        read_at_ = now;
        cached_ = read();
        return cached_;
    }

  private:
    std::optional<bool> read() {
        if (const char* theme = std::getenv("GTK_THEME"); theme != nullptr && *theme != '\0') {
            const std::string_view t = theme;
            // Adwaita:dark gives true, Adwaita:light gives false, and Adwaita-dark goes to the
            // suffix test. Once the variable is set, the desktop settings are not consulted.
            const auto colon = t.find(':');
            if (colon != std::string_view::npos) return t.substr(colon + 1) == "dark";
            return ends_with_dark(t);
        }
        if (settings_ == nullptr) return std::nullopt;
        if (has_color_scheme_) {
            gchar* scheme = g_settings_get_string(settings_, "color-scheme");
            const std::string s = scheme ? scheme : "";
            g_free(scheme);
            // Another value, such as default, falls through to the theme name.
            if (s == "prefer-dark") return true;
            if (s == "prefer-light") return false;
        }
        if (has_gtk_theme_) {
            gchar* name = g_settings_get_string(settings_, "gtk-theme");
            const std::string n = name ? name : "";
            g_free(name);
            if (ends_with_dark(n)) return true;
            if (!n.empty()) return false;
        }
        return std::nullopt;
    }

    GSettings* settings_ = nullptr;
    bool has_color_scheme_ = false;
    bool has_gtk_theme_ = false;
    bool read_ = false;
    double read_at_ = 0.0;
    std::optional<bool> cached_;
};

struct SystemThemeSlot {
    std::shared_ptr<SystemTheme> source;
};

// Needs a current ImGui context. Each context has its own slot, so a source set under one is not
// seen under another.
SystemThemeSlot& slot() {
    static const MemoryId ID = memory_id("platform::system_theme");
    return context_memory().get_or_insert_with<SystemThemeSlot>(ID,
                                                                [] { return SystemThemeSlot{}; });
}

}  // namespace

std::unique_ptr<SystemTheme> desktop_system_theme() { return std::make_unique<DesktopTheme>(); }

// A null source makes the next system_dark_mode create the desktop one again.
void set_system_theme(std::shared_ptr<SystemTheme> source) { slot().source = std::move(source); }

std::optional<bool> system_dark_mode() {
    SystemThemeSlot& s = slot();
    if (!s.source) s.source = desktop_system_theme();
    return s.source->dark_mode();
}

}  // namespace platform
