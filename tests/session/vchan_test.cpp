// Formula language (lexing, parsing, evaluation) and the recomputation of virtual channels.
#include "session/vchan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "base/i18n.hpp"
#include "session/dsp.hpp"
#include "session/session.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Evaluation uses NaN for "no value here", so expected results are full of it. NaN differs from
// itself under ==, which is why results go through expect_same rather than a plain vector
// comparison.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Switches the global message language for one scope. Restoring in the destructor means that a
// failed ASSERT, which returns early from the function, still puts the earlier language back for
// the tests that follow.
class LangGuard {
  public:
    explicit LangGuard(std::uint8_t lang) : old_(LANG.load()) { LANG.store(lang); }
    ~LangGuard() { LANG.store(old_); }

  private:
    // Read from LANG in the initialiser list, before the constructor body overwrites it. Guards in
    // nested scopes therefore unwind to the right value in reverse order.
    std::uint8_t old_;
};

// Channels here have a name and nothing else: no samples, no time base. That is enough for
// parsing, and the position in the list is the index that Expr::channel and the parsed inputs
// refer to.
SessionData session_with(std::initializer_list<std::string_view> names) {
    SessionData s;
    for (auto n : names) s.channels.push_back(Channel{.name = std::string(n)});
    return s;
}

// The channel starts without samples; recompute_virtual_channels fills them in from the formula.
Channel formula_channel(std::string name, std::string formula) {
    return Channel{.name = std::move(name), .formula = std::move(formula)};
}

// Element-wise equality where NaN equals NaN and infinities compare exactly.
void expect_same(const std::vector<double>& got, const std::vector<double>& want) {
    // ASSERT stops this helper on a size mismatch, so the loop cannot index past the end of got.
    // It returns from the helper only: the calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << got[i];
        } else if (std::isinf(want[i])) {
            // Infinities need their own branch because EXPECT_NEAR would compute inf - inf, which
            // is NaN, and fail even when both sides agree. Exact comparison also tells +inf from
            // -inf.
            EXPECT_EQ(got[i], want[i]);
        } else {
            // The tolerance is relative for large values and absolute below 1: a wanted 1000
            // allows 1e-9, a wanted 0 still allows 1e-12. A NaN in got fails here, since no
            // comparison with NaN holds.
            EXPECT_NEAR(got[i], want[i], 1e-12 * std::max(1.0, std::fabs(want[i])));
        }
    }
}

// Wraps both numbers as one-element series, so single values follow the same NaN, infinity and
// tolerance rules as whole series.
void expect_number(double got, double want) { expect_same({got}, {want}); }

// Parses a formula in both languages and checks both error texts.
void expect_parse_error(const SessionData& s, const std::string& formula, const std::string& fr,
                        const std::string& en) {
    {
        // Language 0 is French and 1 is English. Each guard lives in its own block, so parsing and
        // comparison both happen under one language, and the first guard is gone before the second
        // one reads LANG.
        const LangGuard lang(0);
        const auto r = tokenize_formula(s, formula);
        ASSERT_FALSE(r) << "parsed: " << formula;
        EXPECT_EQ(r.error(), fr);
    }
    {
        const LangGuard lang(1);
        const auto r = tokenize_formula(s, formula);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), en);
    }
}

// Evaluates a formula over the session's common time base, every channel read as stored.
FormulaValue eval_text(const SessionData& s, const std::string& formula) {
    auto r = tokenize_formula(s, formula);
    // The streamed r.error() is evaluated only when the check fails, which is the only time the
    // result holds an error.
    EXPECT_TRUE(r) << formula << ": " << r.error();
    // ASSERT cannot be used in a function that returns a value, so after the recorded failure a
    // number is returned that no table in these tests expects. Without this return, r->inputs
    // below would be read from a result that has none.
    if (!r) return FormulaValue::of_number(-12345.0);
    EvalContext ctx;
    ctx.time = s.time;
    // Each input is paired with its channel index, the same number the tree's Channel nodes hold.
    // Calibration, filter and own time base are ignored here; those belong to
    // recompute_virtual_channels and are tested further down.
    for (std::size_t c : r->inputs) ctx.inputs.emplace_back(c, s.channels[c].values);
    return eval_formula(r->expr, ctx);
}

// The tree as an S-expression, channels by name: "(neg (^ 2 2))".
std::string show(const SessionData& s, const Expr& e) {
    // Each operator or call gets its own brackets, so precedence and associativity become visible
    // in plain text: "a - b - c" shows as "(- (- [a] [b]) [c])". Neg and Not read args[0] directly
    // and so need a tree that has it.
    switch (e.kind) {
        case Expr::Kind::Number:
            return format_f64(e.number);
        case Expr::Kind::Time:
            return "time";
        case Expr::Kind::Channel:
            return "[" + s.channels[e.channel].name + "]";
        case Expr::Kind::Neg:
            return "(neg " + show(s, e.args[0]) + ")";
        case Expr::Kind::Not:
            return "(not " + show(s, e.args[0]) + ")";
        default:
            break;
    }
    // Binary operators and function calls share this path: the name first, then the arguments in
    // written order, as in "(if [a] 1 2)".
    std::string out = "(" + std::string(e.name());
    for (const Expr& a : e.args) out += " " + show(s, a);
    return out + ")";
}

