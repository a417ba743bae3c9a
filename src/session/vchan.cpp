// Virtual channels: formula lexer and recursive-descent parser, whole-series evaluator, and the
// recomputation of a session's formula channels in dependency order.
#include "session/vchan.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "session/dsp.hpp"
#include "session/session.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// No index. It stands for a name not found, a channel that is not a formula channel and a slot the
// cycle search has not entered; as the largest size_t it cannot be a position in a list.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Names are in lower case because the parser lowers a call's name before looking it up. The arity
// fixes how many arguments the parser accepts and which node kind it builds. A new function also
// needs its computation in apply_node or a helper it hands over to, since the parser accepts
// whatever stands here.
constexpr std::array<FormulaFunction, 35> kFunctions = {{
    {"abs", 1, FormulaFn::Abs},     {"sqrt", 1, FormulaFn::Sqrt},   {"sin", 1, FormulaFn::Sin},
    {"cos", 1, FormulaFn::Cos},     {"tan", 1, FormulaFn::Tan},     {"asin", 1, FormulaFn::Asin},
    {"acos", 1, FormulaFn::Acos},   {"atan", 1, FormulaFn::Atan},   {"exp", 1, FormulaFn::Exp},
    {"ln", 1, FormulaFn::Ln},       {"log", 1, FormulaFn::Log},     {"log10", 1, FormulaFn::Log10},
    {"floor", 1, FormulaFn::Floor}, {"ceil", 1, FormulaFn::Ceil},   {"round", 1, FormulaFn::Round},
    {"sign", 1, FormulaFn::Sign},   {"deg", 1, FormulaFn::Deg},     {"rad", 1, FormulaFn::Rad},
    {"deriv", 1, FormulaFn::Deriv}, {"integ", 1, FormulaFn::Integ}, {"chavg", 1, FormulaFn::Chavg},
    {"chmin", 1, FormulaFn::Chmin}, {"chmax", 1, FormulaFn::Chmax}, {"chstd", 1, FormulaFn::Chstd},
    {"atan2", 2, FormulaFn::Atan2}, {"pow", 2, FormulaFn::Pow},     {"min", 2, FormulaFn::Min},
    {"max", 2, FormulaFn::Max},     {"lag", 2, FormulaFn::Lag},     {"lead", 2, FormulaFn::Lead},
    {"mavg", 2, FormulaFn::Mavg},   {"lp", 2, FormulaFn::Lp},       {"hp", 2, FormulaFn::Hp},
    {"clamp", 3, FormulaFn::Clamp}, {"if", 3, FormulaFn::If},
}};

// formula_function() indexes the table by the enum.
constexpr bool table_in_enum_order() {
    // Runs at compile time through the static_assert below, so an entry out of enum order stops
    // the build instead of giving one function the name of another.
    for (std::size_t i = 0; i < kFunctions.size(); ++i) {
        if (static_cast<std::size_t>(kFunctions[i].fn) != i) return false;
    }
    return true;
}
static_assert(table_in_enum_order());

// The position is the FormulaOp value, because formula_op_text indexes by it. The parser compares
// tokens with these same texts, so a spelling here must match the one lex_formula produces.
constexpr std::array<std::string_view, 14> kOpTexts = {"||", "&&", "<=", ">=", "==", "!=", "<",
                                                       ">",  "+",  "-",  "*",  "/",  "%",  "^"};

}  // namespace

std::span<const FormulaFunction> formula_functions() { return kFunctions; }

// Exact comparison, so the caller lowers the name first: parse_call turns "ABS" into "abs". The
// pointer leads into the constant table and stays valid for the whole run.
const FormulaFunction* find_formula_function(std::string_view lowered_name) {
    for (const auto& f : kFunctions) {
        if (f.name == lowered_name) return &f;
    }
    return nullptr;
}

const FormulaFunction& formula_function(FormulaFn fn) {
    // The table is in enum order.
    const auto i = static_cast<std::size_t>(fn);
    assert(i < kFunctions.size());
    // With assert compiled out, a value past the table gives the last entry rather than a read
    // beyond the end.
    return kFunctions[std::min(i, kFunctions.size() - 1)];
}

std::string_view formula_op_text(FormulaOp op) { return kOpTexts[static_cast<std::size_t>(op)]; }

// A sum of thousands of terms parses into an equally long chain of left operands, since make_binop
// does not count such a chain as depth; destroying it through nested destructors could use up the
// stack. For a+b+c+d the loop holds {(a+b)+c, d}, then {a+b, c}, then {a, b}, then nothing.
Expr::~Expr() {
    // Each pass takes the children of the first child before its level is freed, so a chain of
    // first operands never nests destructor calls deeper than one link.
    std::vector<Expr> level = std::move(args);
    while (!level.empty()) {
        // Has to be taken out before `level` is assigned: the assignment destroys the old front,
        // which by then has no children left to descend into.
        std::vector<Expr> next = std::move(level.front().args);
        level = std::move(next);
    }
}

// The text is a view into constant tables, so it outlives the node. Numbers, channels, time,
// negation and "not" give an empty view.
std::string_view Expr::name() const {
    switch (kind) {
        case Kind::BinOp:
            return formula_op_text(op);
        case Kind::Call1:
        case Kind::Call2:
        case Kind::Call3:
            return formula_function(fn).name;
        case Kind::If:
            return "if";
        default:
            return {};
    }
}

// A channel the context does not hold gives an empty series, not an error. Combined with another
// series it shortens the result to nothing, so a caller that needs a fixed length has to pad it.
std::span<const double> EvalContext::input(std::size_t channel) const {
    for (const auto& [index, samples] : inputs) {
        if (index == channel) return samples;
    }
    return {};
}

// ---- Lexing -------------------------------------------------------------------------------------

