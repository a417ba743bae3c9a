/*
 * Checks how fusion, vehicle and corner settings are read from JSON and written back, and how the
 * inputs they name become series on a session's time. The record tests build a JSON object from
 * one shared list of required members, add, remove or rename a key, and compare either the
 * resulting record or the exact error text. The input tests start from one synthetic session whose
 * channels each pair, or fail to pair, with a time base in a different way. From it they check
 * linear resampling, the holding of GNSS values and filtering. Each test builds its own data, so
 * their order does not matter.
 */
#include "signal/fusion_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/records_test_support.hpp"

using records_test::expect_round_trip;
using records_test::read_error_text;
using records_test::read_text;

namespace {

// Every required key of FusionConfig, as a JSON object's members (no braces).
constexpr const char* kRequired =
    R"("ax":{"mult":1},"ay":{"mult":1},"az":{"mult":1},"wx":{"mult":1},"wy":{"mult":1},)"
    R"("wz":{"mult":1},"gps_lat":{"mult":1},"gps_lon":{"mult":1},"gps_alt":{"mult":1},)"
    R"("gps_speed":{"mult":1},"gps_course":{"channel":null,"mult":1},"lever":[0,0,0],)"
    R"("gyro_noise":0.02,"accel_noise":0.2,"gyro_bias_std":0.0005,"gyro_bias_tau":3600,)"
    R"("accel_bias_std":0.02,"accel_bias_tau":3600,"scale_std":0.001,"scale_tau":3600,)"
    R"("gnss_horiz_std":3,"gnss_vert_std":5,"init_speed_gate":1)";

// The extra members are appended after the required ones and replace nothing. Naming a required
// key here therefore gives a text with that key twice, which the refusal test uses for `lever`; to
// change a required value, edit the returned string instead.
std::string with_required(std::string_view more = {}) {
    std::string text = "{" + std::string(kRequired);
    if (!more.empty()) text += "," + std::string(more);
    return text + "}";
}

TEST(FusionRecords, RoundTripInBothLayouts) {
    FusionConfig c;
    // A new record has the mode MonoAntenna, while an absent mode reads as Navigation, so the mode
    // has to be written even when it is the new record's own.
    expect_round_trip(c, write_fusion_config);
    c.mode = FusionMode::Orientation;
    c.ax = InputRef{"bno_ax", 9.80665};
    c.wz = InputRef{"gyr_z", -0.017453292519943295};
    c.lever = {0.5, -0.25, -1.0};
    // The flags, the velocity deviation, the accelerometer gate and both filters get values other
    // than those an absent key reads as. A key left out by the writer would then come back
    // changed, for example 0.0 as 0.3 for `gnss_vel_std`.
    c.gps_exact = false;
    c.gnss_vel_std = 0.0;
    c.comp_kinematic = false;
    c.accel_gate = 0.2;
    c.accel_filter = Filter::low_pass(5.0);
    c.gyro_filter = Filter::moving_average(50.0);
    c.mono.gate_chi2 = 9.0;
    c.mono.straight_recal = false;
    c.mono.roll_gyro_only = false;
    expect_round_trip(c, write_fusion_config);
    // Navigation is also what an absent mode reads as; with it, all three modes have gone through
    // the writer.
    c.mode = FusionMode::Navigation;
    expect_round_trip(c, write_fusion_config);
    expect_round_trip(VehicleConfig{"F4", 560.0, 2.7, 1.5, 0.3, 45.0, 2.5}, write_vehicle_config);
    expect_round_trip(CornerConfig{80.0, 15.0, 10.0}, write_corner_config);
}

// What an absent key reads as is separate from what a new record holds, and the two differ for the
// mode. Changing a member initializer does not by itself justify changing the expectations here.
TEST(FusionRecords, AbsentOptionalKeysTakeTheirReadingDefaults) {
    auto c = read_text<FusionConfig>(with_required());
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->mode, FusionMode::Navigation);  // a new record has MonoAntenna
    EXPECT_TRUE(c->gps_exact);
    EXPECT_TRUE(c->comp_kinematic);
    EXPECT_EQ(c->gnss_vel_std, 0.3);
    EXPECT_EQ(c->accel_gate, 0.1);
    EXPECT_TRUE(c->accel_filter.is_none() && c->gyro_filter.is_none());
    EXPECT_EQ(c->mono, MonoConfig{});
    EXPECT_TRUE(c->mono.straight_recal && c->mono.roll_gyro_only);
    // The required text gives `ax` no channel key and `gps_course` an explicit null; both read as
    // no channel. Only `mult` is mandatory inside an input.
    EXPECT_EQ(c->ax, (InputRef{std::nullopt, 1.0}));
    EXPECT_EQ(c->gps_course, (InputRef{std::nullopt, 1.0}));

