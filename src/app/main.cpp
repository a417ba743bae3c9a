// Start-up of the program: reads the command line and the preferences, sets the language, opens
// the main window and builds the application object in the window's creation callback.
#include <imgui.h>

#include <memory>
#include <optional>
#include <string>

#include "app/mod.hpp"
#include "app/app_icon.hpp"
#include "app/mise_a_jour.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/version.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/shell.hpp"
#include "stockage/storage_probe.hpp"
#include "theme.hpp"
#include "video/video_monitor.hpp"
#include "window_options.hpp"

// Stores the language, asks the framework for the window's options and runs the event loop. The
// fonts and the appearance are installed on the toolkit's context before the window is made (so
// the font atlas is built while it is), and the creation callback builds App. Returns the
// shell's result (1 when the window cannot be opened).
int run_app(const WindowSpec& request, Settings appearance, std::uint8_t lang, AppStart start) {
    LANG.store(lang);
    // The toolkit's memory of its windows (positions, sizes) is kept between runs in the user's
    // local application-data folder; it must outlive the toolkit's context.
    static std::string ui_memory;
    if (auto dir = ostrale_local_dir()) ui_memory = (*dir / "imgui.ini").string();
    const auto prepare = [&] {
        if (!ui_memory.empty()) ImGui::GetIO().IniFilename = ui_memory.c_str();
        platform::set_fonts(theme::fonts());
        theme::apply(ImGui::GetCurrentContext(), appearance);
        platform::want_fonts(start_fonts());
    };
    const int rc = platform::run_native(
        request.name, native_options(request),
        [&] { return std::make_unique<App>(std::move(start)); }, prepare);
    // The decoding monitor's job ends here, before the process-wide values it reads go away.
    stop_video_monitor();
    return rc;
}

// The first argument, when there is one, is a file to open; further arguments are ignored.
int program_main(int argc, char** argv) {
    std::optional<std::filesystem::path> file_to_open;
    if (argc > 1) file_to_open = std::filesystem::path(argv[1]);

    StartPrefs prefs = read_start_prefs(std::move(file_to_open));
    // The connection test of the options asks the SFTP access about unknown host keys.
    install_sftp_host_key_hooks();

    WindowSpec desc;
    desc.name = "Ostrale";
    desc.version = std::string(kBuildText);
    const auto icon = ostrale_res::app_icon();
    desc.icon.emplace(icon.begin(), icon.end());
    desc.inner_size = {1200, 800};
    desc.min_inner_size = {720, 480};
    return run_app(desc, prefs.appearance, prefs.lang, std::move(prefs.start));
}

int main(int argc, char** argv) { return program_main(argc, argv); }