namespace {

// A token owns no text, so the formula passed to lex_formula must live as long as its tokens. A
// Symbol points at a constant of the lexer instead, which lets one spelling stand for another.
struct Token {
    enum class Kind : std::uint8_t { Number, Name, Symbol };
    Kind kind = Kind::Number;
    double number = 0.0;
    std::string_view text;  // Name: as written (a view into the formula); Symbol: its fixed text
};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A digit cannot start a name but may continue one, and so may a dot: "gps.speed2" is one name,
// while "2x" is the number 2 and the name x. A name with a colon or a space has to be written in
// brackets, as in [GoPro:speed].
bool starts_name(char32_t c) { return is_ascii_letter(c) || c == '_' || is_alphabetic(c); }
bool continues_name(char32_t c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           is_alphabetic(c) || is_numeric(c);
}

Failure unexpected_character(char32_t c) {
    std::string text(tr("Caractère inattendu", "Unexpected character"));
    text += " « ";
    append_utf8(text, c);  // a byte that is not UTF-8 shows as U+FFFD
    text += " »";
    return fail(std::move(text));
}

// The tests run in a fixed order: space, number, name, bracket, two-character symbol, single
// symbol. Pairs come before singles so that "<=" is not cut into "<" and "=". Empty or blank text
// gives an empty list, which tokenize_formula reports.
Result<std::vector<Token>> lex_formula(std::string_view text) {
    static constexpr std::array<std::string_view, 6> kPairs = {"<=", ">=", "==", "!=", "&&", "||"};
    static constexpr std::string_view kSingles = "!<>,()%+^-*/";
    std::vector<Token> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        const char32_t c = decode_utf8(text, next);
        if (is_white_space(c)) {
            pos = next;
            continue;
        }
        const char b = text[pos];
        // A dot starts a number only when a digit follows, so ".5" is a number and a lone "." ends
        // as an unexpected character.
        if (is_ascii_digit(b) ||
            (b == '.' && pos + 1 < text.size() && is_ascii_digit(text[pos + 1]))) {
            // Digits and dots are taken together without counting the dots, so "1.2.3" reaches
            // parse_f64 as one text instead of becoming 1.2 and .3.
            std::size_t end = pos;
            while (end < text.size() && (is_ascii_digit(text[end]) || text[end] == '.')) ++end;
            if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
                std::size_t k = end + 1;
                if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
                // The exponent is taken only when a digit follows the "e" and its optional sign.
                // "2e-3" is one number; in "2e" the number stops at 2 and "e" becomes a name of
                // its own.
                if (k < text.size() && is_ascii_digit(text[k])) {
                    while (k < text.size() && is_ascii_digit(text[k])) ++k;
                    end = k;
                }
            }
            const std::string_view number = text.substr(pos, end - pos);
            const std::optional<double> v = parse_f64(number);
            if (!v) {
                return fail(std::string(tr("Nombre illisible", "Unreadable number")) + " : " +
                            std::string(number));
            }
            out.push_back({Token::Kind::Number, *v, {}});
            pos = end;
            continue;
        }
        if (starts_name(c)) {
            std::size_t end = next;
            while (end < text.size()) {
                std::size_t after = end;
                if (!continues_name(decode_utf8(text, after))) break;
                // Moves on by whole code points, so the view does not end inside a multi-byte
                // letter.
                end = after;
            }
            out.push_back({Token::Kind::Name, 0.0, text.substr(pos, end - pos)});
            pos = end;
            continue;
        }
        // Brackets let a name hold spaces, operators and other characters a bare name cannot,
        // except "]" itself. Outer blanks are cut: "[ Speed km/h ]" gives "Speed km/h". From here
        // on the token is an ordinary Name, so one followed by "(" is read as a call.
        if (b == '[') {
            const std::size_t close = text.find(']', pos + 1);
            if (close == std::string_view::npos) {
                return fail(std::string(tr("« ] » manquant", "Missing “]”")));
            }
            out.push_back({Token::Kind::Name, 0.0, trim(text.substr(pos + 1, close - pos - 1))});
            pos = close + 1;
            continue;
        }
        if (pos + 1 < text.size()) {
            const std::string_view two = text.substr(pos, 2);
            const auto* pair = std::find(kPairs.begin(), kPairs.end(), two);
            if (pair != kPairs.end()) {
                out.push_back({Token::Kind::Symbol, 0.0, *pair});
                pos += 2;
                continue;
            }
        }
        const std::size_t single = kSingles.find(b);
        if (single != std::string_view::npos) {
            out.push_back({Token::Kind::Symbol, 0.0, kSingles.substr(single, 1)});
        } else if (b == '&') {
            // A single "&" or "|" is accepted as "&&" or "||": the token carries the pair's text,
            // so the parser sees no difference.
            out.push_back({Token::Kind::Symbol, 0.0, kPairs[4]});
        } else if (b == '|') {
            out.push_back({Token::Kind::Symbol, 0.0, kPairs[5]});
        } else if (b == '=') {
            // A lone "=" gets a message of its own; "==", "<=", ">=" and "!=" were already
            // consumed as pairs above.
            return fail(std::string(
                tr("« = » : utilisez « == » pour comparer", "“=”: use “==” to compare")));
        } else {
            return unexpected_character(c);
        }
        pos = next;
    }
    return out;
}

// ---- Parsing ------------------------------------------------------------------------------------

// A subtree and its height (the nodes on its longest root-to-leaf path).
struct Node {
    Expr expr;
    // A leaf has height 1. An operator chain on the left counts once however long it is: a+b+c+d
    // has height 2, while a+b*c has 3.
    std::size_t height = 1;
};

// The grammar functions return false after storing the first error here, and build their node
// into an out-parameter: the recursion keeps small frames, so the nesting limit is far from
// exhausting even a small thread stack.
struct Parser {
    std::span<const Token> tokens;
    std::size_t pos = 0;
    // Channel indices in the order the formula first names them, without duplicates; resolve_name
    // fills the list and compute_channel prepares one series per entry.
    std::vector<std::size_t> inputs;
    const SessionData& session;
    // Bounds the recursion of the parser itself. Height alone would not do: "((((a))))" has height
    // 1, yet needs five primaries one inside another.
    std::size_t nesting = 0;  // primaries being parsed, one inside another
    std::string error;

    // False at the end of the tokens, so callers need no bounds test of their own.
    bool at_symbol(std::string_view s) const {
        return pos < tokens.size() && tokens[pos].kind == Token::Kind::Symbol &&
               tokens[pos].text == s;
    }
};

// The parse errors, built out of line so that no message text sits in a recursive frame. Each
// stores its text and returns false.
[[gnu::noinline]] bool fail_text(Parser& p, std::string text) {
    p.error = std::move(text);
    return false;
}

[[gnu::noinline]] bool fail_too_deep(Parser& p) {
    return fail_text(p, trf("Formule trop imbriquée (plus de {} niveaux)",
                            "Formula too deeply nested (more than {} levels)", kFormulaMaxDepth));
}

[[gnu::noinline]] bool fail_incomplete(Parser& p) {
    return fail_text(p, std::string(tr("Expression incomplète", "Incomplete expression")));
}

[[gnu::noinline]] bool fail_expected_bracket(Parser& p) {
    return fail_text(p, std::string(tr("Attendu", "Expected")) + " « ) »");
}

[[gnu::noinline]] bool fail_unexpected_symbol(Parser& p, std::string_view symbol) {
    return fail_text(p, std::string(tr("Symbole inattendu", "Unexpected symbol")) + " « " +
                            std::string(symbol) + " »");
}

// Puts `e` over its children into `out`, refusing a tree that would be too high.
[[gnu::noinline]] bool make_node(Parser& p, Expr e, std::span<Node> children, Node& out) {
    // The check comes after the children were moved, so a refusal leaves them emptied; nobody uses
    // them again, since the first error ends the parse. A height of exactly kFormulaMaxDepth is
    // still accepted.
    std::size_t height = 0;
    e.args.reserve(children.size());
    for (Node& c : children) {
        height = std::max(height, c.height);
        e.args.push_back(std::move(c.expr));
    }
    if (height + 1 > kFormulaMaxDepth) return fail_too_deep(p);
    out.expr = std::move(e);
    out.height = height + 1;
    return true;
}

// `left` becomes the BinOp of `op` over itself and `right`. A BinOp on the left continues a
// chain: it does not make the tree any deeper.
[[gnu::noinline]] bool make_binop(Parser& p, FormulaOp op, Node& left, Node right) {
    Expr e;
    e.kind = Expr::Kind::BinOp;
    e.op = op;
    if (left.expr.kind == Expr::Kind::BinOp) {
        // The left height already includes its chain, to which this node adds no level, but the
        // right operand hangs one level below it. With left 2 and right 3 the new height is max(2,
        // 4) = 4. This matches eval_node, which walks the chain in a loop and gives the operands
        // of its links the same depth.
        const std::size_t height = std::max(left.height, right.height + 1);
        if (height > kFormulaMaxDepth) return fail_too_deep(p);
        e.args.reserve(2);
        e.args.push_back(std::move(left.expr));
        e.args.push_back(std::move(right.expr));
        left.expr = std::move(e);
        left.height = height;
        return true;
    }
    // `left` is emptied here before make_node writes the result into it, so one object can serve
    // as input and output.
    std::array<Node, 2> children = {std::move(left), std::move(right)};
    return make_node(p, std::move(e), children, left);
}

Node number_node(double v) {
    Expr e;
    e.kind = Expr::Kind::Number;
    e.number = v;
    return Node{std::move(e), 1};
}

