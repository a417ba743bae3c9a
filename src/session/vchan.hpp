// Virtual channels: the formula language (lexing and parsing a formula into an `Expr` tree with
// the channels it reads, evaluation over whole sample series) and the recomputation of every
// formula channel of a session on its chosen time base, in dependency order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "session/data.hpp"

// ---- The language's functions and operators -----------------------------------------------------

// Every function of the formula language.
enum class FormulaFn : std::uint8_t {
    // one argument
    Abs,
    Sqrt,
    Sin,
    Cos,
    Tan,
    Asin,
    Acos,
    Atan,
    Exp,
    Ln,
    Log,
    Log10,
    Floor,
    Ceil,
    Round,
    Sign,
    Deg,
    Rad,
    Deriv,
    Integ,
    Chavg,
    Chmin,
    Chmax,
    Chstd,
    // two arguments
    Atan2,
    Pow,
    Min,
    Max,
    Lag,
    Lead,
    Mavg,
    Lp,
    Hp,
    // three arguments
    Clamp,
    If,
};

// One entry of the function table: the name as the language spells it (lower case), the exact
// number of arguments, and the function.
struct FormulaFunction {
    std::string_view name;
    std::uint8_t arity;
    FormulaFn fn;
};

// The function table in its fixed order (the one-argument functions, the two-argument ones,
// then "clamp" and "if"). The one list the parser and the function reference both read.
std::span<const FormulaFunction> formula_functions();
// The table entry of a name already in lower case; nullptr when the language has none.
const FormulaFunction* find_formula_function(std::string_view lowered_name);
// The table entry of a function (its name, its arity).
const FormulaFunction& formula_function(FormulaFn fn);

// The two-operand operators, loosest first.
enum class FormulaOp : std::uint8_t {
    Or,
    And,
    Le,
    Ge,
    Eq,
    Ne,
    Lt,
    Gt,
    Add,
    Sub,
    Mul,
    Div,
    Rem,
    Pow
};
// "||", "&&", "<=", ">=", "==", "!=", "<", ">", "+", "-", "*", "/", "%", "^".
std::string_view formula_op_text(FormulaOp op);

// How deep a formula may nest: no path from the root of its tree to a leaf holds more nodes, and
// no bracket, sign or power nests deeper. A chain of one level's operators (1 + 1 + … + 1, its
// tree hanging down the left operands) counts as one node of that path, whatever its length: it
// is parsed, evaluated and freed in a loop. A formula read from a file cannot exhaust the stack.
inline constexpr std::size_t kFormulaMaxDepth = 256;

// ---- Parsing ------------------------------------------------------------------------------------

// One node of a formula tree; each node owns its subtrees.
struct Expr {
    enum class Kind : std::uint8_t {
        Number,   // `number`: a literal or one of the constants pi, e, g
        Time,     // the time of the target time base, in seconds
        Channel,  // `channel`: the samples of that index of SessionData.channels
        BinOp,    // `op`, args = {left, right}
        Neg,      // unary minus, args = {x}
        Not,      // logical not, args = {x}
        Call1,    // `fn`, args = {x}
        Call2,    // `fn`, args = {a, b}
        Call3,    // `fn` (clamp), args = {x, lo, hi}
        If,       // args = {condition, then, else}
    };
    Kind kind = Kind::Number;
    double number = 0.0;
    std::size_t channel = 0;
    FormulaOp op = FormulaOp::Add;
    FormulaFn fn = FormulaFn::Abs;
    std::vector<Expr> args;

    Expr() = default;
    Expr(const Expr&) = default;
    Expr(Expr&&) noexcept = default;
    Expr& operator=(const Expr&) = default;
    Expr& operator=(Expr&&) noexcept = default;
    // Frees a long chain of first operands link by link rather than by recursion.
    ~Expr();

    // The operator text of a BinOp, the function name of a call ("if" for If), else empty.
    std::string_view name() const;
};

// A parsed formula: its tree and the indices of the channels it reads, each once, in the order in
// which they first appear in the text.
struct ParsedFormula {
    Expr expr;
    std::vector<std::size_t> inputs;
};

// Lexes and parses a formula, resolving every name against the session's channels (exact name,
// then ignoring ASCII case, then the constants t, time, g, e, pi in any case) and every call
// against the function table. The first error ends the parse: "Formule vide" / "Empty formula",
// "Canal inconnu « x »" / "Unknown channel « x »", "sin : 1 argument attendu" / "sin : 1 argument
// expected", "Formule trop imbriquée (plus de 256 niveaux)" / "Formula too deeply nested (more
// than 256 levels)" and the other texts of the language. Never changes the session.
Result<ParsedFormula> tokenize_formula(const SessionData& session, std::string_view text);

// Whether the lexer reads `name` whole as one bare name: it starts with a letter (ASCII or any
// Unicode alphabetic character) or "_", and every later character is a letter, a digit, a Unicode
// alphabetic or numeric character, "." or "_". Other names are written in brackets ("[Speed FL]").
bool is_bare_formula_name(std::string_view name);

// ---- Evaluation ---------------------------------------------------------------------------------

// The value of a node: one number, or one sample per time of the target time base.
struct FormulaValue {
    enum class Kind : std::uint8_t { Number, Series };
    Kind kind = Kind::Number;
    double number = 0.0;         // Number
    std::vector<double> series;  // Series

    static FormulaValue of_number(double v) { return {Kind::Number, v, {}}; }
    static FormulaValue of_series(std::vector<double> s) {
        return {Kind::Series, 0.0, std::move(s)};
    }
    bool is_number() const { return kind == Kind::Number; }
};

// What evaluation reads (borrowed, not owned): the target time base (its length is n) and, per
// channel index of the formula's inputs, that channel's samples aligned on it (n each).
struct EvalContext {
    std::span<const double> time;
    std::vector<std::pair<std::size_t, std::span<const double>>> inputs;

    // The aligned samples of a channel index; empty when the context has none.
    std::span<const double> input(std::size_t channel) const;
};

// Evaluates a tree over whole series, one pass per node. Cannot fail: operations outside their
// domain give NaN or infinities sample by sample, and NaN travels through every operation
// except those defined to skip it (min, max, integ, mavg, lp, hp, the aggregates). A tree
// deeper than kFormulaMaxDepth (only possible when built by hand) gives the Number NaN.
FormulaValue eval_formula(const Expr& expr, const EvalContext& context);

// ---- Virtual channels ---------------------------------------------------------------------------

// The indices of the channels that carry a formula, in channel order.
std::vector<std::size_t> formula_channel_indices(const SessionData& session);

// A formula channel that could not be computed in a run, and why (in the current language).
struct VchanProblem {
    std::size_t channel = 0;
    std::string text;
};

// Recomputes the `values` and own `time` of every formula channel from its formula, each after
// the formula channels it reads; inputs are calibrated, filtered, and aligned on the master input
// (the one with most samples, the later on a tie) or on the common time base. Returns the order
// of computation (empty without formula channels). A formula that does not parse, that reads its
// own channel or that lies on a dependency cycle gives NaN samples on the common time base (and
// readers of it NaN), so that a second run gives the same values as the first; each such channel
// is listed in `problems` when given, with the parse error, "La formule lit son propre canal « x
// »" / "The formula reads its own channel « x »" or "Dépendance circulaire : « a », « b »" /
// "Circular dependency: « a », « b »".
std::vector<std::size_t> recompute_virtual_channels(SessionData& session,
                                                    std::vector<VchanProblem>* problems = nullptr);
