// The registry of window kinds: every row complete, keys that read back as their kind, and the
// facts the other modules take from it.
#include "windows/window_kinds.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/i18n.hpp"
#include "base/json.hpp"
#include "windows/plot_persistence.hpp"
#include "windows/plot_window.hpp"

namespace {

TEST(WindowKinds, EveryRowHasItsKeyItsTextsInBothLanguagesAndADrawOperation) {
    std::set<std::string_view> keys;
    ASSERT_EQ(window_kinds().size(), kWindowKindCount);
    for (std::size_t i = 0; i < kWindowKindCount; ++i) {
        const WindowKindRow& row = window_kinds()[i];
        SCOPED_TRACE(std::string(row.record_key));
        EXPECT_EQ(static_cast<std::size_t>(row.kind), i);
        EXPECT_EQ(&window_kind(row.kind), &row);
        EXPECT_FALSE(row.record_key.empty());
        EXPECT_TRUE(keys.insert(row.record_key).second) << "a key given twice";
        EXPECT_EQ(variant_name(row.kind), row.record_key);
        for (const Bilingual& text : {row.name, row.label}) {
            EXPECT_FALSE(text.fr.empty());
            EXPECT_FALSE(text.en.empty());
        }
        EXPECT_EQ(row.hover.fr.empty(), row.hover.en.empty());
        EXPECT_FALSE(row.icon.empty());
        // The 3D time view is the fx3d operation of the time window only.
        EXPECT_NE(row.draw.op, DrawOp::Time3d);
        if (row.kind != PlotKind::Time) EXPECT_EQ(row.draw_fx3d.op, row.draw.op);
        EXPECT_EQ(row.draw.compared_laps, row.kind == PlotKind::Time);

        // The key reads back as the kind, and a record of the kind keeps it.
        PlotKind back = PlotKind::Trend;
        const std::string text = "\"" + std::string(row.record_key) + "\"";
        auto value = json::parse(text);
        ASSERT_TRUE(value) << value.error();
        ASSERT_TRUE(read_value(*value, back, json::Reader{})) << text;
        EXPECT_EQ(back, row.kind);

        // The dispatch and the title name come from the row.
        PlotWindow w = new_plot_window(0, "w", {}, YLayout{});
        w.kind = row.kind;
        EXPECT_EQ(draw_dispatch(w).op, row.draw.op);
        EXPECT_EQ(plot_kind_title_name(row.kind), tr(row.name.fr, row.name.en));
    }
}

TEST(WindowKinds, AKindThatNeedsCurvesComesBackOnlyWithOne) {
    const SessionData empty;
    for (const WindowKindRow& row : window_kinds()) {
        SCOPED_TRACE(std::string(row.record_key));
        WindowConfig record;
        record.title = "w";
        record.kind = row.kind;
        // A curve without a channel name counts for nothing.
        record.curves.push_back(CurveConfig{});
        std::uint64_t counter = 1;
        EXPECT_EQ(window_from_config(empty, record, counter).has_value(), !row.needs_curves);
        // One on a channel this session lacks is kept (as absent), and its window with it.
        record.curves.push_back(CurveConfig{"missing"});
        const auto back = window_from_config(empty, record, counter);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->curves.size(), 1u);
    }
}

}  // namespace