bool parse_formula_or(Parser& p, Node& out);
bool parse_formula_primary(Parser& p, Node& out);

// One left-associative level: operands by `operand`, operators from `ops`.
template <std::size_t N>
bool parse_level(Parser& p, const std::array<FormulaOp, N>& ops, bool (*operand)(Parser&, Node&),
                 Node& out) {
    // The first operand becomes the left side and is wrapped again at each further operator, which
    // makes the level left-associative: 8-3-2 is (8-3)-2 = 3. Comparisons chain likewise, so 1<x<5
    // compares the 0 or 1 of 1<x with 5.
    if (!operand(p, out)) return false;
    for (;;) {
        const FormulaOp* found = nullptr;
        for (const FormulaOp& op : ops) {
            if (p.at_symbol(formula_op_text(op))) found = &op;
        }
        if (!found) return true;
        ++p.pos;
        Node right;
        if (!operand(p, right)) return false;
        if (!make_binop(p, *found, out, std::move(right))) return false;
    }
}

// The binding order comes from which function a level uses for its operands: primary, then * / %,
// then + -, then comparisons, then &&, then ||. So a+b*2<c&&d reads as ((a+(b*2))<c)&&d.
bool parse_formula_multiplicative(Parser& p, Node& out) {
    static constexpr std::array ops = {FormulaOp::Mul, FormulaOp::Div, FormulaOp::Rem};
    return parse_level(p, ops, parse_formula_primary, out);
}

bool parse_formula_additive(Parser& p, Node& out) {
    static constexpr std::array ops = {FormulaOp::Add, FormulaOp::Sub};
    return parse_level(p, ops, parse_formula_multiplicative, out);
}

bool parse_formula_comparison(Parser& p, Node& out) {
    static constexpr std::array ops = {FormulaOp::Le, FormulaOp::Ge, FormulaOp::Eq,
                                       FormulaOp::Ne, FormulaOp::Lt, FormulaOp::Gt};
    return parse_level(p, ops, parse_formula_additive, out);
}

bool parse_formula_and(Parser& p, Node& out) {
    static constexpr std::array ops = {FormulaOp::And};
    return parse_level(p, ops, parse_formula_comparison, out);
}

// The loosest level, and the entry for a whole formula, a bracketed part and a call argument. The
// grammar is recursive through it, hence the declaration further up.
bool parse_formula_or(Parser& p, Node& out) {
    static constexpr std::array ops = {FormulaOp::Or};
    return parse_level(p, ops, parse_formula_and, out);
}

// A call of a lowered name with its parsed arguments.
[[gnu::noinline]] bool parse_formula_call(Parser& p, std::string_view name, std::vector<Node>& args,
                                          Node& out) {
    // The arguments are already parsed here, so an error inside them is reported before an unknown
    // function or a wrong count.
    const FormulaFunction* f = find_formula_function(name);
    if (!f) {
        return fail_text(p, std::string(tr("Fonction inconnue", "Unknown function")) + " « " +
                                std::string(name) + " »");
    }
    if (args.size() != f->arity) {
        std::string_view message;
        switch (f->arity) {
            case 1:
                message = tr("1 argument attendu", "1 argument expected");
                break;
            case 2:
                message = tr("2 arguments attendus", "2 arguments expected");
                break;
            default:
                message = tr("3 arguments attendus", "3 arguments expected");
                break;
        }
        return fail_text(p, std::string(f->name) + " : " + std::string(message));
    }
    Expr e;
    e.fn = f->fn;
    switch (f->arity) {
        case 1:
            e.kind = Expr::Kind::Call1;
            break;
        case 2:
            e.kind = Expr::Kind::Call2;
            break;
        default:
            // "if" shares the three-argument path but has a kind of its own, because apply_node
            // takes a Call3 to mean clamp.
            e.kind = f->fn == FormulaFn::If ? Expr::Kind::If : Expr::Kind::Call3;
            break;
    }
    return make_node(p, std::move(e), args, out);
}

// A name that is not a call: a channel (exact, then ignoring ASCII case), else a constant.
[[gnu::noinline]] bool resolve_name(Parser& p, std::string_view name, Node& out) {
    // Two passes, so an exact match wins over an earlier channel that differs in case: with
    // channels "Speed" and "speed", the name speed picks the second. Channels come before the
    // constants, so a channel called "pi" or "t" hides the built-in meaning.
    const auto& channels = p.session.channels;
    std::size_t found = kNone;
    for (std::size_t i = 0; i < channels.size() && found == kNone; ++i) {
        if (channels[i].name == name) found = i;
    }
    for (std::size_t i = 0; i < channels.size() && found == kNone; ++i) {
        if (eq_ignore_ascii_case(channels[i].name, name)) found = i;
    }
    if (found != kNone) {
        if (std::find(p.inputs.begin(), p.inputs.end(), found) == p.inputs.end()) {
            p.inputs.push_back(found);
        }
        Expr e;
        e.kind = Expr::Kind::Channel;
        e.channel = found;
        out = Node{std::move(e), 1};
        return true;
    }
    // Reached only when no channel matched. Case is ignored here too, so "PI" and "Time" are
    // accepted.
    const std::string lowered = to_lower(name);
    if (lowered == "t" || lowered == "time") {
        Expr e;
        e.kind = Expr::Kind::Time;
        out = Node{std::move(e), 1};
    } else if (lowered == "g") {
        out = number_node(9.80665);
    } else if (lowered == "e") {
        out = number_node(std::numbers::e);
    } else if (lowered == "pi") {
        out = number_node(std::numbers::pi);
    } else {
        return fail_text(p, std::string(tr("Canal inconnu", "Unknown channel")) + " « " +
                                std::string(name) + " »");
    }
    return true;
}

// Counts the primaries being parsed one inside another for as long as it lives.
struct NestingGuard {
    explicit NestingGuard(std::size_t& n) : n_(n) { ++n_; }
    ~NestingGuard() { --n_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    std::size_t& n_;
};

// The arguments of a call, the name and "(" consumed, up to and with the closing ")".
[[gnu::noinline]] bool parse_call(Parser& p, std::string_view name, Node& out) {
    // One argument is expected from the start, so "sin()" fails on the ")" as an unexpected symbol
    // instead of reaching the count check. The vector may move its nodes when it grows, but no
    // reference to one is kept across emplace_back.
    std::vector<Node> args(1);
    if (!parse_formula_or(p, args.back())) return false;
    while (p.at_symbol(",")) {
        ++p.pos;
        args.emplace_back();
        if (!parse_formula_or(p, args.back())) return false;
    }
    if (!p.at_symbol(")")) return fail_expected_bracket(p);
    ++p.pos;
    return parse_formula_call(p, to_lower(name), args, out);
}

// Parses one operand with its sign and its power. The sign calls this function again, and that
// call also takes a following "^", so -2^2 is -(2^2) = -4. The exponent is parsed the same way,
// which makes powers group from the right, 2^3^2 = 2^9 = 512, and allows 2^-1.
bool parse_formula_primary(Parser& p, Node& out) {
    const NestingGuard guard(p.nesting);
    // Tested before anything recurses, so brackets, signs, exponents and call arguments alike stop
    // at kFormulaMaxDepth.
    if (p.nesting > kFormulaMaxDepth) return fail_too_deep(p);
    if (p.pos >= p.tokens.size()) return fail_incomplete(p);
    const Token& tok = p.tokens[p.pos];
    if (tok.kind == Token::Kind::Number) {
        ++p.pos;
        out = number_node(tok.number);
    } else if (tok.kind == Token::Kind::Symbol) {
        if (tok.text == "!" || tok.text == "-") {
            ++p.pos;
            std::array<Node, 1> child;
            if (!parse_formula_primary(p, child[0])) return false;
            Expr e;
            e.kind = tok.text == "!" ? Expr::Kind::Not : Expr::Kind::Neg;
            return make_node(p, std::move(e), child, out);
        }
        if (tok.text != "(") return fail_unexpected_symbol(p, tok.text);
        ++p.pos;
        // Brackets add no node: the inner tree goes straight into `out`, and the "^" test below
        // then applies to the whole bracket, as in (2+3)^2 = 25.
        if (!parse_formula_or(p, out)) return false;
        if (!p.at_symbol(")")) return fail_expected_bracket(p);
        ++p.pos;
    } else if (p.pos + 1 < p.tokens.size() && p.tokens[p.pos + 1].kind == Token::Kind::Symbol &&
               p.tokens[p.pos + 1].text == "(") {
        // A name followed by "(" is a call, with blanks between them allowed since the lexer drops
        // them. It is not looked up as a channel, so speed(2) reports an unknown function even
        // when a channel speed exists.
        p.pos += 2;
        if (!parse_call(p, tok.text, out)) return false;
    } else {
        ++p.pos;
        if (!resolve_name(p, tok.text, out)) return false;
    }
    if (p.at_symbol("^")) {
        ++p.pos;
        Node exponent;
        if (!parse_formula_primary(p, exponent)) return false;
        return make_binop(p, FormulaOp::Pow, out, std::move(exponent));
    }
    return true;
}

}  // namespace

