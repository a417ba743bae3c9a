// Shared by the whole-window tests of the application: the program's application object as the
// toolkit runs it, with a screenshot of its window once a few frames are on the screen.
#pragma once

#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/mod.hpp"
#include "base/result.hpp"
#include "base/version.hpp"
#include "formats/importers.hpp"
#include "platform/gui/color.hpp"
#include "platform/gui/repaint.hpp"
#include "platform/gui/shell.hpp"
#include "windows/plot_records.hpp"
#include "qxr/qxr.hpp"
#include "tests/app/shot_picture_support.hpp"
#include "tests/support_ui/screenshot.hpp"
#include "window_options.hpp"

namespace app_test {

// The main window as the program's entry describes it: name, build, 1200 × 800, at least 720 × 480.
inline WindowSpec program_window_spec() {
    WindowSpec desc;
    desc.name = "Ostrale";
    desc.version = std::string(kBuildText);
    desc.inner_size = {1200, 800};
    desc.min_inner_size = {720, 480};
    return desc;
}

// `first` runs before the first frame's update; after `frames` frames the window of class
// "Ostrale" is saved to `path` and read back into `shot` (or `error` says why), `record` reads
// the application, and the window closes.
class ShotWindow final : public platform::App {
  public:
    struct Hooks {
        std::function<void(::App&)> first;
        std::function<void(const ::App&)> record;
        int frames = 10;
    };

    ShotWindow(AppStart start, test_ui::EnvOverrides env, std::string path,
               std::optional<test_ui::Screenshot>& shot, std::string& error, Hooks hooks)
        : app_(std::move(start)),
          env_(std::move(env)),
          path_(std::move(path)),
          shot_(shot),
          error_(error),
          hooks_(std::move(hooks)) {}

    void update(platform::Frame& frame) override {
        if (frames_ == 0 && hooks_.first) hooks_.first(app_);
        app_.update(frame);
        if (++frames_ < hooks_.frames) {
            platform::request_repaint();
            return;
        }
        test_ui::shoot_window_of_class(env_, "Ostrale", path_, shot_, error_);
        if (hooks_.record) hooks_.record(app_);
        frame.close();
    }
    platform::Rgba clear_color() const override { return app_.clear_color(); }

  private:
    ::App app_;
    test_ui::EnvOverrides env_;
    std::string path_;
    std::optional<test_ui::Screenshot>& shot_;
    std::string& error_;
    Hooks hooks_;
    int frames_ = 0;
};

// The QXR copy of the MoTeC file `ld` written to `path`, with manual cuts of its own at `cuts`
// seconds after its start (by default 100 s and 200 s: three laps; the .ld file itself has none);
// the failure's text otherwise.
inline Result<void> write_motec_qxr_copy(const std::filesystem::path& ld,
                                         const std::filesystem::path& path,
                                         const std::vector<double>& cuts_after_start = {100.0,
                                                                                        200.0}) {
    auto motec = import_by_extension(ld);
    if (!motec) return fail(motec.error());
    LapConfig cuts;
    for (double c : cuts_after_start) cuts.manual.push_back(motec->time.front() + c);
    return write_qxr(path, *motec, cuts, {}, std::nullopt, std::nullopt);
}

}  // namespace app_test