    auto empty_mono = read_text<FusionConfig>(with_required(R"("mono":{})"));
    ASSERT_TRUE(empty_mono);
    EXPECT_EQ(empty_mono->mono, MonoConfig{});
    // An unknown key is skipped together with its whole value, here an array, and the members not
    // named keep their defaults.
    auto one_mono = read_text<MonoConfig>(R"({"gate_chi2":9,"unknown":[1]})");
    ASSERT_TRUE(one_mono);
    MonoConfig expected;
    expected.gate_chi2 = 9.0;
    EXPECT_EQ(*one_mono, expected);

    auto mode = read_text<FusionConfig>(with_required(R"("mode":"MonoAntenna","extra":{"a":1})"));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->mode, FusionMode::MonoAntenna);
    // A mode may be a plain string or an object with the variant's name as its single key and null
    // as its value.
    auto mode_object = read_text<FusionConfig>(with_required(R"("mode":{"Orientation":null})"));
    ASSERT_TRUE(mode_object);
    EXPECT_EQ(mode_object->mode, FusionMode::Orientation);

    // A corner record is also accepted as an array, its elements taken in field order: enter
    // radius, minimum angle, merge gap.
    auto corner = read_text<CornerConfig>("[100,20,5]");
    ASSERT_TRUE(corner);
    EXPECT_EQ(*corner, (CornerConfig{100.0, 20.0, 5.0}));
    // Two layers are checked: the outer result says that reading succeeded, the inner option that
    // null means no corner settings. Null is thus a valid value here and not an error.
    auto none = deserialize_corner_option(*json::parse("null"), json::Reader(json::Mode::Tree));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(FusionRecords, Refusals) {
    struct Case {
        std::string text;
        const char* error;
    };
    // `init_speed_gate` is the last member, so the comma before it goes too; `lever` stands in the
    // middle, so the comma after it goes. Otherwise the text would fail as malformed JSON before
    // the missing field is noticed.
    std::string no_gate = with_required();
    no_gate.erase(no_gate.find(",\"init_speed_gate\":1"),
                  std::string(",\"init_speed_gate\":1").size());
    std::string no_lever = with_required();
    no_lever.erase(no_lever.find("\"lever\":[0,0,0],"), std::string("\"lever\":[0,0,0],").size());
    // The second `lever` has only two elements, yet the expected error is the duplicate: a
    // repeated key is refused before its value is looked at. Variant names are case-sensitive, and
    // null does not stand for a default number inside `mono`.
    const Case cases[] = {
        {no_gate, "missing field `init_speed_gate`"},
        {no_lever, "missing field `lever`"},
        {with_required(R"("mode":"monoantenna")"),
         "unknown variant `monoantenna`, expected one of `Orientation`, `Navigation`, "
         "`MonoAntenna`"},
        {with_required(R"("gps_exact":true,"gps_exact":false)"), "duplicate field `gps_exact`"},
        {with_required(R"("lever":[1,2])"), "duplicate field `lever`"},
        {with_required(R"("mono":{"gate_chi2":null})"), "invalid type: null, expected f64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(read_error_text<FusionConfig>(c.text), c.error);
    }
    // The length error needs `lever` to occur once, so the value is replaced in place; 7 is the
    // length of "[0,0,0]".
    std::string short_lever = with_required();
    short_lever.replace(short_lever.find("[0,0,0]"), 7, "[0,0]");
    EXPECT_EQ(read_error_text<FusionConfig>(short_lever),
              "invalid length 2, expected an array of length 3");
    EXPECT_EQ(read_error_text<InputRef>(R"({"channel":"ax"})"), "missing field `mult`");
    EXPECT_EQ(
        read_error_text<VehicleConfig>(
            R"({"name":"a","mass_kg":1,"wheelbase_m":1,"track_m":1,"cg_height_m":1,"front_mass_pct":1})"),
        "missing field `grip_g`");
    // The object form names the field that is missing, while the array form can only report its
    // length.
    EXPECT_EQ(read_error_text<CornerConfig>(R"({"r_enter":1,"min_angle_deg":2})"),
              "missing field `merge_gap_m`");
    EXPECT_EQ(read_error_text<CornerConfig>("[1,2]"),
              "invalid length 2, expected struct CornerConfig with 3 elements");
}

TEST(FusionRecords, DefaultsFromTheSessionChannels) {
    const std::vector<std::string> imu{"acc_x", "bno_ax", "acc_y",   "acc_z",   "gyr_x",
                                       "gyr_y", "gyr_z",  "gps_lat", "gps_lng", "gps_speed_kmh"};
    // `acc_x` comes before `bno_ax` in this list, and the latter is still chosen. The factor goes
    // with the chosen name: 9.80665 for `bno_ax` but 1 for `acc_y`, so one configuration can mix
    // both.
    const FusionConfig c = default_fusion_config(imu);
    EXPECT_EQ(c.mode, FusionMode::MonoAntenna);
    EXPECT_EQ(c.ax, (InputRef{"bno_ax", 9.80665}));  // preferred whatever the order
    EXPECT_EQ(c.ay, (InputRef{"acc_y", 1.0}));
    EXPECT_EQ(c.wx, (InputRef{"gyr_x", 0.017453292519943295}));
    EXPECT_EQ(c.gps_lat, (InputRef{"gps_lat", 0.017453292519943295}));
    EXPECT_EQ(c.gps_lon, (InputRef{"gps_lng", 0.017453292519943295}));
    EXPECT_EQ(c.gps_speed, (InputRef{"gps_speed_kmh", 0.2777777777777778}));
    // No altitude channel is in the list, so the input stays without a channel but still has a
    // factor.
    EXPECT_EQ(c.gps_alt, (InputRef{std::nullopt, 1.0}));

    const std::vector<std::string> merged{"box:gps_lat", "qmi_gz"};
    // The prefixed name is not taken for `gps_lat`, though the factor for degrees to radians is
    // set all the same.
    const FusionConfig m = default_fusion_config(merged);
    EXPECT_EQ(m.gps_lat, (InputRef{std::nullopt, 0.017453292519943295}));  // exact names only
    EXPECT_EQ(m.wz, (InputRef{"qmi_gz", 0.017453292519943295}));
    EXPECT_EQ(m.ax, (InputRef{std::nullopt, 9.80665}));  // the first candidate's factor
}

// JSON has no notation for NaN or infinity, so the writer must put a finite number in their place
// for the record to stay readable.
TEST(FusionRecords, NonFiniteValuesAreWrittenAsANewRecordsValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    FusionConfig c;
    c.gyro_noise = nan;
    // The replacement works per element: the finite 1.0 in the middle survives between two zeros.
    c.lever = {nan, 1.0, std::numeric_limits<double>::infinity()};
    c.ax.mult = nan;
    c.mono.sigma_acc = nan;
    auto back = read_text<FusionConfig>(serialize_fusion_config(c));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->gyro_noise, FusionConfig{}.gyro_noise);
    EXPECT_EQ(back->lever, (std::array<double, 3>{0.0, 1.0, 0.0}));
    EXPECT_EQ(back->ax.mult, 9.80665);
    EXPECT_EQ(back->mono.sigma_acc, MonoConfig{}.sigma_acc);
    VehicleConfig v;
    v.grip_g = nan;
    auto v_back = read_text<VehicleConfig>(
        records_test::written(v, write_vehicle_config, json::Style::Compact));
    ASSERT_TRUE(v_back);
    EXPECT_EQ(*v_back, VehicleConfig{});
}

