// The Display menu with its submenus, the Windows menu that makes new windows with its
// Instruments submenu, and the Tools menu.
#include <imgui.h>

#include "app/barre_menus.hpp"
#include "base/i18n.hpp"
#include "icons.hpp"
#include "session/session.hpp"

// ---- Display menu ----

void display_menu(App& app, bool /*has_session*/) {
    icon_menu("sun-moon", tr("Thème", "Theme"), [&] { theme_menu(app); });
    icon_menu("languages", tr("Langue", "Language"), [&] { language_menu(app); });
    icon_menu("zoom-in", tr("Échelle de l'interface", "Interface scale"),
              [&] { interface_scale_menu(app); });
    icon_menu("film", tr("Accélération vidéo", "Video acceleration"), [] { acceleration_menu(); });
    command_menu(CommandMenu::Display, app);
}

// ---- Windows menu ----

void open_map_window(App& app) {
    const SessionData* session = app.active_session();
    if (!session) return;
    if (!app.workspace.map)
        app.workspace.map = session_gps_track(*session, app.workspace.window_counter++);
    app.workspace.map->open = true;
}

void instruments_menu(bool /*enabled*/, App& app) { command_menu(CommandMenu::Instruments, app); }

void new_window_menu(bool enabled, App& app) {
    const CommandRow* clicked = nullptr;
    for (const CommandRow& row : commands_of(CommandMenu::Windows)) {
        // The Instruments submenu sits before the G-G diagram.
        if (row.kind == PlotKind::Gg) {
            icon_menu("gauge", menu_title(CommandMenu::Instruments),
                      [&] { instruments_menu(enabled, app); });
        }
        if (draw_command(row, app)) clicked = &row;
    }
    if (clicked) act_on_command(*clicked, app);
}

// ---- Tools menu ----

void tools_menu(App& app) { command_menu(CommandMenu::Tools, app); }
