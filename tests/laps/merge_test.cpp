/*
 * Joins several recordings into one session and checks the outcome: how a source gets its name,
 * how channel names are prefixed, how times move onto a common origin, and which notes or errors
 * come back. Inputs are built by a small helper, moved into merge_sources, and read back as a
 * session with notes or as an error text. The wording follows the process-wide LANG, so a test
 * that compares English text directly sets LANG to 1 first and puts the saved value back at its
 * end, while bilingual checks pass a callable to expect_texts with the French text before the
 * English one.
 */
#include "laps/merge.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/channels.hpp"
#include "tests/support/error_texts.hpp"

using test_channels::chan;

namespace {

// A channel without its own time base gives an empty vector, so the comparisons below never
// dereference an absent `time`.
std::vector<double> times_of(const Channel& c) {
    return c.time ? std::vector<double>(c.time->begin(), c.time->end()) : std::vector<double>{};
}

// The default of two instants matters: a channel given without times is paired with 0 and 1, which
// the length mismatch cases rely on.
SessionData source(std::optional<double> epoch, std::vector<Channel> channels,
                   std::vector<double> time = {0.0, 1.0}) {
    SessionData s;
    s.epoch_utc = epoch;
    s.time = TimeBase(std::move(time));
    s.channels = std::move(channels);
    return s;
}

TEST(SourceNameFromPath, Table) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Outer blanks go, Unicode ones included, and inner colons become underscores, since a colon
    // separates prefix and channel in merged names. A name with nothing left falls back to
    // "source".
    const Case cases[] = {
        {"logger", "logger"},
        {"  GoPro:front \t", "GoPro_front"},
        {"\u00a0\u3000 a:b:c\u2003", "a_b_c"},
        {"   ", "source"},
        {"", "source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(source_name_from_path(c.input), c.expected);
    }
}

TEST(MergeSources, ClocksPrefixesAndOwnRates) {
    const std::uint8_t saved = LANG.load();
    LANG = 1;
    // The formula names a and b, which no input holds, so the merged channel has to live from its
    // stored values.
    Channel virt = chan("sum", {3, 4, 5});
    virt.formula = "a + b";
    virt.computed = true;
    virt.cal = ChannelCal{2.0, 1.0, "km/h"};
    std::vector<MergeInput> inputs;
    // A logger at 2 Hz with a UTC clock, a camera at 4 Hz an hour later, a GPS without clock.
    inputs.push_back(
        {source(1'700'003'600.0, {chan("rpm", {1, 2, 3}), virt}, {0, 0.5, 1.0}), "logger", 5.0});
    // This clock is the earliest, 3600 s before the logger's, so it becomes the origin and its
    // times stay unchanged. The blanks around "cam" must not reach the prefix.
    inputs.push_back({source(1'700'000'000.0, {chan("speed", {1, 2, 3, 4, 5},
                                                    std::vector<double>{0, .25, .5, .75, 1})}),
                      " cam ", 0.0});
    // The name repeats the first source's, which is what forces the "(2)" in its prefix.
    inputs.push_back({source(std::nullopt, {chan("lat", {45, 46})}), "logger", 12.5});
    auto r = merge_sources(std::move(inputs));
    ASSERT_TRUE(r) << r.error();
    const SessionData& s = r->session;
    ASSERT_EQ(s.channels.size(), 4u);
    EXPECT_EQ(s.channels[0].name, "logger:rpm");
    EXPECT_EQ(s.channels[1].name, "logger:sum");
    EXPECT_EQ(s.channels[2].name, "cam:speed");
    EXPECT_EQ(s.channels[3].name, "logger (2):lat");
    // Each at its own rate, shifted from the earliest clock; the unclocked one by its offset.
    EXPECT_EQ(times_of(s.channels[0]), (std::vector<double>{3600, 3600.5, 3601}));
    EXPECT_EQ(times_of(s.channels[2]), (std::vector<double>{0, .25, .5, .75, 1}));
    // Without times of its own the channel takes its source's 0 and 1, moved by 12.5. The logger's
    // offset of 5.0 had no effect above: with a clock its start is 3600, not 3605.
    EXPECT_EQ(times_of(s.channels[3]), (std::vector<double>{12.5, 13.5}));
    // A virtual channel arrives plain, its values and calibration kept.
    EXPECT_FALSE(s.channels[1].formula);
    EXPECT_FALSE(s.channels[1].computed);
    EXPECT_EQ(s.channels[1].values, (std::vector<double>{3, 4, 5}));
    EXPECT_EQ(s.channels[1].cal, virt.cal);
    EXPECT_EQ(s.epoch_utc, 1'700'000'000.0);
    EXPECT_FALSE(s.epoch_hint_utc);
    EXPECT_EQ(s.source, "logger + 2 source(s)");
    // The common base holds just the two ends: 0 from the camera's first sample and 3601 from the
    // logger's last.
    EXPECT_EQ(std::vector<double>(s.time.begin(), s.time.end()), (std::vector<double>{0, 3601}));
    EXPECT_TRUE(s.warnings.empty());
    // Only the source without a clock gets a note of its own, and the origin note comes last.
    EXPECT_EQ(r->notes, (std::vector<std::string>{
                            "“logger (2)” has no UTC clock: placed at 12.500 s from the start "
                            "(adjustable).",
                            "Common origin (earliest UTC): 2023-11-14 22:13:20 UTC."}));
    LANG = saved;
}

TEST(MergeSources, NotesInBothLanguages) {
    // EXPECT is used because ASSERT cannot return from a lambda that yields a value. After a
    // failure the list is empty and `at` throws instead of reading past its end.
    auto notes = [](std::optional<double> epoch) {
        std::vector<MergeInput> in;
        in.push_back({source(epoch, {chan("a", {1, 2})}), "x", 0.0});
        in.push_back({source(std::nullopt, {chan("b", {1, 2})}), "y", -1.25});
        auto r = merge_sources(std::move(in));
        EXPECT_TRUE(r);
        return r ? r->notes : std::vector<std::string>{};
    };
    test_texts::expect_texts([&] { return notes(10.9).at(0); },
                             "« y » n'a pas d'horloge UTC : placée à -1.250 s du début (réglable).",
                             "“y” has no UTC clock: placed at -1.250 s from the start "
                             "(adjustable).");
    // 10.9 s is shown as second 10: the fraction is dropped, not rounded.
    test_texts::expect_texts([&] { return notes(10.9).at(1); },
                             "Origine commune (UTC la plus ancienne) : 1970-01-01 00:00:10 UTC.",
                             "Common origin (earliest UTC): 1970-01-01 00:00:10 UTC.");
    // Without any clock: no note per source, only the manual-offset note.
    EXPECT_EQ(notes(std::nullopt).size(), 1u);
    test_texts::expect_texts(
        [&] { return notes(std::nullopt).at(0); },
        "Aucune horloge UTC commune : fichiers alignés au départ (décalages manuels).",
        "No common UTC clock: files aligned at the start (manual offsets).");
}

TEST(MergeSources, PrefixCountsAndErrors) {
    std::vector<MergeInput> in;
    for (int i = 0; i < 3; ++i) in.push_back({source(std::nullopt, {chan("v", {1, 2})}), "run", 0});
    auto r = merge_sources(std::move(in));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->session.channels[1].name, "run (2):v");
    EXPECT_EQ(r->session.channels[2].name, "run (3):v");

    // An empty list of sources and a list whose sources hold no channel are two distinct errors.
    test_texts::expect_texts([] { return merge_sources({}).error(); }, "Aucune source à fusionner.",
                             "No source to merge.");
    test_texts::expect_texts(
        [] {
            std::vector<MergeInput> empty;
            empty.push_back({source(std::nullopt, {}), "a", 0});
            return merge_sources(std::move(empty)).error();
        },
        "Les sources ne contiennent aucun canal.", "The sources contain no channel.");
}

TEST(MergeSources, MismatchedLengthsArePairedAndNamed) {
    struct Case {
        const char* name;
        Channel channel;
        std::vector<double> values;
        std::vector<double> times;
    };
    // The shorter side decides how many pairs are kept against the two default instants: 3 values
    // keep 2, 1 value keeps 1, none keeps none.
    const Case cases[] = {
        {"more values than times", chan("a", {1, 2, 3}), {1, 2}, {0, 1}},
        {"more times than values", chan("a", {1}), {1}, {0}},
        {"no values", chan("a", {}), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint8_t saved = LANG.load();
        LANG = 1;
        std::vector<MergeInput> in;
        in.push_back({source(std::nullopt, {c.channel}), "src", 0.0});
        auto r = merge_sources(std::move(in));
        ASSERT_TRUE(r);
        const Channel& ch = r->session.channels[0];
        EXPECT_EQ(ch.values, c.values);
        EXPECT_EQ(times_of(ch), c.times);
        // The mismatch note comes first; the other is the one that a merge without any clock adds.
        ASSERT_EQ(r->notes.size(), 2u);
        // The first number is the length of the input and the last is the length kept. The wording
        // stays plural even for "1 values".
        EXPECT_EQ(r->notes[0], "“src:a”: " + std::to_string(c.channel.values.size()) +
                                   " values for 2 times, kept on the first " +
                                   std::to_string(c.values.size()) + ".");
        LANG = saved;
    }
    test_texts::expect_texts(
        [] {
            std::vector<MergeInput> in;
            in.push_back({source(std::nullopt, {chan("a", {1, 2, 3})}), "src", 0.0});
            return merge_sources(std::move(in))->notes.at(0);
        },
        "« src:a » : 3 valeurs pour 2 instants, gardé sur les 2 premiers.",
        "“src:a”: 3 values for 2 times, kept on the first 2.");
    // No finite time at all: the common base is (0, 1e-6).
    std::vector<MergeInput> in;
    // The source itself still has times 0 and 1, yet they do not widen the base: only times kept
    // with a channel's values count.
    in.push_back({source(std::nullopt, {chan("a", {})}), "src", 0.0});
    auto r = merge_sources(std::move(in));
    ASSERT_TRUE(r);
    EXPECT_EQ(std::vector<double>(r->session.time.begin(), r->session.time.end()),
              (std::vector<double>{0.0, 1e-6}));
}

}  // namespace
