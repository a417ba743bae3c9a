// Time-window filters and the JSON form of Filter.
#include "session/dsp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using ::testing::HasSubstr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares two series sample by sample. NaN is unequal to itself, so an expected NaN is tested
// with isnan, and other values may differ by a few units in the last place. The size check comes
// first and leaves this helper on failure, which keeps the loop from indexing past a shorter
// result; the calling test itself goes on.
void expect_same(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << got[i];
        } else {
            EXPECT_DOUBLE_EQ(got[i], want[i]);
        }
    }
}

TEST(Filters, EmptyAndDisabled) {
    const std::vector<double> t{0, 1, 2};
    const std::vector<double> v{1, kNaN, kInf};
    // No values means no output, even though the time base has three stamps and whatever the
    // parameter is.
    for (double p : {-1.0, 0.0, 5.0}) {
        EXPECT_TRUE(moving_average_window(t, {}, p).empty());
        EXPECT_TRUE(low_pass_first_order(t, {}, p).empty());
    }
    // A parameter of zero or below switches the filter off, and the input comes back unchanged.
    // That includes the infinity, which an active moving average would treat as missing.
    for (double p : {0.0, -3.0}) {
        expect_same(moving_average_window(t, v, p), v);
        expect_same(low_pass_first_order(t, v, p), v);
    }
}

