/*
 * Checks Compact RINEX decoding in layers, from a single number up to whole observation files. The
 * first tests drive a difference arc and the character-wise text difference directly, since these
 * rebuild the observation values and the epoch lines. Handmade texts then go through the version 1
 * and version 3 decoders, and the helpers cut the result into body lines. The last tests decode
 * stored files and pass the text to read_rinex_obs, so that a misplaced column shows up as a wrong
 * value or count. Decoding carries state from line to line, so the order of lines in a handmade
 * body matters.
 */
#include "gnss/rinex.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "base/dates.hpp"
#include "base/i18n.hpp"
#include "base/text.hpp"
#include "error_texts.hpp"
#include "tests/support/gnss_test_support.hpp"

namespace {

// Builds one header record: the content is padded with blanks to 60 columns so that the label
// starts in the 61st, where RINEX puts it. Longer content would be cut at 60.
std::string rec(std::string content, const std::string& label) {
    content.resize(60, ' ');
    return content + label + "\n";
}

// These two records belong to the compression and are absent from the decoded text, so the version
// 1 test uses this string's size to find where the plain header begins.
const std::string kCrx1Start =
    rec("1.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") +
    rec("RNX2CRX ver.4.0.7", "CRINEX PROG / DATE");
const std::string kCrx3Start =
    rec("3.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") +
    rec("RNX2CRX ver.4.0.8", "CRINEX PROG / DATE");

// A failed decode is reported with its message but does not stop the test: the caller goes on with
// an empty string, and must check the number of lines before indexing them.
std::string decoded(const Result<std::string>& r) {
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::string();
}

// The body of a decoded text: what follows "END OF HEADER".
std::string body_of(const std::string& text) {
    // The 14 skipped below is the length of the searched text, its line feed included. A header
    // ending in CR LF is not found, and the whole text then comes back.
    const std::size_t at = text.find("END OF HEADER\n");
    return at == std::string::npos ? text : text.substr(at + 14);
}

// Copies each line into its own string, because callers pass temporaries such as
// body_of(decoded(...)) and views into those would dangle once the statement ends.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view l : split_lines(text)) out.emplace_back(l);
    return out;
}

}  // namespace

// An arc starts with "order&value"; each later field is a difference whose depth grows by one
// until the order is reached. With "3&25000", "12" is a first difference and gives 25012; "-3" is
// a second difference, so the first becomes 12 - 3 = 9 and the value 25021.
TEST(FeedArc, InitialisationsAndDifferences) {
    struct Step {
        const char* field;
        std::optional<std::int64_t> value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        unsigned order;
    };
    // An unusable field yields no value and must leave the arc's state alone: after "3&10" and the
    // broken "4&", "1" still gives 11 and the order is still 3. In the last case the first
    // difference becomes INT64_MAX + INT64_MAX, which wraps to -2, so the value ends at INT64_MAX
    // - 2.
    const Case cases[] = {
        {"order 3 from 25000", {{"3&25000", 25000}, {"12", 25012}, {"-3", 25021}}, 3},
        {"empty order is 3", {{"&1000", 1000}}, 3},
        {"unreadable order is 3", {{"x&1000", 1000}}, 3},
        {"order above 9 is 9", {{"12&5", 5}}, 9},
        {"order 0 is 1", {{"0&5", 5}, {"2", 7}, {"3", 10}}, 1},
        {"blanks around a field", {{"  3&7  ", 7}, {" 1 ", 8}}, 3},
        {"no value after the ampersand leaves the arc", {{"3&10", 10}, {"4&", {}}, {"1", 11}}, 3},
        {"an unreadable value leaves the arc", {{"3&10", 10}, {"3&1x", {}}, {"1", 11}}, 3},
        {"an empty field leaves the arc", {{"3&10", 10}, {"", {}}, {"1", 11}}, 3},
        {"an unreadable difference leaves the arc", {{"3&10", 10}, {"++1", {}}, {"1", 11}}, 3},
        {"a difference before any initialisation", {{"5", {}}, {"3&1", 1}}, 3},
        {"a new initialisation restarts the arc",
         {{"2&100", 100}, {"10", 110}, {"10", 130}, {"1&0", 0}, {"5", 5}},
         1},
        {"order 2 past its order", {{"2&0", 0}, {"1", 1}, {"1", 3}, {"1", 6}}, 2},
        {"sums wrap instead of overflowing",
         {{"1&9223372036854775807", INT64_MAX}, {"1", INT64_MIN}},
         1},
        {"differences wrap too",
         {{"3&0", 0}, {"9223372036854775807", INT64_MAX}, {"9223372036854775807", INT64_MAX - 2}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArcDiff arc = new_arcs(1).front();
        // A new arc counts as not initialised, which is why a bare difference such as "5" yields
        // nothing until an "order&value" field arrives.
        EXPECT_FALSE(arc.initialise);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.field);
            EXPECT_EQ(feed_arc(arc, s.field), s.value);
        }
        // Checked after the last step, so it also shows that rejected fields did not change the
        // order.
        EXPECT_EQ(arc.ordre, c.order);
    }
    EXPECT_EQ(new_arcs(4).size(), 4u);
}

