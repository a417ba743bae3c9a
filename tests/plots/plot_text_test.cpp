// Plot texts: the typography of painted texts, the lane scale labels and the axis formatters.
#include "plots/plot_text.hpp"

#include <gtest/gtest.h>

namespace {

// Sets the language for one scope. The destructor puts the old one back even when a failed
// assertion leaves the test early, and nested guards unwind in reverse order.
struct Lang {
    // The member is initialised before the body runs, so it holds the language from before the
    // change.
    explicit Lang(std::uint8_t lang) : saved(LANG.load()) { LANG = lang; }
    ~Lang() { LANG = saved; }
    std::uint8_t saved;
};

std::vector<std::string> texts(const std::vector<ScaleLabel>& labels) {
    std::vector<std::string> out;
    for (const auto& l : labels) out.push_back(l.text);
    return out;
}

TEST(PlotText, LaneValueLabels) {
    using V = std::vector<std::string>;
    Lang en(1);
    struct Case {
        const char* name;
        double low, high, height;
        V want;
    };
    // The number of decimals follows the step, not the value: a step of 0.5 writes zero as "0.0"
    // and a step of 0.005 as "0.000". A range that is inverted or has no height gives no labels.
    const Case cases[] = {
        {"0..100 over 200", 0, 100, 200, {"0", "20", "40", "60", "80", "100"}},
        {"0..1 over 100", 0, 1, 100, {"0.0", "0.5", "1.0"}},
        {"0..0.007 over 60", 0, 0.007, 60, {"0.000", "0.005"}},
        {"short band: two labels", 0, 10, 30, {"0", "5", "10"}},
        // Added steps would reach −2.8e-17 here: the tick at zero is written without a sign.
        {"through zero",
         -0.5,
         0.5,
         400,
         {"-0.5", "-0.4", "-0.3", "-0.2", "-0.1", "0.0", "0.1", "0.2", "0.3", "0.4", "0.5"}},
        {"inverted", 1, 0, 100, {}},
        {"empty", 1, 1, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(lane_value_labels(c.low, c.high, 0.0, 1.0, c.height)), c.want);
    }
    EXPECT_EQ(scale_step(0, 12, 12), 1.0) << "a 2000-point band targets 12 labels";
    // Step 1 over 0..12 makes twelve intervals and thirteen labels, since both ends are labelled.
    EXPECT_EQ(lane_value_labels(0, 12, 0, 1, 2000).size(), 13u);
    const auto labels = lane_value_labels(0, 100, 10.0, 20.0, 200);
    // Label 1 is the value 20, a fifth of the way up a band from 10 to 20: 10 + 0.2 * 10 = 12.
    EXPECT_EQ(labels[1].band_pos, 12.0);
    {
        // The inner guard ends with this block and returns to English.
        Lang fr(0);
        EXPECT_EQ(texts(lane_value_labels(0, 1, 0, 1, 100)), (V{"0,0", "0,5", "1,0"}));
    }
}

TEST(PlotText, AxisFormatters) {
    Lang en(1);
    // A step of 0.25 gives one decimal. 1.25 is then an exact tie and goes to the even digit,
    // hence "1.2" and not "1.3".
    EXPECT_EQ(value_axis_label(1.25, 0.25), "1.2");
    EXPECT_EQ(value_axis_label(0.3, 0.3), "0.3");
    EXPECT_EQ(value_axis_label(15.0, 5.0), "15");
    EXPECT_EQ(relative_time_label(100.0, 103.5, 0.5), "3.5");
    // The second guard saves English and the first saved the language before the test. Destroyed
    // in reverse order, they end at the right one.
    Lang fr(0);
    EXPECT_EQ(relative_time_label(100.0, 103.5, 0.5), "3,5");
    EXPECT_EQ(value_axis_label(-2.5, 0.1), "\u22122,5");
    EXPECT_EQ(value_axis_label(-2.5, 0.5), "\u22122") << "log10 0.5 rounds to 0 decimals";
    // Values that read as zero never show a minus sign ("−0").
    EXPECT_EQ(value_axis_label(-0.0, 1.0), "0");
    EXPECT_EQ(value_axis_label(-1e-17, 0.1), "0,0");
    // The difference is -0.0001, which rounds to zero, so the sign has to be decided after
    // rounding.
    EXPECT_EQ(relative_time_label(100.0, 99.9999, 1.0), "0");
    EXPECT_EQ(value_axis_label(-0.04, 0.1), "0,0");
}

TEST(PlotText, Typography) {
    Lang fr(0);
    EXPECT_EQ(plot_text(-12.5), "\u221212,5");
    // The hyphen in a name stays as it is, while the text "-1.5 s" below starts with a number and
    // gets the minus sign and the comma.
    EXPECT_EQ(plot_text("lap-3"), "lap-3");
    EXPECT_EQ(plot_text(std::string_view("-1.5 s")), "\u22121,5 s");
    Lang en(1);
    EXPECT_EQ(plot_text(-12.5), "-12.5");
}

}  // namespace

TEST(PlotText, NumbersWrittenInPlaceMatchTheTypographyRule) {
    const std::uint8_t saved = LANG.load();
    struct Case {
        double v;
        int decimals;
        const char* suffix;
    };
    const Case cases[] = {{-1.5, 3, ""},      {1.5, 3, ""},      {-0.0, 2, ""},
                          {0.25, 1, " %"},    {-12345.0, 0, ""}, {std::nan(""), 3, ""},
                          {-INFINITY, 3, ""}, {1e300, 2, " s"},  {-3.0, 6, ""}};
    // One string serves all the cases, so each call must replace its content; text left from the
    // case before would fail the comparison.
    std::string out;
    for (const std::uint8_t lang : {0, 1}) {
        LANG.store(lang);
        for (const Case& c : cases) {
            SCOPED_TRACE(rfmt("{} {} lang {}", c.v, c.decimals, lang));
            plot_number_into(out, c.v, c.decimals, c.suffix);
            char buf[kFixedCap];
            std::string plain(buf, write_fixed(c.v, c.decimals, buf, sizeof buf));
            // The expected text takes the longer way: the plain number, then the suffix, then the
            // typography rule on the whole. Writing in place must match it for NaN, infinity and
            // negative zero too.
            EXPECT_EQ(out, french_minus(plain + c.suffix));
        }
    }
    LANG.store(0);
    plot_number_into(out, -1.5, 3);
    EXPECT_EQ(out, "\u22121,500");
    char buf[kFixedCap];
    EXPECT_EQ(std::string(buf, write_fixed(std::nan(""), 3, buf, sizeof buf)), "NaN");
    // "12345.000" does not fit in two characters. The result is a length of 0, not a shortened
    // number, so a caller can tell that nothing usable was written.
    EXPECT_EQ(write_fixed(12345.0, 3, buf, 2), 0u);
    LANG.store(saved);
}
