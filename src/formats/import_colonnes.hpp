// Column text files (CSV, TXT and any other extension no importer claims): the import settings
// and their per-file memory, text decoding, the guessing of settings from the first lines, the
// cell readers, and the parsing of a whole file into a session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "session/data.hpp"

// ---- Settings ------------------------------------------------------------------------------

// Column separator. `Espace`: runs of spaces and tabs (whitespace-aligned columns).
enum class Separateur : std::uint8_t { Tabulation, PointVirgule, Virgule, Espace };
// Decimal mark of the numbers.
enum class Decimale : std::uint8_t { Point, Virgule };
// How the time column is written: date-times or times of day, or numbers of a unit.
enum class NatureTemps : std::uint8_t {
    Horodatage,
    Secondes,
    Millisecondes,
    Microsecondes,
    Minutes
};

// How a column file is read. Line indices count every line of the file from 0, blank lines
// included; column indices count the fields of a line from 0.
struct ReglagesColonnes {
    Separateur separateur = Separateur::Virgule;
    Decimale decimale = Decimale::Point;
    std::optional<std::size_t> ligne_noms;     // none: no names line
    std::optional<std::size_t> ligne_unites;   // none: no units line
    std::size_t premiere_donnee = 0;           // first line that may hold data
    std::optional<std::size_t> colonne_temps;  // none: rows are numbered
    NatureTemps nature_temps = NatureTemps::Secondes;

    friend bool operator==(const ReglagesColonnes&, const ReglagesColonnes&) = default;
};

// Microseconds per unit of a numeric time kind (seconds 1e6, ms 1e3, µs 1, minutes 6e7); 0 for
// `Horodatage`.
std::int64_t micros_per_unit(NatureTemps kind);

// One remembered file: its memory key and the settings the user chose for it.
struct Memoire {
    std::string chemin;
    ReglagesColonnes reglages;

    friend bool operator==(const Memoire&, const Memoire&) = default;
};

// JSON forms. The enumerations are strings of their variant names ("Tabulation", "Point",
// "Secondes" …, case included). ReglagesColonnes is an object with its seven keys in field
// order (absent indices as null) or the array of its seven values; `separateur`, `decimale`,
// `premiere_donnee` and `nature_temps` are required, unknown keys are skipped, a key given twice
// fails. Memoire is {"chemin": …, "reglages": …}, both required. Errors are the JSON layer's.
json::Value settings_to_value(const ReglagesColonnes& settings);
json::Value memory_entry_to_value(const Memoire& entry);
Result<void> read_value(const json::Value& v, Separateur& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, Decimale& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, NatureTemps& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, ReglagesColonnes& out, const json::Reader& r);
Result<void> read_value(const json::Value& v, Memoire& out, const json::Reader& r);

// ---- Memory file ---------------------------------------------------------------------------
//
// ".pelmar_import_colonnes.json" beside the preferences file: a pretty-printed JSON array of
// Memoire, most recently saved first, at most 200 entries.

inline constexpr std::size_t kImportMemoryLimit = 200;

// The memory file: the profile folder (USERPROFILE, else HOME) joined with
// ".pelmar_import_colonnes.json"; that name alone (the working folder) without a profile folder.
std::filesystem::path import_memory_path();

// The key of a file in the memory: its canonical absolute path (links and relative parts
// resolved), or the path as given when it cannot be resolved; as text (invalid sequences
// replaced by U+FFFD), lower-cased with full Unicode case mapping.
std::string memory_key(const std::filesystem::path& path);

// The remembered files. A missing or unreadable file, bad JSON, a wrong shape anywhere, or
// anything but JSON white space after the array gives an empty list; nothing is reported and
// the file is left as it is.
std::vector<Memoire> load_import_memory();
std::vector<Memoire> load_import_memory_from(const std::filesystem::path& memory_file);