// Position by position, a blank keeps the previous character, "&" turns it into a blank and
// anything else replaces it. "  &  5" on "abcdefgh" keeps "ab", blanks "c", keeps "de" and puts 5
// over "f"; the tail "gh" stays because the difference ends there. A difference longer than the
// previous text extends it.
TEST(ApplyTextDiff, Characters) {
    struct Case {
        const char *previous, *diff, *expected;
    };
    // The literals holding bytes above ASCII are split in two because a hexadecimal escape takes
    // in all the hex digits after it: "\xA9" directly followed by "bc" would be read as one
    // number.
    const Case cases[] = {
        {"abcdefgh", "  &  5", "ab de5gh"},
        {"ab", "    x", "ab  x"},
        {"ab", "", "ab"},
        {"", "&&x", "  x"},
        {"\xC3\xA9"
         "bc",
         " X",
         "\xC3\xA9X"
         "c"},  // é is one character
        {"abc", "\xC3\xA9",
         "\xC3\xA9"
         "bc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diff);
        EXPECT_EQ(apply_text_diff(c.previous, c.diff), c.expected);
    }
}

TEST(DecodeCrinex, Version1EpochsAndObservations) {
    // Six types: two observation lines a satellite. 13 satellites: a second epoch line.
    const std::string header =
        kCrx1Start +
        rec("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
        rec("     6    C1    L1    P1    P2    C2    S1", "# / TYPES OF OBSERV") +
        rec("", "END OF HEADER");
    std::string ids;
    for (int k = 1; k <= 13; ++k) ids += (k < 10 ? "G0" : "G") + std::to_string(k);
    // The leading "&" starts the epoch line afresh and comes out as a blank. The line after it,
    // "3&100", belongs to the receiver clock and has no counterpart in the decoded lines expected
    // below.
    std::string body = "&10  3  5  0  0  0.0000000  0 13" + ids + "\n" + "3&100\n";
    // One blank separates fields, so two in a row enclose an empty field, here P1. Values are in
    // thousandths: 20000123 becomes 20000.123.
    body += "3&20000123 3&-500  3&7 \n";  // C1, L1, (no P1), P2; the rest absent
    for (int k = 2; k <= 13; ++k) body += "1&" + std::to_string(k) + "000\n";
    // Next epoch: 30 s later, the same satellites; a difference line for the epoch line.
    body += "                3\n\n";
    // Differences for C1, L1, P1 and P2. P1 had no value in the first epoch, so its "0" has no arc
    // to add to and P1 must stay absent, while P2 goes from 7 to 8 thousandths.
    body += "1000 0 0 1\n";
    for (int k = 2; k <= 13; ++k) body += "1\n";
    const std::string out = decoded(decode_crinex(header + body));
    // The header is copied without the two CRINEX lines.
    EXPECT_EQ(out.substr(0, header.size() - kCrx1Start.size()), header.substr(kCrx1Start.size()));
    const auto lines = lines_of(body_of(out));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], " 10  3  5  0  0  0.0000000  0 13" + ids.substr(0, 36));
    EXPECT_EQ(lines[1], std::string(32, ' ') + "G13");
    const std::string none(16, ' ');
    // A field takes 16 columns, 14 for the value and 2 for flags. An absent value between two
    // others keeps its 16 blanks, otherwise P2 would move into P1's place; blanks at the end of
    // the line are trimmed.
    EXPECT_EQ(lines[2], "     20000.123  " + ("        -0.500  " + none) + "         0.007");
    EXPECT_EQ(lines[3], "");  // C2 and S1 absent: an empty line
    EXPECT_EQ(lines[4], "         2.000");
    // Index of the second epoch: two epoch lines, as only twelve identifiers fit on the first,
    // then two lines for each of the 13 satellites.
    const std::size_t second = 2 + 2 * 13;
    ASSERT_GT(lines.size(), second + 3);
    EXPECT_EQ(lines[second], " 10  3  5  0  0 30.0000000  0 13" + ids.substr(0, 36));
    EXPECT_EQ(lines[second + 2],
              "     20001.123  " + ("        -0.500  " + none) + "         0.008");
    EXPECT_EQ(lines[second + 4], "         2.001");

    // What the RINEX 2 reader makes of it: P1 absent, so C1; P2 present.
    auto obs = read_rinex_obs(out, -1e300, 1e300);
    ASSERT_TRUE(obs) << obs.error();
    ASSERT_EQ(obs->epoques_obs.size(), 2u);
    EXPECT_EQ(obs->epoques_obs[0].satellites.size(), 13u);
    EXPECT_DOUBLE_EQ(obs->epoques_obs[0].satellites[0].c1, 20000.123);
    EXPECT_EQ(obs->epoques_obs[0].satellites[0].p2, std::optional<double>(0.007));
}

