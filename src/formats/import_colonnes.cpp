// Column files: the settings and their JSON form, the memory file, names and units, and the
// guessing of settings. Text decoding, cell readers and the parse are in
// import_colonnes_parse.cpp.
#include "formats/import_colonnes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <system_error>

#include "base/files.hpp"
#include "base/i18n.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "base/paths.hpp"

namespace fs = std::filesystem;

// ---- Settings ------------------------------------------------------------------------------

std::int64_t micros_per_unit(NatureTemps kind) {
    switch (kind) {
        case NatureTemps::Secondes:
            return 1'000'000;
        case NatureTemps::Millisecondes:
            return 1'000;
        case NatureTemps::Microsecondes:
            return 1;
        case NatureTemps::Minutes:
            return 60'000'000;
        // Date-times have no fixed scale, so this case leaves the switch and shares the final
        // return of 0 with a value outside the enumeration.
        case NatureTemps::Horodatage:
            break;
    }
    return 0;
}

namespace {

// The three name tables are indexed by the enumerators' numeric values, so their order must follow
// the enumerations in the header. The spellings are also what the memory file holds, so changing
// one changes the file format.
constexpr std::array<std::string_view, 4> kSeparateurNames{"Tabulation", "PointVirgule", "Virgule",
                                                           "Espace"};
constexpr std::array<std::string_view, 2> kDecimaleNames{"Point", "Virgule"};
constexpr std::array<std::string_view, 5> kNatureNames{"Horodatage", "Secondes", "Millisecondes",
                                                       "Microsecondes", "Minutes"};

using json::read_unit_enum;

// Tests the optional and not the number: index 0 is a real line or column and is written as 0,
// only an absent index becomes null.
json::Value optional_index(const std::optional<std::size_t>& i) {
    if (!i) return json::Value(nullptr);
    return json::Value(static_cast<unsigned long>(*i));
}

}  // namespace

json::Value settings_to_value(const ReglagesColonnes& s) {
    return json::object({
        {"separateur", kSeparateurNames[static_cast<std::size_t>(s.separateur)]},
        {"decimale", kDecimaleNames[static_cast<std::size_t>(s.decimale)]},
        {"ligne_noms", optional_index(s.ligne_noms)},
        {"ligne_unites", optional_index(s.ligne_unites)},
        {"premiere_donnee", json::Value(static_cast<unsigned long>(s.premiere_donnee))},
        {"colonne_temps", optional_index(s.colonne_temps)},
        {"nature_temps", kNatureNames[static_cast<std::size_t>(s.nature_temps)]},
    });
}

json::Value memory_entry_to_value(const Memoire& entry) {
    return json::object(
        {{"chemin", entry.chemin}, {"reglages", settings_to_value(entry.reglages)}});
}

Result<void> read_value(const json::Value& v, Separateur& out, const json::Reader& r) {
    return read_unit_enum(v, out, "Separateur", kSeparateurNames, r);
}
Result<void> read_value(const json::Value& v, Decimale& out, const json::Reader& r) {
    return read_unit_enum(v, out, "Decimale", kDecimaleNames, r);
}
Result<void> read_value(const json::Value& v, NatureTemps& out, const json::Reader& r) {
    return read_unit_enum(v, out, "NatureTemps", kNatureNames, r);
}

Result<void> read_value(const json::Value& v, ReglagesColonnes& out, const json::Reader& r) {
    using R = ReglagesColonnes;
    // Built once, on the first call. The entries stay in the order of the struct's fields, the
    // same order in which settings_to_value writes the keys.
    static const std::array<json::Field<R>, 7> fields{
        json::field("separateur", &R::separateur),
        json::field("decimale", &R::decimale),
        json::field("ligne_noms", &R::ligne_noms),
        json::field("ligne_unites", &R::ligne_unites),
        json::field("premiere_donnee", &R::premiere_donnee),
        json::field("colonne_temps", &R::colonne_temps),
        json::field("nature_temps", &R::nature_temps),
    };
    // Filled apart from `out`, so that a record that fails halfway leaves the caller's settings
    // untouched.
    R settings;
    auto done = json::read_record<R>(v, settings, "struct Reglages", fields, r);
    if (!done) return done;
    out = settings;
    return ok();
}