// Every key a stored record cannot do without, and a few skipped at every level.
TEST(FusionRecords, EachRequiredKeyIsRefusedWhenMissing) {
    // This list must agree with the keys of the shared required text. A name found only here makes
    // the search below return npos, and the replace then throws instead of giving a failed
    // comparison.
    const char* required[] = {"ax",
                              "ay",
                              "az",
                              "wx",
                              "wy",
                              "wz",
                              "gps_lat",
                              "gps_lon",
                              "gps_alt",
                              "gps_speed",
                              "gps_course",
                              "lever",
                              "gyro_noise",
                              "accel_noise",
                              "gyro_bias_std",
                              "gyro_bias_tau",
                              "accel_bias_std",
                              "accel_bias_tau",
                              "scale_std",
                              "scale_tau",
                              "gnss_horiz_std",
                              "gnss_vert_std",
                              "init_speed_gate"};
    for (const char* key : required) {
        SCOPED_TRACE(key);
        // Rename the key: the record then holds an unknown key and lacks the required one.
        std::string text = with_required();
        // The quotes and the colon belong to the search text so that only a whole key matches, not
        // the same letters inside a longer one.
        const std::string quoted = "\"" + std::string(key) + "\":";
        text.replace(text.find(quoted), quoted.size(), "\"x_" + std::string(key) + "\":");
        EXPECT_EQ(read_error_text<FusionConfig>(text), "missing field `" + std::string(key) + "`");
    }
    const std::string unknown =
        with_required(R"("mono":{"zz":{"a":[1]},"gate_chi2":9},"gyro_filter":"None","zz":null)");
    std::string text = unknown;
    // 15 is the length of `"ax":{"mult":1}`. The new object puts an unknown key between the known
    // ones and the channel last, so the reader may not depend on key order.
    text.replace(text.find(R"("ax":{"mult":1})"), 15,
                 R"("ax":{"mult":2,"unit":"g","channel":"a"})");
    auto c = read_text<FusionConfig>(text);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->ax, (InputRef{"a", 2.0}));
    EXPECT_EQ(c->mono.gate_chi2, 9.0);

    // Channels of an IMU without bno/qmi, and no GNSS channel at all.
    const std::vector<std::string> plain{"acc_x", "acc_y", "acc_z", "gyr_x", "gyr_y", "gyr_z"};
    // With the plain accelerometer names the factor is 1, unlike the 9.80665 used when no
    // accelerometer channel is found at all; the gyro factor is degrees to radians either way.
    const FusionConfig d = default_fusion_config(plain);
    for (const InputRef* in : {&d.ax, &d.ay, &d.az}) EXPECT_EQ(in->mult, 1.0);
    for (const InputRef* in : {&d.wx, &d.wy, &d.wz}) EXPECT_EQ(in->mult, 0.017453292519943295);
    EXPECT_EQ(d.gps_lat, (InputRef{std::nullopt, 0.017453292519943295}));
    EXPECT_EQ(d.gps_lon, (InputRef{std::nullopt, 0.017453292519943295}));
    EXPECT_EQ(d.gps_alt, (InputRef{std::nullopt, 1.0}));
    EXPECT_EQ(d.gps_speed, (InputRef{std::nullopt, 0.2777777777777778}));
    EXPECT_EQ(d.gps_course, (InputRef{std::nullopt, 1.0}));
}

