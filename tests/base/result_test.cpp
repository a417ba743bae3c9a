/*
 * Exercises a result type that holds either a value or an error text. Three small functions call
 * one another, check through doubled to parse_positive, so that a failure raised at the bottom has
 * to travel up through TRY. Further tests cover move-only, text, optional and void contents.
 */
#include "result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// The plain int and the fail text both convert to the return type; zero counts as not positive.
Result<int> parse_positive(int v) {
    if (v <= 0) return fail("not positive");
    return v;
}

Result<int> doubled(int v) {
    TRY(x, parse_positive(v));
    return x * 2;
}

Result<void> check(int v) {
    // The error passes from a Result<int> into a Result<void>, so the text is carried across value
    // types. 60 doubles to 120 and fails here; 0 fails below and never reaches the comparison.
    TRY(x, doubled(v));
    if (x > 100) return fail("too big");
    return ok();
}

TEST(Result, ValueOrOneErrorText) {
    Result<int> good = parse_positive(3);
    ASSERT_TRUE(good);
    EXPECT_TRUE(good.has_value());
    EXPECT_EQ(*good, 3);
    EXPECT_EQ(good.value(), 3);
    // error() may be called on a success and gives an empty text.
    EXPECT_EQ(good.error(), "");
    EXPECT_EQ(good.value_or(9), 3);

    Result<int> bad = parse_positive(-1);
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.error(), "not positive");
    EXPECT_EQ(bad.value_or(9), 9);
}

TEST(Result, TryPropagatesTheFirstFailure) {
    EXPECT_EQ(*doubled(4), 8);
    EXPECT_EQ(doubled(0).error(), "not positive");
    EXPECT_TRUE(check(10));
    EXPECT_EQ(check(0).error(), "not positive");
    EXPECT_EQ(check(60).error(), "too big");
}

TEST(Result, HoldsMoveOnlyAndStringValues) {
    auto make = []() -> Result<std::unique_ptr<int>> { return std::make_unique<int>(5); };
    auto r = make();
    ASSERT_TRUE(r);
    // The std::move is needed: a unique_ptr cannot be copied, so it has to be moved out of the
    // result.
    std::unique_ptr<int> p = std::move(r).value();
    EXPECT_EQ(*p, 5);

    Result<std::string> s = "text";
    EXPECT_EQ(*s, "text");
    EXPECT_EQ(s->size(), 4u);
    // std::string's constructor from a view is explicit, yet the result accepts the view directly.
    Result<std::string> from_view = std::string_view("view");
    EXPECT_EQ(*from_view, "view");
}

TEST(Result, AnEmptyOptionalIsAValueNotAFailure) {
    // The return type is written out because the two returns have different types. nullopt must
    // become a held, empty optional and not a failure.
    auto lookup = [](bool found) -> Result<std::optional<int>> {
        if (found) return std::optional<int>(7);
        return std::nullopt;
    };
    auto missing = lookup(false);
    ASSERT_TRUE(missing.has_value()) << "a successful look-up that found nothing";
    EXPECT_FALSE(missing->has_value());
    auto found = lookup(true);
    ASSERT_TRUE(found);
    // The first star opens the result, the second the optional.
    EXPECT_EQ(**found, 7);
}

TEST(Result, VoidStatus) {
    Result<void> good = ok();
    EXPECT_TRUE(good);
    EXPECT_EQ(good.error(), "");
    Result<void> bad = fail("nope");
    EXPECT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "nope");
}

}  // namespace