// Does the whole parse, not just the lexing: text to tokens, tokens to a tree, names to channel
// indices. The indices refer to the session's present channel list, so the result is stale once
// channels are inserted, removed or reordered. The tokens view `text`, which has to last until
// this returns.
Result<ParsedFormula> tokenize_formula(const SessionData& session, std::string_view text) {
    TRY(tokens, lex_formula(text));
    if (tokens.empty()) return fail(std::string(tr("Formule vide", "Empty formula")));
    Parser p{tokens, 0, {}, session, 0, {}};
    Node root;
    if (!parse_formula_or(p, root)) return fail(std::move(p.error));
    // The grammar stops at the first token it cannot use. "a b" or "a)" leaves one over, which is
    // an error and not a shorter formula.
    if (p.pos < tokens.size()) {
        return fail(std::string(
            tr("Symboles en trop après l'expression", "Trailing symbols after the expression")));
    }
    return ParsedFormula{std::move(root.expr), std::move(p.inputs)};
}

// ---- Evaluation ---------------------------------------------------------------------------------

namespace {

// A value during evaluation: a number, a series of its own (which operations overwrite in
// place), or a series borrowed from the context (copied only when an operation writes).
struct Val {
    enum class Kind : std::uint8_t { Number, Owned, Borrowed };
    Kind kind = Kind::Number;
    double number = 0.0;
    std::vector<double> owned;
    std::span<const double> borrowed;

