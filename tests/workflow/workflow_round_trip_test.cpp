// The day's round trip: laps cut, a formula channel and a time graph made on Sample1, saved as a
// QXR file, Fichier → Quitter, the program started again and the QXR file opened: the laps, the
// formula channel and the window are back.
#include <gtest/gtest.h>

#include "tests/support/fixtures.hpp"
#include "tests/support_ui/workflow_steps.hpp"

namespace workflow {
namespace {

const fs::path kSample = test_fixtures::path("motec/Sample1.ld").lexically_normal();

// Whether the channel list, filtered by `search` typed into its search field, lists `channel`.
testing::AssertionResult channel_listed(Desk& desk, std::string_view search,
                                        std::string_view channel) {
    if (auto r = desk.click_text("Rechercher…", "xelo_list_pane"); !r) return r;
    // Keys typed before the field has the focus would not reach it, so typing waits for it.
    if (auto r = desk.wait_typing(); !r) return r;
    desk.type(search);
    return desk.wait_text(channel, "##channel_rows");
}

TEST(WorkflowRoundTrip, LapsFormulaChannelAndWindowComeBackFromTheQxrFile) {
    SKIP_WITHOUT_FIXTURE(kSample);
    std::string why;
    // A machine where no desk can be opened skips the test with the reason instead of failing it.
    auto desk = Desk::open(OSTRALE_EXE, &why);
    if (!desk) GTEST_SKIP() << why;
    ASSERT_TRUE(desk->start({kSample.string()}));
    ASSERT_TRUE(dismiss_about(*desk));

    ASSERT_TRUE(set_up_trigger(*desk, "Running", "Running Lap Time"));
    std::string shown;
    ASSERT_TRUE(type_threshold(*desk, "5", 90, shown));
    ASSERT_EQ(shown, "5.000000");
    // The strip also counts the out lap and the in lap, so four times mean at least two inner
    // laps.
    ASSERT_TRUE(desk->wait_for("laps on the lap strip",
                               [](const Frame& f) { return lap_strip_times(f).size() >= 4; }));
    // Read from the very frame that met the wait above, so the list has at least four entries; an
    // empty one would let the comparison after the restart pass on an empty strip.
    const std::vector<std::string> laps = lap_strip_times(desk->matched());
    ASSERT_TRUE(desk->close_window("###laps_window"));

    ASSERT_TRUE(desk->menu({"Canaux", "Canaux virtuels…"}));
    ASSERT_TRUE(desk->click_field("vchan_name"));
    desk->type("rpm_x2");
    ASSERT_TRUE(desk->click_field("vchan_formula"));
    desk->type("[Engine RPM] * 2");
    ASSERT_TRUE(desk->click_text("Ajouter", "###vchan_window"));
    // Seeing the new channel listed shows that the click on "Ajouter" took effect before the
    // window closes.
    ASSERT_TRUE(desk->wait_text("\u0192 rpm_x2", "###vchan_window"));
    ASSERT_TRUE(desk->close_window("###vchan_window"));
    ASSERT_TRUE(open_time_graph(*desk, "Engine RPM"));
    ASSERT_TRUE(desk->wait_for("the time graph of Engine RPM", [](const Frame& f) {
        return f.starting("Engine RPM", "xelo_central/pane_") != nullptr;
    }));

    const fs::path saved = desk->folder() / "journee.qxr";
    ASSERT_TRUE(desk->menu({"Fichier", "Sauver fichier QXR…"}));
    ASSERT_TRUE(desk->answer_file_dialog(DialogKind::Save, saved, "Sauver fichier QXR"));
    ASSERT_TRUE(desk->wait_for("the QXR file written", [&](const Frame&) {
        std::error_code ec;
        // For a file that does not exist yet, file_size returns the largest uintmax_t, which is
        // above 0, so the error code must be checked too.
        return fs::file_size(saved, ec) > 0 && !ec;
    }));
    ASSERT_TRUE(quit(*desk));

    // No file is passed this time: the QXR file is opened through open_file below.
    ASSERT_TRUE(desk->start());
    ASSERT_TRUE(dismiss_about(*desk));
    ASSERT_TRUE(open_file(*desk, saved));
    // These last checks are EXPECTs, so one missing item does not hide the state of the others.
    EXPECT_TRUE(desk->wait_for("the saved laps on the lap strip",
                               [&](const Frame& f) { return lap_strip_times(f) == laps; }))
        << "before the save the lap strip showed " << testing::PrintToString(laps);
    EXPECT_TRUE(desk->wait_for("the time graph of Engine RPM", [](const Frame& f) {
        return f.starting("Engine RPM", "xelo_central/pane_") != nullptr;
    }));
    EXPECT_TRUE(channel_listed(*desk, "rpm", "rpm_x2"));
}

}  // namespace
}  // namespace workflow
