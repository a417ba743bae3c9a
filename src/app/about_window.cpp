/*
 * Builds and draws the About window and opens the user guide. Credits, services and architecture
 * rows are first gathered as plain data, then drawn with ImGui; they are rebuilt on each frame
 * that shows them, so the labels follow the interface language. The window reports a help request
 * and a changed preference to its caller, and the per-frame entry point acts on both after the
 * window has ended. The guide is written into a local folder, then opened through a file address.
 */
#include "app/about_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <set>

#include "app/barre_menus.hpp"
#include "app/mod.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/version.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/fonts.hpp"
#include "theme.hpp"
#include "widgets/common.hpp"
#include "widgets/hyperlink.hpp"

namespace fs = std::filesystem;

// Counted from the build: what `ostrale` links (tests/, bench/ and fuzz/ ship nothing), checked
// against the build's link graph by the about_rows test, and what it embeds.
const std::array<ThirdPartyComponent, 24> kThirdPartyComponents = {{
    {"Dear ImGui", "MIT", {"imgui"}},
    {"GLFW", "Zlib", {"glfw"}},
    {"Geist, Geist Mono (Vercel)", "OFL-1.1"},
    {"Lucide icons", "ISC"},
    {"DejaVu fonts", "Bitstream-Vera"},
    {"stb_image", "MIT OR Unlicense", {"stb"}},
    {"librsvg", "LGPL-2.1-or-later", {"rsvg-2"}},
    {"cairo", "LGPL-2.1-only OR MPL-1.1", {"cairo"}},
    {"GLib, GObject, GIO", "LGPL-2.1-or-later", {"glib-2.0", "gobject-2.0", "gio-2.0"}},
    {"gdk-pixbuf", "LGPL-2.1-or-later", {"gdk_pixbuf-2.0"}},
    {"FreeType", "FTL OR GPL-2.0-or-later", {"freetype"}},
    {"{fmt}", "MIT", {"fmt"}},
    {"ICU", "Unicode-DFS-2016", {"icuuc", "icui18n", "icudata"}},
    {"zlib", "Zlib", {"z"}},
    {"libdeflate", "MIT", {"deflate"}},
    {"libcurl", "curl", {"curl"}},
    {"libssh2", "BSD-3-Clause", {"ssh2"}},
    {"libsecret", "LGPL-2.1-or-later", {"secret-1"}},
    {"SDL2", "Zlib", {"SDL2"}},
    {"libwebp", "BSD-3-Clause", {"webp"}},
    {"tinyobjloader", "MIT", {"tinyobjloader"}},
    {"OpenH264", "BSD-2-Clause", {"openh264"}},
    {"Eigen", "MPL-2.0", {"Eigen3::Eigen"}},
    {"libglvnd (OpenGL, EGL)", "MIT", {"OpenGL", "GLX", "EGL"}},
}};

namespace {

// Makes an owned, null-terminated copy, which the c_str() calls below rely on: a string_view gives
// no such guarantee.
std::string s(std::string_view v) { return std::string(v); }

constexpr std::string_view kRights = "© 2026 Ostrale — Atelier Ostrale";
constexpr std::string_view kSiteName = "ostrale.example";
constexpr std::string_view kSiteUrl = "https://ostrale.example";

// The distinct licence identifiers of a list of "A, B OR C" texts, in first-seen order.
std::string distinct_licences() {
    // A linear search keeps first-seen order, which a set would lose; the list is short enough for
    // it.
    std::vector<std::string> seen;
    auto add = [&](std::string_view text) {
        std::size_t at = 0;
        while (at <= text.size()) {
            // With no further comma the end of the text is used, and the step of 2 then moves past
            // the end and stops the loop. The split is at commas alone, so "MIT OR Unlicense"
            // stays one entry, distinct from "MIT".
            const std::size_t comma = std::min(text.find(", ", at), text.size());
            const std::string one(text.substr(at, comma - at));
            if (!one.empty() && std::find(seen.begin(), seen.end(), one) == seen.end())
                seen.push_back(one);
            at = comma + 2;
        }
    };
    for (const ThirdPartyComponent& c : kThirdPartyComponents) add(c.licence);
    std::string out;
    for (const std::string& l : seen) out += (out.empty() ? "" : ", ") + l;
    return out;
}

// Built on the first call and kept until the program exits, so the logo's state carries over from
// one frame to the next.
AboutLogo& about_logo() {
    static AboutLogo logo;
    return logo;
}

}  // namespace