// The settings remembered for a file (first entry whose key equals the file's memory key).
std::optional<ReglagesColonnes> remembered_settings(const std::filesystem::path& path);
std::optional<ReglagesColonnes> remembered_settings_in(const std::filesystem::path& memory_file,
                                                       const std::filesystem::path& path);

// Remembers the settings of a file at the front of the memory (dropping its earlier entry and,
// past 200 entries, the oldest), or forgets the file when `settings` is none. The file is
// rewritten whole through a temporary file renamed over it, also when nothing changed. A memory
// file that exists but cannot be read or parsed is first renamed with ".bad" added, so that it
// is never overwritten unseen. Returns a text for the user when something went wrong (the file
// set aside, or the memory not written); none on a clean save. Never fails otherwise.
std::optional<std::string> save_import_memory(const std::filesystem::path& path,
                                              const std::optional<ReglagesColonnes>& settings);
std::optional<std::string> save_import_memory_in(const std::filesystem::path& memory_file,
                                                 const std::filesystem::path& path,
                                                 const std::optional<ReglagesColonnes>& settings);

// ---- Text reading --------------------------------------------------------------------------

// The number of lines every caller reads for the guess and the settings dialog.
inline constexpr std::size_t kGuessLines = 300;

// Reads a text file line by line and hands each line (without its line end) with its index
// (from 0, blank lines counted) to `on_line`, until `line_limit` lines (none: no limit) or the
// end of the file, or until `on_line` returns false. Decoding: a file starting with FF FE or
// FE FF is UTF-16 little- or big-endian (the mark dropped, an odd last byte ignored, invalid
// units replaced by U+FFFD); otherwise a UTF-8 byte-order mark is skipped and each line is taken
// as UTF-8 when it is valid UTF-8, else as Latin-1. Trailing carriage returns are dropped.
// A file that is not UTF-16 and whose first 8 KiB hold a NUL byte, or more control characters
// (other than tab and line ends) than others, is refused before any line is handed out.
// Errors: "Ouverture impossible : {}" / "Cannot open file: {}" and "Lecture impossible : {}" /
// "Cannot read file: {}" with the system's text; "Fichier binaire : ce n'est pas un fichier
// texte en colonnes." / "Binary file: this is not a column text file.".
Result<void> for_each_text_line(const std::filesystem::path& path,
                                std::optional<std::size_t> line_limit,
                                const std::function<bool(std::size_t, std::string_view)>& on_line);

// The first `line_limit` lines of a text file, decoded as above; same errors.
Result<std::vector<std::string>> read_text_file(const std::filesystem::path& path,
                                                std::size_t line_limit);

// ---- Cell readers --------------------------------------------------------------------------

// The fields of a line (views into it). Tab, ";" and ",": fields are cut at each separator and
// trimmed of white space; a field whose first non-space character is a double quote runs to the
// closing quote ("" does not close it and stays as two characters; no closing quote: to the end
// of the line), and what follows the closing quote up to the next separator is dropped. An empty
// line gives one empty field, a final separator a last empty field. `Espace`: runs of spaces and
// tabs separate the fields, quotes as above; no empty field except from "".
std::vector<std::string_view> split_fields(std::string_view line, Separateur separator);
// The same into a reused list (cleared first).
void split_fields_into(std::string_view line, Separateur separator,
                       std::vector<std::string_view>& out);

// A number in the usual decimal syntax (optional sign, digits with an optional fraction,
// optional exponent, or inf / infinity / nan in any case), the whole text, no white space. With
// `Virgule` every "," counts as "."; with `Point` a comma fails.
std::optional<double> parse_number(std::string_view text, Decimale decimal);

// A date-time or a time of day read from a cell.
struct ParsedTime {
    enum class Kind : std::uint8_t { DateTime, TimeOfDay };
    Kind kind = Kind::DateTime;
    // DateTime: microseconds since 1970-01-01 00:00:00, the written time taken as UTC.
    // TimeOfDay: microseconds since midnight.
    std::int64_t micros = 0;

    friend bool operator==(const ParsedTime&, const ParsedTime&) = default;
};

