/*
 * Feeds RINEX observation texts and gzip streams to the reader and the decompressor and compares
 * what comes back with expected values. Small builders lay out header records, epoch lines and
 * satellite lines column by column, so a case can leave a field blank or break one rule at a time.
 * The texts pass through read_ok, which yields epochs for expect_epochs, or through read_error,
 * which yields a message. Later tests repeat the reading on recorded files and on the output of
 * external programs, and then damage a gzip stream at chosen offsets.
 */
#include "gnss/rinex.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "base/dates.hpp"
#include "base/files.hpp"
#include "base/i18n.hpp"
#include "error_texts.hpp"
#include "tests/support/gnss_test_support.hpp"

using gnss_test::TempDir;
using Bytes8 = std::vector<std::uint8_t>;

namespace {

// A header record: the content in columns 0-59, the label from column 60.
std::string rec(std::string content, const std::string& label) {
    // The resize pads short content and would also cut anything longer than 60 characters, so the
    // label starts at column 60 whatever is passed. An empty content gives 60 blanks, which is how
    // the END OF HEADER record is made.
    content.resize(60, ' ');
    return content + label + "\n";
}

// RINEX 2 observation lines of one satellite: 5 observations of 16 columns a line ("%14.3f"
// and two flag columns), a blank field for none.
std::string v2_obs(const std::vector<std::optional<double>>& values) {
    std::string out, line;
    for (std::size_t k = 0; k < values.size(); ++k) {
        char buf[32];
        // Both branches print exactly 16 characters: 14 for the number, a blank and a 7, or 16
        // blanks. A missing value therefore keeps its columns, and the observations after it stay
        // aligned with the types of the header.
        if (values[k])
            std::snprintf(buf, sizeof buf, "%14.3f 7", *values[k]);
        else
            std::snprintf(buf, sizeof buf, "%16s", "");
        line += buf;
        // Flushes after the fifth value and after the last one. Six values give a line of five and
        // a line of one; exactly five give a single line, with no empty one behind it; an empty
        // list gives no line.
        if (k % 5 == 4 || k + 1 == values.size()) {
            out += line + "\n";
            line.clear();
        }
    }
    return out;
}

// A RINEX 2 epoch line: two-digit year, flag (' ' for a blank flag), count and identifiers.
std::string v2_epoch(int yy, int mo, int d, int h, int mi, double s, char flag, int count,
                     const std::string& ids) {
    char buf[64];
    // The widths put the flag in column 28, the count in columns 29-31 and the first identifier in
    // column 32, counting from 0. A continuation line must thus begin with 32 blanks for its
    // identifiers to line up.
    std::snprintf(buf, sizeof buf, " %02d %2d %2d %2d %2d%11.7f  %c%3d", yy, mo, d, h, mi, s, flag,
                  count);
    return std::string(buf) + ids + "\n";
}

// Types of the RINEX 2 fixture, in header order: C1 comes before P1, yet P1 is preferred.
const char* const kV2Types = "     6    C1    L1    P1    P2    C2    S1";

// The header is the same for every RINEX 2 body: six types and an approximate position. The bodies
// have to supply six observations per satellite to match it.
std::string v2_file(const std::string& body) {
    return rec("     2.11           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE") +
           rec("  4789028.4701    176610.0133   4195017.0310", "APPROX POSITION XYZ") +
           rec(kV2Types, "# / TYPES OF OBSERV") + rec("", "END OF HEADER") + body;
}

// One satellite's observations in the fixture's order C1 L1 P1 P2 C2 S1.
std::string sat2(std::optional<double> c1, std::optional<double> p1, std::optional<double> p2,
                 std::optional<double> c2) {
    // L1 and S1 are fixed fillers. With six values each satellite takes two lines, a number that
    // the skip counts of the event cases depend on.
    return v2_obs({c1, 1.0, p1, p2, c2, 45.0});
}

// No leap second enters the sum: the expected t_gps is the date and time exactly as written in the
// file.
double t_of(int y, int mo, int d, int h, int mi, double s) {
    return static_cast<double>(days_from_civil(y, mo, d)) * 86400.0 + h * 3600.0 + mi * 60.0 + s;
}

// An expected satellite after the choice of codes: c1 holds the retained L1 code, be it P1 or C1,
// and p2 the retained L2 code, or nothing when the satellite has none.
struct Sat {
    unsigned prn;
    double c1;
    std::optional<double> p2;
};
struct Epoch {
    double t;
    std::vector<Sat> sats;
};

// Order counts, for epochs as for satellites. The sizes are asserted before any indexing, and a
// failed ASSERT leaves only this helper, so the calling test carries on with its next case.
void expect_epochs(const ObservationsRinex& got, const std::vector<Epoch>& want) {
    ASSERT_EQ(got.epoques_obs.size(), want.size());
    for (std::size_t e = 0; e < want.size(); ++e) {
        SCOPED_TRACE(e);
        EXPECT_DOUBLE_EQ(got.epoques_obs[e].t_gps, want[e].t);
        ASSERT_EQ(got.epoques_obs[e].satellites.size(), want[e].sats.size());
        for (std::size_t s = 0; s < want[e].sats.size(); ++s) {
            const MesureSat& m = got.epoques_obs[e].satellites[s];
            EXPECT_EQ(m.prn, want[e].sats[s].prn);
            EXPECT_DOUBLE_EQ(m.c1, want[e].sats[s].c1);
            // Compares two optionals, so a missing L2 code must be missing on both sides; a 0 in
            // its place would fail.
            EXPECT_EQ(m.p2, want[e].sats[s].p2);
        }
    }
}

// Used with both signs as window bounds so far out that no epoch is filtered by time.
constexpr double kAll = 1e300;

ObservationsRinex read_ok(const std::string& text, double t_min = -kAll, double t_max = kAll) {
    auto r = read_rinex_obs(text, t_min, t_max);
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. The error is
    // streamed only when the check fails, so error() is not called on a successful result.
    EXPECT_TRUE(r) << r.error();
    return r ? *r : ObservationsRinex{};
}

std::string read_error(const std::string& text) {
    auto r = read_rinex_obs(text, -kAll, kAll);
    // The placeholder makes an unexpected success show up as a text mismatch in the caller.
    return r ? "(no error)" : r.error();
}

}  // namespace

