// Start-up of the program: reads the command line, describes the main window and runs the
// window's event loop.
#include <fmt/format.h>
#include <imgui.h>

#include <memory>
#include <optional>
#include <string>

#include "app_icon.hpp"
#include "base/version.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/shell.hpp"
#include "theme.hpp"
#include "window_options.hpp"


namespace {

// Until the application object exists, the program shows an empty window in the default
// appearance and keeps the file it was asked to open.
class StartApp : public platform::App {
  public:
    explicit StartApp(std::optional<std::string> file_to_open)
        : file_to_open_(std::move(file_to_open)) {}

    void update(platform::Frame&) override {
        theme::ensure_applied(ImGui::GetCurrentContext(), appearance_);
    }
    platform::Rgba clear_color() const override { return {0.098f, 0.110f, 0.133f, 1.0f}; }

  private:
    std::optional<std::string> file_to_open_;
    Settings appearance_;
};

}  // namespace

// The first argument, when there is one, is a file to open; further arguments are ignored.
int program_main(int argc, char** argv) {
    std::optional<std::string> file_to_open;
    if (argc > 1) file_to_open = argv[1];

    WindowSpec spec;
    spec.name = "Ostrale";
    spec.version = std::string(kBuildText);
    const auto icon = ostrale_res::app_icon();
    spec.icon.emplace(icon.begin(), icon.end());
    spec.inner_size = {1200, 800};
    spec.min_inner_size = {720, 480};

    // The creation callback installs the embedded fonts and applies the theme before the first
    // frame.
    return platform::run_native(spec.name, native_options(spec), [&] {
        platform::set_fonts(theme::fonts());
        theme::apply(ImGui::GetCurrentContext(), Settings{});
        return std::make_unique<StartApp>(std::move(file_to_open));
    });
}

int main(int argc, char** argv) { return program_main(argc, argv); }
