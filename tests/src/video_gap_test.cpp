/*
 * Checks format_gap against a table of second counts: the sign is dropped, and the text goes over
 * from seconds to minutes at 90 s and to hours at 5400 s.
 */
#include "video_gap.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FormatGap, Table) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0 s"},         {89.6, "90 s"},        {-20, "20 s"},    {100, "2 min"},
        {-200, "3 min"},    {5399, "90 min"},      {5400, "1 h 30"}, {7170, "2 h 00"},
        {36000, "10 h 00"}, {-3725 * 2, "2 h 04"}, {90, "2 min"},    {86369, "23 h 59"},
        {86376, "24 h 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(format_gap(c.seconds), c.text);
    }
}

}  // namespace
