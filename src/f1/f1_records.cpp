// The records of the OpenF1 answers and the reading of a whole answer.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include "base/i18n.hpp"
#include "f1/f1.hpp"

namespace {

using json::Field;
using json::Reader;
using json::Value;

// A text that may be left out: absent or null reads as empty (the service sends null for a
// colour or a name it does not know, and one such member must not make the whole list
// unreadable).
template <class R>
Field<R> text(std::string_view name, std::string R::*member) {
    // The lambda tests for null itself because json::read_value is only meant to see a real value
    // here. The trailing true marks the member as one that may be missing.
    return Field<R>{name,
                    [member](const Value& v, R& out, const Reader& r) -> Result<void> {
                        // The old content is cleared, not kept, so null gives an empty text even
                        // when the record already held one.
                        if (v.is_null()) {
                            (out.*member).clear();
                            return ok();
                        }
                        return json::read_value(v, out.*member, r);
                    },
                    true};
}

// A required member (a key, a sample's date): absent or null is an error.
template <class R, class M>
Field<R> required(std::string_view name, M R::*member) {
    // The same json::field call also serves the optional members below. What differs is the
    // member's type: a plain integer or string here, a std::optional there.
    return json::field(name, member);
}

// The table is built on the first call and then shared by reference; C++ makes that first
// initialisation thread-safe. Its names, and which of them may be missing, must agree with
// Direct<Meeting>::fields, or the two readers would give different results for the same answer.
const std::array<Field<Meeting>, 5>& meeting_fields() {
    static const std::array<Field<Meeting>, 5> f = {
        required("meeting_key", &Meeting::meeting_key),
        text("meeting_name", &Meeting::meeting_name),
        text("circuit_short_name", &Meeting::circuit_short_name),
        text("country_name", &Meeting::country_name),
        text("date_start", &Meeting::date_start),
    };
    return f;
}

const std::array<Field<Session>, 7>& session_fields() {
    static const std::array<Field<Session>, 7> f = {
        required("session_key", &Session::session_key),
        text("session_name", &Session::session_name),
        text("session_type", &Session::session_type),
        text("circuit_short_name", &Session::circuit_short_name),
        text("country_name", &Session::country_name),
        text("date_start", &Session::date_start),
        Field<Session>{"year",
                       [](const Value& v, Session& out, const Reader& r) -> Result<void> {
                           // The year is a plain integer with no empty state, so null is stored as
                           // 0. set_i64_null_zero does the same for the direct reader.
                           if (v.is_null()) {
                               out.year = 0;
                               return ok();
                           }
                           return json::read_value(v, out.year, r);
                       },
                       true},
    };
    return f;
}

const std::array<Field<Driver>, 5>& driver_fields() {
    static const std::array<Field<Driver>, 5> f = {
        required("driver_number", &Driver::driver_number), text("full_name", &Driver::full_name),
        text("name_acronym", &Driver::name_acronym),       text("team_name", &Driver::team_name),
        text("team_colour", &Driver::team_colour),
    };
    return f;
}

// Only the date is required. The measurements are std::optional, so a null stays distinct from a
// real 0, such as a car standing still.
const std::array<Field<CarData>, 7>& car_data_fields() {
    static const std::array<Field<CarData>, 7> f = {
        required("date", &CarData::date),
        json::field("speed", &CarData::speed),
        json::field("throttle", &CarData::throttle),
        json::field("brake", &CarData::brake),
        json::field("drs", &CarData::drs),
        json::field("n_gear", &CarData::n_gear),
        json::field("rpm", &CarData::rpm),
    };
    return f;
}

const std::array<Field<LocRow>, 4>& loc_row_fields() {
    static const std::array<Field<LocRow>, 4> f = {
        required("date", &LocRow::date),
        json::field("x", &LocRow::x),
        json::field("y", &LocRow::y),
        json::field("z", &LocRow::z),
    };
    return f;
}

// No member is required here: a lap with no number, duration or date still counts as a row.
const std::array<Field<LapRow>, 3>& lap_row_fields() {
    static const std::array<Field<LapRow>, 3> f = {
        json::field("lap_number", &LapRow::lap_number),
        json::field("lap_duration", &LapRow::lap_duration),
        json::field("date_start", &LapRow::date_start),
    };
    return f;
}

// ---- Direct reading of the common case --------------------------------------------------------
// The service's answers are arrays of flat objects of plain ASCII strings, numbers and nulls.
// Those are read here straight from the text, without building a tree. Anything else (an
// escape, a non-ASCII byte, a nested value, a boolean, the array form, a duplicate, a missing or
// mistyped field, a syntax error …) gives up, and the tree reader then reads the whole answer,
// with its own error texts. So this path only ever returns what the tree reader would return.

struct Token {
    // Tells which of the members below holds the value; the others keep their defaults. For Null
    // none of them counts.
    enum class Type : std::uint8_t { Int, Float, Str, Null } type = Type::Null;
    std::int64_t i = 0;
    double d = 0.0;
    // A view into the answer's own text, not a copy. The setters copy it into the record, so
    // records stay valid after the text is gone.
    std::string_view s;
};

// One entry of a compile-time table. The setter is a plain function pointer, so the table can be
// constexpr and needs no building at run time.
template <class R>
struct DirectField {
    std::string_view name;
    // Says only that the name must appear. Whether null is acceptable is the setter's decision: a
    // null meeting_key counts as seen, but set_i64 refuses it.
    bool required;
    bool (*set)(R&, const Token&);  // false: not the type the tree reader would take
};

// The member pointer is a template argument, so each instantiation is an ordinary function that
// fits DirectField::set. A number written as 5.0 arrives as Float and is refused, which hands the
// whole answer to the tree reader.
template <class R, std::int64_t R::*M>
bool set_i64(R& r, const Token& t) {
    if (t.type != Token::Type::Int) return false;
    r.*M = t.i;
    return true;
}
template <class R, std::int64_t R::*M>
bool set_i64_null_zero(R& r, const Token& t) {
    if (t.type == Token::Type::Null) {
        r.*M = 0;
        return true;
    }
    return set_i64<R, M>(r, t);
}
// Null empties the member, an integer fills it, and a string or a number with a fraction or
// exponent makes the direct reader give up.
template <class R, std::optional<std::int64_t> R::*M>
bool set_opt_i64(R& r, const Token& t) {
    if (t.type == Token::Type::Null) {
        (r.*M).reset();
    } else if (t.type == Token::Type::Int) {
        r.*M = t.i;
    } else {
        return false;
    }
    return true;
}
// Integers are accepted too, because the same measurement may be written as 300 in one row and
// 300.5 in the next; 300 is stored as 300.0.
template <class R, std::optional<double> R::*M>
bool set_opt_f64(R& r, const Token& t) {
    switch (t.type) {
        case Token::Type::Null:
            (r.*M).reset();
            return true;
        case Token::Type::Int:
            r.*M = static_cast<double>(t.i);
            return true;
        case Token::Type::Float:
            r.*M = t.d;
            return true;
        // Only Str gets here.
        default:
            return false;
    }
}
template <class R, std::string R::*M>
bool set_text(R& r, const Token& t) {  // required: a string only
    if (t.type != Token::Type::Str) return false;
    (r.*M).assign(t.s);
    return true;
}
template <class R, std::string R::*M>
bool set_nullable_text(R& r, const Token& t) {
    if (t.type == Token::Type::Null) {
        (r.*M).clear();
        return true;
    }
    return set_text<R, M>(r, t);
}
// Unlike set_nullable_text, this keeps null apart from an empty string: null leaves no value,
// while "" leaves a value that is empty.
template <class R, std::optional<std::string> R::*M>
bool set_opt_text(R& r, const Token& t) {
    if (t.type == Token::Type::Null) {
        (r.*M).reset();
    } else if (t.type == Token::Type::Str) {
        (r.*M).emplace(t.s);
    } else {
        return false;
    }
    return true;
}

// A cursor over text it does not own. Each helper leaves p_ just past what it accepted, and a
// false result ends the whole read: there is no backtracking, and p_ stays wherever the failure
// happened. A reader is therefore used for one call of rows and then dropped.
class DirectReader {
  public:
    explicit DirectReader(std::string_view text)
        : p_(text.data()), end_(text.data() + text.size()) {}

