// Readiness: every owner, every request kind and every window kind has an answer, and whatever
// is not ready says why in both languages.
#include "app/readiness.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/barre_menus.hpp"
#include "tests/app/app_test_support.hpp"
#include "windows/window_kinds.hpp"

namespace {

using app_test::LangGuard;

// The answer in both languages: ready without a text, or not ready with one in each.
void expect_answer(const std::function<Readiness()>& ask) {
    LangGuard g;
    LANG = 0;
    const Readiness fr = ask();
    const std::string fr_text(fr.hover);
    LANG = 1;
    const Readiness en = ask();
    EXPECT_EQ(fr.ready, en.ready);
    if (fr.ready) {
        EXPECT_TRUE(fr_text.empty());
    } else {
        EXPECT_FALSE(fr_text.empty());
        EXPECT_FALSE(en.hover.empty());
        EXPECT_NE(fr_text, en.hover);
    }
}

TEST(Readiness, EveryOwnerHasAnAnswer) {
    for (int i = 0; i < static_cast<int>(Owner::Count); ++i) {
        SCOPED_TRACE(i);
        expect_answer([&] { return readiness(static_cast<Owner>(i)); });
    }
}

TEST(Readiness, EveryRequestKindHasAnAnswer) {
    for (int i = 0; i < static_cast<int>(MenuRequestKind::Count); ++i) {
        SCOPED_TRACE(i);
        const auto kind = static_cast<MenuRequestKind>(i);
        expect_answer([&] { return request_readiness(kind); });
        EXPECT_EQ(request_ready(kind), request_readiness(kind).ready);
    }
    // A new time window is the time window's readiness.
    EXPECT_EQ(request_ready(MenuRequestKind::NewTimeWindow), window_kind(PlotKind::Time).built);
}

TEST(Readiness, AWindowKindIsReadyExactlyWhenItIsBuilt) {
    for (const WindowKindRow& row : window_kinds()) {
        SCOPED_TRACE(std::string(row.record_key));
        expect_answer([&] { return readiness(row.kind); });
        EXPECT_EQ(readiness(row.kind).ready, row.built);
    }
}

TEST(Readiness, AGreyedEntryTakesTheTextOnlyWhenItHasNone) {
    MenuEntry own{0, "x", "label", "its own text", true, false};
    apply_readiness(own, {false, "not built"});
    EXPECT_FALSE(own.usable());
    EXPECT_EQ(own.hover, "its own text");
    MenuEntry bare{0, "x", "label", "", true, false};
    apply_readiness(bare, {false, "not built"});
    EXPECT_EQ(bare.hover, "not built");
    MenuEntry ready{0, "x", "label", "", true, false};
    apply_readiness(ready, {});
    EXPECT_TRUE(ready.usable());
    EXPECT_TRUE(ready.hover.empty());
}

}  // namespace