Result<void> read_value(const json::Value& v, Memoire& out, const json::Reader& r) {
    static const std::array<json::Field<Memoire>, 2> fields{
        json::field("chemin", &Memoire::chemin),
        json::field("reglages", &Memoire::reglages),
    };
    Memoire entry;
    auto done = json::read_record<Memoire>(v, entry, "struct Memoire", fields, r);
    if (!done) return done;
    out = std::move(entry);
    return ok();
}

// ---- Memory file ---------------------------------------------------------------------------

namespace {

constexpr std::string_view kMemoryFileName = ".pelmar_import_colonnes.json";

// Unreadable: a file that could not be read or parsed; NotAFile: something else of that name.
enum class MemoryState : std::uint8_t { Missing, Read, Unreadable, NotAFile };

// `list` is filled only in the state Read; the other three states come with an empty list and
// differ only in what save_import_memory_in does next.
struct MemoryRead {
    std::vector<Memoire> list;
    MemoryState state = MemoryState::Missing;
};

MemoryRead read_memory(const fs::path& file) {
    MemoryRead out;
    std::error_code ec;
    // Follows links, so a link to a regular file counts as a regular file below.
    const auto status = fs::status(file, ec);
    if (ec || !fs::exists(status)) return out;  // missing (or its folder is)
    if (!fs::is_regular_file(status)) {
        out.state = MemoryState::NotAFile;
        return out;
    }
    auto bytes = read_file(file);
    if (!bytes) {
        out.state = MemoryState::Unreadable;
        return out;
    }
    json::ParseOptions options;
    options.duplicates = json::Duplicates::Keep;  // the record reader refuses a repeated key
    auto list = json::from_text<std::vector<Memoire>>(as_text(*bytes), options);
    if (!list) {
        out.state = MemoryState::Unreadable;
        return out;
    }
    out.list = std::move(*list);
    out.state = MemoryState::Read;
    return out;
}

// Returns a copy of the first match. The save erases every entry of a key before inserting, so a
// list it wrote holds one entry per key at most.
std::optional<ReglagesColonnes> find_settings(const std::vector<Memoire>& list,
                                              const std::string& key) {
    for (const Memoire& m : list) {
        if (m.chemin == key) return m.reglages;
    }
    return std::nullopt;
}

}  // namespace

fs::path import_memory_path() {
    if (auto profile = profile_dir()) return *profile / kMemoryFileName;
    return fs::path(kMemoryFileName);
}

// Lookup and save both go through this key, so a change here orphans the entries already stored.
// Resolving needs the file to exist; the error code overload turns a failure into the fallback on
// the given path instead of an exception. Lower-casing makes paths that differ only in case share
// one entry.
std::string memory_key(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    return to_lower(path_text(ec ? path : resolved));
}

std::vector<Memoire> load_import_memory_from(const fs::path& memory_file) {
    // Drops the state, so a reader cannot tell a missing memory from an unreadable one; the save
    // calls read_memory itself because it has to.
    return read_memory(memory_file).list;
}

std::vector<Memoire> load_import_memory() { return load_import_memory_from(import_memory_path()); }

std::optional<ReglagesColonnes> remembered_settings_in(const fs::path& memory_file,
                                                       const fs::path& path) {
    return find_settings(load_import_memory_from(memory_file), memory_key(path));
}

std::optional<ReglagesColonnes> remembered_settings(const fs::path& path) {
    return remembered_settings_in(import_memory_path(), path);
}