    // No value means "not handled here", not "invalid": the caller must ask the tree reader. An
    // empty array is a success and gives an empty vector.
    template <class R, std::size_t N>
    std::optional<std::vector<R>> rows(const std::array<DirectField<R>, N>& fields) {
        // The object reader tracks the fields it has seen in one 64-bit mask, and a shift by 64 or
        // more would be undefined.
        static_assert(N <= 64);
        std::vector<R> out;
        const char* const begin = p_;
        ws();
        if (!eat('[')) return std::nullopt;
        ws();
        if (!eat(']')) {
            for (;;) {
                ws();
                // A fresh record for each row, so a member missing from this object can't keep the
                // value of the row before.
                R rec{};
                if (!object(rec, fields)) return std::nullopt;
                if (out.empty()) {
                    // Room for as many rows as the text holds if they are all like the first,
                    // but never more than one per 64 bytes of text.
                    const auto size = static_cast<std::size_t>(end_ - begin);
                    // With a text of 10000 bytes whose first row ends at byte 200, this gives
                    // min(50, 156) + 1 = 51 rows. The divisor can't be 0, since at least "[{}" has
                    // been read by now. The cap matters when the first row is tiny: "{}" alone
                    // would otherwise reserve a third of the text's length in rows.
                    const auto first = static_cast<std::size_t>(p_ - begin);
                    out.reserve(std::min(size / first, size / 64) + 1);
                }
                out.push_back(std::move(rec));
                ws();
                if (eat(']')) break;
                // After a comma the loop goes back to the object reader, which insists on "{", so
                // a trailing comma as in "[{},]" gives up.
                if (!eat(',')) return std::nullopt;
            }
        }
        ws();
        // Only whitespace may follow the closing bracket.
        if (p_ != end_) return std::nullopt;
        return out;
    }