// The timestamp formats, tried by index (the hint first):
//   0 "%Y-%m-%d %H:%M:%S%.f"  1 "%Y-%m-%dT%H:%M:%S%.f"  2 "%Y/%m/%d %H:%M:%S%.f"
//   3 "%d/%m/%Y %H:%M:%S%.f"  4 "%d.%m.%Y %H:%M:%S%.f"  5 "%d-%m-%Y %H:%M:%S%.f"
//   6 "%Y-%m-%d %H:%M"         7 "%d/%m/%Y %H:%M"         8 "%H:%M:%S%.f" (time of day)
// "%.f" is an optional "." with digits (finer than a microsecond truncated). Final "Z"s are
// dropped; a text holding both "," and ":" has its commas read as dots; a text without ":" is
// no timestamp. The hint (0..8, start with 0, one per column) is set to the format that matched.
inline constexpr std::uint8_t kTimestampFormats = 9;
std::optional<ParsedTime> parse_timestamp(std::string_view text, std::uint8_t& hint);

// A header split into a name and a unit in final square brackets or parentheses, when the name
// part is not empty and the bracketed text looks like a unit: "Vitesse [km/h]" gives
// ("Vitesse", "km/h"); "Pression (avant)" stays whole. The name is trimmed.
std::pair<std::string, std::optional<std::string>> split_name_unit(std::string_view header);
// True for a short text (at most 10 characters once trimmed of white space, brackets and
// parentheses) that is a known unit (case ignored) or holds "/" and no space.
bool looks_like_unit(std::string_view text);

enum class ColumnKind : std::uint8_t { Numeric, Timestamp, Text };
// Over the non-empty cells: Timestamp when the timestamps are at least as many as the others and
// more than the numbers; else Numeric when the numbers are at least as many as the rest and not
// none; else Text (also for a column without non-empty cells).
ColumnKind classify_column(std::span<const std::string_view> cells, Decimale decimal,
                           std::uint8_t& hint);
// The cells that read as numbers, in order.
std::vector<double> column_numbers(std::span<const std::string_view> cells, Decimale decimal);

// One non-blank line under one candidate separator and decimal mark.
struct LineStats {
    std::size_t line = 0;     // index in the file
    std::size_t fields = 0;   // number of fields
    std::size_t numeric = 0;  // non-empty fields read as numbers, date-times or times of day
    std::size_t empty = 0;    // empty fields
};

// Guesses every setting from the first lines of a file (separator and decimal mark by the most
// consistent numeric reading, first data line, names and units lines, time column and its kind).
// Lines without any non-blank one give Virgule, Point, names line 0, no units line, data from
// line 1, time column 0, Horodatage. Never fails.
ReglagesColonnes guess_column_settings(std::span<const std::string> lines);

// ---- Parsing a whole file ------------------------------------------------------------------

struct ColumnSplit;

// The state of one file being parsed line by line: fed with parse_column_line, turned into a
// session by finish_column_session.
class ColumnParse {
  public:
    explicit ColumnParse(const ReglagesColonnes& settings);
    ~ColumnParse();
    ColumnParse(ColumnParse&&) noexcept;
    ColumnParse& operator=(ColumnParse&&) noexcept;

    // Reads one line (its index in the file, from 0). Never fails: unreadable cells become
    // texts or NaN.
    void parse_line(std::size_t index, std::string_view line);
    // Number of data rows read so far.
    std::size_t rows() const;
    // Reserves room for about this many data rows (an estimate from the file size), so that
    // the columns are not copied as they grow, when that room fits the sample budget of the
    // file's `file_bytes`. Call before the first line.
    void expect_rows(std::size_t rows, std::uint64_t file_bytes);

    struct State;

  private:
    friend Result<SessionData> finish_column_session(ColumnParse&& parse, std::string source);
    friend Result<SessionData> import_column_bytes(Bytes file, const ReglagesColonnes& settings,
                                                   std::string source, const ColumnSplit& split,
                                                   std::size_t expected_rows);
    std::unique_ptr<State> state_;
};