std::optional<std::string> save_import_memory_in(const fs::path& memory_file, const fs::path& path,
                                                 const std::optional<ReglagesColonnes>& settings) {
    const std::string key = memory_key(path);
    MemoryRead memory = read_memory(memory_file);
    std::optional<std::string> notice;
    // Leaves before anything is renamed or written, so a folder or other object of that name stays
    // in place.
    if (memory.state == MemoryState::NotAFile) {
        return trf("« {} » n'est pas un fichier : réglages d'import non retenus.",
                   "“{}” is not a file: import settings not remembered.", path_text(memory_file));
    }
    if (memory.state == MemoryState::Unreadable) {
        auto aside = set_aside_bad_file(memory_file);
        // Without the copy set aside, going on would replace the unreadable file and lose its
        // content, so the save stops here.
        if (!aside) {
            return trf(
                "Mémoire des réglages d'import « {} » illisible et impossible à mettre de côté "
                "({}) : réglages non retenus.",
                "Unreadable import settings memory “{}” could not be set aside ({}): settings "
                "not remembered.",
                path_text(memory_file), aside.error());
        }
        // Kept rather than returned: the save goes on with an empty list, and the user hears of
        // the renamed file even when the write succeeds.
        notice = trf("Mémoire des réglages d'import illisible, mise de côté sous « {} ».",
                     "Unreadable import settings memory, set aside as “{}”.", path_text(*aside));
    }

    std::vector<Memoire>& list = memory.list;
    // Erasing comes before inserting, so saving a known file again moves it to the front instead
    // of doubling it. With no settings this erasure is the whole change.
    std::erase_if(list, [&](const Memoire& m) { return m.chemin == key; });
    if (settings) {
        list.insert(list.begin(), Memoire{key, *settings});
        // With 200 entries, a new file makes 201 and the last one, the oldest, goes. A file
        // already listed makes 199 + 1 = 200 and nothing is dropped.
        if (list.size() > kImportMemoryLimit) list.resize(kImportMemoryLimit);
    }
    json::Array items;
    items.reserve(list.size());
    for (const Memoire& m : list) items.push_back(memory_entry_to_value(m));
    const std::string text = json::write(json::Value(std::move(items)), json::Style::Pretty);
    if (auto written = replace_file(memory_file, text, kPrivateFileMode); !written) {
        std::string failure = trf("Réglages d'import non retenus : {}",
                                  "Import settings not remembered: {}", written.error());
        // Two things went wrong, the old memory being unreadable and the new one unwritten, so
        // both texts are returned as one.
        if (notice) return *notice + " · " + failure;
        return failure;
    }
    return notice;
}

std::optional<std::string> save_import_memory(const fs::path& path,
                                              const std::optional<ReglagesColonnes>& settings) {
    return save_import_memory_in(import_memory_path(), path, settings);
}

// ---- Names and units -----------------------------------------------------------------------

namespace {

// Compared with lower-cased text, so every entry must be lower case: "°C" matches through "°c".
// The array size is written out and has to follow the list when a unit is added.
constexpr std::array<std::string_view, 48> kKnownUnits{
    "s",   "ms",   "us",     "µs",    "min",    "h",     "m",     "km",  "mm", "cm",
    "m/s", "km/h", "mph",    "rpm",   "tr/min", "%",     "°",     "deg", "°c", "degc",
    "c",   "bar",  "mbar",   "kpa",   "pa",     "psi",   "v",     "mv",  "a",  "ma",
    "g",   "m/s²", "m/s2",   "m/s^2", "rad",    "rad/s", "deg/s", "°/s", "nm", "n",
    "kg",  "l",    "lambda", "hz",    "w",      "kw",    "-",     "ft"};

// Whole names, lower case, compared after the unit has been split off. Keep the size equal to the
// number of names: a larger one would leave empty entries, and an empty entry would match a column
// without a name.
constexpr std::array<std::string_view, 22> kTimeNames{
    "t",         "utc",       "sec",       "secs",      "time",     "date",
    "zeit",      "temps",     "heure",     "tempo",     "tiempo",   "millis",
    "seconds",   "elapsed",   "secondes",  "datetime",  "utc time", "gps time",
    "timestamp", "date/time", "date time", "horodatage"};

bool is_bracket(char c) { return c == '[' || c == ']' || c == '(' || c == ')'; }

// Every bracket and parenthesis removed from both ends.
std::string_view strip_brackets(std::string_view s) {
    while (!s.empty() && is_bracket(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_bracket(s.back())) s.remove_suffix(1);
    return s;
}

// The name and unit split at a final `close` and its last `open`, when they qualify.
std::optional<std::pair<std::string, std::optional<std::string>>> split_at(std::string_view h,
                                                                           char open, char close) {
    if (h.empty() || h.back() != close) return std::nullopt;
    // Taking the last opening mark lets a name keep its own parentheses: "Pression (avant) (bar)"
    // gives "Pression (avant)" and "bar".
    const std::size_t at = h.rfind(open);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view name = trim(h.substr(0, at));
    // The text between the two marks. For "Vitesse [km/h]", 14 characters with the bracket at 8,
    // the length is 14 - 1 - 9 = 4. It cannot go below zero, because the opening mark lies before
    // the closing one; "[]" gives 0.
    const std::string_view unit = h.substr(at + 1, h.size() - 1 - (at + 1));
    // A header that is only "[s]" has no name part and stays whole, as does one whose brackets
    // hold something other than a unit.
    if (name.empty() || !looks_like_unit(unit)) return std::nullopt;
    return std::pair{std::string(name), std::optional<std::string>(std::string(trim(unit)))};
}

bool is_time_name(const std::string& lower) {
    for (std::string_view n : kTimeNames) {
        if (lower == n) return true;
    }
    // A prefix is enough here, so "time_ms" and "timestamp_us" count, whereas short names such as
    // "t" or "sec" must match whole.
    if (lower.starts_with("time")) return true;
    return lower.starts_with("temps") && char_count(lower) > 4;
}

// The numeric kind a unit text names, if any.
std::optional<NatureTemps> kind_of_unit(std::string_view unit) {
    // Brackets are removed because a cell of a units line may read "[ms]". Hours are a known unit
    // but have no NatureTemps, so "h" gives none and the caller looks further.
    const std::string u = to_lower(strip_brackets(unit));
    if (u == "s" || u == "sec") return NatureTemps::Secondes;
    if (u == "ms") return NatureTemps::Millisecondes;
    if (u == "us" || u == "µs") return NatureTemps::Microsecondes;
    if (u == "min") return NatureTemps::Minutes;
    return std::nullopt;
}

}  // namespace

bool looks_like_unit(std::string_view text) {
    std::string_view s = trim(text);
    while (!s.empty() && (s.front() == '[' || s.front() == '(')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ']' || s.back() == ')')) s.remove_suffix(1);
    // Trimmed again because the brackets may have enclosed spaces: "[ km/h ]" becomes "km/h".
    s = trim(s);
    // The limit counts characters, not bytes, so "°" and "µ" weigh one each although they take two
    // bytes in UTF-8.
    if (s.empty() || char_count(s) > 10) return false;
    const std::string lower = to_lower(s);
    for (std::string_view u : kKnownUnits) {
        if (lower == u) return true;
    }
    // Accepts compound units missing from the table, for instance "l/100km": a slash, no space, 7
    // characters.
    return lower.find('/') != std::string::npos && lower.find(' ') == std::string::npos;
}