    // A Number gives an empty span here, so combine and signal_parameter test for that kind first.
    std::span<const double> samples() const {
        return kind == Kind::Owned ? std::span<const double>(owned) : borrowed;
    }
};

Val number_val(double v) { return {Val::Kind::Number, v, {}, {}}; }
Val owned_val(std::vector<double> s) { return {Val::Kind::Owned, 0.0, std::move(s), {}}; }
Val borrowed_val(std::span<const double> s) { return {Val::Kind::Borrowed, 0.0, {}, s}; }

// f applied to a number, or to every sample (in place when the series is owned).
template <class F>
Val map1(Val x, F f) {
    switch (x.kind) {
        case Val::Kind::Number:
            x.number = f(x.number);
            return x;
        case Val::Kind::Owned: {
            double* p = x.owned.data();
            const std::size_t n = x.owned.size();
            for (std::size_t i = 0; i < n; ++i) p[i] = f(p[i]);
            return x;
        }
        case Val::Kind::Borrowed:
            break;
    }
    // A borrowed series belongs to the context and may be read again by another part of the
    // formula, so the result goes into a new vector.
    const std::size_t n = x.borrowed.size();
    std::vector<double> out(n);
    const double* src = x.borrowed.data();
    double* dst = out.data();
    for (std::size_t i = 0; i < n; ++i) dst[i] = f(src[i]);
    return owned_val(std::move(out));
}

// f over two values (`combine_values`): number with number, number with every sample, or
// sample with sample over the shorter series. Writes into an owned operand when there is one.
template <class F>
Val combine(Val a, Val b, F f) {
    using K = Val::Kind;
    if (a.kind == K::Number && b.kind == K::Number) return number_val(f(a.number, b.number));
    if (a.kind == K::Number) {
        const double x = a.number;
        return map1(std::move(b), [&](double v) { return f(x, v); });
    }
    if (b.kind == K::Number) {
        const double y = b.number;
        return map1(std::move(a), [&](double v) { return f(v, y); });
    }
    // Series are paired by index, so 100 samples with 80 give 80. compute_channel brings its
    // inputs to one length beforehand.
    const std::size_t n = std::min(a.samples().size(), b.samples().size());
    if (a.kind == K::Owned) {
        double* p = a.owned.data();
        const double* q = b.samples().data();
        for (std::size_t i = 0; i < n; ++i) p[i] = f(p[i], q[i]);
        a.owned.resize(n);
        return a;
    }
    // Writes over the right operand but keeps the argument order of f; swapping it would break
    // subtraction, division and the ordered comparisons.
    if (b.kind == K::Owned) {
        const double* p = a.borrowed.data();
        double* q = b.owned.data();
        for (std::size_t i = 0; i < n; ++i) q[i] = f(p[i], q[i]);
        b.owned.resize(n);
        return b;
    }
    std::vector<double> out(n);
    const double* p = a.borrowed.data();
    const double* q = b.borrowed.data();
    double* r = out.data();
    for (std::size_t i = 0; i < n; ++i) r[i] = f(p[i], q[i]);
    return owned_val(std::move(out));
}

// The value as exactly n samples (`to_series_of_length`): a number repeated, a series cut or
// padded with NaN.
std::vector<double> to_series_of_length(Val v, std::size_t n) {
    switch (v.kind) {
        case Val::Kind::Number:
            return std::vector<double>(n, v.number);
        case Val::Kind::Owned:
            v.owned.resize(n, kNaN);
            return std::move(v.owned);
        case Val::Kind::Borrowed:
            break;
    }
    std::vector<double> out(n, kNaN);
    const std::size_t m = std::min(n, v.borrowed.size());
    std::copy(v.borrowed.begin(), v.borrowed.begin() + static_cast<std::ptrdiff_t>(m), out.begin());
    return out;
}

// Tells whether either value is NaN. The comparisons test this first because a plain C++
// comparison with NaN yields false, or true for !=, and would turn a missing sample into a
// definite 0 or 1.
bool truth_nan(double a, double b) { return std::isnan(a) || std::isnan(b); }

double nan_skipping_min(double a, double b) {
    // min and max treat NaN as an absent sample: min(NaN, 3) is 3, and the result is NaN only when
    // both are. Addition, by contrast, passes NaN on.
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}

double nan_skipping_max(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

double clamp_number(double x, double lo, double hi) {
    // NaN has to be caught here because std::min and std::max would drop or keep it depending on
    // argument order. When the limits are reversed `lo` wins: clamp(5, 10, 2) gives min(10, 10) =
    // 10.
    if (std::isnan(x) || std::isnan(lo) || std::isnan(hi)) return kNaN;
    return std::min(std::max(x, lo), std::max(hi, lo));
}

double choose(double c, double a, double b) {
    // Without this test a NaN condition would count as true, since NaN != 0 holds. The side not
    // chosen is ignored, even when it is NaN.
    if (std::isnan(c)) return kNaN;
    return c != 0.0 ? a : b;
}

Val apply_binop(FormulaOp op, Val a, Val b) {
    switch (op) {
        case FormulaOp::Or:
            return combine(std::move(a), std::move(b), [](double x, double y) {
                // NaN wins even where the other operand would settle the answer: 1 || NaN is NaN,
                // not 1. Both operands are evaluated, without short-circuiting.
                if (truth_nan(x, y)) return kNaN;
                return (x != 0.0 || y != 0.0) ? 1.0 : 0.0;
            });
        case FormulaOp::And:
            return combine(std::move(a), std::move(b), [](double x, double y) {
                if (truth_nan(x, y)) return kNaN;
                return (x != 0.0 && y != 0.0) ? 1.0 : 0.0;
            });
        case FormulaOp::Le:
            return combine(std::move(a), std::move(b), [](double x, double y) {
                return truth_nan(x, y) ? kNaN : (x <= y ? 1.0 : 0.0);
            });
        case FormulaOp::Ge:
            return combine(std::move(a), std::move(b), [](double x, double y) {
                return truth_nan(x, y) ? kNaN : (x >= y ? 1.0 : 0.0);
            });
        case FormulaOp::Eq:
            return combine(std::move(a), std::move(b), [](double x, double y) {
                return truth_nan(x, y) ? kNaN : (x == y ? 1.0 : 0.0);
            });
        case FormulaOp::Ne:
            return combine(std::move(a), std::move(b), [](double x, double y) {
                return truth_nan(x, y) ? kNaN : (x != y ? 1.0 : 0.0);
            });
        case FormulaOp::Lt:
            return combine(std::move(a), std::move(b), [](double x, double y) {
                return truth_nan(x, y) ? kNaN : (x < y ? 1.0 : 0.0);
            });
        case FormulaOp::Gt:
            return combine(std::move(a), std::move(b), [](double x, double y) {
                return truth_nan(x, y) ? kNaN : (x > y ? 1.0 : 0.0);
            });
        case FormulaOp::Add:
            return combine(std::move(a), std::move(b), [](double x, double y) { return x + y; });
        case FormulaOp::Sub:
            return combine(std::move(a), std::move(b), [](double x, double y) { return x - y; });
        case FormulaOp::Mul:
            return combine(std::move(a), std::move(b), [](double x, double y) { return x * y; });
        case FormulaOp::Div:
            // Division by zero follows IEEE arithmetic: 1/0 gives infinity and 0/0 NaN.
            // derivative, integral and aggregate test for such non-finite samples.
            return combine(std::move(a), std::move(b), [](double x, double y) { return x / y; });
        case FormulaOp::Rem:
            // fmod keeps the sign of the left operand, so -7 % 3 is -1, not 2.
            return combine(std::move(a), std::move(b),
                           [](double x, double y) { return y == 0.0 ? kNaN : std::fmod(x, y); });
        case FormulaOp::Pow:
            return combine(std::move(a), std::move(b),
                           [](double x, double y) { return std::pow(x, y); });
    }
    return number_val(kNaN);
}

Val apply_math1(FormulaFn fn, Val x) {
    switch (fn) {
        case FormulaFn::Abs:
            return map1(std::move(x), [](double v) { return std::fabs(v); });
        case FormulaFn::Sqrt:
            return map1(std::move(x), [](double v) { return std::sqrt(v); });
        case FormulaFn::Sin:
            return map1(std::move(x), [](double v) { return std::sin(v); });
        case FormulaFn::Cos:
            return map1(std::move(x), [](double v) { return std::cos(v); });
        case FormulaFn::Tan:
            return map1(std::move(x), [](double v) { return std::tan(v); });
        case FormulaFn::Asin:
            return map1(std::move(x), [](double v) { return std::asin(v); });
        case FormulaFn::Acos:
            return map1(std::move(x), [](double v) { return std::acos(v); });
        case FormulaFn::Atan:
            return map1(std::move(x), [](double v) { return std::atan(v); });
        case FormulaFn::Exp:
            return map1(std::move(x), [](double v) { return std::exp(v); });
        case FormulaFn::Ln:
            return map1(std::move(x), [](double v) { return std::log(v); });
        // log is the base-10 logarithm, the same as log10: log(100) is 2. The natural one is ln.
        case FormulaFn::Log:
        case FormulaFn::Log10:
            return map1(std::move(x), [](double v) { return std::log10(v); });
        case FormulaFn::Floor:
            return map1(std::move(x), [](double v) { return std::floor(v); });
        case FormulaFn::Ceil:
            return map1(std::move(x), [](double v) { return std::ceil(v); });
        case FormulaFn::Round:
            // Halves away from zero, in floating point (no conversion to an integer type).
            return map1(std::move(x), [](double v) { return std::round(v); });
        case FormulaFn::Sign:
            return map1(std::move(x), [](double v) {
                // Without this test NaN would fail both comparisons and come out as 0.
                if (std::isnan(v)) return kNaN;
                return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0);
            });
        case FormulaFn::Deg:
            return map1(std::move(x), [](double v) { return v * 57.29577951308232; });
        case FormulaFn::Rad:
            return map1(std::move(x), [](double v) { return v * 0.017453292519943295; });
        // Functions that need the time base or the whole series are dispatched in apply_node and
        // do not arrive here.
        default:
            return number_val(kNaN);
    }
}

// Slope between the neighbours on both sides, one-sided at the ends. With t = 0, 1, 3 and x = 0,
// 2, 8 it gives 2, 8/3 and 3. An inner sample is not itself looked at, so a lone NaN still gets a
// slope while its neighbours lose theirs. `t` must be at least as long as `x`; apply_node gives
// both the same length.
std::vector<double> derivative(std::span<const double> t, std::vector<double> x) {
    const std::size_t n = x.size();
    std::vector<double> out(n, kNaN);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lo = i == 0 ? 0 : i - 1;
        const std::size_t hi = i + 1 == n ? n - 1 : i + 1;
        if (lo == hi) continue;
        const double dt = t[hi] - t[lo];
        // Written as a negation so that a NaN step is refused along with zero and backward ones;
        // the sample then stays NaN.
        if (!(dt > 0.0)) continue;
        if (!std::isfinite(x[lo]) || !std::isfinite(x[hi])) continue;
        out[i] = (x[hi] - x[lo]) / dt;
    }
    return out;
}

// Running trapezoid sum starting at 0: with t = 0, 1, 3 and x = 2, 4, 4 it gives 0, 3 and 11.
std::vector<double> integral(std::span<const double> t, std::vector<double> x) {
    const std::size_t n = x.size();
    std::vector<double> out(n, 0.0);
    double sum = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        double dt = t[i] - t[i - 1];
        if (!(dt > 0.0)) dt = 0.0;  // negative and NaN steps count as 0
        // A step with a non-finite end adds nothing, and the sum so far is carried across the gap
        // instead of becoming NaN for the rest of the series.
        if (std::isfinite(x[i]) && std::isfinite(x[i - 1])) sum += dt * (x[i] + x[i - 1]) / 2.0;
        out[i] = sum;
    }
    return out;
}