std::string repeat(std::string_view chunk, std::size_t n) {
    std::string out;
    out.reserve(chunk.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += chunk;
    return out;
}

// --- Lexing and parsing -------------------------------------------------------------------------

TEST(FormulaParse, TreeShapes) {
    // The names are picked for what the lexer must cope with: a space that needs brackets, a dot,
    // a superscript and a leading underscore. None of them is called pi, e, g or t, because a
    // channel of that name would hide the constant or the time and change the expected trees.
    SessionData s = session_with({"a", "b", "c", "Speed FL", "gps.speed", "x²", "_k"});
    struct Case {
        const char* formula;
        const char* tree;
    };
    // The first rows fix how signs and powers mix: ^ binds tighter than a minus on its left, so
    // -2^2 is -(2^2), yet the exponent may carry its own sign, as in 2^-1. Powers group to the
    // right, while the other binary operators chained here group to the left. Single & and | come
    // out as && and ||, and constants are already numbers in the tree.
    const Case cases[] = {
        {"-2^2", "(neg (^ 2 2))"},
        {"2^3^2", "(^ 2 (^ 3 2))"},
        {"2^-1", "(^ 2 (neg 1))"},
        {"(-2)^2", "(^ (neg 2) 2)"},
        {"!a^2", "(not (^ [a] 2))"},
        {"--a", "(neg (neg [a]))"},
        {"sin(a)^2", "(^ (sin [a]) 2)"},
        {"(a + b)^c", "(^ (+ [a] [b]) [c])"},
        {"a < b < c", "(< (< [a] [b]) [c])"},
        {"a <= b >= c == 1 != 2", "(!= (== (>= (<= [a] [b]) [c]) 1) 2)"},
        {"a & b", "(&& [a] [b])"},
        {"a | b", "(|| [a] [b])"},
        {"a || b && c", "(|| [a] (&& [b] [c]))"},
        {"a == b + 1", "(== [a] (+ [b] 1))"},
        {"1 + 2 * 3 - 4 % 5 / 6", "(- (+ 1 (* 2 3)) (/ (% 4 5) 6))"},
        {"a - b - c", "(- (- [a] [b]) [c])"},
        {".5 + 5. + 1E+3 + 1.5e-3 + 2e0", "(+ (+ (+ (+ 0.5 5) 1000) 0.0015) 2)"},
        {"1e999", "inf"},
        {"5.e1 + 2.5E-1", "(+ 50 0.25)"},
        {"SIN(a) + Max(a, 1)", "(+ (sin [a]) (max [a] 1))"},
        {"if(a, 1, 2)", "(if [a] 1 2)"},
        {"clamp(a, 0, 1)", "(clamp [a] 0 1)"},
        {"pi + PI + e + g + G",
         "(+ (+ (+ (+ 3.141592653589793 3.141592653589793) "
         "2.718281828459045) 9.80665) 9.80665)"},
        {"t + Time + TIME", "(+ (+ time time) time)"},
        {"[Speed FL] * 3.6", "(* [Speed FL] 3.6)"},
        {"[  Speed FL\t] * 3.6", "(* [Speed FL] 3.6)"},
        {"gps.speed", "[gps.speed]"},
        {"x² + _k", "(+ [x²] [_k])"},
        {"\u00a0a\u3000+\u2028b\n", "(+ [a] [b])"},
        {"[sin](a)", "(sin [a])"},
        {"sin (a)", "(sin [a])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        auto r = tokenize_formula(s, c.formula);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(show(s, r->expr), c.tree);
    }
}

TEST(FormulaParse, ErrorTexts) {
    SessionData s = session_with({"a", "b", "x"});
    struct Case {
        const char* formula;
        const char* fr;
        const char* en;
    };
    // Several rows depend on which error wins. foo(unknown) reports the channel, not the function,
    // so the argument is resolved before the function name is rejected. FOO and ÉCART are quoted
    // in lower case, accents included, although channel names fold ASCII letters only. In "a &&&
    // b" the third & is a symbol of its own and is quoted as &&. "2x" is an error because there is
    // no implied multiplication.
    const Case cases[] = {
        {"", "Formule vide", "Empty formula"},
        {"  \t\r\n", "Formule vide", "Empty formula"},
        {"\u00a0\u3000\u2009", "Formule vide", "Empty formula"},
        {"a = b", "« = » : utilisez « == » pour comparer", "“=”: use “==” to compare"},
        {"a => b", "« = » : utilisez « == » pour comparer", "“=”: use “==” to compare"},
        {"1.2.3", "Nombre illisible : 1.2.3", "Unreadable number : 1.2.3"},
        {"a + 5..", "Nombre illisible : 5..", "Unreadable number : 5.."},
        {"2e", "Symboles en trop après l'expression", "Trailing symbols after the expression"},
        {"2x", "Symboles en trop après l'expression", "Trailing symbols after the expression"},
        {"a b", "Symboles en trop après l'expression", "Trailing symbols after the expression"},
        {"(a))", "Symboles en trop après l'expression", "Trailing symbols after the expression"},
        {"[a", "« ] » manquant", "Missing “]”"},
        {"a + [", "« ] » manquant", "Missing “]”"},
        {"[a]]", "Caractère inattendu « ] »", "Unexpected character « ] »"},
        {"a # b", "Caractère inattendu « # »", "Unexpected character « # »"},
        {"a ; b", "Caractère inattendu « ; »", "Unexpected character « ; »"},
        {"a + ²", "Caractère inattendu « ² »", "Unexpected character « ² »"},
        {"a \xff b", "Caractère inattendu « \uFFFD »", "Unexpected character « \uFFFD »"},
        {"..5", "Caractère inattendu « . »", "Unexpected character « . »"},
        {"a &&& b", "Symbole inattendu « && »", "Unexpected symbol « && »"},
        {"sin()", "Symbole inattendu « ) »", "Unexpected symbol « ) »"},
        {"()", "Symbole inattendu « ) »", "Unexpected symbol « ) »"},
        {"+a", "Symbole inattendu « + »", "Unexpected symbol « + »"},
        {"a * / b", "Symbole inattendu « / »", "Unexpected symbol « / »"},
        {"max(a,, b)", "Symbole inattendu « , »", "Unexpected symbol « , »"},
        {"a +", "Expression incomplète", "Incomplete expression"},
        {"-", "Expression incomplète", "Incomplete expression"},
        {"sin(", "Expression incomplète", "Incomplete expression"},
        {"2^", "Expression incomplète", "Incomplete expression"},
        {"sin(x", "Attendu « ) »", "Expected « ) »"},
        {"(a + b", "Attendu « ) »", "Expected « ) »"},
        {"max(a b)", "Attendu « ) »", "Expected « ) »"},
        {"speed", "Canal inconnu « speed »", "Unknown channel « speed »"},
        {"[Speed FL] * 2", "Canal inconnu « Speed FL »", "Unknown channel « Speed FL »"},
        {"[]", "Canal inconnu «  »", "Unknown channel «  »"},
        {"foo(unknown)", "Canal inconnu « unknown »", "Unknown channel « unknown »"},
        {"foo(a)", "Fonction inconnue « foo »", "Unknown function « foo »"},
        {"FOO(a)", "Fonction inconnue « foo »", "Unknown function « foo »"},
        {"ÉCART(a)", "Fonction inconnue « écart »", "Unknown function « écart »"},
        {"sin(a, b)", "sin : 1 argument attendu", "sin : 1 argument expected"},
        {"CHSTD(a, b)", "chstd : 1 argument attendu", "chstd : 1 argument expected"},
        {"atan2(a)", "atan2 : 2 arguments attendus", "atan2 : 2 arguments expected"},
        {"lag(a, 1, 2)", "lag : 2 arguments attendus", "lag : 2 arguments expected"},
        {"if(a, b)", "if : 3 arguments attendus", "if : 3 arguments expected"},
        {"clamp(a, 1, 2, 3)", "clamp : 3 arguments attendus", "clamp : 3 arguments expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        expect_parse_error(s, c.formula, c.fr, c.en);
    }
}

TEST(FormulaParse, EveryFunctionTakesExactlyItsArity) {
    SessionData s = session_with({"x"});
    const auto table = formula_functions();
    // The count and the four fixed positions pin the table's order, including the step from chstd,
    // which takes one argument, to atan2, which takes two. Adding or moving a function means
    // updating these lines.
    ASSERT_EQ(table.size(), 35u);
    EXPECT_EQ(table.front().name, "abs");
    EXPECT_EQ(table[23].name, "chstd");
    EXPECT_EQ(table[24].name, "atan2");
    EXPECT_EQ(table.back().name, "if");
    for (const FormulaFunction& f : table) {
        SCOPED_TRACE(std::string(f.name));
        // Addresses are compared, not contents: both lookups must lead back to the very entry in
        // the table.
        EXPECT_EQ(find_formula_function(f.name), &f);
        EXPECT_EQ(&formula_function(f.fn), &f);
        // Builds calls with one to four arguments and expects only the one matching the arity to
        // parse. For max, with arity 2, "max(x, x)" passes while "max(x)", "max(x, x, x)" and
        // "max(x, x, x, x)" must fail. An empty argument list is covered by the sin() row among
        // the error texts.
        for (std::size_t n = 1; n <= 4; ++n) {
            std::string text = std::string(f.name) + "(x";
            for (std::size_t i = 1; i < n; ++i) text += ", x";
            text += ")";
            auto r = tokenize_formula(s, text);
            EXPECT_EQ(r.has_value(), n == f.arity) << text;
            if (r) {
                EXPECT_EQ(r->expr.name(), f.name);
            }
        }
    }
    EXPECT_EQ(find_formula_function("SIN"), nullptr);  // callers lower the name first
}

TEST(FormulaParse, NameResolution) {
    struct Case {
        const char* label;
        std::vector<std::string_view> channels;
        const char* formula;
        const char* tree;
        std::vector<std::size_t> inputs;
    };
    // The rows show the order of resolution: an exact channel name, then the first channel that
    // matches with ASCII case ignored, then constants and time. With channels rpm and RPM, the
    // formula RPM reads index 1, although index 0 would match without case. In max(max, 1) the
    // bracket after the first max makes it a function, while the second is the channel.
    const Case cases[] = {
        {"case of ASCII letters ignored", {"RPM"}, "rpm", "[RPM]", {0}},
        {"exact match first", {"rpm", "RPM"}, "RPM", "[RPM]", {1}},
        {"first case-insensitive match", {"Rpm", "RPM"}, "rpm", "[Rpm]", {0}},
        {"channel hides constant", {"g"}, "g * 2", "(* [g] 2)", {0}},
        {"constant in any case", {"x"}, "G + PI", "(+ 9.80665 3.141592653589793)", {}},
        {"channel t hides time", {"T"}, "t", "[T]", {0}},
        {"function name as channel", {"max"}, "max(max, 1)", "(max [max] 1)", {0}},
        {"each input once, first appearance order",
         {"rpm", "speed"},
         "speed + rpm * speed",
         "(+ [speed] (* [rpm] [speed]))",
         {1, 0}},
        {"no Unicode case folding", {"Éa", "éa"}, "éa", "[éa]", {1}},
        {"bracket holds colon and symbols",
         {"GoPro:acc-x (m/s²)"},
         "[GoPro:acc-x (m/s²)]",
         "[GoPro:acc-x (m/s²)]",
         {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SessionData s;
        for (auto n : c.channels) s.channels.push_back(Channel{.name = std::string(n)});
        auto r = tokenize_formula(s, c.formula);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(show(s, r->expr), c.tree);
        // The order of inputs matters beyond this test, because recomputation settles ties for the
        // time base by it. A formula made of constants must list no inputs at all.
        EXPECT_EQ(r->inputs, c.inputs);
    }
    // Only ASCII letters fold: "Éa" is not found as "éA".
    SessionData s = session_with({"Éa"});
    // The A would fold to a, but É and é stay different, so the whole name does not match.
    expect_parse_error(s, "éA", "Canal inconnu « éA »", "Unknown channel « éA »");
}

TEST(FormulaParse, NestingIsLimited) {
    const SessionData s = session_with({"a"});
    const std::string fr = "Formule trop imbriquée (plus de 256 niveaux)";
    const std::string en = "Formula too deeply nested (more than 256 levels)";
    // Far deeper than the limit, so that a parser which recursed before checking the depth would
    // risk running out of call stack instead of merely giving a wrong message.
    const std::size_t huge = 200000;
    const std::string hostile[] = {
        repeat("(", huge) + "1" + repeat(")", huge),
        repeat("(", huge),
        repeat("-", huge) + "1",
        repeat("!", huge) + "a",
        repeat("2^", huge) + "2",
        repeat("sin(", huge) + "a" + repeat(")", huge),
        // Right operands nest: a + (a + (a + …)).
        repeat("a + (", huge) + "a" + repeat(")", huge),
    };
    // Some of these texts are also incomplete, such as the row of opening brackets with nothing
    // after it. The depth error must still be the one reported, which requires stopping on the way
    // down rather than at the end of the text.
    for (const auto& f : hostile) {
        SCOPED_TRACE(f.substr(0, 20));
        expect_parse_error(s, f, fr, en);
    }

    // A flat chain is as deep as one of its links, however long.
    const std::string flat[] = {
        "1" + repeat(" + 1", 9999), "1" + repeat(" - 1", 9999),  "1" + repeat(" * 1", 9999),
        "1" + repeat(" < 2", 9999), "1" + repeat(" || 0", 9999), "1" + repeat(" + 2 * 3", huge),
    };
    // Matches flat by position. The subtraction gives 1 - 9999 = -9998; the comparison chain stays
    // at 1 because 1 < 2 gives 1 again at each link; the last one adds 6 for each of its 200000
    // links, giving 1200001. These are whole numbers a double holds exactly, hence the plain
    // EXPECT_EQ below.
    const double values[] = {10000.0, 1.0 - 9999.0, 1.0, 1.0, 1.0, 1.0 + 6.0 * huge};
    for (std::size_t i = 0; i < std::size(flat); ++i) {
        SCOPED_TRACE(flat[i].substr(0, 20));
        EXPECT_EQ(eval_text(s, flat[i]).number, values[i]);
    }
    // Inside 255 brackets a chain still reads; one bracket more does not.
    EXPECT_EQ(eval_text(s, repeat("(", 255) + "1" + repeat(" + 1", 9999) + repeat(")", 255)).number,
              10000.0);
    // 255 brackets pass and 256 do not, so the expression inside the innermost bracket takes a
    // level of its own. The error is the same whether a chain or a lone number stands inside.
    expect_parse_error(s, repeat("(", 256) + "1 + 1" + repeat(")", 256), fr, en);
    auto brackets = tokenize_formula(s, repeat("(", 255) + "7" + repeat(")", 255));
    ASSERT_TRUE(brackets) << brackets.error();
    // Brackets only steer the parser and leave no node behind, so 255 of them around 7 still give
    // a tree of one number.
    EXPECT_EQ(show(s, brackets->expr), "7");
    expect_parse_error(s, repeat("(", 256) + "7" + repeat(")", 256), fr, en);
}

// --- Evaluation ---------------------------------------------------------------------------------

TEST(FormulaEval, NumbersOnly) {
    // The session has no channels and an empty time base, which shows that formulas of plain
    // numbers need neither.
    const SessionData s;
    struct Case {
        const char* formula;
        double value;
    };
    const double pi = std::numbers::pi;
    // NaN spreads through comparisons and logic, unlike in C++: 0/0 != 0/0 is NaN, and 0 && 0/0 is
    // NaN because the left side does not settle the result alone. min and max instead skip a NaN
    // when the other side has a value. % keeps the sign of the left operand, and round takes
    // halves away from zero. When the bounds of clamp are swapped the lower one wins: clamp(-1, 3,
    // 0) is 3, as from max(min(-1, 0), 3).
    const Case cases[] = {
        {"1/0", kInf},
        {"-1/0", -kInf},
        {"0/0", kNaN},
        {"5 % 0", kNaN},
        {"-7 % 3", -1.0},
        {"7.5 % -2", 1.5},
        {"2 + 3 * 4 - 1", 13.0},
        {"2^10", 1024.0},
        {"2^3^2", 512.0},
        {"-2^2", -4.0},
        {"(-2)^2", 4.0},
        {"2^-1", 0.5},
        {"(-8)^(1/3)", kNaN},
        {"!0", 1.0},
        {"!(-0)", 1.0},
        {"!3", 0.0},
        {"!(0/0)", kNaN},
        {"-(0/0)", kNaN},
        {"1 < 2", 1.0},
        {"2 <= 2", 1.0},
        {"1 > 2", 0.0},
        {"2 >= 3", 0.0},
        {"0 == -0", 1.0},
        {"1 != 1", 0.0},
        {"0/0 == 0/0", kNaN},
        {"0/0 != 0/0", kNaN},
        {"1 < 0/0", kNaN},
        {"3 < 2 < 1", 1.0},
        {"2 && 3", 1.0},
        {"2 && 0", 0.0},
        {"0 && 0/0", kNaN},
        {"0 || 2", 1.0},
        {"0 || -0", 0.0},
        {"1 || 0/0", kNaN},
        {"abs(-3)", 3.0},
        {"sqrt(9)", 3.0},
        {"sqrt(-1)", kNaN},
        {"sin(pi / 2)", 1.0},
        {"cos(0)", 1.0},
        {"tan(pi / 4)", std::tan(pi / 4)},
        {"asin(1)", pi / 2},
        {"asin(2)", kNaN},
        {"acos(-1)", pi},
        {"acos(1.5)", kNaN},
        {"atan(1)", pi / 4},
        {"exp(1)", std::numbers::e},
        {"ln(e)", 1.0},
        {"ln(0)", -kInf},
        {"ln(-1)", kNaN},
        {"log(100)", 2.0},
        {"log10(100)", 2.0},
        {"log(-1)", kNaN},
        {"floor(-1.5)", -2.0},
        {"ceil(-1.5)", -1.0},
        {"round(2.5)", 3.0},
        {"round(-2.5)", -3.0},
        {"round(1e300)", 1e300},
        {"round(1/0)", kInf},
        {"round(0/0)", kNaN},
        {"sign(-0)", 0.0},
        {"sign(-3)", -1.0},
        {"sign(2)", 1.0},
        {"sign(0/0)", kNaN},
        {"deg(pi)", 180.0},
        {"rad(180)", pi},
        {"atan2(1, 0)", pi / 2},
        {"atan2(0, -1)", pi},
        {"pow(2, 10)", 1024.0},
        {"min(3, 0/0)", 3.0},
        {"min(0/0, 3)", 3.0},
        {"max(0/0, 0/0)", kNaN},
        {"min(2, 3)", 2.0},
        {"max(2, 3)", 3.0},
        {"if(0/0, 1, 2)", kNaN},
        {"if(-0, 1, 2)", 2.0},
        {"if(0.5, 1, 2)", 1.0},
        {"clamp(5, 0, 3)", 3.0},
        {"clamp(5, 3, 0)", 3.0},
        {"clamp(-1, 3, 0)", 3.0},
        {"clamp(-1, 0, 3)", 0.0},
        {"clamp(2, 0, 3)", 2.0},
        {"clamp(2, 0/0, 1)", kNaN},
        {"g", 9.80665},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        const FormulaValue v = eval_text(s, c.formula);
        // A formula without channels or time must stay a single number and not be spread into a
        // series, or v.number would not be the result.
        ASSERT_TRUE(v.is_number());
        expect_number(v.number, c.value);
    }
}

// A session of four samples at 0, 1, 2, 3 s with channels x and y.
SessionData four_samples() {
    // Each channel covers one shape of data: x has a gap at 1 s, y is complete, z has no finite
    // sample, and f is finite only in the middle. The expected rows of the tests below are worked
    // out from these values, so changing a sample here changes them too.
    SessionData s;
    s.time = {0, 1, 2, 3};
    s.channels.push_back(Channel{.name = "x", .values = {1, kNaN, 3, 4}});
    s.channels.push_back(Channel{.name = "y", .values = {0, 10, 20, 30}});
    s.channels.push_back(Channel{.name = "z", .values = {kNaN, kNaN, kNaN, kNaN}});
    s.channels.push_back(Channel{.name = "f", .values = {kNaN, 5, 7, kNaN}});
    return s;
}

TEST(FormulaEval, SeriesSampleBySample) {
    const SessionData s = four_samples();
    struct Case {
        const char* formula;
        std::vector<double> series;
    };
    // A number is applied to each sample of a series: chavg(x) is 8/3, so the first sample of x -
    // chavg(x) is 1 - 8/3. A NaN stays confined to its own sample. For y / 0 the first sample is
    // 0/0 and gives NaN, while the others give infinity.
    const Case cases[] = {
        {"x", {1, kNaN, 3, 4}},
        {"t", {0, 1, 2, 3}},
        {"time * 2", {0, 2, 4, 6}},
        {"x + y", {1, kNaN, 23, 34}},
        {"y - x", {-1, kNaN, 17, 26}},
        {"2 * x", {2, kNaN, 6, 8}},
        {"y / 0", {kNaN, kInf, kInf, kInf}},
        {"y % 7", {0, 3, 6, 2}},
        {"y ^ 0.5", {0, std::sqrt(10.0), std::sqrt(20.0), std::sqrt(30.0)}},
        {"x > 2", {0, kNaN, 1, 1}},
        {"x == 3", {0, kNaN, 1, 0}},
        {"x && y", {0, kNaN, 1, 1}},
        {"x || y", {1, kNaN, 1, 1}},
        {"!y", {1, 0, 0, 0}},
        {"-x", {-1, kNaN, -3, -4}},
        {"abs(-y)", {0, 10, 20, 30}},
        {"sign(y - 10)", {-1, 0, 1, 1}},
        {"min(x, 0/0)", {1, kNaN, 3, 4}},
        {"min(x, 2)", {1, 2, 2, 2}},
        {"max(x, z)", {1, kNaN, 3, 4}},
        {"atan2(y, 0)", {0, std::numbers::pi / 2, std::numbers::pi / 2, std::numbers::pi / 2}},
        {"x - chavg(x)", {-1.6666666666666667, kNaN, 0.3333333333333335, 1.3333333333333335}},
        {"if(x > 2, x, 0/0)", {kNaN, kNaN, 3, 4}},
        {"if(y, 1, 2)", {2, 1, 1, 1}},
        {"if(1, x, y)", {1, kNaN, 3, 4}},
        {"clamp(y, 5, 25)", {5, 10, 20, 25}},
        {"clamp(y, x, 25)", {1, kNaN, 20, 25}},
        {"clamp(y, 25, 5)", {25, 25, 25, 25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        const FormulaValue v = eval_text(s, c.formula);
        // One series operand is enough to make the result a series, even where the condition is a
        // plain number, as in if(1, x, y).
        ASSERT_FALSE(v.is_number());
        expect_same(v.series, c.series);
    }
}

TEST(FormulaEval, Aggregates) {
    SessionData s = four_samples();
    // Added only here, to show that an infinite sample is left out as NaN is: chavg(w) is (1 + 2 +
    // 3) / 3 = 2, and chmax(w) is 3.
    s.channels.push_back(Channel{.name = "w", .values = {1, 2, kInf, 3}});
    struct Case {
        const char* formula;
        double value;
    };
    // chstd divides by the count less one: y has mean 15 and squared deviations 225 + 25 + 25 +
    // 225 = 500, over 3. In the long chstd row, f / f * 2 - 1 is 1 at 1 s and 2 s, and the if
    // turns the first of these into NaN. One sample is left, for which the result is NaN and not
    // 0.
    const Case cases[] = {
        {"chavg(x)", 8.0 / 3.0},
        {"chmin(x)", 1.0},
        {"chmax(x)", 4.0},
        {"chstd(y)", std::sqrt(500.0 / 3.0)},
        {"chavg(z)", kNaN},
        {"chmin(z)", kNaN},
        {"chmax(z)", kNaN},
        {"chstd(z)", kNaN},
        {"chstd(f / f * 2 - 1 + if(t == 1, 0/0, 0))", kNaN},  // one finite sample
        {"chavg(w)", 2.0},                                    // infinities are skipped
        {"chmax(w)", 3.0},
        {"chavg(5)", 5.0},
        {"chstd(5)", 0.0},
        {"chmax(y) - chmin(y)", 30.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        const FormulaValue v = eval_text(s, c.formula);
        // An aggregate reduces a series to one number, which is what lets it combine with any
        // series afterwards.
        ASSERT_TRUE(v.is_number());
        expect_number(v.number, c.value);
    }
    // Over an empty time base a number repeated zero times has no finite sample.
    SessionData empty;
    expect_number(eval_text(empty, "chavg(5)").number, kNaN);
    // Over ten samples, chavg(5) is 5.
    SessionData ten;
    // Ten equal times are enough, because the aggregate of a number depends on how many samples
    // there are, not on when they lie.
    ten.time.assign(10, 0.0);
    expect_number(eval_text(ten, "chavg(5)").number, 5.0);
}

TEST(FormulaEval, SignalFunctions) {
    struct Case {
        const char* formula;
        std::vector<double> time;
        std::vector<double> x;
        std::vector<double> want;
    };
    const std::vector<double> t4 = {0, 1, 2, 3};
    const std::vector<double> ramp = {0, 10, 20, 30};
    // Taken from the same filter function that the session code offers, so the lp and hp rows
    // check which samples and cutoff reach the filter, not the filter's own arithmetic. hp is
    // expected to be the input less this result.
    const std::vector<double> lp5 = low_pass_first_order(t4, ramp, 5.0);
    // deriv uses both neighbours inside the series and one at the ends; a zero time step gives
    // NaN. integ adds trapezoids and skips steps that touch a NaN or go back in time: at times 0,
    // 1, 0.5, 2 a constant 2 gives 0, 2, 2, 5. lag interpolates between samples, so lag(x, 0.5)
    // reads 5 at 1 s, halfway from 0 to 10. The mavg width is centred: width 2 reaches 1 s either
    // way, so the first value is (0 + 10) / 2 = 5.
    const Case cases[] = {
        {"deriv(x)", {0}, {5}, {kNaN}},
        {"deriv(x)", {0, 1, 3}, {0, 10, 30}, {10, 10, 10}},
        {"deriv(x)", {0, 0, 0, 1}, {0, 1, 2, 3}, {kNaN, kNaN, 2, 1}},
        {"deriv(x)", t4, {0, kNaN, 2, 3}, {kNaN, 1, kNaN, 1}},
        {"deriv(3)", t4, ramp, {0, 0, 0, 0}},
        {"integ(1)", {0, 1, 3}, {0, 0, 0}, {0, 1, 3}},
        {"integ(x)", {0, 1, 3}, {1, kNaN, 1}, {0, 0, 0}},
        {"integ(x)", {0, 1, 0.5, 2}, {2, 2, 2, 2}, {0, 2, 2, 5}},
        {"integ(x)", {}, {}, {}},
        {"lag(x, 0)", t4, ramp, ramp},
        {"lag(x, -1)", t4, ramp, ramp},
        {"lag(x, 0/0)", t4, ramp, ramp},
        {"lag(x, 1/0)", t4, ramp, ramp},
        {"lag(x, 1)", t4, ramp, {kNaN, 0, 10, 20}},
        {"lag(x, 0.5)", t4, ramp, {kNaN, 5, 15, 25}},
        {"lag(x, 1)", t4, {0, kNaN, 20, 30}, {kNaN, kNaN, kNaN, 20}},
        {"lead(x, 1)", t4, ramp, {10, 20, 30, kNaN}},
        {"lead(x, x)", t4, {0, 1, 2, 3}, {0, 1, 2, 3}},  // parameter: the first sample, 0
        {"lead(x, x + 1)", t4, {0, 1, 2, 3}, {1, 2, 3, kNaN}},
        {"mavg(x, 2)", t4, ramp, {5, 10, 20, 25}},
        {"mavg(x, 2)", t4, {0, kNaN, 20, 30}, {0, 10, 25, 25}},
        {"mavg(x, 0)", t4, ramp, ramp},
        {"lp(x, 5)", t4, ramp, lp5},
        {"lp(x, x * 0 + 5)", t4, ramp, lp5},
        {"lp(x, x / 0 * 0)", t4, ramp, ramp},  // no finite parameter sample
        {"hp(x, 0)", t4, ramp, ramp},
        {"hp(x, 5)", t4, ramp, {0, 10 - lp5[1], 20 - lp5[2], 30 - lp5[3]}},
    };
    // The second argument of lag, lead, lp and the like is one number. When a series is given, its
    // first finite sample is used: lead(x, x + 1) shifts by 1, the first value of x + 1. Without a
    // finite value, or with zero or less, the rows here expect the input back unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        SessionData s;
        s.time = c.time;
        s.channels.push_back(Channel{.name = "x", .values = c.x});
        const FormulaValue v = eval_text(s, c.formula);
        // Functions that work along time give a series even for a plain number, as in deriv(3),
        // which is a row of zeros.
        ASSERT_FALSE(v.is_number());
        expect_same(v.series, c.want);
    }
}

TEST(FormulaEval, ContextEdges) {
    // Series of different lengths combine over the shorter; an index without samples is empty.
    SessionData s = session_with({"a", "b", "c"});
    s.time = {0, 1, 2};
    auto r = tokenize_formula(s, "a + b");
    ASSERT_TRUE(r);
    const std::vector<double> a = {1, 2, 3};
    const std::vector<double> b = {10, 20};
    // Channels a and b get samples, b one fewer than the time base has. Channel c, index 2, is
    // left out on purpose for the check that follows.
    EvalContext ctx{s.time, {{0, a}, {1, b}}};
    FormulaValue v = eval_formula(r->expr, ctx);
    expect_same(v.series, {11, 22});

    auto rc = tokenize_formula(s, "c * 2");
    ASSERT_TRUE(rc);
    v = eval_formula(rc->expr, ctx);
    ASSERT_FALSE(v.is_number());
    EXPECT_TRUE(v.series.empty());
    // Functions of the time base make their argument n samples long first.
    auto rd = tokenize_formula(s, "integ(b)");
    ASSERT_TRUE(rd);
    // b has two samples on three times. It is lengthened with a sample that has no value, so the
    // last step adds nothing: 0, then (10 + 20) / 2 = 15, then 15 again. Plain operators, by
    // contrast, cut to the shorter series.
    expect_same(eval_formula(rd->expr, ctx).series, {0, 15, 15});

    // The inputs are read, never written.
    auto re = tokenize_formula(s, "-(a * 2) + 1");
    ASSERT_TRUE(re);
    expect_same(eval_formula(re->expr, ctx).series, {-1, -3, -5});
    // The evaluation above negates and scales a; if intermediate results were written into the
    // input's own storage, a would no longer hold its samples.
    expect_same(a, {1, 2, 3});
}

TEST(FormulaEval, HandBuiltTreeTooDeepIsNaN) {
    Expr e;
    e.kind = Expr::Kind::Number;
    e.number = 1.0;
    // Builds the tree from the inside out, wrapping the previous tree in one more negation each
    // turn. The parser refuses such depth, so only a tree made by hand can show that eval_formula
    // limits its own recursion, answering NaN rather than descending to the number.
    for (std::size_t i = 0; i < kFormulaMaxDepth + 5; ++i) {
        Expr neg;
        neg.kind = Expr::Kind::Neg;
        neg.args.push_back(std::move(e));
        e = std::move(neg);
    }
    const FormulaValue v = eval_formula(e, EvalContext{});
    ASSERT_TRUE(v.is_number());
    EXPECT_TRUE(std::isnan(v.number));

    Expr bare;  // a call without its argument
    // The parser cannot produce a call with no arguments, since sin() is an error. The evaluator
    // must notice the empty args itself instead of reading args[0].
    bare.kind = Expr::Kind::Call1;
    EXPECT_TRUE(std::isnan(eval_formula(bare, EvalContext{}).number));
}

// --- Virtual channels ---------------------------------------------------------------------------

std::vector<double> ramp(std::size_t n, double t0, double step) {
    std::vector<double> out(n);
    // Each value is computed from its index, not by adding the step again and again, so rounding
    // errors do not pile up over a thousand samples. With t0 = 0 and step = 1 a sample's value
    // equals its index, which makes resampled results easy to predict.
    for (std::size_t i = 0; i < n; ++i) out[i] = t0 + step * static_cast<double>(i);
    return out;
}

TEST(VirtualChannels, NoFormulaChannelLeavesSessionAlone) {
    SessionData s = session_with({"a", "b"});
    s.time = {0, 1};
    s.channels[0].values = {1, 2};
    // A full copy taken beforehand, because the recomputation changes the session in place and
    // leaves nothing else to compare with.
    const SessionData before = s;
    EXPECT_TRUE(recompute_virtual_channels(s).empty());
    EXPECT_EQ(s.channels[0].values, before.channels[0].values);
    EXPECT_TRUE(formula_channel_indices(s).empty());
}

TEST(VirtualChannels, BrokenFormulaGivesNaNOnCommonTime) {
    SessionData s;
    s.time = {0, 1, 2};
    Channel v = formula_channel("v", "gone * 2");
    // Samples and a time base left from an earlier state, with a length that does not fit the
    // session. Both must go: if the old time base survived, three NaN samples would be paired with
    // one time.
    v.values = {7};
    v.time = std::vector<double>{5};
    s.channels.push_back(v);
    std::vector<VchanProblem> problems;
    const LangGuard lang(1);
    // The broken channel still appears in the returned order, since its samples were rewritten.
    // The error goes to the problem list instead of stopping the run.
    EXPECT_EQ(recompute_virtual_channels(s, &problems), (std::vector<std::size_t>{0}));
    expect_same(s.channels[0].values, {kNaN, kNaN, kNaN});
    EXPECT_FALSE(s.channels[0].time);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].channel, 0u);
    EXPECT_EQ(problems[0].text, "Unknown channel « gone »");
}

TEST(VirtualChannels, ConstantsOnCommonTime) {
    SessionData s;
    s.time = {0, 0.5, 1};
    s.channels.push_back(formula_channel("k", "2 * pi"));
    s.channels.push_back(formula_channel("tt", "t * 10"));
    recompute_virtual_channels(s);
    // With no input channels the common time base decides the length. The single number 2 * pi is
    // repeated for its three times, and t reads those same times.
    expect_same(s.channels[0].values,
                {2 * std::numbers::pi, 2 * std::numbers::pi, 2 * std::numbers::pi});
    expect_same(s.channels[1].values, {0, 5, 10});
    EXPECT_FALSE(s.channels[0].time);
}

TEST(VirtualChannels, MasterInputGivesTheTimeBase) {
    // a: 1000 samples at 1 ms from 0; b: 200 samples at 1 ms from 0.1 s.
    SessionData s;
    s.time = {0, 1};
    Channel a{.name = "a", .values = ramp(1000, 0, 1), .time = ramp(1000, 0, 0.001)};
    Channel b{.name = "b", .values = ramp(200, 0, 1), .time = ramp(200, 0.1, 0.001)};
    // The session gets copies, so a and b stay available as the untouched reference below. The
    // formula names b first, which shows that the longer input, a with 1000 samples, sets the time
    // base here and not the first one mentioned.
    s.channels = {a, b, formula_channel("sum", "b + a")};
    EXPECT_EQ(recompute_virtual_channels(s), (std::vector<std::size_t>{2}));
    const Channel& out = s.channels[2];
    ASSERT_TRUE(out.time);
    EXPECT_EQ(*out.time, *a.time);
    ASSERT_EQ(out.values.size(), 1000u);
    const std::vector<double> b_on_a = resample_linear(*b.time, b.values, *a.time);
    for (std::size_t i = 0; i < 1000; ++i) {
        SCOPED_TRACE(i);
        expect_number(out.values[i], b_on_a[i] + a.values[i]);
    }
    // b runs from 0.1 s to 0.299 s. Outside that range resampling gives NaN instead of holding the
    // end value, and the sum is NaN with it. The spot checks leave out indexes 100 and 299, where
    // rounding of the times could fall on either side of the end.
    EXPECT_TRUE(std::isnan(out.values[99]));  // before b's first time
    EXPECT_FALSE(std::isnan(out.values[101]));
    EXPECT_FALSE(std::isnan(out.values[298]));
    EXPECT_TRUE(std::isnan(out.values[300]));  // after b's last time

    // On a tie the input listed later is the master: b's times.
    s.channels[0] = Channel{.name = "a", .values = ramp(500, 0, 1), .time = ramp(500, 0, 0.01)};
    s.channels[1] = Channel{.name = "b", .values = ramp(500, 0, 1), .time = ramp(500, 0, 0.02)};
    // The inputs now appear as a, then b. Both have 500 samples, so length cannot decide between
    // them.
    s.channels[2].formula = "a + b";
    recompute_virtual_channels(s);
    ASSERT_TRUE(s.channels[2].time);
    EXPECT_EQ(*s.channels[2].time, *s.channels[1].time);
    // a (10 ms steps) resampled onto b's 20 ms steps: a(2i * 10 ms) = 2i.
    expect_number(s.channels[2].values[10], 20.0 + 10.0);
    EXPECT_TRUE(std::isnan(s.channels[2].values[499]));  // 9.98 s is past a's last time
}

TEST(VirtualChannels, InputsAreCalibratedFilteredAndAligned) {
    SessionData s;
    s.time = ramp(11, 0, 0.1);
    // A single peak of 10 among zeros makes each step easy to recognise: calibration turns 0 and
    // 10 into 1 and 21, and smoothing spreads the peak over its neighbours.
    Channel raw{.name = "raw", .values = {0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0}};
    Channel cal = raw;
    cal.name = "cal";
    cal.cal = ChannelCal{2.0, 1.0, "bar"};
    Channel smooth = raw;
    smooth.name = "smooth";
    smooth.filter = Filter::moving_average(200);  // ±0.1 s: three samples
    smooth.time = ramp(11, 0.05, 0.1);            // own base, shifted by half a step
    s.channels = {raw, cal, smooth, formula_channel("c", "cal"),
                  formula_channel("m", "raw * 0 + smooth")};
    recompute_virtual_channels(s);
    expect_same(s.channels[3].values, {1, 1, 1, 1, 1, 21, 1, 1, 1, 1, 1});
    EXPECT_FALSE(s.channels[3].time);
    // Master is `smooth` (the later of two 11-sample inputs): its own time base, smoothed values.
    ASSERT_TRUE(s.channels[4].time);
    const std::vector<double> want = moving_average_window(*smooth.time, smooth.values, 200);
    std::vector<double> want_m = want;
    // The last time of smooth is 1.05 s, while raw ends at 1 s.
    want_m.back() = kNaN;  // raw ends at 1 s, before smooth's last time
    expect_same(s.channels[4].values, want_m);

    // Smoothing happens before the interpolation: on the common base, samples between steps.
    s.channels[4].formula = "smooth + raw * 0 + cal * 0 + raw";
    // Twelve samples now beat the eleven of smooth. raw has no time base of its own, so the result
    // lies on the common one, which has only eleven times. The local variable raw keeps its eleven
    // samples and serves as the reference in the loop.
    s.channels[0].values.push_back(0);  // raw, on the common base, becomes the master
    recompute_virtual_channels(s);
    EXPECT_FALSE(s.channels[4].time);
    ASSERT_EQ(s.channels[4].values.size(), 11u);  // cut to the common base
    // Smoothed on its own times first, then interpolated. The first common time, 0 s, lies before
    // smooth begins at 0.05 s, so the first expected sample is NaN.
    const std::vector<double> on_common = resample_linear(*smooth.time, want, s.time);
    for (std::size_t i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        expect_number(s.channels[4].values[i], on_common[i] + raw.values[i]);
    }
}

TEST(VirtualChannels, ShortSeriesPaddedAndCalibratedFormulaChannelReadByOthers) {
    SessionData s;
    s.time = {0, 1, 2, 3};
    s.channels.push_back(Channel{.name = "short", .values = {1, 2}});
    Channel a = formula_channel("a", "short * 10");
    a.cal = ChannelCal{0.5, 0.0, ""};
    s.channels.push_back(a);
    s.channels.push_back(formula_channel("b", "a + 1"));
    // b must be computed after a, and from a's calibrated values: the stored 10 is read as 5, and
    // 5 + 1 gives 6. The two times that short does not cover are NaN in a and carry through to b.
    recompute_virtual_channels(s);
    expect_same(s.channels[1].values, {10, 20, kNaN, kNaN});
    expect_same(s.channels[2].values, {6, 11, kNaN, kNaN});  // reads a as 0.5 * value
}

TEST(VirtualChannels, DependencyOrder) {
    struct Case {
        const char* label;
        std::vector<std::pair<const char*, const char*>> channels;  // name, formula ("" = none)
        std::vector<std::size_t> order;
    };
    // The expected order names formula channels only; the recorded r does not appear. An input
    // comes before its reader: for C = A + B the walk starts at C, finishes B, then A, then C
    // itself, hence 2, 1, 0. A formula that does not parse has no inputs, but its readers still
    // come after it.
    const Case cases[] = {
        {"reader before its input in the list",
         {{"A", "B * 2"}, {"B", "r + 1"}, {"r", ""}},
         {1, 0}},
        {"two inputs: the last listed is walked first",
         {{"C", "A + B"}, {"A", "r"}, {"B", "r"}, {"r", ""}},
         {2, 1, 0}},
        {"chain", {{"A", "B"}, {"B", "C"}, {"C", "r"}, {"r", ""}}, {2, 1, 0}},
        {"independent in list order", {{"A", "r"}, {"B", "r"}, {"r", ""}}, {0, 1}},
        {"broken formula still ordered", {{"A", "B"}, {"B", "nope"}}, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SessionData s;
        s.time = {0, 1};
        for (auto [name, formula] : c.channels) {
            Channel ch{.name = name, .values = {1, 2}};
            // Tests the first character, so an empty text leaves the channel without a formula and
            // it counts as recorded.
            if (*formula) ch.formula = formula;
            s.channels.push_back(ch);
        }
        EXPECT_EQ(recompute_virtual_channels(s), c.order);
    }
    // The chain computes fully in one run: A = B = C = r.
    SessionData s;
    s.time = {0, 1};
    s.channels = {formula_channel("A", "B"), formula_channel("B", "C"), formula_channel("C", "r"),
                  Channel{.name = "r", .values = {3, 4}}};
    recompute_virtual_channels(s);
    // A and B have no samples at the start. They can hold r's values only if C and then B were
    // computed before A.
    expect_same(s.channels[0].values, {3, 4});
}

TEST(VirtualChannels, CyclesAndSelfReadsAreStable) {
    struct Case {
        const char* label;
        std::vector<std::pair<const char*, const char*>> channels;
        std::vector<std::size_t> nan_channels;
        std::vector<std::pair<std::size_t, const char*>> problems;  // English texts
    };
    // Problems are listed in the order the walk finishes the channels, while the names inside a
    // message follow the channel list. In the three-channel case the walk goes R, B, A, C, so the
    // problems come for 3, 1 and 2. R only reads the cycle: it becomes NaN through its input but
    // gets no problem of its own.
    const Case cases[] = {
        {"reads itself", {{"x", "x + 1"}}, {0}, {{0, "The formula reads its own channel « x »"}}},
        {"reads itself in another case",
         {{"Speed", "speed * 2"}},
         {0},
         {{0, "The formula reads its own channel « Speed »"}}},
        {"two-channel cycle",
         {{"A", "B + 1"}, {"B", "A + 1"}},
         {0, 1},
         {{1, "Circular dependency: « A », « B »"}, {0, "Circular dependency: « A », « B »"}}},
        {"three-channel cycle and a reader",
         {{"R", "B * 2"}, {"A", "C"}, {"B", "A"}, {"C", "B + r"}, {"r", ""}},
         {0, 1, 2, 3},
         {{3, "Circular dependency: « A », « B », « C »"},
          {1, "Circular dependency: « A », « B », « C »"},
          {2, "Circular dependency: « A », « B », « C »"}}},
        {"a recorded channel of the same name listed first is not a self read",
         {{"x", ""}, {"x", "x + 1"}},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const LangGuard lang(1);
        SessionData s;
        s.time = {0, 1, 2};
        for (auto [name, formula] : c.channels) {
            Channel ch{.name = name, .values = {1, 2, 3}};
            if (*formula) ch.formula = formula;
            s.channels.push_back(ch);
        }
        std::vector<VchanProblem> problems;
        recompute_virtual_channels(s, &problems);
        // The second run starts from the first run's output. If a formula could read its own
        // earlier samples, x + 1 would climb by 1 with each recomputation, and the comparison with
        // this copy would fail.
        const SessionData once = s;
        recompute_virtual_channels(s);
        for (std::size_t i = 0; i < s.channels.size(); ++i) {
            SCOPED_TRACE(i);
            expect_same(s.channels[i].values, once.channels[i].values);
        }
        for (std::size_t i : c.nan_channels) expect_same(s.channels[i].values, {kNaN, kNaN, kNaN});
        // Must hold before the loop below, which indexes both lists by the same i.
        ASSERT_EQ(problems.size(), c.problems.size());
        for (std::size_t i = 0; i < problems.size(); ++i) {
            EXPECT_EQ(problems[i].channel, c.problems[i].first);
            EXPECT_EQ(problems[i].text, c.problems[i].second);
        }
    }
    // The French texts.
    const LangGuard lang(0);
    SessionData s;
    // The session has no time at all; the messages come from the formulas and do not depend on
    // samples. Entry 0 belongs to B and entry 1 to A, which is why x is found at entry 2.
    s.channels = {formula_channel("A", "B"), formula_channel("B", "A"), formula_channel("x", "x")};
    std::vector<VchanProblem> problems;
    recompute_virtual_channels(s, &problems);
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].text, "Dépendance circulaire : « A », « B »");
    EXPECT_EQ(problems[2].text, "La formule lit son propre canal « x »");

    // The recorded x is read, not the formula channel: x + 1 over the recorded samples.
    SessionData r;
    r.time = {0, 1, 2};
    r.channels = {Channel{.name = "x", .values = {1, 2, 3}}, formula_channel("x", "x + 1")};
    recompute_virtual_channels(r);
    // Run twice on purpose: the result must still be the recorded samples plus 1. Reading the
    // formula channel instead would give 3, 4, 5 after the second run.
    recompute_virtual_channels(r);
    expect_same(r.channels[1].values, {2, 3, 4});
}

TEST(VirtualChannels, FormulaChannelFieldsOtherThanSamplesAreKept) {
    SessionData s;
    s.time = {0, 1};
    s.channels.push_back(Channel{.name = "r", .values = {1, 2}});
    Channel v = formula_channel("v", "r * 2");
    // Calibration and filter apply when a channel is read, not when it is stored. Applied to the
    // stored samples, this calibration would turn 2 into 7, and readers would then calibrate the
    // value a second time.
    v.cal = ChannelCal{3.0, 1.0, "m"};
    v.filter = Filter::low_pass(5);
    v.labels = std::vector<std::string>{"a"};
    s.channels.push_back(v);
    recompute_virtual_channels(s);
    const Channel& out = s.channels[1];
    expect_same(out.values, {2, 4});  // stored uncalibrated, unfiltered
    EXPECT_EQ(out.cal, v.cal);
    EXPECT_EQ(out.filter, v.filter);
    EXPECT_EQ(out.formula, v.formula);
    EXPECT_EQ(out.labels, v.labels);
    EXPECT_FALSE(out.computed);
    EXPECT_EQ(out.name, "v");
}

TEST(FormulaNames, BareNamesAreReadWholeByTheLexer) {
    // A digit or a dot may not begin a bare name, though both may follow later. The same holds for
    // ², which ErrorTexts rejects on its own but which is accepted in x². Spaces, colons and minus
    // signs end a name, so names with them need brackets.
    const struct {
        const char* name;
        bool bare;
    } cases[] = {
        {"gps_speed_kmh", true},
        {"_x", true},
        {"acc.x", true},
        {"vitesse_été", true},
        {"x²", true},
        {"Speed FL", false},
        {"2nd", false},
        {"a:b", false},
        {"x-y", false},
        {"", false},
        {".x", false},
        {"ƒ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_bare_formula_name(c.name), c.bare) << c.name;
        // Names that are not bare would be read as something else or rejected, so only the bare
        // ones go on to the parser. This ties is_bare_formula_name to what tokenize_formula really
        // accepts.
        if (!c.bare || !*c.name) continue;
        // Written bare, the name is the one channel the formula reads.
        SessionData s;
        // Takes index 0, so that the expected index 1 can only come from a match by name and not
        // from a default value.
        s.channels.push_back(Channel{.name = "other"});
        s.channels.push_back(Channel{.name = c.name});
        const auto parsed = tokenize_formula(s, std::string(c.name) + " * 2");
        ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
        EXPECT_EQ(parsed->inputs, (std::vector<std::size_t>{1})) << c.name;
    }
}

}  // namespace
