// Compact RINEX 1 and 3 expanded back to RINEX 2 and 3 observation text: epoch lines rebuilt from
// their text differences, observations from their integer differential arcs.
#include "gnss/rinex.hpp"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <utility>

#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "gnss/rinex_lines.hpp"

using namespace rinex_lines;

namespace {

// The current epoch line as characters, changed in place by each difference (so a long line
// costs its length once, not at every epoch).
class EpochLine {
  public:
    // Replaces the whole line with one element per code point, so later column numbers count
    // characters and not UTF-8 bytes.
    void assign(std::string_view text) {
        chars_.clear();
        for (char32_t c : CodePoints(text)) chars_.push_back(c);
    }
    // A blank keeps a character, "&" blanks it, any other character replaces it (the line
    // padded with blanks as needed).
    void apply(std::string_view diff) {
        std::size_t i = 0;
        for (char32_t c : CodePoints(diff)) {
            if (c != U' ') {
                // Only a character other than a blank can lengthen the line: applying "   &" to
                // "ab" gives "ab" plus two blanks, while four plain blanks would leave it two
                // characters long.
                if (i >= chars_.size()) chars_.resize(i + 1, U' ');
                chars_[i] = c == U'&' ? U' ' : c;
            }
            ++i;
        }
    }
    std::size_t size() const { return chars_.size(); }
    // Not bounds-checked: the index must be below size(). decode() ensures this by keeping only
    // identifiers that fit wholly in the line.
    char32_t at(std::size_t i) const { return chars_[i]; }
    // Appends characters [from, to) as UTF-8, fewer when the line ends sooner.
    void append(std::string& out, std::size_t from, std::size_t to) const {
        for (std::size_t i = from; i < std::min(to, chars_.size()); ++i) {
            if (chars_[i] < 0x80)
                out.push_back(static_cast<char>(chars_[i]));
            else
                append_utf8(out, chars_[i]);
        }
    }
    std::string text(std::size_t from, std::size_t to) const {
        std::string s;
        append(s, from, to);
        return s;
    }

