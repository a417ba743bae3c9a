// Typed numbers: parsing with the decimal comma and the minus sign, the number box text, the
// commit rule, and the drag field's French text.
#include "plots/number_field.hpp"

#include <gtest/gtest.h>

#include "base/i18n.hpp"

namespace {

TEST(NumberField, Parse) {
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    // The first row shows surrounding spaces dropped and the comma read as the decimal mark. A
    // text with both marks, "1.234,5", is refused rather than read as a grouped number, and
    // "1e999" is refused because it overflows a double.
    const Case cases[] = {
        {" 12,5 ", 12.5},        {"\u22123", -3.0},     {"1e3", 1000.0},
        {"-0.5", -0.5},          {"+2", 2.0},           {"\u22120,5", -0.5},
        {"abc", std::nullopt},   {"", std::nullopt},    {"1.234,5", std::nullopt},
        {"nan", std::nullopt},   {"inf", std::nullopt}, {"-Infinity", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing optionals checks presence and value together, so a refused text must give no
        // value rather than 0.
        EXPECT_EQ(parse_field_number(c.text), c.want);
    }
}

TEST(NumberField, Format) {
    struct Case {
        double value;
        const char* want;
    };
    const Case cases[] = {
        {100.0, "100"},
        {0.5, "0.5"},
        {1.0 / 3.0, "0.333333"},
        {1234.5678901, "1234.56789"},
        {-2.25, "-2.25"},
        {std::numeric_limits<double>::infinity(), "0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
    };
    // LANG is global, so the value found here is put back at the end for the tests that run later.
    const std::uint8_t saved = LANG.load();
    // The same rows hold in both languages: the box text keeps the period even where painted texts
    // use a comma.
    for (std::uint8_t lang : {0, 1}) {
        LANG = lang;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.want);
            EXPECT_EQ(format_field_number(c.value), c.want);
        }
    }
    LANG = saved;
}

TEST(NumberField, CommitAndDragText) {
    EXPECT_EQ(commit_field_text("2,75", 0.0), 2.75);
    EXPECT_EQ(commit_field_text("2,75", 2.75), std::nullopt) << "same value: no change";
    EXPECT_EQ(commit_field_text("abc", 1.0), std::nullopt);
    EXPECT_EQ(commit_field_text("nan", 1.0), std::nullopt) << "the field keeps its value";

    const std::uint8_t saved = LANG.load();
    LANG = 0;
    const std::string fr = drag_field_text("-0.5", " s");
    EXPECT_EQ(fr, "\u22120,5 s");
    // The suffix " s" is two bytes at the end, so cutting two bytes leaves the whole number,
    // including its multi-byte minus sign at the front.
    EXPECT_EQ(parse_field_number(fr.substr(0, fr.size() - 2)), -0.5) << "typed back";
    LANG = 1;
    EXPECT_EQ(drag_field_text("-0.5", " s"), "-0.5 s");
    LANG = saved;
}

}  // namespace