// An aggregate over the finite samples of x.
double aggregate(FormulaFn fn, const std::vector<double>& x) {
    // The result is one number, which combine later applies to every sample, so x - chavg(x)
    // centres a series. With no finite sample the mean, minimum and maximum are NaN.
    std::size_t count = 0;
    double sum = 0.0;
    double lo = kNaN;
    double hi = kNaN;
    for (double v : x) {
        if (!std::isfinite(v)) continue;
        ++count;
        sum += v;
        // The negated comparisons are true while `lo` and `hi` are still NaN, so the first finite
        // sample sets both.
        if (!(v >= lo)) lo = v;
        if (!(v <= hi)) hi = v;
    }
    switch (fn) {
        case FormulaFn::Chavg:
            return count > 0 ? sum / static_cast<double>(count) : kNaN;
        case FormulaFn::Chmin:
            return lo;
        case FormulaFn::Chmax:
            return hi;
        case FormulaFn::Chstd: {
            // The deviation divides by count - 1 and so needs two samples: 1, 2, 3 gives sqrt(2 /
            // 2) = 1. It takes a second pass because the mean is not known before the first ends.
            if (count < 2) return kNaN;
            const double mean = sum / static_cast<double>(count);
            double squares = 0.0;
            for (double v : x) {
                if (std::isfinite(v)) squares += (v - mean) * (v - mean);
            }
            return std::sqrt(squares / static_cast<double>(count - 1));
        }
        default:
            return kNaN;
    }
}

// The parameter of lag, lead, mavg, lp, hp: a number, or a series' first finite sample.
double signal_parameter(const Val& v) {
    if (v.kind == Val::Kind::Number) return v.number;
    // For the samples NaN, 0.5, 0.7 the parameter is 0.5; later changes in the series have no
    // effect.
    for (double s : v.samples()) {
        if (std::isfinite(s)) return s;
    }
    return kNaN;
}

Val apply_signal2(FormulaFn fn, Val xv, const Val& param, std::span<const double> t) {
    std::vector<double> x = to_series_of_length(std::move(xv), t.size());
    const double d = signal_parameter(param);
    // A zero, negative or non-finite parameter leaves the signal as it is. So lag(x, -1) is x and
    // not a lead.
    if (!(std::isfinite(d) && d > 0.0)) return owned_val(std::move(x));
    switch (fn) {
        case FormulaFn::Lag:
        case FormulaFn::Lead: {
            // A lag reads the past: with d = 2 the sample at time 10 takes the value at time 8.
            // Queries outside the time base give NaN, so a lag starts with NaN and a lead ends
            // with it. One shift for the whole base keeps the queries ascending, as
            // resample_linear expects.
            const double shift = fn == FormulaFn::Lag ? -d : d;
            std::vector<double> queries(t.size());
            for (std::size_t i = 0; i < t.size(); ++i) queries[i] = t[i] + shift;
            return owned_val(resample_linear(t, x, queries));
        }
        case FormulaFn::Mavg:
            return owned_val(moving_average_window(t, x, d * 1000.0));
        case FormulaFn::Lp:
            return owned_val(low_pass_first_order(t, x, d));
        case FormulaFn::Hp: {
            // The high-pass is what the low-pass removes, so for the same parameter lp and hp add
            // up to the signal, apart from rounding.
            const std::vector<double> low = low_pass_first_order(t, x, d);
            for (std::size_t i = 0; i < x.size(); ++i) x[i] -= low[i];
            return owned_val(std::move(x));
        }
        default:
            return number_val(kNaN);
    }
}

// The value of an inner node from the values of its children (all evaluated, in order). Kept
// out of line so that the recursion in eval_node holds only the children's values.
[[gnu::noinline]] Val apply_node(const Expr& e, std::span<Val> v, const EvalContext& ctx) {
    // Functions that depend on the time base work on n samples, so their operands are first cut or
    // padded to that length; element-wise ones keep the operand's own length. Values in `v` are
    // moved from and must not be read afterwards.
    const std::size_t n = ctx.time.size();
    switch (e.kind) {
        case Expr::Kind::BinOp:
            return apply_binop(e.op, std::move(v[0]), std::move(v[1]));
        case Expr::Kind::Neg:
            return map1(std::move(v[0]), [](double x) { return -x; });
        case Expr::Kind::Not:
            return map1(std::move(v[0]), [](double x) {
                if (std::isnan(x)) return kNaN;
                return x == 0.0 ? 1.0 : 0.0;
            });
        case Expr::Kind::Call1:
            switch (e.fn) {
                case FormulaFn::Deriv:
                    return owned_val(derivative(ctx.time, to_series_of_length(std::move(v[0]), n)));
                case FormulaFn::Integ:
                    return owned_val(integral(ctx.time, to_series_of_length(std::move(v[0]), n)));
                case FormulaFn::Chavg:
                case FormulaFn::Chmin:
                case FormulaFn::Chmax:
                case FormulaFn::Chstd:
                    // A plain number is repeated n times first, so chavg(5) is 5, but NaN on an
                    // empty time base.
                    return number_val(aggregate(e.fn, to_series_of_length(std::move(v[0]), n)));
                default:
                    return apply_math1(e.fn, std::move(v[0]));
            }
        case Expr::Kind::Call2:
            switch (e.fn) {
                case FormulaFn::Atan2:
                    return combine(std::move(v[0]), std::move(v[1]),
                                   [](double y, double x) { return std::atan2(y, x); });
                case FormulaFn::Pow:
                    return apply_binop(FormulaOp::Pow, std::move(v[0]), std::move(v[1]));
                case FormulaFn::Min:
                    return combine(std::move(v[0]), std::move(v[1]), nan_skipping_min);
                case FormulaFn::Max:
                    return combine(std::move(v[0]), std::move(v[1]), nan_skipping_max);
                default:
                    return apply_signal2(e.fn, std::move(v[0]), v[1], ctx.time);
            }
        case Expr::Kind::Call3:
        case Expr::Kind::If: {
            const bool clamp = e.kind == Expr::Kind::Call3;
            // Three plain numbers stay a number instead of being spread over n samples.
            if (v[0].kind == Val::Kind::Number && v[1].kind == Val::Kind::Number &&
                v[2].kind == Val::Kind::Number) {
                return number_val(clamp ? clamp_number(v[0].number, v[1].number, v[2].number)
                                        : choose(v[0].number, v[1].number, v[2].number));
            }
            // Both branches of an "if" were evaluated over the whole series before the choice. In
            // if(v>0, d/v, 0) the samples divided by zero are simply not chosen.
            std::vector<double> x = to_series_of_length(std::move(v[0]), n);
            const std::vector<double> y = to_series_of_length(std::move(v[1]), n);
            const std::vector<double> z = to_series_of_length(std::move(v[2]), n);
            for (std::size_t i = 0; i < n; ++i) {
                x[i] = clamp ? clamp_number(x[i], y[i], z[i]) : choose(x[i], y[i], z[i]);
            }
            return owned_val(std::move(x));
        }
        default:
            return number_val(kNaN);
    }
}