std::pair<std::string, std::optional<std::string>> split_name_unit(std::string_view header) {
    const std::string_view h = trim(header);
    // At most one of the two calls can succeed, since each needs the header to end in its own
    // closing mark.
    if (auto r = split_at(h, '[', ']')) return std::move(*r);
    if (auto r = split_at(h, '(', ')')) return std::move(*r);
    return {std::string(h), std::nullopt};
}

// ---- Columns -------------------------------------------------------------------------------

ColumnKind classify_column(std::span<const std::string_view> cells, Decimale decimal,
                           std::uint8_t& hint) {
    std::size_t numbers = 0, times = 0, others = 0;
    for (std::string_view c : cells) {
        if (c.empty()) continue;
        if (parse_number(c, decimal)) {
            ++numbers;
        } else if (parse_timestamp(c, hint)) {
            ++times;
        } else {
            ++others;
        }
    }
    // Ties with free text go to the timestamps, ties with numbers do not: 3 timestamps and 3 texts
    // give Timestamp, while 4 timestamps, 4 numbers and 1 text fail here and become Numeric on the
    // next line.
    if (times >= others && times > numbers) return ColumnKind::Timestamp;
    if (numbers >= others && numbers > 0) return ColumnKind::Numeric;
    return ColumnKind::Text;
}

std::vector<double> column_numbers(std::span<const std::string_view> cells, Decimale decimal) {
    std::vector<double> out;
    // Cells that are not numbers leave no gap, so a position in the result is not a row number.
    // The callers here only compare neighbouring values.
    for (std::string_view c : cells) {
        if (auto v = parse_number(c, decimal)) out.push_back(*v);
    }
    return out;
}

// ---- Guessing ------------------------------------------------------------------------------

