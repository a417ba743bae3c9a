/*
 * Pins the texts for a time gap, a UTC span and a cursor outside the video, using tables of inputs
 * and expected strings. The rows sit on both sides of the unit changes and include NaN, infinities
 * and out-of-range times. The language is the global LANG, so tests that depend on it store 1 for
 * English and are back at 0, French, when they end.
 */
#include "video/video_gap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/i18n.hpp"

namespace {

TEST(FormatGap, Table) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0 s"},         {89.6, "90 s"},
        {-20, "20 s"},      {100, "2 min"},
        {-200, "3 min"},    {5399, "90 min"},
        {5400, "1 h 30"},   {7170, "2 h 00"},
        {36000, "10 h 00"}, {-3725 * 2, "2 h 04"},
        {90, "2 min"},      {86369, "23 h 59"},
        {86376, "24 h 00"}, {NAN, ""},
        {INFINITY, ""},     {-INFINITY, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(format_gap(c.seconds), c.text);
    }
}

TEST(UtcSpanText, Table) {
    using Span = std::optional<std::pair<double, double>>;
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut toward zero, so -0.5 stays in 1970. A bound that gives no date leaves its
    // own side blank.
    const struct {
        Span span;
        const char* text;
    } cases[] = {
        {std::pair{1'700'000'000.9, 1'700'003'600.0}, "14/11/2023 22:13:20 → 23:13:20 UTC"},
        {std::pair{-0.5, 0.5}, "01/01/1970 00:00:00 → 00:00:00 UTC"},
        {std::pair{NAN, 1'700'003'600.0}, " → 23:13:20 UTC"},
        {std::pair{1'700'000'000.0, inf}, "14/11/2023 22:13:20 →  UTC"},
        {std::pair{1e300, -1e300}, " →  UTC"},
        {std::nullopt, "(no UTC clock)"},
    };
    LANG.store(1);
    for (const auto& c : cases) EXPECT_EQ(utc_span_text(c.span), c.text);
    LANG.store(0);
    EXPECT_EQ(utc_span_text(std::nullopt), "(pas d'horloge UTC)");
}

TEST(CursorOutside, LineAndLocalClockHint) {
    LANG.store(1);
    EXPECT_EQ(cursor_outside_text(7200),
              "The cursor falls outside the video, by 2 h 00 — the picture cannot follow.");
    // 900 s is exactly 0.25 h, the smallest gap in either direction that brings a hint.
    const struct {
        double gap_s;
        const char* hint;  // empty: none
    } cases[] = {
        {900,
         "About 0.25 h apart: a clock is set to local time. File → Import video… offers to "
         "correct it."},
        {899, ""},
        {-900,
         "About -0.25 h apart: a clock is set to local time. File → Import video… offers "
         "to correct it."},
        {-899, ""},
        {NAN, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap_s);
        EXPECT_EQ(local_clock_hint(c.gap_s / 3600.0).value_or(""), c.hint);
    }
    LANG.store(0);
    EXPECT_EQ(cursor_outside_text(-40),
              "Le curseur tombe hors de la vidéo, de 40 s — l'image ne peut pas suivre.");
    EXPECT_EQ(local_clock_hint(-7200 / 3600.0).value_or(""),
              "Écart d'environ \u22122,00 h : une horloge est réglée sur l'heure locale. Fichier "
              "→ Importer vidéo… propose de la corriger.");
}

}  // namespace