  private:
    std::u32string chars_;
};

// Appends an observation in thousandths as "%14.3f" followed by two blanks, in integers so that
// no value is rounded through a float.
void append_observation(std::string& out, std::optional<std::int64_t> v) {
    if (!v) {
        // An absent value takes the same 16 columns as a written one (14 plus 2), so the fields
        // after it stay aligned.
        out.append(16, ' ');
        return;
    }
    const bool negative = *v < 0;
    // Negating in unsigned arithmetic also handles the lowest 64-bit integer, whose magnitude does
    // not fit the signed type.
    const std::uint64_t mag = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(*v)
                                       : static_cast<std::uint64_t>(*v);
    // Digits are stored last one first and written out backwards. The longest case has 19 digits,
    // a point and a sign, 21 characters. For -1234567 the buffer holds "765.4321-", written as
    // "-1234.567" after five blanks.
    char digits[32];
    std::size_t n = 0;
    const std::uint64_t frac = mag % 1000;
    digits[n++] = static_cast<char>('0' + frac % 10);
    digits[n++] = static_cast<char>('0' + frac / 10 % 10);
    digits[n++] = static_cast<char>('0' + frac / 100);
    digits[n++] = '.';
    std::uint64_t whole = mag / 1000;
    // The body runs at least once, so values below one unit keep a leading zero: 5 becomes
    // "0.005".
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (negative) digits[n++] = '-';
    if (n < 14) out.append(14 - n, ' ');
    for (std::size_t k = n; k-- > 0;) out.push_back(digits[k]);
    out.append(2, ' ');
}

// A satellite identifier (three characters from `at`) as a map key.
std::uint64_t sat_key(const EpochLine& ep, std::size_t at) {
    // A Unicode code point fits in 21 bits, so three of them share 63 bits without overlapping and
    // different identifiers never get the same key.
    return (std::uint64_t{ep.at(at)} << 42) | (std::uint64_t{ep.at(at + 1)} << 21) | ep.at(at + 2);
}

// What tells the two Compact RINEX forms apart.
struct Form {
    // Selects the column layout, the header label to look for and the error wording. The version
    // range includes its minimum and excludes its maximum.
    bool v3;
    double version_min, version_max;
};

Failure version_error(const Form& f, double version) {
    if (f.v3)
        return fail(trf("Compact RINEX v{} non géré (v3 attendu).",
                        "Compact RINEX v{} unsupported (v3 expected).", format_f64(version)));
    return fail(trf("Compact RINEX v{} non géré ici (v1 attendu).",
                    "Compact RINEX v{} unsupported here (v1 expected).", format_f64(version)));
}

Failure size_error(std::size_t max_out) {
    return fail(trf("Compact RINEX : texte décodé au-delà de {} octets.",
                    "Compact RINEX: decoded text beyond {} bytes.", max_out));
}

// Checks the two leading lines, copies the header while collecting the observation type counts,
// then loops over epochs. Each observation epoch takes its epoch line, one clock line and one data
// line per satellite, so a line read too many or too few would shift everything after it.
Result<std::string> decode(std::string_view text, std::size_t max_out, const Form& form) {
    LineCursor lines(text);
    const auto first = lines.next();
    if (!first) return fail(std::string(tr("CRINEX vide.", "Empty CRINEX.")));
    if (first->find("COMPACT RINEX") == std::string_view::npos)
        return fail(std::string(tr("Pas un fichier Compact RINEX.", "Not a Compact RINEX file.")));
    // An unreadable version becomes 0, which lies outside both accepted ranges and so ends in the
    // version error.
    const double version = parse_f64(blank_trim(cols(*first, 0, 4))).value_or(0.0);
    // Written as a negated range test so that a NaN version is refused too.
    if (!(version >= form.version_min && version < form.version_max))
        return version_error(form, version);
    lines.next();  // program and date of the compression

    std::string out;
    // Reserves three times the input, capped at max_out. Comparing with max_out / 3 first means
    // the multiplication is reached only when its result cannot exceed max_out.
    out.reserve(text.size() > max_out / 3 ? max_out : text.size() * 3);
    std::size_t types_v2 = 0;
    std::array<std::size_t, 256> types_v3{};
    while (auto line = lines.next()) {
        out.append(*line).push_back('\n');
        const std::string_view lab = label(*line);
        if (!form.v3 && lab == "# / TYPES OF OBSERV") {
            // A blank or zero count leaves the earlier one in place, so the continuation lines of
            // a long type list, which carry no count, do not erase it.
            if (const auto n = parse_u64(blank_trim(cols(*line, 0, 6))); n && *n != 0)
                types_v2 = static_cast<std::size_t>(std::min<std::uint64_t>(*n, SIZE_MAX));
        } else if (form.v3 && lab == "SYS / # / OBS TYPES" && !line->empty() &&
                   line->front() != ' ') {
            // Indexed by the satellite system letter that opens the line. Continuation lines start
            // with a blank and are passed over above; a system never declared keeps zero types.
            types_v3[static_cast<unsigned char>(line->front())] =
                static_cast<std::size_t>(parse_u32(blank_trim(cols(*line, 3, 6))).value_or(0));
        }
        if (lab == "END OF HEADER") break;
    }
    if (!form.v3 && types_v2 == 0)
        return fail(std::string(tr("En-tête RINEX v2 sans « # / TYPES OF OBSERV ».",
                                   "RINEX v2 header without “# / TYPES OF OBSERV”.")));

    // The flag is one column, the satellite count the three after it, and record_len is where the
    // count ends. The identifiers follow at once in version 2 but only from column 41 in version
    // 3.
    const std::size_t flag_col = form.v3 ? 31 : 28;
    const std::size_t first_id = form.v3 ? 41 : 32;
    const std::size_t record_len = form.v3 ? 35 : 32;
    bool have_epoch = false;
    EpochLine ep;
    ArcDiff clock;
    // Keyed by satellite and not by position in the epoch, because the list can change from one
    // epoch to the next. A satellite that misses epochs keeps its arcs as they were.
    std::unordered_map<std::uint64_t, std::vector<ArcDiff>> sats;
    std::vector<std::size_t> ids;  // where each identifier starts in the epoch line
    std::vector<std::optional<std::int64_t>> values;
    while (auto line = lines.next()) {
        if (line->empty()) continue;
        if (!form.v3 && line->front() == '&') {
            ep.assign(*line);
            // A leading "&" marks a complete epoch line, not a difference; here that mark itself
            // is turned into a blank.
            ep.apply("&");
            have_epoch = true;
        } else if (form.v3 && line->front() == '>') {
            ep.assign(*line);
            have_epoch = true;
        } else if (have_epoch) {
            ep.apply(*line);
        } else {
            // Before the first complete epoch line there is nothing to apply a difference to, so
            // such lines are dropped.
            continue;
        }

        bool event;
        if (form.v3) {
            const auto flag =
                parse_i64(ep.size() > flag_col ? ep.text(flag_col, flag_col + 1) : "0");
            // Flags 0 and 1 are observation epochs. A missing or unreadable flag counts as an
            // observation epoch here, whereas in version 2 below it counts as an event.
            event = flag && *flag > 1;
        } else {
            const auto flag =
                parse_i64(ep.size() > flag_col ? ep.text(flag_col, flag_col + 1) : "9");
            event = !flag || *flag > 1;
        }
        const std::size_t count_from = flag_col + 1;
        std::uint64_t count = 0;
        if (ep.size() >= count_from + 3)
            count = parse_u64(blank_trim(ep.text(count_from, count_from + 3))).value_or(0);

        if (event) {
            ep.append(out, 0, form.v3 ? record_len : ep.size());
            out.push_back('\n');
            // For an event the count is the number of special records that follow, copied
            // unchanged. No clock line is read and no arc is touched.
            for (std::uint64_t k = 0; k < count; ++k) {
                const auto copied = lines.next();
                if (!copied) break;
                out.append(*copied).push_back('\n');
            }
            if (out.size() > max_out) return size_error(max_out);
            continue;
        }

        // The clock line follows the epoch lines of observations only: an event's special
        // records come right after its epoch line.
        if (const auto clock_line = lines.next()) (void)feed_arc(clock, *clock_line);

        ids.clear();
        // The count is also limited by the line's length: with identifiers from column 32, a
        // 38-character line yields two whatever count it states. This keeps the later at() calls
        // in range.
        for (std::uint64_t i = 0; i < count && first_id + 3 * i + 3 <= ep.size(); ++i)
            ids.push_back(first_id + 3 * i);
        ep.append(out, 0, record_len);
        if (!form.v3) {
            for (std::size_t i = 0; i < ids.size(); ++i) {
                // Version 2 puts twelve satellites on a line; the thirteenth opens a continuation
                // line indented by 32 blanks.
                if (i > 0 && i % 12 == 0) out.append("\n").append(32, ' ');
                ep.append(out, ids[i], ids[i] + 3);
            }
        }
        out.push_back('\n');

        for (std::size_t id : ids) {
            const auto data = lines.next();
            if (!data) break;
            const char32_t system = ep.at(id);
            // In version 3 the identifier's first character chooses the number of types. With zero
            // types the data line is still consumed, which keeps the following satellites in step.
            const std::size_t ntypes = !form.v3 ? types_v2 : system < 256 ? types_v3[system] : 0;
            // States are made for the fields a line holds; the others stay fresh, which gives
            // the same values as making them all at once.
            std::vector<ArcDiff>& arcs = sats[sat_key(ep, id)];
            values.assign(ntypes, std::nullopt);
            std::size_t pos = 0;
            for (std::size_t j = 0; j < ntypes && pos <= data->size(); ++j) {
                // Exactly one blank separates fields, so two in a row enclose an empty field:
                // "3&100  5" gives "3&100", an empty one and "5". The last field sets pos beyond
                // the line's end, which stops the loop, and anything after ntypes fields is
                // ignored.
                const std::size_t blank = data->find(' ', pos);
                const std::size_t end = blank == std::string_view::npos ? data->size() : blank;
                const std::string_view field = data->substr(pos, end - pos);
                pos = end + 1;
                // An empty field leaves the value absent and its arc unchanged.
                if (blank_trim(field).empty()) continue;
                if (j >= arcs.size()) {
                    const std::vector<ArcDiff> fresh = new_arcs(j + 1 - arcs.size());
                    arcs.insert(arcs.end(), fresh.begin(), fresh.end());
                }
                values[j] = feed_arc(arcs[j], field);
            }
            if (form.v3) {
                ep.append(out, id, id + 3);
                for (const auto& v : values) append_observation(out, v);
                out.push_back('\n');
            } else {
                // Five values per line, so seven types give lines of five and two. Trailing blanks
                // are cut, but a line with no values is still written, because the number of lines
                // per satellite must match the header.
                for (std::size_t j = 0; j < ntypes; j += 5) {
                    const std::size_t start = out.size();
                    for (std::size_t k = j; k < std::min(j + 5, ntypes); ++k)
                        append_observation(out, values[k]);
                    std::size_t keep = out.size();
                    while (keep > start && out[keep - 1] == ' ') --keep;
                    out.resize(keep);
                    out.push_back('\n');
                }
            }
            if (out.size() > max_out) return size_error(max_out);
        }
        if (out.size() > max_out) return size_error(max_out);
    }
    return out;
}

Result<std::string> decode_guarded(std::string_view text, std::size_t max_out, const Form& form) {
    try {
        return decode(text, max_out, form);
    } catch (const std::bad_alloc&) {
        return fail(std::string(tr("Mémoire insuffisante pour décoder le Compact RINEX.",
                                   "Not enough memory to decode the Compact RINEX.")));
    } catch (const std::length_error&) {
        // A huge type count in the header can make a container request exceed its maximum size
        // before any text is produced; that is reported as the same size error.
        return size_error(max_out);
    }
}

}  // namespace