Val eval_node(const Expr& e, const EvalContext& ctx, std::size_t depth) {
    // Stops trees built by hand from recursing without limit. A parsed tree has height at most
    // kFormulaMaxDepth and eval_formula starts at depth 1, so its deepest leaf just passes.
    if (depth > kFormulaMaxDepth) return number_val(kNaN);
    // The count for the kinds that fall to the default below: Neg, Not and Call1.
    std::size_t want = 1;
    switch (e.kind) {
        case Expr::Kind::Number:
            return number_val(e.number);
        case Expr::Kind::Time:
            // Time and channels are lent, not copied; a formula that is just a channel name is
            // copied once, in to_formula_value.
            return borrowed_val(ctx.time);
        case Expr::Kind::Channel:
            return borrowed_val(ctx.input(e.channel));
        case Expr::Kind::BinOp:
        case Expr::Kind::Call2:
            want = 2;
            break;
        case Expr::Kind::Call3:
        case Expr::Kind::If:
            want = 3;
            break;
        default:
            break;
    }
    // A tree built by hand may lack children; a parsed one never does.
    if (e.args.size() < want) return number_val(kNaN);
    if (e.kind == Expr::Kind::BinOp && e.args[0].kind == Expr::Kind::BinOp) {
        // A chain down the left operands, evaluated from its innermost link outwards in a loop.
        std::vector<const Expr*> chain{&e};
        // Stops at a left operand that lacks children, so that args[0] and args[1] exist for every
        // link; eval_node then turns the incomplete operand into NaN.
        while (chain.back()->args[0].kind == Expr::Kind::BinOp &&
               chain.back()->args[0].args.size() >= 2)
            chain.push_back(&chain.back()->args[0]);
        std::array<Val, 2> v;
        // For a-b-c the chain holds (a-b)-c and then a-b. v[0] starts as a, the inner link makes
        // it a-b, the outer one (a-b)-c. Operands are evaluated one level deeper than `e` whatever
        // the length of the chain, so stack use does not grow with it.
        v[0] = eval_node(chain.back()->args[0], ctx, depth + 1);
        for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
            v[1] = eval_node((*link)->args[1], ctx, depth + 1);
            v[0] = apply_node(**link, std::span<Val>(v.data(), 2), ctx);
        }
        return std::move(v[0]);
    }
    std::array<Val, 3> v;
    for (std::size_t i = 0; i < want; ++i) v[i] = eval_node(e.args[i], ctx, depth + 1);
    return apply_node(e, std::span<Val>(v.data(), want), ctx);
}

FormulaValue to_formula_value(Val v) {
    switch (v.kind) {
        case Val::Kind::Number:
            return FormulaValue::of_number(v.number);
        case Val::Kind::Owned:
            return FormulaValue::of_series(std::move(v.owned));
        case Val::Kind::Borrowed:
            break;
    }
    // Copied because the borrowed samples belong to the context, which may be gone before the
    // result is.
    return FormulaValue::of_series({v.borrowed.begin(), v.borrowed.end()});
}

}  // namespace

// The result may be a number, or a series whose length follows from its operands. A caller that
// needs a fixed length must spread or pad it, as compute_channel does.
FormulaValue eval_formula(const Expr& expr, const EvalContext& context) {
    return to_formula_value(eval_node(expr, context, 1));
}

// Applies the same two tests as the name branch of lex_formula, so a true result means the name
// can be written without brackets: "speed_2" can, "2speed" and "GoPro:speed" cannot. Function and
// constant names pass as well.
bool is_bare_formula_name(std::string_view name) {
    if (name.empty()) return false;
    bool first = true;
    for (const char32_t c : CodePoints(name)) {
        if (first ? !starts_name(c) : !continues_name(c)) return false;
        first = false;
    }
    return true;
}

// ---- Virtual channels ---------------------------------------------------------------------------

std::vector<std::size_t> formula_channel_indices(const SessionData& session) {
    std::vector<std::size_t> out;
    // The list is in ascending channel order, and a position in it is the slot number used by the
    // functions below.
    for (std::size_t i = 0; i < session.channels.size(); ++i) {
        if (session.channels[i].formula) out.push_back(i);
    }
    return out;
}