// Every case puts one body behind the shared header and lists the epochs that must survive.
// Several end with the same ordinary epoch, so they also prove that the reader found its place
// again after the odd part.
TEST(RinexObsV2, EpochsAndCodeChoice) {
    const double t0 = t_of(2010, 3, 5, 0, 0, 0.0);
    struct Case {
        const char* name;
        std::string body;
        std::vector<Epoch> want;
    };
    std::string fourteen_ids, fourteen_obs;
    for (int k = 1; k <= 14; ++k) {
        char id[8];
        std::snprintf(id, sizeof id, "G%02d", k);
        // Twelve identifiers of three characters fill columns 32-67 of the epoch line, so the 13th
        // and 14th are left for the continuation line. Observations are still built for all
        // fourteen, with C1 from 20000001 to 20000014.
        if (k <= 12) fourteen_ids += id;
        fourteen_obs += sat2(20e6 + k, std::nullopt, std::nullopt, std::nullopt);
    }
    std::vector<Sat> fourteen;
    for (unsigned k = 1; k <= 14; ++k) fourteen.push_back({k, 20e6 + k, std::nullopt});
    // An ordinary epoch at 30 s, three lines long. Placed after skipped or damaged lines, it is
    // lost or misread if the reader consumes one line too many or too few.
    const std::string normal = v2_epoch(10, 3, 5, 0, 0, 30.0, '0', 1, "G05") +
                               sat2(std::nullopt, 21e6, 22e6, std::nullopt);
    const Epoch normal_epoch{t0 + 30, {{5, 21e6, 22e6}}};
    // In the flag 4 case the count of 3 covers the epoch line at 10 s and the two lines of its
    // satellite, so only the epoch at 30 s remains. The blank flag case skips 2 lines in the same
    // way. Years 79 and 80 become 2079 and 1980, and the result keeps the file's order, not that
    // of time. In the last case G01 has a lone C1 on a cut line and G02 has nothing, yet the epoch
    // is kept with G01.
    const Case cases[] = {
        {"P1 first, C1 when P1 is blank or 0; P2 first, then C2",
         v2_epoch(10, 3, 5, 0, 0, 0.0, '0', 3, "G01G02 03") +
             sat2(20000001.5, 20000002.25, 20000003.0, 20000004.0) +
             sat2(20000011.5, std::nullopt, std::nullopt, 20000014.0) +
             sat2(20000021.5, 0.0, 0.0, std::nullopt),
         {{t0, {{1, 20000002.25, 20000003.0}, {2, 20000011.5, 20000014.0}, {3, 20000021.5, {}}}}}},
        {"flag 4 skips exactly its count of lines",
         v2_epoch(10, 3, 5, 0, 0, 0.0, '4', 3, "") + v2_epoch(10, 3, 5, 0, 0, 10.0, '0', 1, "G09") +
             sat2(1.0, 1.0, 1.0, 1.0) + normal,
         {normal_epoch}},
        {"a blank flag is an event",
         v2_epoch(10, 3, 5, 0, 0, 0.0, ' ', 2, "G09") + sat2(1.0, 1.0, 1.0, 1.0) + normal,
         {normal_epoch}},
        {"years 79 and 80",
         v2_epoch(79, 1, 1, 0, 0, 0.0, '0', 1, "G01") + sat2(1.0, {}, {}, {}) +
             v2_epoch(80, 1, 1, 0, 0, 0.0, '0', 1, "G01") + sat2(2.0, {}, {}, {}),
         {{t_of(2079, 1, 1, 0, 0, 0), {{1, 1.0, {}}}},
          {t_of(1980, 1, 1, 0, 0, 0), {{1, 2.0, {}}}}}},
        {"14 satellites: the last two on the next line's columns 32-37",
         v2_epoch(10, 3, 5, 0, 0, 0.0, '0', 14, fourteen_ids) + std::string(32, ' ') + "G13G14\n" +
             fourteen_obs,
         {{t0, fourteen}}},
        {"month 13 drops that epoch line only",
         v2_epoch(10, 13, 5, 0, 0, 0.0, '0', 1, "G01") + normal,
         {normal_epoch}},
        {"30 February drops the line",
         v2_epoch(10, 2, 30, 0, 0, 0.0, '0', 1, "G01") + normal,
         {normal_epoch}},
        {"GLONASS and SBAS are left out, a blank system is GPS",
         v2_epoch(10, 3, 5, 0, 0, 0.0, '0', 3, "R01S24  7") + sat2(1.0, {}, {}, {}) +
             sat2(2.0, {}, {}, {}) + sat2(3.0, {}, {}, {}),
         {{t0, {{7, 3.0, {}}}}}},
        {"a satellite without an L1 code is left out, an epoch without satellites too",
         v2_epoch(10, 3, 5, 0, 0, 0.0, '0', 1, "G01") + sat2({}, {}, 5.0, 5.0) + normal,
         {normal_epoch}},
        {"damaged lines are passed over",
         "garbage\n" + v2_epoch(10, 3, 5, 0, 0, 0.0, '0', 0, "").substr(0, 20) + "\n" + normal,
         {normal_epoch}},
        {"a text that ends inside an epoch",
         normal + v2_epoch(10, 3, 5, 0, 1, 0.0, '0', 2, "G01G02") + "  21000000.000",
         {normal_epoch, {t0 + 60, {{1, 21e6, {}}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ObservationsRinex got = read_ok(v2_file(c.body));
        expect_epochs(got, c.want);
        // Asserted before the dereference. The header is common to all cases, so the position must
        // be read whatever happens in the body.
        ASSERT_TRUE(got.position_approchee);
        EXPECT_DOUBLE_EQ((*got.position_approchee)[2], 4195017.031);
    }
}

// Epochs at 0, 10, 20 and 30 s carry C1 values 1 to 4. The window from 10 to 20 s must return the
// values 2 and 3: both bounds are kept, and the lines of the epoch at 0 s are passed over without
// shifting what follows.
TEST(RinexObsV2, WindowIsInclusiveAndSkippedEpochsAreConsumed) {
    const double t0 = t_of(2010, 3, 5, 0, 0, 0.0);
    std::string body;
    for (int k = 0; k < 4; ++k)
        body += v2_epoch(10, 3, 5, 0, 0, 10.0 * k, '0', 1, "G01") + sat2(1.0 + k, {}, {}, {});
    const ObservationsRinex got = read_ok(v2_file(body), t0 + 10, t0 + 20);
    expect_epochs(got, {{t0 + 10, {{1, 2.0, {}}}}, {t0 + 20, {{1, 3.0, {}}}}});
}

namespace {

// The types go in as ready records, so a caller can pass several or an empty string, which leaves
// the header without any type. There is no position record here.
std::string v3_header(const std::string& types) {
    return rec("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") + types +
           rec("", "END OF HEADER");
}

// A RINEX 3 satellite line: the identifier, then 16 columns an observation.
std::string v3_sat(const std::string& id, const std::vector<std::optional<double>>& values) {
    // RINEX 3 does not wrap: all values follow on one line, and value k starts at column 3 + 16k.
    // The fourteenth, k = 13, starts at column 211.
    std::string line = id;
    for (const auto& v : values) {
        char buf[32];
        if (v)
            std::snprintf(buf, sizeof buf, "%14.3f  ", *v);
        else
            std::snprintf(buf, sizeof buf, "%16s", "");
        line += buf;
    }
    return line + "\n";
}

// Takes the date as text, so a test can pass a shortened one. With a full 27-character date the
// flag falls in column 31 and the count in columns 32-34.
std::string v3_epoch(const std::string& date, int flag, int count) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "> %s  %d%3d\n", date.c_str(), flag, count);
    return buf;
}

// GPS types over two lines (C1C on the continuation); the Galileo line then ends the GPS list,
// so the blank-led line after it is not GPS.
const std::string kV3Types =
    rec("G   14 L1C L2W D1C S1C L1W L2C L2L L2S L5Q D5Q S5Q D2W S2W", "SYS / # / OBS TYPES") +
    rec("       C1C", "SYS / # / OBS TYPES") + rec("E    1 C1X", "SYS / # / OBS TYPES") +
    rec("       C2W", "SYS / # / OBS TYPES");

}  // namespace

TEST(RinexObsV3, EpochsAndSatellites) {
    // Thirteen fillers match the thirteen types of the first GPS record; with_c1c appends the
    // fourteenth value, for the C1C of the continuation record. A reader that ignored the
    // continuation would find no L1 code at all.
    std::vector<std::optional<double>> values(13, 7.0);
    auto with_c1c = [&](double c1c) {
        auto v = values;
        v.push_back(c1c);
        return v;
    };
    // Of the five satellites of the first epoch, E05 is not GPS, G00 has no valid number and G 7
    // has a C1C of 0, which counts as no value. G12 comes last to show that the rejected lines
    // before it are still consumed one by one.
    const std::string body =
        "junk before the first epoch\n" + v3_epoch("2020 05 15 00 00  0.0000000", 0, 5) +
        v3_sat("G05", with_c1c(21e6)) + v3_sat("E05", with_c1c(22e6)) +
        v3_sat("G00", with_c1c(23e6)) + v3_sat("G 7", with_c1c(0.0)) +
        v3_sat("G12", with_c1c(24e6)) + v3_epoch("2020 05 15 00 00 30.0000000", 2, 1) +
        v3_sat("G05", with_c1c(25e6)) + v3_epoch("2020 05 15 00 01  0.5000000", 0, 1) +
        v3_sat("G", with_c1c(25e6)) + v3_epoch("2020 05 15 00 01 30", 0, 1) + "G1\n";
    const ObservationsRinex got = read_ok(v3_header(kV3Types) + body);
    const double t = t_of(2020, 5, 15, 0, 0, 0);
    // No L2 candidate in the GPS list (C2W came after the Galileo line); a flag 2 epoch skips
    // its line; a satellite line with a blank PRN, shorter than 3 characters, or without an L1
    // value, is left out.
    expect_epochs(got, {{t, {{5, 21e6, {}}, {12, 24e6, {}}}}});
    EXPECT_FALSE(got.position_approchee);
}

TEST(RinexObsV3, L2CodesInOrder) {
    // The header order is deliberately not the order of preference. G01 has all four codes and
    // must give C1C (4.0) and C2W (3.0); G02 falls back to C1W (2.0) and C2C (1.0); G03 has C1W
    // alone, so its L2 code stays empty.
    const std::string types = rec("G    4 C2C C1W C2W C1C", "SYS / # / OBS TYPES");
    const std::string body = v3_epoch("2020 05 15 00 00  0.0000000", 0, 3) +
                             v3_sat("G01", {1.0, 2.0, 3.0, 4.0}) +
                             v3_sat("G02", {1.0, 2.0, {}, {}}) + v3_sat("G03", {{}, 2.0, {}, {}});
    const double t = t_of(2020, 5, 15, 0, 0, 0);
    expect_epochs(read_ok(v3_header(types) + body),
                  {{t, {{1, 4.0, 3.0}, {2, 2.0, 1.0}, {3, 2.0, {}}}}});
}

TEST(RinexObs, ErrorTexts) {
    using test_texts::expect_texts;
    const std::string gps = rec("G    1 C1C", "SYS / # / OBS TYPES");
    struct Case {
        const char* name;
        std::string text;
        const char *fr, *en;
    };
    // The date cases are each wrong from one field on, and the message names that field: "> 2020"
    // stops at the month, "-1" is refused as a day and "1.5" as a minute. An impossible date fails
    // the whole RINEX 3 read, whereas in RINEX 2 it only drops the epoch line. A header without a
    // version record takes the RINEX 2 path and gets its message.
    const Case cases[] = {
        {"navigation file",
         rec("     3.04           N: GNSS NAV DATA    M", "RINEX VERSION / TYPE"),
         "Fichier RINEX de type « N » (observations attendues).",
         "RINEX file of type “N” (observations expected)."},
        {"RINEX 2 without P1 or C1",
         rec("     2.11           OBSERVATION DATA    G", "RINEX VERSION / TYPE") +
             rec("     2    L1    P2", "# / TYPES OF OBSERV") + rec("", "END OF HEADER"),
         "Aucun code C1/P1 dans l'en-tête RINEX v2.", "No C1/P1 code in the RINEX v2 header."},
        {"no version record: RINEX 2", rec("", "END OF HEADER"),
         "Aucun code C1/P1 dans l'en-tête RINEX v2.", "No C1/P1 code in the RINEX v2 header."},
        {"only Galileo types", v3_header(rec("E    2 C1C C5Q", "SYS / # / OBS TYPES")),
         "Aucun code C1 GPS dans l'en-tête RINEX.", "No GPS C1 code in the RINEX header."},
        {"year", v3_header(gps) + "> 20x0 05 15 00 00 0.0 0 1\n", "époque : année", "epoch: year"},
        {"month", v3_header(gps) + "> 2020\n", "époque : mois", "epoch: month"},
        {"day", v3_header(gps) + "> 2020 05 -1 00 00 0.0\n", "époque : jour", "epoch: day"},
        {"hour", v3_header(gps) + "> 2020 05 15 + 00 0.0\n", "époque : heure", "epoch: hour"},
        {"minute", v3_header(gps) + "> 2020 05 15 00 1.5 0.0\n", "époque : minute",
         "epoch: minute"},
        {"second", v3_header(gps) + "> 2020 05 15 00 00 zero\n", "époque : seconde",
         "epoch: second"},
        {"month 13", v3_header(gps) + "> 2020 13 15 00 00 0.0 0 1\nG01 1.0\n",
         "époque : date invalide", "epoch: invalid date"},
        {"29 February 2021", v3_header(gps) + "> 2021 02 29 00 00 0.0 0 0\n",
         "époque : date invalide", "epoch: invalid date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_texts([&] { return read_error(c.text); }, c.fr, c.en);
    }
}

// The RINEX 2 and RINEX 3 files hold the same GPS satellite counts per epoch, which lets one loop
// check both.
TEST(RinexObsRealFiles, GeorinexDemos) {
    const auto v2 =
        read_rinex_obs(gnss_test::read_text(gnss_test::fixture("rinex", "demo.10o")), -kAll, kAll);
    ASSERT_TRUE(v2) << v2.error();
    ASSERT_TRUE(v2->position_approchee);
    EXPECT_DOUBLE_EQ((*v2->position_approchee)[0], 4789028.4701);
    EXPECT_DOUBLE_EQ((*v2->position_approchee)[1], 176610.0133);
    EXPECT_DOUBLE_EQ((*v2->position_approchee)[2], 4195017.031);
    ASSERT_EQ(v2->epoques_obs.size(), 2u);
    EXPECT_DOUBLE_EQ(v2->epoques_obs[0].t_gps, t_of(2010, 3, 5, 0, 0, 0));
    EXPECT_DOUBLE_EQ(v2->epoques_obs[1].t_gps, t_of(2010, 3, 5, 0, 0, 30));
    const auto v3 =
        read_rinex_obs(gnss_test::read_text(gnss_test::fixture("rinex", "demo3.10o")), -kAll, kAll);
    ASSERT_TRUE(v3) << v3.error();
    ASSERT_EQ(v3->epoques_obs.size(), 2u);
    // The GPS satellites of each epoch (10, then 5); G07's C1C (RINEX 3) and P1 (RINEX 2, preferred
    // to C1).
    std::vector<double> c1c, p1;
    for (std::size_t e = 0; e < 2; ++e) {
        EXPECT_EQ(v2->epoques_obs[e].satellites.size(), e == 0 ? 10u : 5u);
        EXPECT_EQ(v3->epoques_obs[e].satellites.size(), e == 0 ? 10u : 5u);
        for (const MesureSat& m : v3->epoques_obs[e].satellites)
            if (m.prn == 7) c1c.push_back(m.c1);
        for (const MesureSat& m : v2->epoques_obs[e].satellites)
            if (m.prn == 7) p1.push_back(m.c1);
    }
    // Exact equality of doubles: each number read from the file must round to the same double as
    // the literal here.
    EXPECT_EQ(c1c, (std::vector<double>{22227666.76, 25342359.37}));
    ASSERT_EQ(p1.size(), 2u);
    EXPECT_DOUBLE_EQ(p1[0], 22600658.277);
}

TEST(RinexObsRealFiles, ConvbinOutputOfRealRtcm) {
    TempDir dir;
    const auto glo = gnss_test::convbin_fixture(dir, "testglo.rtcm3", "2009/12/18", "23:20:00");
    // The skip returns from the test, so without the converter the BeiDou check further down does
    // not run either.
    if (!glo) GTEST_SKIP() << "convbin (Debian's rtklib) is not installed";
    const auto obs = read_rinex_obs(glo->obs, -kAll, kAll);
    ASSERT_TRUE(obs) << obs.error();
    ASSERT_TRUE(obs->position_approchee);  // from the 1005 frames
    EXPECT_NEAR((*obs->position_approchee)[0], -3869297.5138, 1e-3);
    EXPECT_EQ(obs->epoques_obs.size(), 186u);  // the 186 epochs of 1004, one a second
    for (std::size_t e = 1; e < obs->epoques_obs.size(); ++e)
        EXPECT_DOUBLE_EQ(obs->epoques_obs[e].t_gps - obs->epoques_obs[e - 1].t_gps, 1.0);
    std::size_t with_p2 = 0;
    for (const MesureSat& m : obs->epoques_obs[0].satellites) {
        // The exact values are not known here, so the bounds only ask for a plausible distance in
        // metres between a GPS satellite and the ground, about 20,000 to 26,000 km.
        EXPECT_GT(m.c1, 1.9e7);
        EXPECT_LT(m.c1, 2.7e7);
        with_p2 += m.p2.has_value();
    }
    EXPECT_GT(with_p2, 0u);
    // A window of ten seconds keeps eleven epochs.
    const double t0 = obs->epoques_obs[20].t_gps;
    // Epochs are one second apart and both bounds are inclusive, so epochs 20 to 30 remain: 30 -
    // 20 + 1 = 11.
    EXPECT_EQ(read_rinex_obs(glo->obs, t0, t0 + 10)->epoques_obs.size(), 11u);

    // This convbin writes only BeiDou types from GMSD7's MSM7: no GPS L1 code to read.
    const auto gmsd =
        gnss_test::convbin_fixture(dir, "GMSD7_20121014.rtcm3", "2012/10/14", "0:00:00");
    ASSERT_TRUE(gmsd);
    // The expected message comes from reading a header without types, not from a literal, so the
    // check holds in whichever language is active.
    EXPECT_EQ(read_rinex_obs(gmsd->obs, -kAll, kAll).error(), read_error(v3_header("")));
}

// ---- gzip -----------------------------------------------------------------------------------

namespace {

// Compresses with the external gzip program, so the decompressor is tested against a stream made
// elsewhere. A failure is recorded and yields an empty vector, which the caller's size check then
// stops.
Bytes8 gzip_with_program(const TempDir& dir, const Bytes8& data) {
    const auto in = dir.write("plain.bin", data);
    const auto out = dir.path() / "plain.bin.gz";
    EXPECT_EQ(gnss_test::run_program({"gzip", "-c", "-9", in.string()}, out), 0);
    auto gz = read_file(out);
    EXPECT_TRUE(gz) << gz.error();
    return gz ? *gz : Bytes8{};
}

std::string gunzip_error(const Bytes8& gz, std::size_t max_out = kGunzipMax) {
    auto r = gunzip_bytes(gz, max_out);
    return r ? "(no error)" : r.error();
}

}  // namespace

TEST(Gunzip, RoundTripCapAndDamagedStreams) {
    TempDir dir;
    // The fixed seed gives the same bytes on every run.
    std::mt19937 rng(7);
    Bytes8 data;
    for (int k = 0; k < 300000; ++k) data.push_back(static_cast<std::uint8_t>('0' + rng() % 10));
    const Bytes8 gz = gzip_with_program(dir, data);
    // Also guards the arithmetic below: offsets such as gz.size() - 6 are unsigned and would wrap
    // on a tiny stream.
    ASSERT_GT(gz.size(), 20u);
    auto back = gunzip_bytes(gz);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, data);
    // A bound equal to the size fits; one byte less does not.
    EXPECT_TRUE(gunzip_bytes(gz, data.size()));
    test_texts::expect_texts([&] { return gunzip_error(gz, data.size() - 1); },
                             "gzip : données décompressées au-delà de 299999 octets",
                             "gzip : decompressed data beyond 299999 bytes");
    // Data after the stream's end is not read.
    Bytes8 trailing = gz;
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    // value_or turns an error into an empty vector, which cannot equal the data, so a failure is
    // reported without touching a missing value.
    EXPECT_EQ(gunzip_bytes(trailing).value_or(Bytes8{}), data);

    // The cuts fall in different parts: nothing at all, inside the 10-byte fixed header, inside
    // the compressed data, just before the size field, and one byte short of the end. In the last
    // two all the data has been decoded, and the stream must still be refused because its trailer
    // is incomplete.
    for (std::size_t cut :
         {std::size_t{0}, std::size_t{5}, gz.size() / 2, gz.size() - 4, gz.size() - 1}) {
        SCOPED_TRACE(cut);
        const Bytes8 truncated(gz.begin(), gz.begin() + static_cast<long>(cut));
        test_texts::expect_texts([&] { return gunzip_error(truncated); },
                                 "gzip : fin de flux inattendue",
                                 "gzip : unexpected end of stream");
    }
    struct Damage {
        const char* name;
        std::size_t at;
        const char* message;
    };
    // A gzip stream ends with 4 bytes of CRC and 4 bytes of length. Offset size - 6 is the third
    // byte of the CRC and size - 2 the third byte of the length, so each damage trips a different
    // check.
    const Damage damages[] = {
        {"magic", 0, "gzip : incorrect header check"},
        {"stored CRC", gz.size() - 6, "gzip : incorrect data check"},
        {"stored size", gz.size() - 2, "gzip : incorrect length check"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        Bytes8 bad = gz;
        // XOR with a nonzero value always changes the byte: the leading 0x1F becomes 0x4A.
        bad[d.at] ^= 0x55;
        EXPECT_EQ(gunzip_error(bad), d.message);
    }
    const std::string plain = "not gzip at all";
    EXPECT_EQ(gunzip_error(Bytes8(plain.begin(), plain.end())), "gzip : incorrect header check");
}

// A stream from a real archive; only its decompressed size is checked.
TEST(Gunzip, RealArchive) {
    auto gz = read_file(gnss_test::fixture("mvt", "real-world/compressed/14-9385-9577.mvt.gz"));
    ASSERT_TRUE(gz) << gz.error();
    auto out = gunzip_bytes(*gz);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->size(), 12589u);
}
