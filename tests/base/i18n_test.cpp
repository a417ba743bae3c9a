/*
 * Checks the number typography and the choice of language, both of which depend on the
 * process-wide LANG byte. One table of inputs runs through french_minus in French and in English,
 * then through the appending forms, which must agree with the returning ones. LANG is shared, so
 * each test holds a LangGuard; where a test stores another language later, that guard still
 * restores the value from before the test.
 */
#include "i18n.hpp"

#include <gtest/gtest.h>

namespace {

// Sets the language for one test and puts the previous one back.
class LangGuard {
  public:
    // The old value is read in the initialiser, before the body stores the new one; the other way
    // round the destructor would restore the wrong language.
    explicit LangGuard(std::uint8_t lang) : old_(LANG.load()) { LANG.store(lang); }
    ~LangGuard() { LANG.store(old_); }

  private:
    std::uint8_t old_;
};

struct MinusCase {
    const char* name;
    const char* input;
    const char* french;
};

// U+2212 MINUS SIGN, written out so the expectations read plainly.
#define MINUS "\u2212"

// A hyphen changes when a digit, or a point and a digit, follows it and no letter, digit,
// underscore, point or other hyphen stands before it. A point changes between two ASCII digits. In
// "-4.3127e-5·x^4" the first hyphen changes and the one after the e stays.
const MinusCase kMinusCases[] = {
    {"negative with decimals", "-12.50 km/h", MINUS "12,50 km/h"},
    {"lap range keeps its hyphen", "lap 3-4", "lap 3-4"},
    {"exponent keeps its hyphen, point becomes comma", "1.5e-3", "1,5e-3"},
    {"negative coefficient in exponent form", "-4.3127e-5·x^4", MINUS "4,3127e-5·x^4"},
    {"two hyphens before a digit both stay", "--5", "--5"},
    {"after underscore stays", "GPS_-1", "GPS_-1"},
    {"after a letter stays", "v2-3 x-1", "v2-3 x-1"},
    {"after a space changes", "a -1", "a " MINUS "1"},
    {"after an opening parenthesis changes", "(-4)", "(" MINUS "4)"},
    {"after equals and a space", "x = -2", "x = " MINUS "2"},
    {"after a colon", "min:-3", "min:" MINUS "3"},
    {"after equals directly", "x=-2", "x=" MINUS "2"},
    {"range between digits stays", "10-20", "10-20"},
    {"minus before a point changes, the point does not", "-.5", MINUS ".5"},
    {"points between digits all change", "1.2.3", "1,2,3"},
    {"trailing point stays", "3.", "3."},
    {"leading point stays", ".5", ".5"},
    {"point after a space stays", "a .5", "a .5"},
    {"empty", "", ""},
    {"lone hyphen", "-", "-"},
    {"hyphen then point without digit", "-.x", "-.x"},
    {"hyphen at the end", "5-", "5-"},
    {"hyphen after a point", "1.-5", "1.-5"},
    {"after an accented letter stays", "é-5", "é-5"},
    {"after a Greek letter stays", "Δ-5", "Δ-5"},
    {"after a superscript digit stays", "m²-5", "m²-5"},
    {"after a non-ASCII symbol changes", "→-5", "→" MINUS "5"},
    {"after a no-break space changes", "\u00a0-5", "\u00a0" MINUS "5"},
    {"Arabic-Indic digit does not start a number", "-\u0661", "-\u0661"},
    {"point between non-ASCII digits stays", "\u0661.\u0662", "\u0661.\u0662"},
    {"several numbers", "-1.5 / -2.25 (3.0-4.0)", MINUS "1,5 / " MINUS "2,25 (3,0-4,0)"},
    {"existing minus sign untouched", MINUS "1.5", MINUS "1,5"},
    {"invalid bytes are copied", "\xff-1.5\xfe", "\xff" MINUS "1,5\xfe"},
};

TEST(FrenchMinus, FrenchTypography) {
    LangGuard fr(0);
    for (const auto& c : kMinusCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(french_minus(c.input), c.french);
    }
}

TEST(FrenchMinus, EnglishLeavesEveryTextUnchanged) {
    LangGuard en(1);
    for (const auto& c : kMinusCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(french_minus(c.input), c.input);
    }
}

// The sign-only form changes the same hyphens as french_minus and keeps every point.
TEST(FrenchMinus, SignOnlyFormKeepsThePoints) {
    LangGuard fr(0);
    const struct {
        const char* input;
        const char* french;
    } cases[] = {
        {"48.5 / -3.25 / 55", "48.5 / " MINUS "3.25 / 55"},
        {"-.5 and x-1", MINUS ".5 and x-1"},
        {"-1.5 / -2.25 (3.0-4.0)", MINUS "1.5 / " MINUS "2.25 (3.0-4.0)"},
        {"1.2.3", "1.2.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(french_minus_sign(c.input), c.french);
    }
    LANG.store(1);
    EXPECT_EQ(french_minus_sign("48.5 / -3.25 / 55"), "48.5 / -3.25 / 55");
}

// The appending forms write the same texts after what the text already holds, which never
// changes how the appended text is typeset.
TEST(FrenchMinus, AppendingFormsGiveTheSameTexts) {
    for (const std::uint8_t lang : {std::uint8_t{0}, std::uint8_t{1}}) {
        LangGuard guard(lang);
        std::string out;
        for (const auto& c : kMinusCases) {
            SCOPED_TRACE(c.name);
            // The prefix ends in a digit: if it counted as context, "-12.50 km/h" would look like
            // a range after the 1 and keep its hyphen.
            out.assign("x1");
            french_minus_append(out, c.input);
            EXPECT_EQ(out, "x1" + french_minus(c.input));
            // A point before a hyphen would keep it as well, as in the "1.-5" row.
            out.assign("a.");
            french_minus_sign_append(out, c.input);
            EXPECT_EQ(out, "a." + french_minus_sign(c.input));
        }
        out.assign("v: ");
        append_french(out, "{} = {:.3}  Δ{:+.1}", "x-1", -2.5, -0.25);
        EXPECT_EQ(out, "v: " + french_minus(rfmt("{} = {:.3}  Δ{:+.1}", "x-1", -2.5, -0.25)));
    }
    LangGuard fr(0);
    std::string out = "kept";
    // rfmt_into replaces what the string held and applies no typography, so hyphen and point stay
    // even in French.
    rfmt_into(out, "{:.2}", -1.0);
    EXPECT_EQ(out, "-1.00");
}

TEST(FrenchMinus, AnyLanguageByteOtherThanOneIsFrench) {
    LangGuard other(7);
    EXPECT_EQ(french_minus("-12.50 km/h"), MINUS "12,50 km/h");
}

TEST(Tr, PicksTheLanguageAtTheMomentOfUse) {
    LangGuard fr(0);
    EXPECT_EQ(tr("Fichier", "File"), "Fichier");
    LANG.store(1);
    EXPECT_EQ(tr("Fichier", "File"), "File");
    LANG.store(2);
    EXPECT_EQ(tr("Fichier", "File"), "Fichier");
}

TEST(Trf, FillsRustStyleTemplates) {
    LangGuard fr(0);
    // trf picks and fills a template but leaves the decimal point alone: 12.345 becomes 12.3 in
    // French too.
    EXPECT_EQ(trf("{:.1} Mo", "{:.1} MB", 12.345), "12.3 Mo");
    EXPECT_EQ(trf("Horloge décalée de {:+} h.", "Clock shifted by {:+} h.", 2),
              "Horloge décalée de +2 h.");
    LANG.store(1);
    EXPECT_EQ(trf("{:.1} Mo", "{:.1} MB", 12.345), "12.3 MB");
    EXPECT_EQ(trf("« {} »", "“{}”", std::string("abc")), "“abc”");
}

}  // namespace