// With event flag 4 the last number of the epoch line counts the records that follow, not
// satellites. Those two lines are copied as they are, with no clock line before them; taking one
// for a clock or data line would shift all that comes after.
TEST(DecodeCrinex, EventEpochsCopyTheirRecords) {
    const std::string header =
        kCrx1Start + rec("     1    C1", "# / TYPES OF OBSERV") + rec("", "END OF HEADER");
    const std::string body = "&10  3  5  0  0  0.0000000  4  2\n" + rec("A COMMENT", "COMMENT") +
                             rec("ANOTHER", "COMMENT") +
                             "&10  3  5  0  0 30.0000000  0  1G05\n\n1&5000\n";
    const auto lines = lines_of(body_of(decoded(decode_crinex(header + body))));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], " 10  3  5  0  0  0.0000000  4  2");
    EXPECT_EQ(lines[1].substr(0, 9), "A COMMENT");
    EXPECT_EQ(lines[2].substr(0, 7), "ANOTHER");
    EXPECT_EQ(lines[3], " 10  3  5  0  0 30.0000000  0  1G05");
    EXPECT_EQ(lines[4], "         5.000");
}

TEST(DecodeCrinex3, EpochsAndSystems) {
    const std::string header =
        kCrx3Start + rec("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
        rec("G    2 C1C L1C", "SYS / # / OBS TYPES") + rec("E    1 C1X", "SYS / # / OBS TYPES") +
        rec("", "END OF HEADER");
    // J01 has no types in the header, yet its data line must still be consumed or the next epoch
    // line would be missed. In "1 1" for E11 the second field lies past the single type and leaves
    // no trace in the output. The last ">" line replaces the previous epoch line instead of being
    // applied to it: as a difference, its blank would have kept the 3 of 30 seconds.
    const std::string body =
        "> 2020 05 15 00 00  0.0000000  0  3      G05E11J01\n"
        "\n"
        "3&21000000000 3&1\n"
        "3&22000000000\n"
        "3&5 3&6\n"
        "                   3\n"  // seconds 30
        "\n"
        "123 1\n"
        "1 1\n"
        "\n"
        "> 2020 05 15 00 01  0.0000000  3  1\n"
        "  EVENT RECORD\n";
    const auto lines = lines_of(body_of(decoded(decode_crinex3(header + body))));
    ASSERT_EQ(lines.size(), 10u);
    // The satellite list is cut from the epoch line, leaving 35 characters; each identifier goes
    // to the front of its own line instead.
    EXPECT_EQ(lines[0], "> 2020 05 15 00 00  0.0000000  0  3");
    const std::string blank2 = "  ";
    EXPECT_EQ(lines[1], "G05" + ("  21000000.000" + blank2) + ("         0.001" + blank2));
    EXPECT_EQ(lines[2], "E11  22000000.000  ");
    EXPECT_EQ(lines[3], "J01");  // a system absent from the header: its identifier alone
    EXPECT_EQ(lines[4], "> 2020 05 15 00 00 30.0000000  0  3");
    EXPECT_EQ(lines[5], "G05" + ("  21000000.123" + blank2) + ("         0.002" + blank2));
    EXPECT_EQ(lines[6], "E11  22000000.001  ");
    EXPECT_EQ(lines[7], "J01");
    EXPECT_EQ(lines[8], "> 2020 05 15 00 01  0.0000000  3  1");
    EXPECT_EQ(lines[9], "  EVENT RECORD");
}

TEST(DecodeCrinex, ErrorTexts) {
    using test_texts::expect_texts;
    // Without a label, as the version and the format name are enough to pass the first check. The
    // cases that add "prog" supply the second CRINEX line and so get as far as the type count.
    const std::string v1 = "1.0                 COMPACT RINEX FORMAT\n";
    struct Case {
        const char* name;
        bool v3;
        std::string text;
        const char *fr, *en;
    };
    const Case cases[] = {
        {"empty", false, "", "CRINEX vide.", "Empty CRINEX."},
        {"empty v3", true, "", "CRINEX vide.", "Empty CRINEX."},
        {"not compact", false, "     2.11           OBSERVATION DATA\n",
         "Pas un fichier Compact RINEX.", "Not a Compact RINEX file."},
        {"v3 read as v1", false, "3.0                 COMPACT RINEX FORMAT\n",
         "Compact RINEX v3 non géré ici (v1 attendu).",
         "Compact RINEX v3 unsupported here (v1 expected)."},
        {"v2.5 read as v1", false, "2.5                 COMPACT RINEX FORMAT\n",
         "Compact RINEX v2.5 non géré ici (v1 attendu).",
         "Compact RINEX v2.5 unsupported here (v1 expected)."},
        {"v1 read as v3", true, v1, "Compact RINEX v1 non géré (v3 attendu).",
         "Compact RINEX v1 unsupported (v3 expected)."},
        {"no version", true, "                    COMPACT RINEX FORMAT\n",
         "Compact RINEX v0 non géré (v3 attendu).", "Compact RINEX v0 unsupported (v3 expected)."},
        {"no types", false, v1 + "prog\n" + rec("", "END OF HEADER"),
         "En-tête RINEX v2 sans « # / TYPES OF OBSERV ».",
         "RINEX v2 header without “# / TYPES OF OBSERV”."},
        {"zero types", false, v1 + "prog\n" + rec("     0    C1", "# / TYPES OF OBSERV"),
         "En-tête RINEX v2 sans « # / TYPES OF OBSERV ».",
         "RINEX v2 header without “# / TYPES OF OBSERV”."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_texts(
            [&] {
                auto r = c.v3 ? decode_crinex3(c.text) : decode_crinex(c.text);
                // The placeholder differs from all the expected texts, so an input that is wrongly
                // accepted fails the comparison.
                return r ? std::string("(no error)") : r.error();
            },
            c.fr, c.en);
    }
    // A v3 file without a header end is all header.
    EXPECT_EQ(decoded(decode_crinex3("3.0 COMPACT RINEX\nprog\nline\n")), "line\n");
}

TEST(DecodeCrinex, OutputBound) {
    // A header asking for 999,999 types turns each short data line into 200,000 lines.
    const std::string text = kCrx1Start + rec("999999    C1", "# / TYPES OF OBSERV") +
                             rec("", "END OF HEADER") +
                             "&10  3  5  0  0  0.0000000  0  3G01G02G03\n\n1&1\n1&2\n1&3\n";
    const auto big = decode_crinex(text);
    ASSERT_TRUE(big) << big.error();
    EXPECT_GT(big->size(), 600000u);
    test_texts::expect_texts([&] { return decode_crinex(text, 300000).error(); },
                             "Compact RINEX : texte décodé au-delà de 300000 octets.",
                             "Compact RINEX: decoded text beyond 300000 bytes.");
}

TEST(DecodeCrinexRealFiles, HatanakaSample) {
    const auto crx = gnss_test::read_text(gnss_test::fixture("rinex", "sample.crx"));
    const auto rnx = gnss_test::read_text(gnss_test::fixture("rinex", "sample.rnx"));
    const std::string out = decoded(decode_crinex3(crx));
    // Line by line: the same epoch line, identifiers and observation values (flags dropped).
    const auto got = lines_of(body_of(out));
    std::string rnx_lf;
    // The carriage returns go first because body_of looks for a bare line feed after the header
    // end, and they would also spoil the comparison of lines.
    for (char c : rnx)
        if (c != '\r') rnx_lf.push_back(c);
    const auto want = lines_of(body_of(rnx_lf));
    // Fatal on a mismatch, as the loop indexes both lists with the same counter.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(want[i]);
        if (i == 0) {
            EXPECT_EQ(trim_end(got[i]), want[i]);  // the first 35 characters, one a blank
            continue;
        }
        EXPECT_EQ(got[i].substr(0, 3), want[i].substr(0, 3));
        // Steps through the 16-column fields after the three-character identifier and compares the
        // 14 value columns, passing over the two flag columns.
        for (std::size_t k = 0; 3 + 16 * k < want[i].size(); ++k)
            EXPECT_EQ(got[i].substr(3 + 16 * k, 14), want[i].substr(3 + 16 * k, 14));
    }
    // The reader finds the same in both.
    const auto a = read_rinex_obs(out, -1e300, 1e300);
    const auto b = read_rinex_obs(rnx, -1e300, 1e300);
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    ASSERT_EQ(a->epoques_obs.size(), 1u);
    ASSERT_EQ(b->epoques_obs.size(), 1u);
    EXPECT_EQ(a->epoques_obs[0].t_gps, b->epoques_obs[0].t_gps);
    ASSERT_EQ(a->epoques_obs[0].satellites.size(), b->epoques_obs[0].satellites.size());
    for (std::size_t s = 0; s < a->epoques_obs[0].satellites.size(); ++s) {
        EXPECT_EQ(a->epoques_obs[0].satellites[s].prn, b->epoques_obs[0].satellites[s].prn);
        EXPECT_EQ(a->epoques_obs[0].satellites[s].c1, b->epoques_obs[0].satellites[s].c1);
        EXPECT_EQ(a->epoques_obs[0].satellites[s].p2, b->epoques_obs[0].satellites[s].p2);
    }
    // Fixed values as well, since comparing the two readings with each other would not notice a
    // mistake they share.
    EXPECT_EQ(a->epoques_obs[0].satellites[2].prn, 7u);  // G13 G32 G07 G31 G20
    EXPECT_EQ(a->epoques_obs[0].satellites[2].c1, 25342359.370);
}

TEST(DecodeCrinexRealFiles, York) {
    const std::string out =
        decoded(decode_crinex(gnss_test::read_text(gnss_test::fixture("rinex", "york0440.15d"))));
    const auto all = read_rinex_obs(out, -1e300, 1e300);
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->epoques_obs.size(), 2880u);
    const double t = static_cast<double>(*unix_from_civil(2015, 2, 13, 23, 0, 0));
    const auto hour = read_rinex_obs(out, t, t + 60);
    ASSERT_TRUE(hour);
    // The epochs are 30 s apart and both bounds are included: 23:00:00, 23:00:30 and 23:01:00.
    ASSERT_EQ(hour->epoques_obs.size(), 3u);
    for (const EpoqueObs& e : hour->epoques_obs) EXPECT_EQ(e.satellites.size(), 9u);
    // S1 (type 9 of 11: second line, fourth observation) of G03, G09 and G16 at 23:00.
    const std::string epoch = " 15  2 13 23  0  0.0000000  0  9";
    const std::size_t at = out.find(epoch);
    ASSERT_NE(at, std::string::npos);
    const auto lines = lines_of(std::string_view(out).substr(at));
    const std::string ids = lines[0].substr(32);
    std::map<std::string, std::string> s1;
    for (std::size_t i = 0; i < 9; ++i) {
        const std::string_view line = lines[2 + 3 * i];
        s1[std::string(ids.substr(3 * i, 3))] =
            line.size() > 48 ? std::string(trim(line.substr(48, 14))) : "";
    }
    // A satellite missing from the epoch line would give an empty string here and fail the
    // comparison.
    EXPECT_EQ(s1["G03"], "44.000");
    EXPECT_EQ(s1["G09"], "41.000");
    EXPECT_EQ(s1["G16"], "51.000");
}