  private:
    // Reads one flat object with its members in any order. A name that is not in the table is
    // skipped, but its value must still be a scalar, because a nested value could not be stepped
    // over.
    template <class R, std::size_t N>
    bool object(R& rec, const std::array<DirectField<R>, N>& fields) {
        if (!eat('{')) return false;
        // Bit i is set once fields[i] has been read. It serves both the duplicate test and the
        // final check for required names.
        std::uint64_t seen = 0;
        ws();
        if (!eat('}')) {
            for (;;) {
                ws();
                std::string_view key;
                if (!eat('"') || !string_body(key)) return false;
                ws();
                if (!eat(':')) return false;
                ws();
                Token t;
                if (!scalar(t)) return false;
                // A linear search is enough for tables this small (at most 7 entries). Ending with
                // i == N means the name is unknown; its value has already been consumed, so
                // nothing more is needed.
                std::size_t i = 0;
                while (i < N && fields[i].name != key) ++i;
                if (i < N) {
                    const std::uint64_t bit = std::uint64_t{1} << i;
                    if ((seen & bit) != 0) return false;  // duplicate: the tree reader refuses it
                    seen |= bit;
                    if (!fields[i].set(rec, t)) return false;
                }
                ws();
                if (eat('}')) break;
                if (!eat(',')) return false;
            }
        }
        // For a session without session_key, bit 0 is still clear here and the object is refused.
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].required && (seen & (std::uint64_t{1} << i)) == 0) return false;
        }
        return true;
    }

    // After the opening quote: plain printable ASCII up to the closing quote.
    bool string_body(std::string_view& out) {
        // With no escapes allowed, the bytes between the quotes are the value itself, so a view of
        // them is enough and nothing is copied.
        const char* start = p_;
        // Eight bytes at a time while none is a quote, a backslash, a control or non-ASCII byte
        // (the tests may also flag a byte after a real hit; the byte loop below decides).
        constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        // The length test keeps the eight-byte load inside the text; the last few bytes are left
        // to the byte loop.
        while (end_ - p_ >= 8) {
            std::uint64_t w;
            // memcpy is the well-defined way to load eight bytes from an address that may not be
            // aligned. Byte order doesn't matter, since only the presence of a hit is used, not
            // its position.
            std::memcpy(&w, p_, 8);
            // The XOR turns a matching byte into 0, and (x - 1) & ~x has its top bit set for a 0
            // byte. A quote (0x22) gives 0, then 0xFF & 0xFF, top bit set. An "a" (0x61) gives
            // 0x43, then 0x42 & 0xBC = 0, no hit.
            const std::uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
            // The third term flags control bytes: a newline, 0x0A - 0x20, wraps to 0xEA with its
            // top bit set, while a space gives 0. The last term, w itself, has the top bit set for
            // non-ASCII bytes.
            const std::uint64_t hit =
                ((q - ones) & ~q) | ((b - ones) & ~b) | ((w - ones * 0x20) & ~w) | w;
            // p_ has not moved past this block, so the byte loop looks at the same eight bytes
            // again and finds the exact place.
            if ((hit & highs) != 0) break;
            p_ += 8;
        }
        while (p_ < end_) {
            // Unsigned, so that the range tests below see the byte as 0 to 255 whatever the sign
            // of char.
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out = std::string_view(start, static_cast<std::size_t>(p_ - start));
                // Steps over the closing quote, so the caller continues with whatever follows the
                // string.
                ++p_;
                return true;
            }
            if (c < 0x20 || c == '\\' || c >= 0x80) return false;
            ++p_;
        }
        // The text ended before a closing quote.
        return false;
    }

    // The first character alone decides the kind of value, so whitespace must already be skipped,
    // as the object reader does.
    bool scalar(Token& t) {
        if (p_ == end_) return false;
        const char c = *p_;
        if (c == '"') {
            ++p_;
            t.type = Token::Type::Str;
            return string_body(t.s);
        }
        if (c == 'n') {
            // The length is tested first, so a text cut off after "nul" is not read past its end.
            // For "nullx" this succeeds, but the object reader then finds neither "}" nor "," and
            // gives up.
            if (end_ - p_ < 4 || std::string_view(p_, 4) != "null") return false;
            p_ += 4;
            t.type = Token::Type::Null;
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number(t);
        return false;  // booleans, nested values, anything else
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // The JSON number grammar; integers of up to 18 digits, other numbers as correctly rounded
    // doubles (as the tree reader gives them).
    bool number(Token& t) {
        // The number is first scanned for its extent and its kind, and converted only afterwards.
        // The caller guarantees that p_ stands on a minus sign or a digit.
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_) return false;
        // A leading zero must stand alone: 0 and 0.5 pass, 01 does not.
        if (*p_ == '0') {
            ++p_;
            if (p_ < end_ && digit(*p_)) return false;
        } else if (digit(*p_)) {
            while (p_ < end_ && digit(*p_)) ++p_;
        } else {
            return false;
        }
        const char* int_end = p_;
        bool is_float = false;
        if (p_ < end_ && *p_ == '.') {
            is_float = true;
            ++p_;
            // A point needs at least one digit after it, so "1." is refused; the exponent below
            // has the same rule.
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            is_float = true;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ < end_ && digit(*p_)) ++p_;
        }
        if (!is_float) {
            const char* digits = start + (negative ? 1 : 0);
            // 18 digits reach at most 999999999999999999, well under the 64-bit limit of about
            // 9.22e18, so neither the loop below nor the negation can overflow. Longer integers go
            // to the tree reader.
            if (int_end - digits > 18) return false;
            std::int64_t v = 0;
            for (const char* q = digits; q < int_end; ++q) v = v * 10 + (*q - '0');
            t.type = Token::Type::Int;
            t.i = negative ? -v : v;
            return true;
        }
        double d = 0.0;
        // std::from_chars ignores the locale, so the decimal point is always a point. A value out
        // of range, such as 1e999, sets an error and gives up; the end pointer confirms that the
        // whole scanned span was used.
        const auto res = std::from_chars(start, p_, d);
        if (res.ec != std::errc() || res.ptr != p_) return false;
        t.type = Token::Type::Float;
        t.d = d;
        return true;
    }

    // Just the four whitespace characters of JSON; std::isspace would also take others, such as a
    // form feed.
    [[gnu::always_inline]] void ws() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    // Moves only on a match and is false at the end of the text, so callers need no bounds test of
    // their own.
    bool eat(char c) {
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    // The next unread byte; it only moves forward.
    const char* p_;
    const char* end_;
};

