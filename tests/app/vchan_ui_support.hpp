// Shared by the virtual channel window tests: a windowless UI with the program's fonts and
// default theme, in French until a test changes the language (put back afterwards).
#pragma once

#include <imgui.h>

#include <string_view>

#include "tests/app/app_test_support.hpp"
#include "base/i18n.hpp"
#include "tests/support_ui/headless_ui.hpp"
#include "theme.hpp"

namespace vchan_test {

struct Themed : test_ui::HeadlessUi {
    Themed() : test_ui::HeadlessUi({1200, 900}) {
        LANG = 0;
        load_fonts(theme::fonts());
        theme::apply(context(), Settings{});
    }
    ~Themed() { LANG = 0; }
    ImVec2 centre_of(std::string_view text) { return app_test::centre_of(*this, text); }
};

}  // namespace vchan_test