// Fresh arcs are uninitialised: feed_arc() gives no value for them until it receives an "o&v"
// field.
std::vector<ArcDiff> new_arcs(std::size_t n) { return std::vector<ArcDiff>(n); }

std::optional<std::int64_t> feed_arc(ArcDiff& state, std::string_view field) {
    field = blank_trim(field);
    if (field.empty()) return std::nullopt;
    if (const std::size_t amp = field.find('&'); amp != std::string_view::npos) {
        std::uint64_t order = parse_u64(field.substr(0, amp)).value_or(3);
        // The order later indexes the ten-element differences array, whose element 0 is unused,
        // hence 1 to 9.
        order = std::clamp<std::uint64_t>(order, 1, 9);
        const auto value = parse_i64(field.substr(amp + 1));
        // Returns before any member is written, so an unreadable start value leaves the previous
        // arc intact.
        if (!value) return std::nullopt;
        state.ordre = static_cast<unsigned>(order);
        state.differences.fill(0);
        state.valeur = *value;
        state.nb = 0;
        state.initialise = true;
        return state.valeur;
    }
    const auto x = parse_i64(field);
    if (!x || !state.initialise) return std::nullopt;
    // Two's-complement wrapping: a crafted arc may run past 64 bits without undefined behaviour.
    auto& d = state.differences;
    state.nb += 1;
    // The order builds up by one with each difference until it reaches the arc's own. It is at
    // least 1, so the i - 1 below cannot wrap.
    const std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(state.ordre, state.nb));
    std::uint64_t acc = static_cast<std::uint64_t>(*x);
    d[i] = static_cast<std::int64_t>(acc);
    // Works downwards, adding to each lower difference the already updated one above it. After
    // "3&1000", the fields 10, 2, 1 and 0 give 1010, 1022, 1037 and 1055; at the third, the
    // differences of orders 3, 2 and 1 become 1, 3 and 15.
    for (std::size_t j = i - 1; j >= 1; --j) {
        acc += static_cast<std::uint64_t>(d[j]);
        d[j] = static_cast<std::int64_t>(acc);
    }
    state.valeur = static_cast<std::int64_t>(static_cast<std::uint64_t>(state.valeur) +
                                             static_cast<std::uint64_t>(d[1]));
    return state.valeur;
}

std::string apply_text_diff(std::string_view previous, std::string_view diff) {
    EpochLine line;
    line.assign(previous);
    line.apply(diff);
    return line.text(0, line.size());
}

Result<std::string> decode_crinex(std::string_view text, std::size_t max_out) {
    return decode_guarded(text, max_out, Form{false, 1.0, 2.0});
}

Result<std::string> decode_crinex3(std::string_view text, std::size_t max_out) {
    return decode_guarded(text, max_out, Form{true, 3.0, 4.0});
}