// Declared without a definition, so parse_rows does not compile for a row type that has no table
// below.
template <class R>
struct Direct;

// An entry's position is also its bit in the object reader's mask. An entry added, renamed or made
// required here needs the same change in the field table above.
template <>
struct Direct<Meeting> {
    static constexpr std::array<DirectField<Meeting>, 5> fields = {{
        {"meeting_key", true, set_i64<Meeting, &Meeting::meeting_key>},
        {"meeting_name", false, set_nullable_text<Meeting, &Meeting::meeting_name>},
        {"circuit_short_name", false, set_nullable_text<Meeting, &Meeting::circuit_short_name>},
        {"country_name", false, set_nullable_text<Meeting, &Meeting::country_name>},
        {"date_start", false, set_nullable_text<Meeting, &Meeting::date_start>},
    }};
};
template <>
struct Direct<Session> {
    static constexpr std::array<DirectField<Session>, 7> fields = {{
        {"session_key", true, set_i64<Session, &Session::session_key>},
        {"session_name", false, set_nullable_text<Session, &Session::session_name>},
        {"session_type", false, set_nullable_text<Session, &Session::session_type>},
        {"circuit_short_name", false, set_nullable_text<Session, &Session::circuit_short_name>},
        {"country_name", false, set_nullable_text<Session, &Session::country_name>},
        {"date_start", false, set_nullable_text<Session, &Session::date_start>},
        {"year", false, set_i64_null_zero<Session, &Session::year>},
    }};
};
template <>
struct Direct<Driver> {
    static constexpr std::array<DirectField<Driver>, 5> fields = {{
        {"driver_number", true, set_i64<Driver, &Driver::driver_number>},
        {"full_name", false, set_nullable_text<Driver, &Driver::full_name>},
        {"name_acronym", false, set_nullable_text<Driver, &Driver::name_acronym>},
        {"team_name", false, set_nullable_text<Driver, &Driver::team_name>},
        {"team_colour", false, set_nullable_text<Driver, &Driver::team_colour>},
    }};
};
template <>
struct Direct<CarData> {
    static constexpr std::array<DirectField<CarData>, 7> fields = {{
        {"date", true, set_text<CarData, &CarData::date>},
        {"speed", false, set_opt_f64<CarData, &CarData::speed>},
        {"throttle", false, set_opt_f64<CarData, &CarData::throttle>},
        {"brake", false, set_opt_f64<CarData, &CarData::brake>},
        {"drs", false, set_opt_f64<CarData, &CarData::drs>},
        {"n_gear", false, set_opt_f64<CarData, &CarData::n_gear>},
        {"rpm", false, set_opt_f64<CarData, &CarData::rpm>},
    }};
};
template <>
struct Direct<LocRow> {
    static constexpr std::array<DirectField<LocRow>, 4> fields = {{
        {"date", true, set_text<LocRow, &LocRow::date>},
        {"x", false, set_opt_f64<LocRow, &LocRow::x>},
        {"y", false, set_opt_f64<LocRow, &LocRow::y>},
        {"z", false, set_opt_f64<LocRow, &LocRow::z>},
    }};
};
template <>
struct Direct<LapRow> {
    static constexpr std::array<DirectField<LapRow>, 3> fields = {{
        {"lap_number", false, set_opt_i64<LapRow, &LapRow::lap_number>},
        {"lap_duration", false, set_opt_f64<LapRow, &LapRow::lap_duration>},
        {"date_start", false, set_opt_text<LapRow, &LapRow::date_start>},
    }};
};

}  // namespace