// A 100 Hz session with an IMU channel on the session time, a 10 Hz GNSS channel on its own base
// and channels that do not pair with their time.
SessionData inputs_session() {
    // The session has 101 samples from 0 to 1.00 s, so sample k lies at 0.01·k s. The expected
    // indices in the tests below rest on this.
    SessionData s;
    std::vector<double> t(101);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = 0.01 * static_cast<double>(i);
    s.time = t;
    Channel imu;
    imu.name = "bno_ax";
    imu.values.assign(101, 0.0);
    for (std::size_t i = 50; i < 101; ++i) imu.values[i] = 1.0;  // a step at 0.5 s
    imu.cal = ChannelCal{2.0, 1.0, "g"};                         // never applied
    s.channels.push_back(imu);
    Channel gnss;
    gnss.name = "gps_speed_kmh";
    std::vector<double> tg;
    // Six fixes from 0 to 0.5 s cover only the first half of the session, which leaves samples 51
    // to 100 for checking what happens past the last fix. Scaled to m/s, the speed rises by 10 per
    // fix.
    for (int i = 0; i <= 5; ++i) {
        tg.push_back(0.1 * i);
        gnss.values.push_back(36.0 * i);  // 36 km/h more every 0.1 s
    }
    gnss.time = TimeBase(tg);
    s.channels.push_back(gnss);
    Channel same = imu;
    same.name = "same_base";
    same.time = TimeBase(t);  // a copy of the session's times, not shared
    s.channels.push_back(same);
    Channel short_values = imu;
    short_values.name = "short";
    // 80 values against 101 session times, and no time base of its own.
    short_values.values.resize(80);
    s.channels.push_back(short_values);
    Channel unpaired = gnss;
    unpaired.name = "unpaired";
    // Five values remain for six times, so the channel fails against its own base rather than the
    // session's.
    unpaired.values.pop_back();
    s.channels.push_back(unpaired);
    Channel prefixed = imu;
    // The values pair with the session time, so the prefix in the name is the only reason a
    // request for `gps_lat` finds nothing.
    prefixed.name = "box:gps_lat";
    s.channels.push_back(prefixed);
    return s;
}