namespace {

struct Candidate {
    Separateur separator;
    Decimale decimal;
};

// The order settles ties, since guess_column_settings keeps the earlier candidate. Point precedes
// Virgule for each separator, so whole numbers, which read the same both ways, get Point. Comma
// with comma is absent because one mark cannot both cut fields and sit inside a number.
constexpr std::array<Candidate, 7> kCandidates{{
    {Separateur::Tabulation, Decimale::Point},
    {Separateur::Tabulation, Decimale::Virgule},
    {Separateur::PointVirgule, Decimale::Point},
    {Separateur::PointVirgule, Decimale::Virgule},
    {Separateur::Virgule, Decimale::Point},
    {Separateur::Espace, Decimale::Point},
    {Separateur::Espace, Decimale::Virgule},
}};

// The reading of the non-blank lines under one candidate.
struct Reading {
    // One entry per non-blank line. Positions in this list, `tail_start` included, are not file
    // line numbers; LineStats::line leads back to those.
    std::vector<LineStats> stats;
    std::size_t mode = 0;
    std::size_t tail_start = 0;
    double score = 0.0;
};

Reading read_candidate(std::span<const std::string> lines, std::span<const std::size_t> non_blank,
                       const Candidate& c) {
    Reading r;
    // One hint for all columns is enough, since only whether a cell reads as a time counts here,
    // not which format matched.
    std::uint8_t hint = 0;
    std::vector<std::string_view> fields;
    r.stats.reserve(non_blank.size());
    for (std::size_t li : non_blank) {
        split_fields_into(lines[li], c.separator, fields);
        LineStats st;
        st.line = li;
        st.fields = fields.size();
        for (std::string_view f : fields) {
            if (f.empty()) {
                ++st.empty;
            } else if (parse_number(f, c.decimal) || parse_timestamp(f, hint)) {
                ++st.numeric;
            }
        }
        r.stats.push_back(st);
    }
    const std::size_t n = r.stats.size();
    // The first two fifths are left out of the score so that titles and header lines weigh little:
    // with 10 lines, positions 4 to 9 are judged. For n of at least 1 the tail holds at least one
    // line.
    r.tail_start = 2 * n / 5;
    std::map<std::size_t, std::size_t> counts;
    for (std::size_t i = r.tail_start; i < n; ++i) ++counts[r.stats[i].fields];
    std::size_t best_count = 0;
    for (const auto& [fields_n, count] : counts) {
        if (count >= best_count) {  // ascending keys: a tie goes to the larger field count
            best_count = count;
            r.mode = fields_n;
        }
    }
    std::size_t good = 0, filled = 0, total = 0;
    for (std::size_t i = r.tail_start; i < n; ++i) {
        const LineStats& st = r.stats[i];
        if (st.fields != r.mode) continue;
        ++good;
        // An empty cell counts as well as a number, so gaps in the data do not lower the score;
        // text cells do.
        filled += st.numeric + st.empty;
        total += st.fields;
    }
    const double share =
        total == 0 ? 0.0 : static_cast<double>(filled) / static_cast<double>(total);
    // With 6 tail lines, 5 of them at the usual 4 fields and 18 of their 20 cells numeric or
    // empty, the score is 0.9 * 5/6 = 0.75. The divisor is above zero only because the caller
    // never passes an empty `non_blank`.
    const double consistency = static_cast<double>(good) / static_cast<double>(n - r.tail_start);
    // A single field is weak evidence that the separator is right, yet a one-column file must
    // still be able to win. Lines like "12,5" score 0.01 as one decimal-comma number and 1 as two
    // comma-separated fields, so the second reading is chosen.
    const double penalty = r.mode < 2 ? 0.01 : 1.0;
    r.score = share * consistency * penalty;
    return r;
}

ReglagesColonnes fixed_settings() {
    ReglagesColonnes s;
    s.separateur = Separateur::Virgule;
    s.decimale = Decimale::Point;
    s.ligne_noms = 0;
    s.ligne_unites = std::nullopt;
    s.premiere_donnee = 1;
    s.colonne_temps = 0;
    s.nature_temps = NatureTemps::Horodatage;
    return s;
}

// The kind of a numeric time column by its values: integers spaced 5000 and more are
// microseconds, 5 and more milliseconds.
NatureTemps kind_by_values(const std::vector<double>& numbers) {
    if (numbers.empty()) return NatureTemps::Secondes;
    // A single fraction or non-finite value settles on seconds; the step sizes below are judged
    // for whole numbers only.
    for (double v : numbers) {
        if (!std::isfinite(v) || v != std::trunc(v)) return NatureTemps::Secondes;
    }
    std::vector<double> steps;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        const double d = numbers[i] - numbers[i - 1];
        // Repeated and backward values are ignored, as they say nothing about the sampling step.
        if (d > 0) steps.push_back(d);
    }
    if (steps.empty()) return NatureTemps::Secondes;
    std::sort(steps.begin(), steps.end());
    // The median keeps a pause from deciding: steps 10, 10, 10, 500 give 10, hence milliseconds.
    // The same log in microseconds would step by 10000, and a count 1, 2, 3 stays in seconds.
    const double median = steps[steps.size() / 2];
    if (median >= 5000) return NatureTemps::Microsecondes;
    if (median >= 5) return NatureTemps::Millisecondes;
    return NatureTemps::Secondes;
}

}  // namespace

