// Shared by the application tests: a private folder for the preferences file and small
// recordings, a small column file, the start of an application over that folder, the language
// put back after a test, and where a drawn label lies.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/mod.hpp"
#include "base/i18n.hpp"
#include "platform/core/keyring.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/style.hpp"
#include "workspace/prefs.hpp"
#include "tests/support_ui/headless_ui.hpp"

namespace app_test {

// Puts the language byte back as it was.
struct LangGuard {
    std::uint8_t saved = LANG.load();
    ~LangGuard() { LANG.store(saved); }
};

// A private folder holding the preferences file and small recordings, removed afterwards.
class Folder {
  public:
    Folder() {
        std::string t = (std::filesystem::temp_directory_path() / "app_test.XXXXXX").string();
        if (mkdtemp(t.data())) path_ = t;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path prefs() const { return path_ / "prefs.json"; }
    std::filesystem::path write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
        return path_ / name;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    std::filesystem::path path_;
};

// A column file of three channels and four samples.
inline const std::string kCsv =
    "Time,Speed,Engine Speed,Throttle\n"
    "s,km/h,rpm,%\n"
    "0.00,10.0,1500,10\n"
    "0.10,12.0,1600,20\n"
    "0.20,14.0,1700,30\n"
    "0.30,16.0,1800,40\n";

// The start of an application whose preferences file is `f.prefs()`, with a fake keyring.
inline AppStart start_in(const Folder& f, std::optional<std::filesystem::path> path = {}) {
    AppStart s;
    s.path = std::move(path);
    s.keyring = std::make_unique<keyring::FakeKeyring>();
    s.prefs = std::make_unique<PrefsStore>(f.prefs(), *s.keyring);
    return s;
}

// The build folder (the parent of the test executable's folder), where window tests keep their
// screenshots.
inline std::filesystem::path build_folder() {
    std::error_code ec;
    const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path().parent_path();
}

// An environment variable set (or, with no value, unset) while the guard lives; its earlier
// value (or none) comes back afterwards.
class EnvGuard {
  public:
    EnvGuard(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* v = getenv(name_.c_str())) saved_ = v;
        set(value);
    }
    ~EnvGuard() { set(saved_); }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    std::string name_;
    std::optional<std::string> saved_;
};

// The middle of `text` inside the drawn run `t`. Neighbouring labels of one row are read back as
// one run: the needle's place is measured in the run's font (`mono`: the monospace one).
inline ImVec2 centre_in(const test_ui::DrawnText& t, std::string_view text, bool mono = false) {
    const std::string prefix = t.text.substr(0, t.text.find(text));
    const std::string needle(text);
    ImFont* font =
        mono ? platform::font(platform::style().text_font(platform::TextStyle::monospace()))
             : ImGui::GetFont();
    const float before = font->CalcTextSizeA(t.size, FLT_MAX, 0, prefix.c_str()).x;
    const float width = font->CalcTextSizeA(t.size, FLT_MAX, 0, needle.c_str()).x;
    return {t.pos.x + before + width / 2, t.pos.y + t.size / 2};
}

// The middle of `text` where the last frame drew it first (in a window whose name starts with
// `owner_prefix`: "##MainMenuBar" for the menu bar, "##Menu_" for the open menus).
inline ImVec2 centre_of(const test_ui::HeadlessUi& ui, std::string_view text, bool mono = false,
                        std::string_view owner_prefix = {}) {
    for (const test_ui::DrawnText& t : ui.texts()) {
        if (t.text.find(text) == std::string::npos) continue;
        if (!std::string_view(t.owner).starts_with(owner_prefix)) continue;
        return centre_in(t, text, mono);
    }
    ADD_FAILURE() << "not drawn: " << text;
    return {0, 0};
}

// 20 s of GPS at 10 Hz driving due north from (45°, 7°), about 1 m a sample: the 3D windows'
// replayed session.
inline SessionData northward_track() {
    SessionData s;
    std::vector<double> t, lat, lon;
    for (int i = 0; i < 200; ++i) {
        t.push_back(i * 0.1);
        lat.push_back(45.0 + i * 1e-5);
        lon.push_back(7.0);
    }
    s.time = t;
    for (auto& [name, v] : {std::pair{"gps_lat", lat}, {"gps_lng", lon}}) {
        Channel c;
        c.name = name;
        c.values = v;
        s.channels.push_back(std::move(c));
    }
    return s;
}

}  // namespace app_test