// One line into the parse state (see ColumnParse::parse_line).
void parse_column_line(ColumnParse& parse, std::size_t index, std::string_view line);

// The session of a parsed file: one channel per column except the time column (names and units
// from the header lines, "col{n}" for an unnamed column, "_2", "_3" … after repeated names),
// the common time base in seconds from the time column (or the row numbers), text columns as
// value labels, `epoch_utc` from a date-time column after 2000. Rows whose time goes backwards
// are put in time order (stable) and the time base then starts at 0 at the earliest row; a
// warning says so. Error: "Aucune donnée exploitable dans le fichier." / "No usable data in the
// file." when no data row was read.
Result<SessionData> finish_column_session(ColumnParse&& parse, std::string source);

// The session time base (seconds from the first present time) from per-row microseconds:
// missing times interpolated by position between present ones, extrapolated at both ends with
// the median positive step (1 s without one); the row numbers when no time is present.
std::vector<double> build_time_base(std::span<const std::optional<std::int64_t>> times);

// Suffixes "_2", "_3" … to the second, third … channel of one name.
void dedupe_channel_names(std::vector<Channel>& channels);

// How import_column_bytes cuts a file of 8-bit text after its header lines: into `pieces`
// pieces (0: two per worker), none smaller than `min_piece_bytes` (0: any size), parsed on at
// most `max_workers` workers (0: one per processor). The result never depends on it. `parsed`,
// when set, is called (from the workers, at once) with ranges [begin, end) of the file's bytes
// that have just been read through, each at most about a 256th of the file (128 KiB to 1 MiB,
// and a line), so that the caller can give the memory of a mapped file back as it goes; the
// bytes must stay readable, as they may be read again (the pieces' lines are counted before they
// are parsed, and a file whose pieces disagree is parsed once more).
struct ColumnSplit {
    std::size_t pieces = 0;
    std::size_t min_piece_bytes = std::size_t{1} << 20;
    std::size_t max_workers = 0;
    std::function<void(std::size_t, std::size_t)> parsed;
};

// The import of a whole file's bytes with the given settings: the lines, rows, warnings and
// errors of reading the file line by line (for_each_text_line) into one ColumnParse. The lines
// after the header lines of a file of 8-bit text are parsed in pieces on several workers, each
// writing its rows straight into the file's columns (made as long as the file has lines, when
// that fits its sample budget; else the file is read line by line), then joined; where a piece
// could have read otherwise on its own (a timestamp format that changes within a column, a
// budget passed), the file is parsed once more line by line. `expected_rows` as
// ColumnParse::expect_rows. Errors: "Fichier binaire : ce n'est pas un fichier texte en
// colonnes." / "Binary file: this is not a column text file.", those of finish_column_session.
Result<SessionData> import_column_bytes(Bytes file, const ReglagesColonnes& settings,
                                        std::string source, const ColumnSplit& split = {},
                                        std::size_t expected_rows = 0);

// Imports a column file with its remembered settings, else settings guessed from its first 300
// lines. Errors: the file's open and read errors, and "Aucune donnée exploitable dans le
// fichier." / "No usable data in the file.".
Result<SessionData> import_column_file(const std::filesystem::path& path);
// The same with the given settings, or a guess when none (the memory is not read).
Result<SessionData> import_column_file_with(const std::filesystem::path& path,
                                            const std::optional<ReglagesColonnes>& settings);
// The import of lines already read (index = position in the list), for the settings preview;
// the session's `source` is empty.
Result<SessionData> reimport_column_file(std::span<const std::string> lines,
                                         const ReglagesColonnes& settings);

// The first date-time of a column file's time column (remembered or guessed settings, first 300
// lines), in UTC as "%Y-%m-%d %H:%M"; none when the file cannot be read, has no date-time time
// column or no date-time in those lines.
std::optional<std::string> column_file_start_date(const std::filesystem::path& path);