ReglagesColonnes guess_column_settings(std::span<const std::string> lines) {
    // Blank lines take no part in the guess, but the original indices are kept because the
    // settings count every line of the file.
    std::vector<std::size_t> non_blank;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!trim(lines[i]).empty()) non_blank.push_back(i);
    }
    if (non_blank.empty()) return fixed_settings();

    // A. Separator and decimal mark.
    std::size_t best_index = 0;
    Reading best = read_candidate(lines, non_blank, kCandidates[0]);
    for (std::size_t c = 1; c < kCandidates.size(); ++c) {
        Reading r = read_candidate(lines, non_blank, kCandidates[c]);
        // The margin absorbs rounding noise, so that an equal score leaves the earlier candidate
        // in place.
        if (r.score > best.score + 1e-9) {
            best = std::move(r);
            best_index = c;
        }
    }
    const Candidate& cand = kCandidates[best_index];
    const std::vector<LineStats>& stats = best.stats;
    const std::size_t n = stats.size();
    const std::size_t mode = best.mode;

    // B. First data line.
    std::vector<std::size_t> tail_numeric;
    // Never ends up empty, as the mode was itself taken from the field counts of these tail lines.
    for (std::size_t i = best.tail_start; i < n; ++i) {
        if (stats[i].fields == mode) tail_numeric.push_back(stats[i].numeric);
    }
    std::size_t typical = 0;
    if (!tail_numeric.empty()) {
        std::sort(tail_numeric.begin(), tail_numeric.end());
        typical = tail_numeric[tail_numeric.size() / 2];
    }
    // Half the usual count of readable cells, rounded up and at least 1: a median of 5 gives 5 - 2
    // = 3. Data lines with a few gaps pass, header lines of text do not, and a line without any
    // readable cell never does.
    const std::size_t threshold = std::max<std::size_t>(typical - typical / 2, 1);
    const auto good = [&](std::size_t i) {
        return stats[i].fields == mode && stats[i].numeric >= threshold;
    };
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < n && !first; ++i) {
        bool run = true;
        // Four good lines in a row are wanted, so a stray line of numbers in the preamble is not
        // taken for the data. The window shrinks near the end of the sample, where the last line
        // alone can be enough.
        for (std::size_t j = i; j < std::min(i + 4, n); ++j) run = run && good(j);
        if (run) first = i;
    }
    // Reached without a result only when the last line is not good and there is no run of four;
    // then the first good line is taken.
    for (std::size_t i = 0; i < n && !first; ++i) {
        if (good(i)) first = i;
    }
    // When no line is good, as in a file of pure text, the data starts at the first non-blank line
    // and no header is looked for.
    const std::size_t data_pos = first.value_or(0);

    ReglagesColonnes out;
    out.separateur = cand.separator;
    out.decimale = cand.decimal;
    out.premiere_donnee = stats[data_pos].line;

    // C. Header lines just above the data.
    std::vector<std::size_t> header;  // positions in `stats`, nearest first
    // Walks upwards and stops at the first line with another field count, which keeps title lines
    // out. Testing before decrementing avoids unsigned wrap-around when the data starts at
    // position 0. Blank lines are not in `stats`, so one between header and data does not end the
    // walk.
    for (std::size_t p = data_pos; p-- > 0 && header.size() < 3;) {
        if (stats[p].fields != mode) break;
        header.push_back(p);
    }
    // A lone header line is taken as the names even when its cells look like units.
    if (header.size() == 1) {
        out.ligne_noms = stats[header[0]].line;
    } else if (header.size() >= 2) {
        const auto fields = split_fields(lines[stats[header[0]].line], cand.separator);
        std::size_t non_empty = 0, units = 0;
        for (std::string_view f : fields) {
            if (f.empty()) continue;
            ++non_empty;
            if (looks_like_unit(f)) ++units;
        }
        // At least half of the filled cells must be units: 2 of 4 passes, 1 of 3 does not. The
        // names then come from the line above.
        if (non_empty > 0 && 2 * units >= non_empty) {
            out.ligne_unites = stats[header[0]].line;
            out.ligne_noms = stats[header[1]].line;
        } else {
            out.ligne_noms = stats[header[0]].line;
        }
    }

    // D. Column kinds over the good lines of the data.
    std::vector<std::vector<std::string_view>> columns(mode);
    for (std::size_t i = data_pos; i < n; ++i) {
        // Lines below the threshold are skipped so that broken or interrupted rows do not change
        // the kind of a column.
        if (!good(i)) continue;
        const auto fields = split_fields(lines[stats[i].line], cand.separator);
        for (std::size_t c = 0; c < mode && c < fields.size(); ++c) columns[c].push_back(fields[c]);
    }
    std::vector<ColumnKind> kinds(mode);
    for (std::size_t c = 0; c < mode; ++c) {
        // Starts afresh for each column, as two columns may be written in different time formats.
        std::uint8_t hint = 0;
        kinds[c] = classify_column(columns[c], cand.decimal, hint);
    }

    // E. The time column.
    std::vector<std::string_view> names;
    if (out.ligne_noms) names = split_fields(lines[*out.ligne_noms], cand.separator);
    std::vector<std::string_view> units;
    if (out.ligne_unites) units = split_fields(lines[*out.ligne_unites], cand.separator);
    const auto name_of = [&](std::size_t c) {
        // Without a names line `names` is empty, and every column gets an empty name, which is no
        // time name.
        return split_name_unit(c < names.size() ? names[c] : std::string_view());
    };
    std::optional<std::size_t> time;
    // Three attempts in falling order of confidence: a time-like name, then a column of
    // timestamps, then a rising first column. The name alone is not enough for a Text column;
    // dates without a clock time end up there, since parse_timestamp needs a colon.
    for (std::size_t c = 0; c < mode && !time; ++c) {
        if (kinds[c] != ColumnKind::Text && is_time_name(to_lower(name_of(c).first))) time = c;
    }
    for (std::size_t c = 0; c < mode && !time; ++c) {
        if (kinds[c] == ColumnKind::Timestamp) time = c;
    }
    // Only the first column is tried, so a counter or distance further right is not mistaken for
    // time. It must rise strictly over at least two numbers: 0, 1, 1 is refused.
    if (!time && mode > 0 && kinds[0] == ColumnKind::Numeric) {
        const auto numbers = column_numbers(columns[0], cand.decimal);
        bool rising = numbers.size() >= 2;
        for (std::size_t i = 1; i < numbers.size() && rising; ++i) {
            rising = numbers[i] > numbers[i - 1];
        }
        if (rising) time = 0;
    }
    out.colonne_temps = time;
    if (!time) {
        out.nature_temps = NatureTemps::Secondes;
        return out;
    }

    // F. The kind of time.
    const std::size_t tc = *time;
    if (kinds[tc] == ColumnKind::Timestamp) {
        out.nature_temps = NatureTemps::Horodatage;
        return out;
    }
    const auto [name, header_unit] = name_of(tc);
    std::optional<std::string_view> unit;
    // A unit in the name's own brackets goes before the units line. `unit` is only a view, so
    // `header_unit` and `units` must stay alive and unchanged while it is used.
    if (header_unit) {
        unit = *header_unit;
    } else if (out.ligne_unites && tc < units.size() && !units[tc].empty()) {
        unit = units[tc];
    }
    if (unit) {
        // A unit with no matching kind, such as "h", does not end the search; the name and then
        // the values decide.
        if (auto k = kind_of_unit(*unit)) {
            out.nature_temps = *k;
            return out;
        }
    }
    const std::string lower = to_lower(name);
    // The name is consulted before the values because it is explicit: "time_ms" stepping by 1 is
    // milliseconds here, where the values alone would say seconds.
    if (lower.find("millis") != std::string::npos || lower.ends_with("_ms") || lower == "ms") {
        out.nature_temps = NatureTemps::Millisecondes;
    } else if (lower.ends_with("_us") || lower == "us" ||
               lower.find("micros") != std::string::npos) {
        out.nature_temps = NatureTemps::Microsecondes;
    } else {
        out.nature_temps = kind_by_values(column_numbers(columns[tc], cand.decimal));
    }
    return out;
}
