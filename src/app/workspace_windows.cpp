#include "app/workspace_windows.hpp"

#include "app/mod.hpp"
#include "app/panneaux.hpp"

void apply_tab_strip(App& app, const TabStripReport& report) {
    apply_tab_strip(app.workspace, report);
}

void tab_keys(App& app, platform::KeyQueue& keys, bool text_focus) {
    tab_keys(app.workspace, keys, text_focus);
}

void tab_strip_panel(App& app) { tab_strip_panel(app.workspace, central_area_rect(app)); }
