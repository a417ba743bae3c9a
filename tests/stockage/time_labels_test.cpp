/*
 * Checks the texts made for times, file stems and source labels, using tables of inputs and
 * expected texts. The source labels are compared in French and in English.
 */
#include "stockage/time_labels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/i18n.hpp"
#include "error_texts.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Times are rounded to the millisecond, then taken down to the whole second: 12.9994 becomes
// 12.999 and shows 12, while 86399.9996 becomes 86400 and moves to the next day. Below zero,
// -1.0005 becomes -1.001 and falls to second -2, hence 23:59:58. NaN counts as 0, and infinite or
// huge values give an empty text.
TEST(TimeLabels, InstantsToTexts) {
    const struct {
        double t;
        const char* time;
        const char* datetime;
    } cases[] = {
        {1715953509.0, "13:45:09", "2024-05-17 13:45:09"},
        {-0.4, "23:59:59", "1969-12-31 23:59:59"},
        {86399.9996, "00:00:00", "1970-01-02 00:00:00"},
        {12.9996, "00:00:13", "1970-01-01 00:00:13"},
        {12.9994, "00:00:12", "1970-01-01 00:00:12"},
        {12.9995, "00:00:13", "1970-01-01 00:00:13"},  // half a millisecond goes up
        {-1.0005, "23:59:58", "1969-12-31 23:59:58"},  // and away from zero below it
        {std::nan(""), "00:00:00", "1970-01-01 00:00:00"},
        {kInf, "", ""},
        {-kInf, "", ""},
        {1e20, "", ""},
        {-1e20, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(utc_time_label(c.t), c.time);
        EXPECT_EQ(utc_datetime_label(c.t), c.datetime);
    }
}

// Both kinds of slash separate, a drive prefix is dropped, and a trailing separator or "/." is
// passed over. The last dot splits, so "a.tar.gz" keeps "a.tar", but a leading dot belongs to the
// name. The stray byte FF becomes the three UTF-8 bytes of U+FFFD.
TEST(TimeLabels, FileStems) {
    const struct {
        const char* path;
        const char* stem;
    } cases[] = {
        {"GX010123.MP4", "GX010123"},
        {"C:\\videos\\run 2.mov", "run 2"},
        {"/srv/runs/a.tar.gz", "a.tar"},
        {".hidden", ".hidden"},
        {"dir/.hidden", ".hidden"},
        {"folder\\", "folder"},
        {"a/./b.qxr/.", "b"},
        {"name.", "name"},
        {"...", ".."},
        {"", ""},
        {"..", ""},
        {"a/..", ""},
        {"/", ""},
        {"C:", ""},
        {"C:\\", ""},
        {"C:run.mov", "run"},
        {"bad\xff.mp4", "bad\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_stem_text(c.path), c.stem);
    }
}

// The end shows its time of day without a date, so 20 seconds past 23:59:50 reads 00:00:10. The
// length has no sign: an end 600 seconds before the start gives 10 min. Without an end the start
// is not shown either, while 0.0 is a real time.
TEST(TimeLabels, SourceLabelsInBothLanguages) {
    const double start = 1715990390.0;  // 23:59:50
    const struct {
        const char* name;
        ElementDossier e;
        const char* fr;
        const char* en;
    } cases[] = {
        {"across midnight",
         {"v", start, start + 20, SourceHeure::gps, {}},
         "23:59:50 \u2192 00:00:10 \u00b7 20 s \u00b7 GPS de la vid\u00e9o",
         "23:59:50 \u2192 00:00:10 \u00b7 20 s \u00b7 video GPS"},
        {"end before start",
         {"v", start, start - 600, SourceHeure::fichier, {}},
         "23:59:50 \u2192 23:49:50 \u00b7 10 min \u00b7 date du fichier",
         "23:59:50 \u2192 23:49:50 \u00b7 10 min \u00b7 file date"},
        {"no end",
         {"v", start, {}, SourceHeure::camera, {}},
         "sans heure \u00b7 horloge de la cam\u00e9ra",
         "no time \u00b7 camera clock"},
        {"nothing", {"v", {}, {}, {}, {}}, "sans heure", "no time"},
        {"no source",
         {"v", 0.0, 7200.0, {}, {}},
         "00:00:00 \u2192 02:00:00 \u00b7 2 h 00",
         "00:00:00 \u2192 02:00:00 \u00b7 2 h 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_texts::expect_texts([&] { return time_source_label(c.e); }, c.fr, c.en);
    }
}

}  // namespace