TEST(FusionInputs, SeriesOnTheSessionTime) {
    const SessionData s = inputs_session();
    struct Case {
        const char* name;
        InputRef input;
        bool present;
    };
    const Case cases[] = {
        {"no channel", {std::nullopt, 1.0}, false},
        {"not in the session", {"bno_ay", 1.0}, false},
        {"prefix not matched", {"gps_lat", 1.0}, false},
        {"values shorter than the session time", {"short", 1.0}, false},
        {"values shorter than their own time", {"unpaired", 1.0}, false},
        {"session time", {"bno_ax", 9.80665}, true},
        {"own copy of the session time", {"same_base", -1.0}, true},
        {"own 10 Hz time", {"gps_speed_kmh", 0.2777777777777778}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An unusable input gives an empty optional, not a series of NaN; NaN appears only inside
        // a series that could be read.
        const auto v = input_values(c.input, s);
        ASSERT_EQ(v.has_value(), c.present);
        if (v) {
            EXPECT_EQ(v->size(), s.time.size());
        }
    }
    const auto ax = input_values({"bno_ax", 9.80665}, s);
    EXPECT_EQ((*ax)[49], 0.0);
    EXPECT_EQ((*ax)[50], 9.80665);  // stored value times mult, no calibration
    EXPECT_EQ((*input_values({"same_base", -1.0}, s))[100], -1.0);
    const auto speed = input_values({"gps_speed_kmh", 0.2777777777777778}, s);
    EXPECT_NEAR((*speed)[5], 5.0, 1e-12);  // 18 km/h at 0.05 s
    // Sample 37 is at 0.37 s, between the fixes of 108 and 144 km/h: 108 + 0.7 × 36 = 133.2 km/h,
    // which is 37 m/s.
    EXPECT_NEAR((*speed)[37], 37.0, 1e-9);
    EXPECT_NEAR((*speed)[50], 50.0, 1e-9);
    // Sample 50 falls on the last fix and still has a value; one step later there is none, as the
    // interpolation does not extend the series.
    EXPECT_TRUE(std::isnan((*speed)[51]));  // past the GNSS span
}

// A GNSS channel on its own time base, read onto a 100 Hz session: each fix from the first
// sample at or after its time, NaN before the first, never a value between two fixes.
TEST(FusionInputs, GnssOnItsOwnTimeIsHeldFromFixToFix) {
    const SessionData base = inputs_session();
    // The same channel as in the interpolation test, but here sample 5 gives 0 instead of 5 m/s,
    // and samples 51 to 100 keep the last fix's 50 m/s instead of NaN.
    const auto held = gnss_input_values({"gps_speed_kmh", 0.2777777777777778}, base);
    ASSERT_TRUE(held);
    ASSERT_EQ(held->size(), 101u);
    // Fixes every 0.1 s stamped 0.1·i, samples 0.01·k: the stamps of 0.3 s and 0.7 s differ from
    // the samples' by an ulp, and still land on them.
    for (std::size_t k = 0; k < 101; ++k)
        EXPECT_NEAR((*held)[k], 10.0 * static_cast<double>(std::min<std::size_t>(k / 10, 5)), 1e-12)
            << k;

    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> t, v;
        std::vector<std::pair<std::size_t, double>> want;  // sample, value (NaN: none)
    };
    // The step is 0.01 s, so a hundredth of it is 1e-4 s. A fix 5e-5 s after sample 21 still
    // counts from sample 21, while one 2e-4 s after it waits for sample 22. The tolerance absorbs
    // rounding in the stamps without letting a value appear noticeably before its time.
    const Case cases[] = {
        {"between two samples: from the next one",
         {0.205, 0.5},
         {1.0, 2.0},
         {{20, kNaN}, {21, 1.0}, {49, 1.0}, {50, 2.0}, {100, 2.0}}},
        {"just after a sample, within a hundredth of the step: from that sample",
         {0.21 + 5e-5},
         {1.0},
         {{20, kNaN}, {21, 1.0}}},
        {"after a sample by more than that: from the next one",
         {0.21 + 2e-4},
         {1.0},
         {{21, kNaN}, {22, 1.0}}},
        {"two fixes between two samples: the later one",
         {0.301, 0.305},
         {1.0, 2.0},
         {{30, kNaN}, {31, 2.0}}},
        {"a fix without a time is passed over",
         {0.1, kNaN, 0.3},
         {1.0, 9.0, 3.0},
         {{10, 1.0}, {29, 1.0}, {30, 3.0}}},
        {"a course across north: each fix as stored",
         {0.0, 0.1},
         {350.0, 10.0},
         {{0, 350.0}, {5, 350.0}, {10, 10.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new copy of the session; otherwise several channels named "fix"
        // would pile up and the lookup by name would be ambiguous.
        SessionData s = base;
        s.channels.push_back(Channel{});
        s.channels.back().name = "fix";
        s.channels.back().time = TimeBase(c.t);
        s.channels.back().values = c.v;
        const auto v = gnss_input_values({"fix", 1.0}, s);
        ASSERT_TRUE(v);
        ASSERT_EQ(v->size(), 101u);
        for (auto [k, want] : c.want) {
            // NaN compares unequal to itself, so a missing value needs its own check.
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan((*v)[k])) << k;
            else
                EXPECT_EQ((*v)[k], want) << k;
        }
    }
    // On the session's time base, and for what does not read, as input_values.
    for (const char* name : {"bno_ax", "same_base", "short", "unpaired", "gps_lat"}) {
        SCOPED_TRACE(name);
        // Both sides are compared whole, including the empty optionals of the three names that
        // cannot be read. This works because the two readable series hold no NaN, which would make
        // even identical results unequal.
        EXPECT_EQ(gnss_input_values({name, -2.0}, base), input_values({name, -2.0}, base));
    }
}

TEST(FusionInputs, FilteredOnTheSessionTime) {
    const SessionData s = inputs_session();
    const InputRef ax{"bno_ax", 1.0};
    // Without a filter the result must equal the plain reading exactly, not merely within a
    // tolerance.
    EXPECT_EQ(input_values_filtered(ax, s, Filter::none()), input_values(ax, s));
    // The 100 ms window is centred on the sample, so sample 50 averages samples 45 to 55, and the
    // step's ones start at sample 50 itself.
    const auto smooth = input_values_filtered(ax, s, Filter::moving_average(100.0));
    ASSERT_TRUE(smooth);
    ASSERT_EQ(smooth->size(), 101u);
    EXPECT_NEAR((*smooth)[50], 6.0 / 11.0, 1e-12);  // 0.45 ... 0.55 s, six of eleven at 1
    // 0.1 s after the step a 1 Hz low-pass is still on its way up, so the value is only bounded
    // between the two levels and does not depend on the filter's exact form.
    const auto lp = input_values_filtered(ax, s, Filter::low_pass(1.0));
    ASSERT_TRUE(lp);
    EXPECT_GT((*lp)[60], 0.0);
    EXPECT_LT((*lp)[60], 1.0);
    // An input on its own 10 Hz time is filtered on the session time too.
    const auto speed = input_values_filtered({"gps_speed_kmh", 1.0}, s, Filter::low_pass(1.0));
    // The length is that of the session, not the six fixes, which shows that resampling comes
    // before filtering.
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->size(), 101u);
    // An input that cannot be read stays empty, and the filter does not turn it into a series.
    EXPECT_FALSE(input_values_filtered({"short", 1.0}, s, Filter::low_pass(1.0)));
}

}  // namespace
