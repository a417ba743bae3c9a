// The Channels menu.
#include "app/channels_menu.hpp"

#include <imgui.h>

#include <string>

#include "app/map_windows.hpp"
#include "app/mod.hpp"
#include "app/video_windows.hpp"

namespace {

bool submenu(CommandMenu menu) { return ImGui::BeginMenu(std::string(menu_title(menu)).c_str()); }

}  // namespace

void computed_channels_menu(bool /*has_session*/, App& app, bool has_position_source) {
    // The click is noted here and acted on after the loop, so every row is drawn before a command
    // can change the application.
    const CommandRow* clicked = nullptr;
    for (const CommandRow& row : commands_of(CommandMenu::Channels)) {
        // The submenus hang on the row's id, not its position: they follow "delta_time" wherever
        // the table puts it, and are not drawn without it.
        if (row.id == "delta_time") {
            if (submenu(CommandMenu::GpsPosition)) {
                command_menu(CommandMenu::GpsPosition, app);
                ImGui::EndMenu();
            }
            if (submenu(CommandMenu::EngineSpeed)) {
                engine_speed_menu(app);
                ImGui::EndMenu();
            }
        }
        if (row.id == "virtual_channels") elevation_menu_row(has_position_source, app);
        if (draw_command(row, app)) clicked = &row;
    }
    if (clicked) act_on_command(*clicked, app);
}