TEST(DecodeCrinexRealFiles, P433Version3) {
    const std::string out = decoded(decode_crinex3(gnss_test::read_text(
        gnss_test::fixture("rinex", "P43300USA_R_20190012056_17M_15S_MO.crx"))));
    std::size_t epochs = 0;
    std::set<std::string> sats;
    bool early = true;
    for (const std::string& line : lines_of(body_of(out))) {
        if (line.starts_with('>')) {
            if (epochs == 0) {
                EXPECT_EQ(line.substr(0, 29), "> 2019 01 01 20 56 45.0000000");
            }
            // Text order equals time order here because the date columns have a fixed width and
            // seconds are padded with a blank, which sorts before the digits. Satellites are
            // gathered up to and including 20:57:00.
            early = line.substr(0, 29) <= "> 2019 01 01 20 57  0.0000000";
            ++epochs;
        } else if (early && line.size() >= 3) {
            sats.insert(std::string(line.substr(0, 3)));
        }
    }
    EXPECT_EQ(epochs, 70u);
    EXPECT_EQ(sats,
              (std::set<std::string>{"C08", "C19", "C20", "C22", "C32", "C36", "C37", "E02", "E03",
                                     "E05", "E08", "E24", "E25", "G01", "G03", "G06", "G09", "G14",
                                     "G16", "G22", "G23", "G26", "G31", "R01", "R02", "R08", "R10",
                                     "R11", "R12", "R17", "S31", "S33", "S35", "S38"}));
    const auto obs = read_rinex_obs(out, -1e300, 1e300);
    ASSERT_TRUE(obs) << obs.error();
    // The reader must find as many epochs as there are ">" lines counted above.
    EXPECT_EQ(obs->epoques_obs.size(), 70u);
}
