// The About window (the product, its build, the diagnostics of the program's and ffmpeg's
// architectures, the user-guide button and the framework's About body), the built-in user guide
// written into the private per-user folder and opened in the browser, and the Help menu.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "about.hpp"
#include "video/ffmpeg.hpp"

class App;

// ---- contents ----

// One third-party component of the program: the name and the licence the About window shows,
// and the names under which the build links it, as the build's link graph names them (the
// library's file name without "lib" and extension, or the CMake target of a library made of
// headers only); none for what is embedded in the program (faces, icons). A library linked into
// `ostrale` without a row here fails the about_rows check.
struct ThirdPartyComponent {
    std::string_view name, licence;
    std::array<std::string_view, 4> links{};
};
// Every third-party component, one row each: the one list of the About window.
extern const std::array<ThirdPartyComponent, 24> kThirdPartyComponents;

// The About contents: the rows of the product, of the framework, of every third-party component
// and their count, of ffmpeg and of RTKLIB's two tools (with the notices beside the program,
// "ffmpeg/NOTICE-ffmpeg.txt" and "rtklib/NOTICE-rtklib.txt"), the seven data sources, the
// rights line and the maker's site.
AboutInfo about_info();
// The description sentence, in the current language.
std::string_view about_description();

// ---- diagnostics ----

// One row: the label, the value and whether the value is drawn as a warning.
struct DiagnosticRow {
    std::string label;
    std::string value;
    bool flagged = false;
};
// The "Application" and "ffmpeg" rows of a report, in the current language.
std::vector<DiagnosticRow> diagnostic_rows(const ArchitectureReport& report);
// Whether the translation warning shows: unless the program runs natively and ffmpeg's
// architecture is known and the program's.
bool translation_warning(const ArchitectureReport& report);

// ---- the user guide ----

// The page of the current language and its file name ("Ostrale_aide_fr.html" or
// "Ostrale_help_en.html").
std::string_view help_file_name();
std::string_view help_page();
// The same for French (true) or English (false).
std::string_view help_page_text(bool french);
// The "file://" address of an absolute path: every byte but the unreserved ones (letters,
// digits, "-", ".", "_", "~") and "/" percent-encoded, so that a space, "#" or "%" stays part
// of the path.
std::string file_address(const std::filesystem::path& absolute);
// Writes the page of the current language into `folder` (replacing the file there) and opens
// it in the browser. On a failure the standing warning says "Impossible d'ouvrir l'aide : {}" /
// "Cannot open the help: {}" and nothing is opened.
void open_help_in(App& app, const std::filesystem::path& folder);
// The same into the program's private per-user folder.
void open_help(App& app);

// ---- drawing ----

// The Help menu: its rows (commands.hpp), the user guide and the About window.
void help_menu(App& app);
// The window "À propos de Ostrale" / "About Ostrale" (id "xelo_about") while
// App.dialogs.about_open is set: sets `help_requested` when the guide button is pressed and
// writes the close button back. Whether the start-up checkbox changed this frame.
bool about_window(App& app, bool& help_requested);
// The update's step: the window, then the help page when asked, then the preferences saved when
// the checkbox changed.
void about_frame(App& app);