TEST(MovingAverage, Windows) {
    struct Case {
        const char* name;
        std::vector<double> t, v;
        double window_ms;
        std::vector<double> want;
    };
    // The window is centred, half its width on each side. With 250 ms that is 0.125 s, so the
    // sample at 0.125 takes 1, 2 and 4 and gives 7/3, and the first one has neighbours on one side
    // only: (1 + 2) / 2 = 1.5. In the NaN run, the middle window holds no finite value and stays
    // NaN. With irregular steps, the sample at 1.0 has no neighbour within 0.1 s and keeps its 10.
    const Case cases[] = {
        // 250 ms at 0.125 s steps: both ends of the window are included.
        {"both ends included",
         {0, 0.125, 0.25, 0.375},
         {1, 2, 4, 8},
         250,
         {1.5, 7.0 / 3.0, 14.0 / 3.0, 6}},
        {"NaN run: mean of finite neighbours",
         {0, 1, 2, 3, 4},
         {1, kNaN, kNaN, kNaN, 5},
         2000,
         {1, 1, kNaN, 5, 5}},
        {"infinite values count as missing", {0, 1, 2}, {2, kInf, 4}, 2000, {2, 3, 4}},
        {"irregular steps: window in time",
         {0, 0.1, 0.2, 1.0},
         {0, 1, 2, 10},
         200,
         {0.5, 1, 1.5, 10}},
        {"single sample", {5}, {3}, 100, {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_same(moving_average_window(c.t, c.v, c.window_ms), c.want);
    }
}

TEST(MovingAverage, ShortTimeBaseNeverReadsPast) {
    // Values past the time base have no time: they come out NaN and are never windowed.
    const std::vector<double> t{0, 1};
    const std::vector<double> v{2, 4, 100, 100};
    // The window reaches 2 s to each side and covers both stamps, so both means are (2 + 4) / 2 =
    // 3. The output keeps the length of the values, not that of the time base.
    expect_same(moving_average_window(t, v, 4000), {3, 3, kNaN, kNaN});
}

TEST(MovingAverage, MatchesDirectMeanOnLongSeries) {
    std::vector<double> t, v;
    double time = 0;
    for (int i = 0; i < 5000; ++i) {
        // Stamps are 0.01 s apart with a gap of 0.03 s at every seventh sample. Half the 55 ms
        // window is 0.0275 s, which falls between two possible distances, 0.02 and 0.03, so
        // rounding in the summed time cannot change which samples belong to a window.
        time += (i % 7 == 0) ? 0.03 : 0.01;
        t.push_back(time);
        // The large offset under a swing of 100 makes digits lost in a sum show up, and every
        // thirteenth sample is missing to mix gaps into the windows.
        v.push_back(i % 13 == 0 ? kNaN : std::sin(i * 0.01) * 100 + 1e6);
    }
    const auto r = moving_average_window(t, v, 55);
    // Each direct mean scans the whole series, so only 52 positions are checked. The stride of 97
    // shares no factor with 7 or 13, so these positions fall at varying places in both patterns.
    for (std::size_t i = 0; i < t.size(); i += 97) {
        double sum = 0;
        int n = 0;
        for (std::size_t j = 0; j < t.size(); ++j) {
            if (t[j] >= t[i] - 0.0275 && t[j] <= t[i] + 0.0275 && std::isfinite(v[j])) {
                sum += v[j];
                ++n;
            }
        }
        // Stops before the division if a window held no finite value.
        ASSERT_GT(n, 0);
        EXPECT_NEAR(r[i], sum / n, 1e-6) << i;
    }
}

TEST(LowPass, Steps) {
    const double fc = 1.0;
    const double rc = 1.0 / (fc * 2.0 * std::numbers::pi);
    // The weight of a new sample is dt / (rc + dt), here for a step of 1 s: rc is about 0.159, so
    // the weight is about 0.863 and a jump from 0 to 10 gives about 8.63.
    const double a1 = 1.0 / (rc + 1.0);
    struct Case {
        const char* name;
        std::vector<double> t, v, want;
    };
    const double y1 = 0 + (10 - 0) * a1;
    // A step of zero is a special case: the formula would give weight 0 and hold the old output,
    // but the input is expected to pass through, so 10 comes out. Backward and NaN steps follow
    // the same rule. After a gap, the last output is kept and the step is counted from the stamp
    // just before, not from the last finite sample: 2 - 1 = 1 gives y1 again, where a step of 2
    // would give about 9.26.
    const Case cases[] = {
        {"first finite passes", {0, 1}, {0, 10}, {0, y1}},
        {"leading NaN then first finite unchanged", {0, 1, 2}, {kNaN, kInf, 7}, {kNaN, kNaN, 7}},
        {"duplicate stamp jumps to the input", {0, 0}, {0, 10}, {0, 10}},
        {"NaN in the middle: resume with the step before", {0, 1, 2}, {0, kNaN, 10}, {0, kNaN, y1}},
        {"backward step counts as zero", {0, -1}, {0, 10}, {0, 10}},
        {"NaN time step counts as zero", {0, kNaN}, {0, 10}, {0, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_same(low_pass_first_order(c.t, c.v, fc), c.want);
    }
}

TEST(LowPass, ShortTimeBaseNeverReadsPast) {
    const std::vector<double> t{0};
    // The second value has no stamp, so it comes out as NaN while the output keeps its length.
    expect_same(low_pass_first_order(t, std::vector<double>{4, 5}, 1.0), {4, kNaN});
}

TEST(ApplyFilter, Dispatch) {
    const std::vector<double> t{0, 0.125, 0.25};
    const std::vector<double> v{1, 2, 6};
    expect_same(apply_filter(Filter::none(), t, v), v);
    // Comparing with a direct call checks the choice of filter and the passing of its parameter,
    // in milliseconds here and in hertz for the low pass; the arithmetic is covered by the tests
    // above.
    expect_same(apply_filter(Filter::moving_average(250), t, v), moving_average_window(t, v, 250));
    expect_same(apply_filter(Filter::low_pass(3), t, v), low_pass_first_order(t, v, 3));
}

// --- JSON ---------------------------------------------------------------------------------------

Result<Filter> filter_from_text(std::string_view text) {
    // A syntax error found by the parser and a refusal by deserialize_filter both come back
    // through the same Result, so callers have one failure to handle.
    auto tree = json::parse(text);
    if (!tree) return fail(tree.error());
    // Text mode makes the reader put the line and column in its messages, which the refusals below
    // look for.
    return deserialize_filter(*tree, json::Reader(json::Mode::Text));
}

TEST(FilterJson, Writes) {
    struct Case {
        Filter f;
        std::string_view compact;
    };
    const Case cases[] = {
        {Filter::none(), "\"None\""},
        {Filter::low_pass(5), "{\"LowPass\":{\"cutoff_hz\":5.0}}"},
        {Filter::moving_average(200), "{\"MovingAverage\":{\"window_ms\":200.0}}"},
        {Filter::low_pass(0.25), "{\"LowPass\":{\"cutoff_hz\":0.25}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compact);
        // The buffer starts with a character that must still be there afterwards: the writer
        // appends and does not replace.
        std::string out = "x";
        filter_to_json(c.f, out);
        EXPECT_EQ(out, "x" + std::string(c.compact));
        EXPECT_EQ(json::write(filter_to_value(c.f)), c.compact);
        auto back = filter_from_text(c.compact);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, c.f);
    }
    std::string pretty;
    filter_to_json(Filter::low_pass(5), pretty, json::Style::Pretty);
    // The indented form is checked by its meaning, not its exact layout: it must read back as the
    // same filter.
    auto back = filter_from_text(pretty);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, Filter::low_pass(5));
}

TEST(FilterJson, Reads) {
    struct Case {
        std::string_view text;
        Filter want;
    };
    // None is accepted as a plain string or as a key holding null. A parameter may also come as a
    // one-element array, and unknown keys are skipped whether they stand before or after the known
    // one.
    const Case cases[] = {
        {" \t\r\n\"None\"", Filter::none()},
        {"{\"None\":null}", Filter::none()},
        {"{\"LowPass\":{\"cutoff_hz\":3}}", Filter::low_pass(3)},
        {"{\"LowPass\":[5]}", Filter::low_pass(5)},
        {"{\"MovingAverage\":{\"window_ms\":250,\"extra\":1}}", Filter::moving_average(250)},
        {"{\"MovingAverage\":{\"extra\":{\"a\":[1]},\"window_ms\":1.5e2}}",
         Filter::moving_average(150)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto f = filter_from_text(c.text);
        ASSERT_TRUE(f) << f.error();
        EXPECT_EQ(*f, c.want);
    }
}

TEST(FilterJson, Refusals) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // A bare "LowPass" is refused because it brings no parameter, unlike "None". Variant names are
    // case-sensitive. For the object with two variants the expected text is empty, which matches
    // any message, so that case checks the refusal and the position alone.
    const Case cases[] = {
        {"\"LowPass\"", "invalid type: unit variant, expected struct variant"},
        {"\"MovingAverage\"", "invalid type: unit variant, expected struct variant"},
        {"{\"lowpass\":{\"cutoff_hz\":3}}",
         "unknown variant `lowpass`, expected one of `None`, `LowPass`, `MovingAverage`"},
        {"\"Median\"", "unknown variant `Median`"},
        {"{\"LowPass\":{}}", "missing field `cutoff_hz`"},
        {"{\"LowPass\":{\"cutoff_hz\":1,\"cutoff_hz\":2}}", "duplicate field `cutoff_hz`"},
        {"{\"LowPass\":{\"cutoff_hz\":\"5\"}}", "invalid type: string \"5\", expected f64"},
        {"{\"LowPass\":{\"cutoff_hz\":null}}", "invalid type: null, expected f64"},
        {"{\"LowPass\":{\"cutoff_hz\":5},\"None\":null}", ""},
        {"5", "invalid type: integer `5`"},
        {"null", "invalid type: null"},
        {"[\"None\"]", "invalid type: sequence"},
        {"true", "invalid type: boolean `true`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto f = filter_from_text(c.text);
        ASSERT_FALSE(f);
        EXPECT_THAT(f.error(), HasSubstr(c.error));
        EXPECT_THAT(f.error(), HasSubstr(" at line 1 column "));
    }
}

TEST(FilterJson, RecordFieldTable) {
    struct Holder {
        Filter filter;
    };
    // Covers a Filter as a member of a larger record, where the field table leads the reader to it
    // instead of a direct call to deserialize_filter.
    const std::array<json::Field<Holder>, 1> fields{json::field("filter", &Holder::filter, true)};
    auto tree = json::parse(R"({"filter":{"MovingAverage":{"window_ms":80}}})");
    ASSERT_TRUE(tree);
    Holder h;
    auto done = json::read_record<Holder>(*tree, h, "struct Holder", fields,
                                          json::Reader(json::Mode::Tree));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(h.filter, Filter::moving_average(80));
}

}  // namespace