// The order of the rows is the order shown: our own two, the linked components, a summary row,
// then the separate executables.
AboutInfo about_info() {
    AboutInfo info;
    info.rights = s(kRights);
    info.link_text = s(kSiteName);
    info.link_url = s(kSiteUrl);
    info.components.emplace_back("Ostrale", s(kRights));
    info.components.emplace_back("XeloFramework", s(kRights));
    for (const ThirdPartyComponent& c : kThirdPartyComponents)
        info.components.emplace_back(s(c.name), s(c.licence));
    // Counts the table alone, 24 entries; our own rows and the separate executables are not in the
    // number.
    const std::size_t count = kThirdPartyComponents.size();
    info.components.emplace_back(
        trf("{} composants open source", "{} open-source components", count), distinct_licences());
    info.components.emplace_back(
        s(tr("ffmpeg (exécutable séparé)", "ffmpeg (separate executable)")),
        "GPL v3 — voir ffmpeg/NOTICE-ffmpeg.txt");
    info.components.emplace_back(
        s(tr("RTKLIB convbin et rnx2rtkp (exécutables séparés)",
             "RTKLIB convbin and rnx2rtkp (separate executables)")),
        "BSD-2 — voir rtklib/NOTICE-rtklib.txt");
    const std::pair<const char*, const char*> services[] = {
        {"Fonds de carte OpenStreetMap", "ODbL"},
        {"Tuiles MapTiler", "conditions MapTiler"},
        {"Imagerie Esri / ArcGIS", "conditions Esri"},
        {"Overpass API (données OSM)", "ODbL"},
        {"Télémétrie OpenF1", "données ouvertes"},
        {"Altitudes OpenTopoData", "selon le jeu de données"},
        {"Bases GNSS BKG, NOAA CORS, EPN", "données publiques"},
    };
    for (const auto& [name, terms] : services) info.services.emplace_back(name, terms);
    return info;
}

std::string_view about_description() {
    return tr("Ostrale est un visualiseur de télémétrie natif, écrit en C++ sur Dear ImGui et "
              "OpenGL, qui lit les formats CSV Pelmar, Cosworth PDS, Pi Toolbox, WinTAX, MoTeC, "
              "GoPro, VBOX.",
              "Ostrale is a native telemetry viewer, written in C++ on Dear ImGui and OpenGL, "
              "that reads the Pelmar CSV, Cosworth PDS, Pi Toolbox, WinTAX, MoTeC, GoPro, VBOX "
              "formats.");
}

// ---- diagnostics ----

namespace {

// A host is set when the program runs on a machine of another architecture. Callers may read
// *r.host once this returns false.
bool runs_natively(const ArchitectureReport& r) { return !r.host.has_value(); }

}  // namespace

// Gives two rows, the application then ffmpeg. A flagged row is drawn in the warning colour.
std::vector<DiagnosticRow> diagnostic_rows(const ArchitectureReport& r) {
    std::vector<DiagnosticRow> rows;
    DiagnosticRow app{s(tr("Application :", "Application:")), r.program, false};
    if (!runs_natively(r)) {
        app.value = trf("{} — émulée sur une machine {}", "{} — emulated on a {} machine",
                        r.program, *r.host);
        app.flagged = true;
    }
    rows.push_back(std::move(app));
    DiagnosticRow ff{s(tr("ffmpeg :", "ffmpeg:")), {}, false};
    // Presence is tested before architecture, so a missing ffmpeg is reported as such whatever the
    // architecture field holds.
    if (!r.ffmpeg) {
        ff.value = s(tr("introuvable — pas de vidéo", "not found — no video"));
        ff.flagged = true;
    } else if (!r.ffmpeg_arch) {
        ff.value = s(tr("architecture inconnue", "unknown architecture"));
    } else if (runs_natively(r) && *r.ffmpeg_arch == r.program) {
        // Needs both conditions: with program and ffmpeg "x86_64" and no host, the row reads
        // "x86_64 — native".
        ff.value = trf("{} — natif", "{} — native", *r.ffmpeg_arch);
    } else {
        ff.value = trf("{} — émulé", "{} — emulated", *r.ffmpeg_arch);
        ff.flagged = true;
    }
    rows.push_back(std::move(ff));
    return rows;
}

bool translation_warning(const ArchitectureReport& r) {
    return !(runs_natively(r) && r.ffmpeg_arch && *r.ffmpeg_arch == r.program);
}

// ---- the user guide ----

std::string_view help_file_name() {
    // Each language has its own file name, so writing one guide does not overwrite the other.
    return english() ? "Ostrale_help_en.html" : "Ostrale_aide_fr.html";
}

std::string_view help_page() { return help_page_text(!english()); }