// Unlike the tables above, these overloads have external linkage. Each one ties a record type to
// its field table for the tree reader.
Result<void> read_value(const json::Value& v, Meeting& out, const json::Reader& r) {
    return json::read_record<Meeting>(v, out, "struct Meeting", meeting_fields(), r);
}
Result<void> read_value(const json::Value& v, Session& out, const json::Reader& r) {
    return json::read_record<Session>(v, out, "struct Session", session_fields(), r);
}
Result<void> read_value(const json::Value& v, Driver& out, const json::Reader& r) {
    return json::read_record<Driver>(v, out, "struct Driver", driver_fields(), r);
}
Result<void> read_value(const json::Value& v, CarData& out, const json::Reader& r) {
    return json::read_record<CarData>(v, out, "struct CarData", car_data_fields(), r);
}
Result<void> read_value(const json::Value& v, LocRow& out, const json::Reader& r) {
    return json::read_record<LocRow>(v, out, "struct LocRow", loc_row_fields(), r);
}
Result<void> read_value(const json::Value& v, LapRow& out, const json::Reader& r) {
    return json::read_record<LapRow>(v, out, "struct LapRow", lap_row_fields(), r);
}

template <class T>
Result<std::vector<T>> parse_rows_via_tree(std::span<const std::uint8_t> bytes) {
    // A view of the same bytes, so the caller's buffer has to stay alive only for the duration of
    // the call.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto rows = json::from_text<std::vector<T>>(text);
    if (!rows) {
        // The tree reader's own error text is kept inside the translated sentence.
        return fail(
            trf("Réponse OpenF1 illisible : {}", "Unreadable OpenF1 response: {}", rows.error()));
    }
    return rows;
}

template <class T>
Result<std::vector<T>> parse_rows(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The test is on the optional, not on the vector, so an answer of "[]" is returned here as an
    // empty list. If the direct reader gives up, its partial rows are discarded and the tree
    // reader starts again from the first byte, so an error always comes from there.
    if (auto rows = DirectReader(text).rows(Direct<T>::fields)) return std::move(*rows);
    return parse_rows_via_tree<T>(bytes);
}

// The template bodies are in a source file, so other files can link only the types listed here. A
// new row type needs a Direct specialisation, a read_value overload and a line below.
#define OSTRALE_F1_ROWS(T)                                                        \
    template Result<std::vector<T>> parse_rows<T>(std::span<const std::uint8_t>); \
    template Result<std::vector<T>> parse_rows_via_tree<T>(std::span<const std::uint8_t>);
OSTRALE_F1_ROWS(Meeting)
OSTRALE_F1_ROWS(Session)
OSTRALE_F1_ROWS(Driver)
OSTRALE_F1_ROWS(CarData)
OSTRALE_F1_ROWS(LocRow)
OSTRALE_F1_ROWS(LapRow)
#undef OSTRALE_F1_ROWS