namespace {

// The inputs of channel `self` that are other formula channels, in input order.
std::vector<std::size_t> keep_formula_dependencies(std::span<const std::size_t> inputs,
                                                   std::size_t self,
                                                   std::span<const std::size_t> slot_of) {
    std::vector<std::size_t> out;
    for (std::size_t c : inputs) {
        // A channel's own index is dropped because recompute_virtual_channels detects that case
        // separately. Recorded channels have no slot and need no ordering.
        if (c != self && c < slot_of.size() && slot_of[c] != kNone) out.push_back(c);
    }
    return out;
}

// Marks the channels that lie on a dependency cycle of two or more formula channels (Tarjan's
// strongly connected components, without recursion). Returns, per formula slot, the channel
// indices of its cycle in channel order (empty when it is on none).
std::vector<std::vector<std::size_t>> cycle_members(std::span<const std::size_t> formulas,
                                                    std::span<const std::vector<std::size_t>> deps,
                                                    std::span<const std::size_t> slot_of) {
    const std::size_t count = formulas.size();
    std::vector<std::vector<std::size_t>> out(count);
    // `index` is the order in which a slot was entered, `low` the smallest such number found from
    // it so far among slots still on `stack`. A slot whose two numbers agree at the end is the
    // first entered of its component.
    std::vector<std::size_t> index(count, kNone);
    std::vector<std::size_t> low(count, 0);
    std::vector<bool> on_stack(count, false);
    std::vector<std::size_t> stack;
    // Replaces the call stack: the second number is the position of the dependency to look at when
    // the search comes back to the slot.
    std::vector<std::pair<std::size_t, std::size_t>> frames;  // slot, next dependency
    std::size_t next_index = 0;
    auto enter = [&](std::size_t v) {
        index[v] = low[v] = next_index++;
        stack.push_back(v);
        on_stack[v] = true;
        frames.emplace_back(v, 0);
    };
    for (std::size_t root = 0; root < count; ++root) {
        if (index[root] != kNone) continue;
        enter(root);
        while (!frames.empty()) {
            const std::size_t v = frames.back().first;
            const std::size_t k = frames.back().second;
            if (k < deps[v].size()) {
                // Advanced before enter() pushes another frame; afterwards back() would be that
                // frame. `v` and `k` are copies because the push can reallocate `frames`.
                ++frames.back().second;
                const std::size_t w = slot_of[deps[v][k]];
                if (index[w] == kNone) {
                    enter(w);
                } else if (on_stack[w]) {
                    // A visited slot that is no longer on the stack belongs to a finished
                    // component and cannot close a cycle through this one, so it is passed over.
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            frames.pop_back();
            if (!frames.empty()) {
                const std::size_t parent = frames.back().first;
                low[parent] = std::min(low[parent], low[v]);
            }
            if (low[v] != index[v]) continue;
            std::vector<std::size_t> component;
            // The component is what lies on `stack` from `v` upwards. For A reading B and B
            // reading A, B has index 1 but low 0 and stays on the stack until A, with index 0 and
            // low 0, takes both off.
            for (;;) {
                const std::size_t w = stack.back();
                stack.pop_back();
                on_stack[w] = false;
                component.push_back(w);
                if (w == v) break;
            }
            // A component of one is no cycle of several channels; a formula reading itself was
            // left out of `deps` and is reported by recompute_virtual_channels.
            if (component.size() < 2) continue;
            std::vector<std::size_t> channels;
            for (std::size_t w : component) channels.push_back(formulas[w]);
            // The pop order depends on where the search began; sorting puts the members in channel
            // order for the message.
            std::sort(channels.begin(), channels.end());
            for (std::size_t w : component) out[w] = channels;
        }
    }
    return out;
}

std::string quoted_names(const SessionData& session, std::span<const std::size_t> channels) {
    std::string out;
    for (std::size_t c : channels) {
        if (!out.empty()) out += ", ";
        out += "« " + session.channels[c].name + " »";
    }
    return out;
}

// A channel that could not be computed: NaN samples on the common time base.
void store_nan(SessionData& session, std::size_t v) {
    Channel& ch = session.channels[v];
    ch.values.assign(session.time.size(), kNaN);
    // Values and time base change together: a base left from an earlier run could have another
    // length than session.time.
    ch.time.reset();
}

// Computes one formula channel from its parsed formula; its inputs are never itself.
void compute_channel(SessionData& session, std::size_t v, const ParsedFormula& parsed) {
    const auto& channels = session.channels;
    // The longest input sets the time base of the result; among equal lengths the last one listed
    // wins, because of >=. Lengths 100, 500 and 500 select the third. A formula without inputs,
    // such as one of t alone, uses session.time.
    std::size_t master = kNone;
    std::size_t longest = 0;
    for (std::size_t c : parsed.inputs) {
        if (master == kNone || channels[c].values.size() >= longest) {
            master = c;
            longest = channels[c].values.size();
        }
    }
    const bool on_master_time = master != kNone && channels[master].time.has_value();
    const std::span<const double> target =
        on_master_time ? std::span<const double>(*channels[master].time) : session.time;
    const std::size_t n = target.size();

    // Owns the samples that entries of ctx.inputs point to, so it must live until eval_formula has
    // returned.
    std::vector<std::vector<double>> aligned;  // inputs that needed work of their own
    aligned.reserve(parsed.inputs.size());
    EvalContext ctx;
    ctx.time = target;
    for (std::size_t c : parsed.inputs) {
        const Channel& ch = channels[c];
        // Samples can be paired by index when the input is the master itself or when both lie on
        // session.time. Another input with a time base of its own is resampled, even if its times
        // equal the target's.
        const bool same_base = c == master || (!ch.time && !on_master_time);
        // Raw samples are lent without copying only when nothing has to be done to them and there
        // are enough: a calibration, a filter or a missing tail needs new storage.
        if (same_base && !ch.cal && ch.filter.is_none() && ch.values.size() >= n) {
            ctx.inputs.emplace_back(c, std::span<const double>(ch.values).first(n));
            continue;
        }
        // Calibrated, then filtered on the channel's own time base; copies only where needed.
        std::span<const double> samples = ch.values;
        std::vector<double> work;
        bool copied = false;
        if (ch.cal) {
            work = displayed_values(ch);
            samples = work;
            copied = true;
        }
        if (!ch.filter.is_none()) {
            // `samples` may be a view of `work` here; the filter's result is complete before the
            // assignment replaces the old content.
            work = apply_filter(ch.filter, channel_time(session, ch), samples);
            samples = work;
            copied = true;
        }
        if (same_base) {
            // Paired with the target index by index: cut or padded to its length.
            if (!copied) {
                // Reached only by an input shorter than n without calibration or filter. Its
                // samples are copied here and padded below: 990 samples for n = 1000 get ten NaN.
                work.assign(samples.begin(), samples.begin() + std::min(n, samples.size()));
            }
            work.resize(n, kNaN);
        } else {
            // The input is read at the target times; where it has not started or has already ended
            // it gives NaN instead of holding its end value.
            work = resample_linear(channel_time(session, ch), samples, target);
        }
        aligned.push_back(std::move(work));
        ctx.inputs.emplace_back(c, aligned.back());
    }

    FormulaValue result = eval_formula(parsed.expr, ctx);
    std::vector<double> values;
    if (result.is_number()) {
        // A formula without a series, such as 2*pi, becomes a constant channel.
        values.assign(n, result.number);
    } else {
        values = std::move(result.series);
        values.resize(n, kNaN);
    }
    std::optional<TimeBase> time;  // the master's own buffer, shared
    // Without this copy `time` stays empty and clears a base left from an earlier run, which puts
    // the channel on session.time.
    if (on_master_time) time = *channels[master].time;
    Channel& out = session.channels[v];
    // Only values and time are replaced. The channel's calibration and filter stay, and apply when
    // another formula reads it, through the same preparation as above.
    out.values = std::move(values);
    out.time = std::move(time);
}

}  // namespace

// Parses the formulas, orders them, rejects the circular ones and only then writes samples, so
// that a formula finds its inputs already computed. One that fails still gets samples, NaN ones,
// and its error goes to `problems`, which may be null. The returned indices include the failed
// channels.
std::vector<std::size_t> recompute_virtual_channels(SessionData& session,
                                                    std::vector<VchanProblem>* problems) {
    const std::vector<std::size_t> formulas = formula_channel_indices(session);
    if (formulas.empty()) return {};
    const std::size_t count = formulas.size();
    // Two numberings are in use: channel indices, and slots, the positions in `formulas`. With
    // formula channels 1 and 4 among five, formulas is {1, 4} and slot_of is {kNone, 0, kNone,
    // kNone, 1}.
    std::vector<std::size_t> slot_of(session.channels.size(), kNone);
    for (std::size_t s = 0; s < count; ++s) slot_of[formulas[s]] = s;

    // The channel list does not change during a run, so one parse per formula serves both the
    // dependency lists and the evaluation.
    std::vector<std::optional<ParsedFormula>> parsed(count);
    std::vector<std::string> errors(count);
    std::vector<std::vector<std::size_t>> deps(count);
    std::vector<bool> reads_itself(count, false);
    for (std::size_t s = 0; s < count; ++s) {
        const std::size_t v = formulas[s];
        Result<ParsedFormula> r = tokenize_formula(session, *session.channels[v].formula);
        if (!r) {
            // No dependencies are recorded, so a formula that does not parse takes no part in a
            // cycle. Formulas that read its channel are still computed, from its NaN samples.
            errors[s] = r.error();
            continue;
        }
        const auto& inputs = r->inputs;
        // `inputs` refers into `r`, so it is read before the value is moved out below.
        reads_itself[s] = std::find(inputs.begin(), inputs.end(), v) != inputs.end();
        deps[s] = keep_formula_dependencies(inputs, v, slot_of);
        parsed[s] = std::move(r).value();
    }

    // Order: depth-first post-order, a dependency before its reader; the walk turns back at a
    // channel still being visited.
    enum class Visit : std::uint8_t { None, Visiting, Done };
    std::vector<Visit> visit(count, Visit::None);
    std::vector<std::pair<std::size_t, bool>> stack;
    std::vector<std::size_t> order;
    order.reserve(count);
    for (std::size_t r = 0; r < count; ++r) {
        // A slot is pushed with false to be opened and again with true to be closed. The closing
        // entry lies under its dependencies and comes off after them: for A reading B and B
        // reading C, the order is C, B, A.
        stack.emplace_back(r, false);
        while (!stack.empty()) {
            const auto [s, expanded] = stack.back();
            stack.pop_back();
            if (expanded) {
                visit[s] = Visit::Done;
                order.push_back(formulas[s]);
                continue;
            }
            // Several readers can push the same slot before it is opened; the later entries are
            // dropped here.
            if (visit[s] != Visit::None) continue;
            visit[s] = Visit::Visiting;
            stack.emplace_back(s, true);
            for (std::size_t d : deps[s]) {
                if (visit[slot_of[d]] == Visit::None) stack.emplace_back(slot_of[d], false);
            }
        }
    }

    // A formula that reads itself, directly or through other formula channels, has no stable
    // value: each run would start from the previous run's samples. Such channels get NaN; a
    // reader outside the cycle is ordered after every member and reads those NaN samples.
    const std::vector<std::vector<std::size_t>> cycles = cycle_members(formulas, deps, slot_of);
    for (std::size_t s = 0; s < count; ++s) {
        if (!parsed[s]) continue;
        // Tested before reads_itself, so a channel that is on a cycle and also reads itself gets
        // the message naming the cycle's members.
        if (!cycles[s].empty()) {
            errors[s] = std::string(tr("Dépendance circulaire : ", "Circular dependency: ")) +
                        quoted_names(session, cycles[s]);
        } else if (reads_itself[s]) {
            errors[s] = std::string(tr("La formule lit son propre canal",
                                       "The formula reads its own channel")) +
                        " « " + session.channels[formulas[s]].name + " »";
        } else {
            continue;
        }
        // An empty entry marks a failure for the loop below, which then stores NaN instead of
        // evaluating.
        parsed[s].reset();
    }

    for (std::size_t v : order) {
        const std::size_t s = slot_of[v];
        if (parsed[s]) {
            compute_channel(session, v, *parsed[s]);
        } else {
            store_nan(session, v);
            if (problems) problems->push_back({v, std::move(errors[s])});
        }
    }
    return order;
}