std::string file_address(const fs::path& absolute) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const char ch : absolute.native()) {
        // Plain char may be signed; a byte such as 0xC3 would then be negative and index before
        // the start of kHex.
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                          c == '~' || c == '/';
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// The page is written anew at each opening, so the file on disk matches the running build. When
// writing fails, the reason goes to the status bar text and nothing is opened.
void open_help_in(App& app, const fs::path& folder) {
    const fs::path path = folder / help_file_name();
    if (auto written = replace_file(path, help_page()); !written) {
        app.status_warning =
            trf("Impossible d'ouvrir l'aide : {}", "Cannot open the help: {}", written.error());
        return;
    }
    // The error_code overload does not report a failure by throwing; on failure the path is used
    // as it was given.
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    open_file_url(file_address(ec ? path : absolute));
}

// Without a local folder there is nowhere to write the page, so the user gets a warning instead.
void open_help(App& app) {
    const std::optional<fs::path> folder = ostrale_local_dir();
    if (!folder) {
        app.status_warning = trf("Impossible d'ouvrir l'aide : {}", "Cannot open the help: {}",
                                 tr("aucun dossier personnel", "no personal folder"));
        return;
    }
    open_help_in(app, *folder);
}

// ---- drawing ----

void help_menu(App& app) { command_menu(CommandMenu::Help, app); }

namespace {

void diagnostics_block(const ArchitectureReport& report) {
    const platform::Color32 warn = current_palette()[47];
    for (const DiagnosticRow& row : diagnostic_rows(report)) {
        ImGui::TextUnformatted(row.label.c_str());
        ImGui::SameLine();
        if (row.flagged)
            ImGui::TextColored(platform::to_imgui_vec4(warn), "%s", row.value.c_str());
        else
            ImGui::TextUnformatted(row.value.c_str());
    }
    if (translation_warning(report)) {
        ImGui::Dummy({0.0f, 4.0f});
        ImGui::PushStyleColor(ImGuiCol_Text, platform::to_imgui_vec4(warn));
        // Passing the text through "%s" keeps a percent sign in a translation from being read as a
        // format.
        ImGui::TextWrapped(
            "%s", s(tr("Un binaire d'une autre architecture tourne en traduction : plusieurs "
                       "fois plus lentement, et surtout par à-coups. Réinstallez avec "
                       "l'installateur de cette machine.",
                       "A binary of another architecture runs translated: several times slower, "
                       "and above all uneven. Reinstall with this machine's installer."))
                      .c_str());
        ImGui::PopStyleColor();
    }
}

}  // namespace

// Returns true when the startup checkbox was toggled in this frame, so the caller knows to save.
// help_requested is set on a click and otherwise left untouched, so the caller must initialise it.
bool about_window(App& app, bool& help_requested) {
    if (!app.dialogs.about_open) return false;
    // ImGui clears this copy when the close button is clicked; it is written back to the app at
    // the end.
    bool open = app.dialogs.about_open;
    bool changed = false;
    // ImGui takes the window's identity from the part after "###" alone, so its position and size
    // survive a change of language in the visible title.
    const std::string title =
        trf("{} {}", "{} {}", tr("À propos de", "About"), "Ostrale") + "###xelo_about";
    // The width applies until ImGui has remembered settings for this window; a height of 0 fits
    // the content.
    ImGui::SetNextWindowSize({520.0f, 0.0f}, ImGuiCond_FirstUseEver);
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
        const AboutInfo info = about_info();
        const float screen = ImGui::GetIO().DisplaySize.y;
        // At most the screen less 140 points, at least 280, and no taller than its content
        // needs on a large screen.
        const float height = std::min(std::max(screen - 140.0f, 280.0f), 620.0f);
        // Heights by example: a 1080-point screen gives 620, a 600-point one 460 and a 400-point
        // one 280. EndChild is needed even when BeginChild returns false.
        if (ImGui::BeginChild("about_scroll", {0.0f, height})) {
            ImGui::PushFont(platform::font({18.0f, platform::FontFamily::named("Geist-SemiBold")}));
            ImGui::TextColored(platform::to_imgui_vec4(current_palette()[23]), "Ostrale");
            ImGui::PopFont();
            ImGui::Text("v%s", std::string(kBuildText).c_str());
            ImGui::TextUnformatted("XeloFramework 0.5.0");
            ImGui::Dummy({0.0f, 4.0f});
            ImGui::TextWrapped("%s", s(about_description()).c_str());
            ImGui::Dummy({0.0f, 6.0f});
            ImGui::Separator();
            ImGui::Dummy({0.0f, 3.0f});
            diagnostics_block(architecture_report());
            ImGui::Dummy({0.0f, 5.0f});
            // The click is just noted here; the guide is written and opened after the window has
            // ended.
            if (icon_menu_button("circle-help", tr("Guide d'utilisation", "User guide")).clicked)
                help_requested = true;
            ImGui::Dummy({0.0f, 10.0f});
            ImGui::Separator();
            ImGui::Dummy({0.0f, 8.0f});
            about_sections(about_logo(), info);
        }
        ImGui::EndChild();
        ImGui::Dummy({0.0f, 5.0f});
        ImGui::Separator();
        // Placed outside the scrolling child, so the checkbox stays in view however far the
        // credits are scrolled.
        changed = ImGui::Checkbox(
            s(tr("Ne plus afficher au démarrage", "Do not show at startup")).c_str(),
            &app.dialogs.hide_about_on_startup);
    }
    // End must match Begin even when Begin returned false for a window that is not visible.
    ImGui::End();
    app.dialogs.about_open = open;
    return changed;
}

// Called once per frame; it costs a single test while the window is closed. Preferences are saved
// on the frame of the toggle rather than when the window closes.
void about_frame(App& app) {
    bool help = false;
    const bool changed = about_window(app, help);
    if (help) open_help(app);
    if (changed) app.save_prefs();
}
