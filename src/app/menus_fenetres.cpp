// The Display menu's arrangement and layout entries, the Windows menu that makes new windows
// with its Instruments submenu, and the Tools menu's entry of the options window.
#include <imgui.h>

#include <array>
#include <cstddef>
#include <utility>

#include "app/barre_menus.hpp"
#include "app/file_chooser.hpp"
#include "app/fin_de_trame.hpp"
#include "app/studio_windows.hpp"
#include "app/time_windows.hpp"
#include "base/i18n.hpp"
#include "icons.hpp"
#include "windows/plot_window.hpp"
#include "session/session.hpp"
#include "widgets/common.hpp"
#include "windows/window_kinds.hpp"
#include "workspace/workspace_file.hpp"

namespace {

std::string s(std::string_view v) { return std::string(v); }

void hover_any(const std::string& text) {
    // ImGui does not count a disabled item as hovered unless asked to, and a greyed row is where
    // the explanation is needed most. The text goes through "%s" so that a percent sign in it is
    // not read as a format.
    if (!text.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", text.c_str());
}

// Draws one entry; true when it was clicked while usable.
bool draw_entry(const MenuEntry& e, std::optional<bool> ticked = std::nullopt) {
    if (e.separator_before) ImGui::Separator();
    // The entry's id keeps two rows with the same label apart for ImGui.
    ImGui::PushID(e.id);
    ImGui::BeginDisabled(!e.usable());
    // An empty `ticked` draws a plain row, while false draws a checkable row without its tick; the
    // two are not interchangeable.
    const platform::Response r =
        ticked ? menu_check(e.icon, e.label, *ticked) : menu_item(e.icon, e.label, "");
    ImGui::EndDisabled();
    hover_any(e.hover);
    ImGui::PopID();
    return r.clicked && e.usable();
}

// Shared by the save and load dialogs, so both offer the same files.
dialogs::FileFilter json_filter() { return {"JSON", {"json"}}; }

// The Windows menu's entries in menu order: a plot window kind (its row of window_kinds.hpp
// gives the label, icon, hover text and readiness) or one of the other windows. A kind of this
// menu that the table leaves out comes after the kinds it places, before its other windows.
struct WindowsMenuRow {
    NewWindowEntry entry;
    // Empty for a window outside the kinds table; new_window_entries then supplies the text of the
    // row by its id.
    std::optional<PlotKind> kind;
    bool separator = false;
};
// The order here is the order on screen. The first row without a kind, the GPS map, also marks
// where the kinds missing from this table are inserted.
constexpr WindowsMenuRow kWindowsMenu[] = {
    {NewWindowEntry::TimeGraph, PlotKind::Time},
    {NewWindowEntry::XyGraph, PlotKind::Xy},
    {NewWindowEntry::XyzGraph, PlotKind::Xyz},
    {NewWindowEntry::Table, PlotKind::Table},
    {NewWindowEntry::Histogram, PlotKind::Histogram},
    {NewWindowEntry::Psd, PlotKind::Psd},
    {NewWindowEntry::Rainfall, PlotKind::Rainfall},
    {NewWindowEntry::GgDiagram, PlotKind::Gg},
    {NewWindowEntry::LapReport, PlotKind::LapReport, true},
    {NewWindowEntry::CornerReport, PlotKind::CornerReport},
    {NewWindowEntry::DeltaReport, PlotKind::DeltaReport},
    {NewWindowEntry::SessionSummary, PlotKind::SessionStats},
    {NewWindowEntry::LapTrend, PlotKind::Trend},
    {NewWindowEntry::GpsMap, std::nullopt, true},
    {NewWindowEntry::CircuitThumbnail, std::nullopt},
    {NewWindowEntry::View3d, std::nullopt},
    {NewWindowEntry::Render3d, std::nullopt},
    {NewWindowEntry::VideoView, std::nullopt},
};

// How many times the table places `kind`.
constexpr std::size_t placed(PlotKind kind) {
    std::size_t n = 0;
    // The comparison adds 1 or 0, so the sum is the number of rows holding the kind.
    for (const WindowsMenuRow& r : kWindowsMenu) n += r.kind == kind;
    return n;
}
// True for a kind that belongs to this menu but has no row above; such a kind still appears,
// through kWindowsMenuRows.
constexpr bool unplaced(const WindowKindRow& row) {
    return row.menu == KindMenu::Windows && placed(row.kind) == 0;
}
// The table places a kind once at most, and only one of this menu.
constexpr bool placed_once() {
    // The limit is 1 for a Windows-menu kind and 0 for the others, so an Instruments kind listed
    // even once fails the check.
    for (const WindowKindRow& row : window_kinds())
        if (placed(row.kind) > (row.menu == KindMenu::Windows ? 1u : 0u)) return false;
    return true;
}
// Stops the build, so a duplicated row is found before it can show twice in the menu.
static_assert(placed_once(), "kWindowsMenu places a Windows-menu kind once at most");

// Computed at compile time because it sizes the array below. It uses the same test as the
// insertion, so the count and the rows written agree.
constexpr std::size_t kUnplacedKinds = [] {
    std::size_t n = 0;
    for (const WindowKindRow& row : window_kinds()) n += unplaced(row);
    return n;
}();

// The menu in order: the table's rows, with the Windows-menu kinds it leaves out before its first
// window outside the kinds table.
constexpr auto kWindowsMenuRows = [] {
    // The 18 rows of the table plus the missing kinds: with two kinds missing, the array holds 20.
    std::array<WindowsMenuRow, std::size(kWindowsMenu) + kUnplacedKinds> out{};
    std::size_t n = 0;
    bool added = false;
    for (const WindowsMenuRow& r : kWindowsMenu) {
        // `added` makes the insertion happen once, although several rows have no kind. At least
        // one such row must exist, otherwise the missing kinds would never be written and the
        // array would end in default rows.
        if (!r.kind && !added) {
            for (const WindowKindRow& row : window_kinds()) {
                if (!unplaced(row)) continue;
                // A kind without its own enumerator gets an id derived from its value: kind 9
                // becomes FirstUnplacedKind + 9. The ids stay unique as long as FirstUnplacedKind
                // lies above the named entries.
                const int id = static_cast<int>(NewWindowEntry::FirstUnplacedKind) +
                               static_cast<int>(row.kind);
                out[n++] = {static_cast<NewWindowEntry>(id), row.kind};
            }
            added = true;
        }
        out[n++] = r;
    }
    return out;
}();

}  // namespace

// Searches the merged rows, so a derived id finds its kind too. An empty result means either a
// window outside the kinds table or an unknown entry.
std::optional<PlotKind> plot_kind_of(NewWindowEntry entry) {
    for (const WindowsMenuRow& r : kWindowsMenuRows)
        if (r.entry == entry) return r.kind;
    return std::nullopt;
}

// ---- Display menu ----

std::vector<MenuEntry> display_layout_entries(const App& app, bool has_session) {
    using E = DisplayEntry;
    const bool floating = !app.workspace.tiles_mode;
    // Arranging in a grid needs floating windows and a session; tiles mode already places its
    // windows.
    const bool mosaic = floating && has_session;
    // All rows here share the readiness of the layout owner, applied after the row's own enabled
    // state.
    auto e = [](E id, std::string_view icon, std::string_view label, std::string_view hover,
                bool enabled, bool separator = false) {
        MenuEntry entry{static_cast<int>(id), icon, s(label), s(hover), enabled, separator};
        apply_readiness(entry, readiness(Owner::Layout));
        return entry;
    };
    std::vector<MenuEntry> out{
        e(E::LapBar, "flag", tr("Barre de tours", "Lap bar"),
          tr("Bande permanente des tours (chrono, secteurs, Δ) sous la zone centrale",
             "Permanent lap strip (time, sectors, Δ) below the central area"),
          true, true),
        e(E::Floating, "app-window", tr("Fenêtres flottantes", "Floating windows"), "", true, true),
        e(E::Tiles, "layout-grid", tr("Tuiles (grille)", "Tiles (grid)"),
          tr("Alt+flèches : focus · Alt+Entrée : agrandir",
             "Alt+arrows: focus · Alt+Enter: maximize"),
          true),
        e(E::Mosaic, "grid-2x2", tr("Mosaïque", "Tile windows"),
          mosaic ? tr("Répartit les fenêtres flottantes du panneau en grille",
                      "Arranges the panel's floating windows in a grid")
                 : tr("En mode tuiles, les fenêtres sont déjà rangées en grille",
                      "In tiles mode the windows are already in a grid"),
          mosaic),
        e(E::SaveLayout, "save", tr("Sauver la disposition…", "Save layout…"), "", has_session,
          true),
        e(E::LoadLayout, "folder-open", tr("Charger une disposition…", "Load layout…"), "",
          has_session),
    };
    explain_greyed(out, has_session);
    return out;
}

// Floating and Tiles read the same flag in opposite senses, so exactly one of them is ticked.
// Entries that only perform an action return nothing and are drawn without a tick box.
std::optional<bool> display_entry_ticked(DisplayEntry entry, const App& app) {
    switch (entry) {
        case DisplayEntry::LapBar:
            return app.workspace.lap_strip_open;
        case DisplayEntry::Floating:
            return !app.workspace.tiles_mode;
        case DisplayEntry::Tiles:
            return app.workspace.tiles_mode;
        default:
            return std::nullopt;
    }
}

// Carries out one entry and returns whether the menu should close.
bool display_menu_act(DisplayEntry entry, App& app) {
    switch (entry) {
        case DisplayEntry::LapBar:
            app.workspace.lap_strip_open = !app.workspace.lap_strip_open;
            return false;  // the menu stays open
        case DisplayEntry::Floating:
            app.workspace.tiles_mode = false;
            return true;
        case DisplayEntry::Tiles:
            app.workspace.tiles_mode = true;
            return true;
        case DisplayEntry::Mosaic:
            // Only records a request on the floating windows; nothing is moved here.
            request_tile_windows(app.workspace.floating);
            return true;
        case DisplayEntry::SaveLayout: {
            dialogs::OpenRequest request;
            request.title = s(tr("Sauver la disposition", "Save layout"));
            request.filters = {json_filter()};
            request.save = true;
            request.proposed_name = "pelmar_layout.json";
            // The callback receives the App as an argument and captures nothing, so it does not
            // depend on this function's locals. The snapshot is taken when the path is chosen, not
            // when the dialog is asked for.
            choose_path(app, request, [](App& a, const std::filesystem::path& p) {
                (void)save_layout(app_layout_snapshot(a), p);  // a failure shows nothing
            });
            return true;
        }
        case DisplayEntry::LoadLayout: {
            dialogs::OpenRequest request;
            request.title = s(tr("Charger une disposition", "Load layout"));
            request.filters = {json_filter()};
            choose_path(app, request, [](App& a, const std::filesystem::path& p) {
                // A file that cannot be loaded changes nothing, and the workspace stays as it was.
                if (auto layout = load_layout(p)) {
                    // A restore that stopped half-way must not be saved over the workspace file.
                    workspace_autosave_store(a).restore_failed = !restore_workspace(a, *layout);
                }
            });
            // The menu closes as soon as the dialog is asked for, whatever the user then chooses.
            return true;
        }
    }
    return true;
}

void display_menu(App& app, bool has_session) {
    icon_menu("sun-moon", tr("Thème", "Theme"), [&] { theme_menu(app); });
    icon_menu("languages", tr("Langue", "Language"), [&] { language_menu(app); });
    icon_menu("zoom-in", tr("Échelle de l'interface", "Interface scale"),
              [&] { interface_scale_menu(app); });
    icon_menu("film", tr("Accélération vidéo", "Video acceleration"), [] { acceleration_menu(); });
    for (const MenuEntry& e : display_layout_entries(app, has_session)) {
        const auto id = static_cast<DisplayEntry>(e.id);
        // Two rows open a titled section. They are recognised by id, so moving them in the list
        // moves their titles too.
        if (id == DisplayEntry::Floating) {
            ImGui::Separator();
            section_title(tr("Agencement", "Arrangement"));
        } else if (id == DisplayEntry::SaveLayout) {
            ImGui::Separator();
            section_title(tr("Disposition", "Layout"));
        } else if (e.separator_before) {
            ImGui::Separator();
        }
        MenuEntry row = e;
        // The line has already been drawn above, before the section title; leaving the flag set
        // would make draw_entry draw a second one between title and row.
        row.separator_before = false;
        // The order of the test matters: the action runs only after a click, and the menu closes
        // only if the action returns true. The lap bar returns false, so it can be toggled with
        // the menu left open.
        if (draw_entry(row, display_entry_ticked(id, app)) && display_menu_act(id, app))
            ImGui::CloseCurrentPopup();
    }
}

// ---- Windows menu ----

std::vector<MenuEntry> new_window_entries(const App& app, bool enabled) {
    using E = NewWindowEntry;
    // Built in two passes. The first lays out the merged rows in order and fills those that have a
    // kind; the second, through `other`, fills the remaining windows by id.
    std::vector<MenuEntry> out;
    for (const WindowsMenuRow& r : kWindowsMenuRows) {
        // Icon, label and hover text start empty. A row without a kind that no call of `other`
        // names would therefore show as a blank line.
        MenuEntry e{static_cast<int>(r.entry), {}, {}, {}, enabled, r.separator};
        if (r.kind) {
            const WindowKindRow& row = window_kind(*r.kind);
            e.icon = row.icon;
            e.label = s(tr(row.label.fr, row.label.en));
            e.hover = s(tr(row.hover.fr, row.hover.en));
            apply_readiness(e, readiness(*r.kind));
        }
        out.push_back(std::move(e));
    }
    // Finds its row by id, so the order of the calls below has no effect on the menu, and an id
    // without a row does nothing.
    auto other = [&](E id, std::string_view icon, std::string_view label, std::string_view hover,
                     Owner owner) {
        for (MenuEntry& e : out) {
            if (e.id != static_cast<int>(id)) continue;
            e.icon = icon;
            e.label = s(label);
            e.hover = s(hover);
            apply_readiness(e, readiness(owner));
        }
    };
    other(E::GpsMap, "map", tr("Carte GPS", "GPS map"), "", Owner::MapWindow);
    other(E::CircuitThumbnail, "route", tr("Miniature circuit", "Circuit thumbnail"),
          tr("Petite fenêtre flottante : la trace GPS du run entier et la voiture à l'instant du "
             "curseur. Son fond peut être transparent — un clic sur la miniature fait revenir "
             "son cadre.",
             "Small floating window: the GPS track of the whole run and the car at the cursor. "
             "Its background can be transparent — a click on the thumbnail brings its frame "
             "back."),
          Owner::CircuitThumbnail);
    other(E::View3d, "rotate-3d", tr("Vue 3D…", "3D view…"), "", Owner::View3d);
    other(E::Render3d, "rotate-3d", "3D Render…",
          tr("Importer un environnement 3D (Gaussian Splatting .ply/.splat, ou maillage .obj "
             "texturé), le géoréférencer et rejouer l'acquisition dedans",
             "Import a 3D environment (Gaussian Splatting .ply/.splat, or textured .obj mesh), "
             "georeference it and replay the acquisition inside"),
          Owner::Render3d);
    other(E::VideoView, "video", tr("Vue vidéo", "Video view"),
          tr("Ouvre une vue sur la vidéo importée, dans sa propre tuile. Sur une GoPro 360, "
             "chaque vue regarde où l'on veut, et toutes partagent le même décodage. Fichier → "
             "Importer vidéo… pour en charger une.",
             "Opens a view on the imported video, in its own tile. On a GoPro 360 each view looks "
             "wherever you want, and they all share one decoder. File → Import video… to load "
             "one."),
          Owner::VideoView);
    // A view needs the video window: greyed, with its hover text, until a video is imported.
    for (MenuEntry& e : out) {
        // The condition is added to the existing one, so a loaded video cannot enable the row when
        // the menu itself is disabled.
        if (e.id == static_cast<int>(E::VideoView)) e.enabled = e.enabled && app.video.has_value();
    }
    // Comes after the video condition, so that the last change to `enabled` is taken into account.
    explain_greyed(out, enabled);
    return out;
}

// The rows follow the order of window_kinds. `label` is the menu text, while `name` is handed on
// when the window is made. Readiness is not applied here; instruments_menu asks for it for each
// row.
std::vector<InstrumentEntry> instrument_entries(bool enabled) {
    std::vector<InstrumentEntry> out;
    for (const WindowKindRow& row : window_kinds()) {
        if (row.menu != KindMenu::Instruments) continue;
        out.push_back({row.kind, row.icon, s(tr(row.label.fr, row.label.en)),
                       s(tr(row.hover.fr, row.hover.en)), s(tr(row.name.fr, row.name.en)),
                       enabled});
    }
    return out;
}

void open_map_window(App& app) {
    const SessionData* session = app.active_session();
    if (!session) return;
    // There is a single map view. It is built from the session the first time and merely shown
    // again afterwards, so a closed map keeps its settings. The window counter advances only when
    // a map is built.
    if (!app.workspace.map)
        app.workspace.map = session_gps_track(*session, app.workspace.window_counter++);
    app.workspace.map->open = true;
}

// The windows outside the kinds table are handled one by one first; whatever remains is looked up
// as a plot kind.
void new_window_act(NewWindowEntry entry, App& app) {
    if (entry == NewWindowEntry::GpsMap) {
        open_map_window(app);
        return;
    }
    if (entry == NewWindowEntry::CircuitThumbnail) {
        // This entry toggles, unlike the other windows, which are only opened or added.
        app.workspace.minimap.open = !app.workspace.minimap.open;
        return;
    }
    if (entry == NewWindowEntry::VideoView) {
        // Each call adds one more view; without an imported video nothing happens.
        if (app.video) add_video_view(*app.video);
        return;
    }
    if (entry == NewWindowEntry::View3d) {
        app.scene3d.state.open = true;
        return;
    }
    if (entry == NewWindowEntry::Render3d) {
        app.splat_window.open = true;
        return;
    }
    // A kind not drawn yet makes nothing: its entry is greyed (readiness).
    const std::optional<PlotKind> kind = plot_kind_of(entry);
    // An entry that is neither handled above nor tied to a kind makes no window.
    if (!kind) return;
    PlotWindowHost host = plot_window_host(app);
    new_window_of_kind(host, *kind, plot_kind_title_name(*kind));
}

void instruments_menu(bool enabled, App& app) {
    int id = 0;
    for (const InstrumentEntry& e : instrument_entries(enabled)) {
        // Instrument entries have no id of their own, so a running number keeps their rows apart.
        ImGui::PushID(id++);
        // An instrument not drawn yet is greyed, with its hover text.
        const bool ready = readiness(e.kind).ready;
        ImGui::BeginDisabled(!(e.enabled && ready));
        const platform::Response r = menu_item(e.icon, e.label, "");
        ImGui::EndDisabled();
        hover_any(e.hover);
        // Tests the same conditions as the disabled state, so a greyed instrument creates nothing.
        // Closing the popup does not leave the loop, and PopID still balances PushID.
        if (r.clicked && e.enabled && ready) {
            PlotWindowHost host = plot_window_host(app);
            new_window_of_kind(host, e.kind, e.name);
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
}

void new_window_menu(bool enabled, App& app) {
    for (const MenuEntry& e : new_window_entries(app, enabled)) {
        const auto id = static_cast<NewWindowEntry>(e.id);
        // The Instruments submenu sits before the G-G diagram.
        if (id == NewWindowEntry::GgDiagram) {
            // The submenu hangs on the G-G row: it moves with that row and would vanish if the row
            // left the table.
            icon_menu("gauge", "Instruments", [&] { instruments_menu(enabled, app); });
        }
        // The thumbnail has its own row widget, which also shows whether the window is open. It
        // bypasses draw_entry, so a separator set on its table row would not be drawn, and
        // `continue` prevents a second, ordinary row.
        if (id == NewWindowEntry::CircuitThumbnail) {
            const platform::Response r =
                circuit_thumbnail_row(e.usable(), app.workspace.minimap.open);
            hover_any(e.hover);
            if (r.clicked && e.usable()) {
                new_window_act(id, app);
                ImGui::CloseCurrentPopup();
            }
            continue;
        }
        if (draw_entry(e)) {
            new_window_act(id, app);
            ImGui::CloseCurrentPopup();
        }
    }
}

// ---- Tools menu ----

void tools_menu(App& app) {
    // The ids 1 and 0 only separate the two rows for ImGui; the order on screen is that of the
    // code. Both are built enabled, with no session needed, so readiness alone can grey them.
    MenuEntry studio{1, "film", s(tr("Studio vidéo…", "Video studio…")),
                     s(tr("Met en page la vidéo de la séance et ses instruments : vues de la 360 "
                          "sous plusieurs angles, compteurs, G-G, plan du circuit. Les mises en "
                          "page s'enregistrent pour être reprises d'un clic.",
                          "Lays out the session's video and its instruments: 360 views from "
                          "several angles, gauges, G-G, track map. Layouts are saved to be reused "
                          "in one click.")),
                     true, false};
    apply_readiness(studio, readiness(Owner::VideoStudio));
    if (draw_entry(studio)) {
        open_studio(app);
        ImGui::CloseCurrentPopup();
    }
    // The last flag draws a separator between the studio and the options.
    MenuEntry options{0, "settings", s(tr("Options…", "Options…")),
                      s(tr("Réglages d'usage : zoom par cran de molette sur la carte GPS et les "
                           "graphiques.",
                           "Usage settings: zoom per mouse-wheel notch on the GPS map and plots.")),
                      true, true};
    apply_readiness(options, readiness(Owner::OptionsWindow));
    if (draw_entry(options)) {
        // Only raises the flag of the options window; nothing is drawn from this menu.
        app.dialogs.options_open = true;
        ImGui::CloseCurrentPopup();
    }
}
